// Modal alerts with buttons. run_modal shows the alert, runs until the user answers and
// returns the index of the pressed button (0 is the first button); -1 when the alert
// was dismissed without a button. Called on the main thread only; implemented by the
// window front end (and, in tests, ScriptedAlerts).
#pragma once

#include <string>
#include <vector>

namespace kiroe::platform {

enum class AlertStyle { Informational, Warning, Critical };

struct AlertRequest {
  AlertStyle style = AlertStyle::Warning;
  std::string message;
  std::string informative_text;
  std::vector<std::string> buttons;  // in the order they are added; the first is the default
};

class Alerts {
 public:
  virtual ~Alerts() = default;
  virtual int run_modal(const AlertRequest& request) = 0;
};

}  // namespace kiroe::platform
