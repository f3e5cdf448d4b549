// The applications running in the user's session, in the order the system reports
// them, with what the settings window needs to offer them in its per-application
// lists. Thread-safe; each call takes a fresh snapshot.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kiroe::platform {

enum class ActivationPolicy { Regular, Accessory, Prohibited };

struct RunningApplication {
  std::optional<std::string> bundle_id;
  std::optional<std::string> localized_name;
  ActivationPolicy policy = ActivationPolicy::Regular;
};

class RunningApplications {
 public:
  virtual ~RunningApplications() = default;
  virtual std::vector<RunningApplication> list() const = 0;
};

// The Linux session has no registry of application bundles; until the desktop
// integration provides one, nothing is reported.
RunningApplications& no_running_applications();

}  // namespace kiroe::platform
