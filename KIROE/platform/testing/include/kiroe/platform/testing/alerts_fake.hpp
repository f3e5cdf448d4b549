// ScriptedAlerts: answers each alert with the button index the test queued (-1, the
// dismissal, when nothing is queued) and records the alerts shown.
#pragma once

#include <deque>
#include <vector>

#include "kiroe/platform/alerts.hpp"

namespace kiroe::platform::testing {

class ScriptedAlerts final : public Alerts {
 public:
  void answer(int button) { answers_.push_back(button); }

  int run_modal(const AlertRequest& request) override {
    shown.push_back(request);
    if (answers_.empty()) return -1;
    const int a = answers_.front();
    answers_.pop_front();
    return a;
  }

  std::vector<AlertRequest> shown;

 private:
  std::deque<int> answers_;
};

}  // namespace kiroe::platform::testing
