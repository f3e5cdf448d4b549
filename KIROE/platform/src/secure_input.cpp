// Secure input on Linux: there is no system-wide secure event input to report.
#include "kiroe/platform/secure_input.hpp"

namespace kiroe::platform {
namespace {
class NeverSecure final : public SecureInput {
 public:
  bool is_enabled() const override { return false; }
};
}  // namespace

SecureInput& system_secure_input() {
  static NeverSecure s;
  return s;
}

}  // namespace kiroe::platform
