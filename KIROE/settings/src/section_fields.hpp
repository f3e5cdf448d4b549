// Controls the section builders share. Private to the sections' sources.
#pragma once

#include <string>
#include <utility>

#include "kiroe/settings/section_content.hpp"

namespace kiroe::settings {

// A text field bound to one input field of the state: typing writes the field and
// publishes the change, so the tree is drawn again from the state.
inline Node bound_field(SettingsViewModel& vm, std::string placeholder, std::string SettingsState::*field,
                        double min_width = 0) {
  return text_field(
      std::move(placeholder), vm.state().*field,
      [&vm, field](const std::string& t) {
        vm.state().*field = t;
        vm.notify();
      },
      min_width);
}

}  // namespace kiroe::settings
