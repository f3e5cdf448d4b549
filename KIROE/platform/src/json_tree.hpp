// Reading JSON files of the platform layer: the engine's strict reader (no repeated
// keys, no byte-order mark, valid UTF-8 only), turned into an nlohmann tree that
// callers can edit and write back.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kiroe/util/strict_json.hpp"

namespace kiroe::platform::detail {

nlohmann::json to_nlohmann(const util::json::Value& v);

inline std::expected<nlohmann::json, std::string> parse_strict(std::string_view text) {
  auto v = util::json::parse(text);
  if (!v) return std::unexpected(v.error());
  return to_nlohmann(*v);
}

// Compact text, or an error for strings that are not valid UTF-8.
std::expected<std::string, std::string> dump_json(const nlohmann::json& j, int indent = -1);

}  // namespace kiroe::platform::detail
