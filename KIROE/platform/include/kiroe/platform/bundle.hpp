// An application bundle: a folder laid out as NAME.app/Contents/Info.plist with the
// information property list, Contents/MacOS/ with the executable and
// Contents/Resources/ with its resources. The main bundle is the one around the
// running executable.
//
// A Bundle is an immutable value once made; safe to share between threads.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kiroe::platform {

class Bundle {
 public:
  // A bundle at `path` whose information property list (XML or binary) is read now.
  // Fails when Contents/Info.plist is missing or not a property list dictionary.
  static std::expected<Bundle, std::string> open(const std::filesystem::path& path);

  // The bundle around the running executable (…/Contents/MacOS/EXE); when the
  // executable is not inside one, or the bundle's Info.plist cannot be read, a bundle
  // at the executable's folder with an empty information dictionary.
  static Bundle main();

  // A bundle without information, at `path` (no identifier, no keys).
  static Bundle without_info(std::filesystem::path path);

  const std::filesystem::path& path() const { return path_; }
  const nlohmann::json& info() const { return info_; }

  // The value under `key`, nullptr when absent.
  const nlohmann::json* info_value(std::string_view key) const;
  // The value under `key` when it is a string.
  std::optional<std::string> info_string(std::string_view key) const;
  // "CFBundleIdentifier" when it is a non-empty string.
  std::optional<std::string> identifier() const;

  // Contents/Resources/NAME.TYPE when it is an existing file (symbolic links followed).
  std::optional<std::filesystem::path> resource_path(std::string_view name, std::string_view type) const;

 private:
  Bundle(std::filesystem::path path, nlohmann::json info) : path_(std::move(path)), info_(std::move(info)) {}
  std::filesystem::path path_;
  nlohmann::json info_;
};

inline constexpr const char* kBundleIdentifierKey = "CFBundleIdentifier";

}  // namespace kiroe::platform
