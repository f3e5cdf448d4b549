// A menu as the input method hands it to the system's input menu: a title and items,
// each with its title, key equivalent (empty for none), the action's selector name and
// the block that performs it. Plain values; performed on the main thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kiroe::platform {

struct MenuItem {
  std::string title;
  std::string key_equivalent;
  std::string action;
  std::function<void()> perform;
};

struct Menu {
  std::string title;
  std::vector<MenuItem> items;
};

}  // namespace kiroe::platform
