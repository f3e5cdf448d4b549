// The application update manifest's strict reading and the version comparison.
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiroe/services/app_updater.hpp"

namespace kiroe::services {
namespace {

using nlohmann::json;

// Absent and null both leave `out` empty; a present value of another type fails.
bool read_optional_string(const json& obj, const char* key, std::optional<std::string>& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// Splits a version into its numbers, ignoring 'v', 'V' and spaces at either end. A piece that is
// not a whole decimal number is dropped, not read as zero: "v1.2.3" gives {1, 2, 3}, "1.2.3-rc1"
// gives {1, 2}, and text without digits gives an empty list.
std::vector<std::int64_t> version_numbers(std::string_view text) {
  auto strip = [](char c) { return c == 'v' || c == 'V' || c == ' '; };
  while (!text.empty() && strip(text.front())) text.remove_prefix(1);
  while (!text.empty() && strip(text.back())) text.remove_suffix(1);
  std::vector<std::int64_t> out;
  while (true) {
    const auto dot = text.find('.');
    const std::string_view piece = text.substr(0, dot);
    if (auto n = parse_decimal_int64(piece)) out.push_back(*n);
    // Must stop before the prefix is removed: npos + 1 wraps to 0, so the last piece would be read
    // again forever.
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return out;
}

}  // namespace

// Stops at the first problem and returns it as text. Keys not read here are ignored, so the
// service can add some without breaking the decoding.
std::expected<AppUpdateManifest, std::string> decode_app_update_manifest(std::string_view bytes) {
  const json doc = json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (doc.is_discarded()) return std::unexpected("not JSON");
  if (!doc.is_object()) return std::unexpected("not a JSON object");
  AppUpdateManifest m;
  for (const char* key : {"version", "download_url"}) {
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_string()) return std::unexpected(std::string("\"") + key + "\" is not a string");
  }
  m.version = doc["version"].get<std::string>();
  m.download_url = doc["download_url"].get<std::string>();
  if (auto it = doc.find("build"); it != doc.end() && !it->is_null()) {
    // The JSON library holds parsed negative integers as signed and the others as unsigned, so
    // both forms need a branch: -3 takes this one, 42 the next. 9223372036854775808 exceeds int64
    // and is refused, as is 1.0, which is a floating-point value.
    if (it->is_number_integer() && !it->is_number_unsigned()) {
      m.build = it->get<std::int64_t>();
    } else if (it->is_number_unsigned() &&
               it->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      m.build = static_cast<std::int64_t>(it->get<std::uint64_t>());
    } else {
      return std::unexpected("\"build\" is not an integer");
    }
  }
  const std::pair<const char*, std::optional<std::string>*> optional_texts[] = {
      {"min_os", &m.min_os},
      {"dmg_url", &m.dmg_url},
      {"pkg_url", &m.pkg_url},
      {"sha256", &m.sha256},
      {"release_notes", &m.release_notes},
      {"published_at", &m.published_at},
  };
  for (const auto& [key, field] : optional_texts) {
    if (!read_optional_string(doc, key, *field)) return std::unexpected(std::string("\"") + key + "\" is not a string");
  }
  return m;
}

// Compares number by number, the shorter list padded with zeros, so "1.10" beats "1.9" while "1.2"
// equals "1.2.0". The builds decide when the versions are equal; equal builds too mean not newer.
bool AppUpdater::is_remote_newer(std::string_view remote_version, std::int64_t remote_build,
                                 std::string_view running_version, std::int64_t running_build) {
  const auto remote = version_numbers(remote_version);
  const auto running = version_numbers(running_version);
  const std::size_t n = std::max(remote.size(), running.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t r = i < remote.size() ? remote[i] : 0;
    const std::int64_t c = i < running.size() ? running[i] : 0;
    if (r != c) return r > c;
  }
  return remote_build > running_build;
}

}  // namespace kiroe::services
