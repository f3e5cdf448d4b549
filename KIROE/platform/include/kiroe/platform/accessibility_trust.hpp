// Whether this process is trusted to read other applications' text through the
// accessibility interface. With `prompt` the system may show its permission prompt;
// the answer is still the current state (the prompt does not wait for the user).
// Thread-safe.
#pragma once

namespace kiroe::platform {

class AccessibilityTrust {
 public:
  virtual ~AccessibilityTrust() = default;
  virtual bool is_trusted(bool prompt) = 0;
};

// On Linux the accessibility bus needs no per-process grant: always trusted.
AccessibilityTrust& session_accessibility_trust();

}  // namespace kiroe::platform
