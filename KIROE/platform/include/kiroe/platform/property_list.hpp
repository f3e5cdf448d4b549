// Property lists (XML or binary) as JSON trees, read and written with libplist.
// Dictionaries become objects, arrays arrays, strings, booleans, integers and reals
// the matching JSON values; dates, data and ids, which nothing here reads, become
// null. Pure functions, thread-safe.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kiroe::platform {

enum class PropertyListFormat { Xml, Binary };

// Either format, told apart by its first bytes.
std::expected<nlohmann::json, std::string> parse_property_list(std::string_view bytes);
std::expected<nlohmann::json, std::string> read_property_list(const std::filesystem::path& path);

// Nulls cannot be written and fail, as do strings that are not valid UTF-8.
std::expected<std::string, std::string> write_property_list(const nlohmann::json& value, PropertyListFormat format);

}  // namespace kiroe::platform
