// The platform root and the folders under it.
#include "kiroe/platform/platform_paths.hpp"

#include <cstdlib>
#include <system_error>

namespace kiroe::platform {
namespace {

// A variable that is set but empty counts as unset, so the next candidate is tried.
const char* non_empty_env(const char* name) {
  const char* v = std::getenv(name);
  return (v != nullptr && *v != '\0') ? v : nullptr;
}

}  // namespace

// The platform's own root variable wins, then XDG_DATA_HOME, then HOME. With none usable there is
// no root, and the caller gets nullopt.
std::optional<PlatformPaths> PlatformPaths::from_environment() {
  if (const char* root = non_empty_env(kPlatformRootVariable)) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(root, ec);
    if (ec) p = root;
    // Normalising works on the text alone: /a/b/../c becomes /a/c without looking at the disk or
    // resolving links.
    return PlatformPaths(p.lexically_normal());
  }
  // The XDG rules demand an absolute path here, so a relative value is ignored and HOME is tried.
  if (const char* xdg = non_empty_env("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    return PlatformPaths(std::filesystem::path(xdg) / "kiroe-platform");
  }
  if (const char* home = non_empty_env("HOME")) {
    return PlatformPaths(std::filesystem::path(home) / ".local" / "share" / "kiroe-platform");
  }
  return std::nullopt;
}

std::filesystem::path PlatformPaths::application_support() const { return root_ / "Library" / "Application Support"; }
std::filesystem::path PlatformPaths::preferences() const { return root_ / "Library" / "Preferences"; }
std::filesystem::path PlatformPaths::input_source_registry() const {
  return root_ / "Library" / "Input Methods" / "sources.json";
}
std::filesystem::path PlatformPaths::engine_data_directory() const { return application_support() / "KIROE"; }

}  // namespace kiroe::platform
