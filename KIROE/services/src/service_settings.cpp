/*
 * Looks a setting up in the bundle's information, then in the environment, then in a built-in
 * fallback, and records which of them supplied it. A value that is blank after trimming counts as
 * unset, so the search goes on.
 */
#include "kiroe/services/service_settings.hpp"

#include <cstdlib>

#include "kiroe/util/text.hpp"

namespace kiroe::services {

ServiceSetting lookup_service_setting(const platform::Bundle& bundle, std::string_view key, const char* env_var,
                                      std::string_view fallback, const EnvironmentLookup& env) {
  if (auto v = bundle.info_string(key)) {
    const std::string_view t = util::trim(*v);
    if (!t.empty()) return {std::string(t), SettingSource::Bundle};
  }
  // A caller's lookup replaces the process environment entirely; getenv is used only when none is
  // given.
  const char* raw = env ? env(env_var) : std::getenv(env_var);
  if (raw != nullptr) {
    const std::string_view t = util::trim(raw);
    if (!t.empty()) return {std::string(t), SettingSource::Environment};
  }
  return {std::string(fallback), SettingSource::Default};
}

std::string bundled_base_version_string(const platform::Bundle& bundle) {
  auto v = bundle.info_string("KIROEBundledBaseDictVersion");
  return v ? std::string(util::trim(*v)) : std::string();
}

}  // namespace kiroe::services
