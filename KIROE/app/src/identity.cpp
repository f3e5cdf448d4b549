// The bundle identifier, the Japanese mode and the server connection name.
#include "kiroe/app/identity.hpp"

namespace kiroe::app {

std::string bundle_identifier(const platform::Bundle& bundle) {
  return bundle.identifier().value_or(kDefaultBundleIdentifier);
}

std::string japanese_mode_identifier(const platform::Bundle& bundle) { return bundle_identifier(bundle) + ".Japanese"; }

std::string connection_name(const platform::Bundle& bundle) {
  return bundle.info_string("InputMethodConnectionName").value_or(kDefaultConnectionName);
}

}  // namespace kiroe::app
