// The registration mode (`KIROE --register-input-source`): registers the application
// bundle as a text input source, re-enables the sources the user had configured (or,
// with "--enable-input-source", the main source and its Japanese mode), prints one
// status line and answers the process's exit status. Single-threaded; its one wait is
// a 150 ms retry on the platform clock. It never creates the engine or a service.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>

#include "kiroe/platform/platform.hpp"

namespace kiroe::app {

inline constexpr const char* kRegisterOption = "--register-input-source";
inline constexpr const char* kEnableOption = "--enable-input-source";

// 0 when the registration call succeeded, 1 otherwise; failed enables only show in the
// line "[KIROE] TISRegisterInputSource status=S upgraded=B refreshed=N[ enableErrors=[...]]".
std::int32_t register_input_source_and_refresh_if_configured(platform::Platform& platform,
                                                             std::span<const std::string> args, std::ostream& out);

}  // namespace kiroe::app
