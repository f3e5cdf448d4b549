// The names the process goes by, read from its bundle with fixed fallbacks.
#pragma once

#include <string>

#include "kiroe/platform/bundle.hpp"

namespace kiroe::app {

inline constexpr const char* kDefaultBundleIdentifier = "dev.kiroe.inputmethod.KIROE";
inline constexpr const char* kDefaultConnectionName = "dev.kiroe.inputmethod.KIROE_Connection";

// The bundle's identifier, or kDefaultBundleIdentifier.
std::string bundle_identifier(const platform::Bundle& bundle);
// The identifier of the Japanese mode: the bundle identifier + ".Japanese".
std::string japanese_mode_identifier(const platform::Bundle& bundle);
// "InputMethodConnectionName" when it holds a string, else kDefaultConnectionName.
std::string connection_name(const platform::Bundle& bundle);

}  // namespace kiroe::app
