// ScriptedPanels: open and save panels that answer what the test queued (a chosen
// file, a pop-up choice, or a cancel) and record every request. A save answer may pick
// pop-up items first, which calls the request's handler the way the real pop-up does.
// Main thread only, like the panels.
#pragma once

#include <deque>
#include <optional>
#include <vector>

#include "kiroe/platform/panels.hpp"

namespace kiroe::platform::testing {

class ScriptedPanels final : public Panels {
 public:
  struct SaveAnswer {
    std::optional<std::filesystem::path> path;  // nullopt: cancelled
    std::vector<int> picks;                     // pop-up items chosen before the answer
  };

  void choose_open(std::filesystem::path path) { opens_.push_back(std::move(path)); }
  void cancel_open() { opens_.push_back(std::nullopt); }
  void choose_save(std::filesystem::path path, std::vector<int> picks = {}) {
    saves_.push_back(SaveAnswer{std::move(path), std::move(picks)});
  }
  void cancel_save() { saves_.push_back(SaveAnswer{}); }

  std::optional<std::filesystem::path> run_open(const OpenPanelRequest& request) override {
    open_requests.push_back(request);
    if (opens_.empty()) return std::nullopt;
    auto answer = opens_.front();
    opens_.pop_front();
    return answer;
  }

  std::optional<SavePanelResult> run_save(const SavePanelRequest& request) override {
    save_requests.push_back(request);
    last_save_state = request.initial;
    if (saves_.empty()) return std::nullopt;
    SaveAnswer answer = saves_.front();
    saves_.pop_front();
    int selected = 0;
    for (int pick : answer.picks) {
      selected = pick;
      if (request.on_format_changed) request.on_format_changed(pick, last_save_state);
    }
    if (!answer.path) return std::nullopt;
    return SavePanelResult{*answer.path, selected};
  }

  std::vector<OpenPanelRequest> open_requests;
  std::vector<SavePanelRequest> save_requests;
  SavePanelState last_save_state;  // the save panel's state after the last picks

 private:
  std::deque<std::optional<std::filesystem::path>> opens_;
  std::deque<SaveAnswer> saves_;
};

}  // namespace kiroe::platform::testing
