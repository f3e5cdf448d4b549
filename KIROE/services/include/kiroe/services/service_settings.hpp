// How each network service reads a setting, once, when it is made: the application
// bundle's information property list first (a text value, trimmed, when not empty),
// then the environment variable (trimmed, when not empty), then the built-in default.
// The result says where the value came from, so a service can log the source of a
// secret without logging the secret. Pure functions; the environment is read through
// the given lookup (getenv by default).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "kiroe/platform/bundle.hpp"

namespace kiroe::services {

enum class SettingSource { Bundle, Environment, Default };

struct ServiceSetting {
  std::string value;  // empty when nothing is configured and there is no default
  SettingSource source = SettingSource::Default;
};

using EnvironmentLookup = std::function<const char*(const char* name)>;

ServiceSetting lookup_service_setting(const platform::Bundle& bundle, std::string_view key, const char* env_var,
                                      std::string_view fallback, const EnvironmentLookup& env = {});

// "KIROEBundledBaseDictVersion", trimmed; empty when absent or not text. From the
// bundle alone.
std::string bundled_base_version_string(const platform::Bundle& bundle);

}  // namespace kiroe::services
