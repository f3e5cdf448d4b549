// Whether the system's secure event input is on (a password field has focus
// somewhere), in which case the input method must not see or show typed text.
// Linux has no such system-wide state: the real answer is always false. Thread-safe.
#pragma once

namespace kiroe::platform {

class SecureInput {
 public:
  virtual ~SecureInput() = default;
  virtual bool is_enabled() const = 0;
};

SecureInput& system_secure_input();

}  // namespace kiroe::platform
