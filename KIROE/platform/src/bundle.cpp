// Bundle folders and the main bundle of the running executable.
#include "kiroe/platform/bundle.hpp"

#include <system_error>

#include "kiroe/platform/property_list.hpp"

namespace kiroe::platform {

// Reads a bundle folder's Info.plist into a JSON object and answers key and resource lookups from
// it. open() fails unless the plist parses to a dictionary, and without_info() supplies an empty
// object, so both give info_value() an object to search. main() tries open() on the folder around
// the executable and falls back to without_info(), so a missing plist is not an error there.
std::expected<Bundle, std::string> Bundle::open(const std::filesystem::path& path) {
  auto info = read_property_list(path / "Contents" / "Info.plist");
  if (!info) return std::unexpected(info.error());
  if (!info->is_object()) return std::unexpected(path.string() + ": Info.plist is not a dictionary");
  return Bundle(path, std::move(*info));
}

Bundle Bundle::without_info(std::filesystem::path path) { return Bundle(std::move(path), nlohmann::json::object()); }

Bundle Bundle::main() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // If this call fails too, its error overload gives an empty path instead of throwing.
  if (ec) return without_info(std::filesystem::current_path(ec));
  const std::filesystem::path macos = exe.parent_path();
  const std::filesystem::path contents = macos.parent_path();
  // For /opt/K.app/Contents/MacOS/k this opens /opt/K.app; when the plist cannot be read, control
  // drops to the executable's own folder.
  if (macos.filename() == "MacOS" && contents.filename() == "Contents") {
    if (auto b = open(contents.parent_path())) return std::move(*b);
  }
  return without_info(macos);
}

const nlohmann::json* Bundle::info_value(std::string_view key) const {
  auto it = info_.find(std::string(key));
  return it == info_.end() ? nullptr : &*it;
}

std::optional<std::string> Bundle::info_string(std::string_view key) const {
  const nlohmann::json* v = info_value(key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<std::string> Bundle::identifier() const {
  auto id = info_string(kBundleIdentifierKey);
  if (!id || id->empty()) return std::nullopt;
  return id;
}

std::optional<std::filesystem::path> Bundle::resource_path(std::string_view name, std::string_view type) const {
  std::string file(name);
  if (!type.empty()) file += "." + std::string(type);
  const std::filesystem::path p = path_ / "Contents" / "Resources" / file;
  // With an error code, a lookup that fails counts as no resource.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(p, ec)) return std::nullopt;
  return p;
}

}  // namespace kiroe::platform
