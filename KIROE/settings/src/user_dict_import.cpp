// Reading an import file into the importer's text. The engine tells the text formats
// apart; here only the property list is turned into the engine's JSON form.
#include "kiroe/settings/user_dict_import.hpp"

#include <nlohmann/json.hpp>

#include "kiroe/platform/property_list.hpp"
#include "kiroe/util/file_io.hpp"
#include "kiroe/util/text.hpp"
#include "kiroe/util/utf8.hpp"

namespace kiroe::settings {

// Turns a chosen file into UTF-8 text for the dictionary importer. import_text_for_file() reads
// the bytes and picks the route: a .plist goes through text_replacements_to_json(), valid UTF-8
// passes unchanged, and anything else is tried as UTF-16 by decode_utf16(). Each step returns
// either the complete text or an error message, so a caller never gets half a file.
std::expected<std::string, std::string> decode_utf16(std::string_view bytes) {
  if (bytes.size() % 2 != 0) return std::unexpected("the file is not UTF-8 or UTF-16 text");
  // Without a byte order mark the text is read as big-endian. A mark sets the order and is
  // skipped, so it does not reach the output.
  bool big = true;
  std::size_t i = 0;
  if (bytes.size() >= 2) {
    const auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
    if (b0 == 0xFF && b1 == 0xFE) {
      big = false;
      i = 2;
    } else if (b0 == 0xFE && b1 == 0xFF) {
      i = 2;
    }
  }
  auto unit = [&](std::size_t at) -> char16_t {
    const auto a = static_cast<unsigned char>(bytes[at]), b = static_cast<unsigned char>(bytes[at + 1]);
    // The bytes 30 42 give U+3042 in big-endian order and U+4230 in little-endian order.
    return static_cast<char16_t>(big ? (a << 8 | b) : (b << 8 | a));
  };
  std::string out;
  out.reserve(bytes.size());
  // The length is even and i moves in steps of two, so unit(i) can read its second byte whenever i
  // is inside the text.
  while (i < bytes.size()) {
    const char16_t u = unit(i);
    i += 2;
    char32_t cp = u;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i >= bytes.size()) return std::unexpected("the file is not UTF-8 or UTF-16 text");
      const char16_t low = unit(i);
      if (low < 0xDC00 || low > 0xDFFF) return std::unexpected("the file is not UTF-8 or UTF-16 text");
      i += 2;
      // Each surrogate carries ten bits. For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600. A high surrogate without a low one after it was rejected above, and a low one on
      // its own is rejected below.
      cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00);
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::unexpected("the file is not UTF-8 or UTF-16 text");
    }
    util::append_utf8(out, cp);
  }
  return out;
}

std::expected<std::string, std::string> text_replacements_to_json(std::string_view plist_bytes) {
  auto parsed = platform::parse_property_list(plist_bytes);
  if (!parsed) return std::unexpected("the property list cannot be read: " + parsed.error());
  const nlohmann::json& root = *parsed;
  // Only an array made up entirely of dictionaries is converted; a single item of another kind
  // sends the whole file down the branch below. An empty array qualifies and becomes [].
  bool dictionaries = root.is_array();
  if (dictionaries) {
    for (const auto& item : root) dictionaries = dictionaries && item.is_object();
  }
  if (!dictionaries) {
    // A list of another shape is passed on as its source text if that is UTF-8, and as empty text
    // if not.
    return util::is_valid_utf8(plist_bytes) ? std::string(plist_bytes) : std::string();
  }
  nlohmann::json out = nlohmann::json::array();
  for (const auto& item : root) {
    const auto shortcut = item.find("shortcut");
    const auto phrase = item.find("phrase");
    // Unusable items are skipped one by one, so a single bad entry does not fail the import. The
    // end() tests must come first, since the iterators are dereferenced after them.
    if (shortcut == item.end() || phrase == item.end() || !shortcut->is_string() || !phrase->is_string()) continue;
    const std::string reading(util::trim(shortcut->get_ref<const std::string&>()));
    const std::string surface(util::trim(phrase->get_ref<const std::string&>()));
    if (reading.empty() || surface.empty()) continue;
    out.push_back({{"reading", reading}, {"surface", surface}});
  }
  // dump() throws when a string is not valid UTF-8; the exception is turned into the same kind of
  // error result as the other failures.
  try {
    return out.dump();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string("the list cannot be written: ") + e.what());
  }
}

std::expected<std::string, std::string> import_text_for_file(const std::filesystem::path& file) {
  auto bytes = util::read_file(file);
  if (!bytes) return std::unexpected(bytes.error());
  // Tested before the UTF-8 check because an XML property list is itself valid UTF-8 and would
  // otherwise go to the importer unconverted. Lower-casing lets .PLIST match too.
  if (util::ascii_lower(file.extension().string()) == ".plist") return text_replacements_to_json(*bytes);
  if (util::is_valid_utf8(*bytes)) return std::move(*bytes);
  return decode_utf16(*bytes);
}

}  // namespace kiroe::settings
