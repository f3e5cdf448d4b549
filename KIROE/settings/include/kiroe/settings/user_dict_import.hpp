// The text handed to the engine's user dictionary importer for a chosen file. A
// ".plist" (any case) is read as a property list: an array of text-replacement
// dictionaries becomes a compact JSON array of {"reading", "surface"} objects from
// their "shortcut" and "phrase" texts (pairs empty after trimming left out); any other
// root is passed as the file's UTF-8 text, or "" when the bytes are not UTF-8. Every
// other file is its UTF-8 text, else its UTF-16 text (a byte-order mark honoured, big
// endian without one) converted to UTF-8. The error is a description of why the file
// could not be read. Thread-safe.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kiroe::settings {

std::expected<std::string, std::string> import_text_for_file(const std::filesystem::path& file);

// The UTF-16 decoding on its own: nullopt-like error for an odd length or a broken
// surrogate pair. A leading byte-order mark is dropped.
std::expected<std::string, std::string> decode_utf16(std::string_view bytes);

// The property-list conversion on its own, for bytes already read.
std::expected<std::string, std::string> text_replacements_to_json(std::string_view plist_bytes);

}  // namespace kiroe::settings
