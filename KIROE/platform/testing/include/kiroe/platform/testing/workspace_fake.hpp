// RecordingWorkspace: records what would have been opened and answers `succeed`.
#pragma once

#include <string>
#include <vector>

#include "kiroe/platform/workspace.hpp"

namespace kiroe::platform::testing {

class RecordingWorkspace final : public Workspace {
 public:
  bool open_url(std::string_view url) override {
    urls.emplace_back(url);
    return succeed;
  }
  bool open_folder(const std::filesystem::path& folder) override {
    folders.push_back(folder);
    return succeed;
  }
  std::vector<std::string> urls;
  std::vector<std::filesystem::path> folders;
  bool succeed = true;
};

}  // namespace kiroe::platform::testing
