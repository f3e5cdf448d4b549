// Reading, validating, writing and compiling the user profile.
//
// Validation runs in a fixed order and stops at the first broken rule, so the
// settings window always shows the same message for the same profile. Keyword texts
// end up in conversion output, which is why unsafe characters (zero-width spaces,
// bidirectional overrides, private-use characters) and URL schemes are refused: a
// profile must never make the engine type "https://..." for the user.
#include "kiroe/core/profile.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "kiroe/util/char_class.hpp"
#include "kiroe/util/file_io.hpp"
#include "kiroe/util/strict_json.hpp"
#include "kiroe/util/text.hpp"
#include "kiroe/util/utf8.hpp"

namespace kiroe::core {
namespace {

namespace json = kiroe::util::json;

constexpr const char* kProfileFile = "profile.json";

// Entries must stay lower case, since sanitize_or_err lower-cases a role before looking it up
// here. An accepted role need not have a bit in role_bit: "designer", "legal" and "medical" pass
// validation and add nothing to the compiled hints.
constexpr std::array<std::string_view, 8> kRoleNames = {"engineer", "designer", "academic", "legal",
                                                        "finance",  "medical",  "hr",       "writer"};

// Roles that map onto the context profile's topic bits; the others set none.
constexpr std::uint32_t role_bit(std::string_view role) {
  // The values are separate bits that compile ORs together, so "engineer" with "hr" gives 1 | 4 =
  // 5. The value 8 is not produced by any role.
  if (role == "engineer") return 1;
  if (role == "finance") return 2;
  if (role == "hr") return 4;
  if (role == "academic") return 16;
  if (role == "writer") return 32;
  return 0;
}

// Every character of a non-empty text is one a typed reading may hold.
bool is_hiragana_reading(std::string_view s) { return !s.empty() && util::all_chars(s, util::is_reading_char); }

// 2..32 bytes, each a visible ASCII character (no space).
bool is_ascii_graphic_word(std::string_view s) {
  if (s.size() < 2 || s.size() > 32) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    // Each byte of a multi-byte UTF-8 character is 0x80 or above and fails the upper bound, so
    // kana or accented text is never a word here.
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x21 && b <= 0x7E;
  });
}

// Tabs and line breaks fall in the first range. Combining marks are refused too: "e" followed by
// U+0301 fails while the single character U+00E9 passes, and an emoji followed by the variation
// selector U+FE0F fails.
constexpr bool is_unsafe_char(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || (c >= 0x300 && c <= 0x36F) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || c == 0x2060 || (c >= 0x2066 && c <= 0x2069) || (c >= 0xE000 && c <= 0xF8FF) ||
         (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || (c >= 0xE0100 && c <= 0xE01EF) ||
         (c >= 0xF0000 && c <= 0xFFFFD) || (c >= 0x100000 && c <= 0x10FFFD);
}

// Checks shape and types only; limits and texts are left to sanitize_or_err. Absent fields fall
// back to version 1, disabled and empty lists, and the first error discards everything read so
// far.
std::expected<UserProfile, std::string> read_profile(const json::Value& root) {
  // The order matters: the numbers passed to the record below are positions in this table, so
  // moving a field means changing its index as well.
  static constexpr std::array<json::FieldSpec, 5> kFields = {
      {{"version", false}, {"enabled", false}, {"roles", false}, {"keywords", false}, {"avoid", false}}};
  static constexpr std::array<json::FieldSpec, 2> kKeywordFields = {{{"reading", false}, {"surface", true}}};

  auto record = json::RecordReader::read(root, "UserProfile", kFields, json::RecordShape::ObjectOnly);
  if (!record) return std::unexpected(std::move(record.error()));
  UserProfile p;
  auto version = record->integer_or<std::uint32_t>(0, 1);
  if (!version) return std::unexpected(std::move(version.error()));
  p.version = *version;
  auto enabled = record->bool_or(1, false);
  if (!enabled) return std::unexpected(std::move(enabled.error()));
  p.enabled = *enabled;
  if (const json::Value* v = record->get(2)) {
    auto roles = json::get_string_array(*v);
    if (!roles) return std::unexpected(std::move(roles.error()));
    p.roles = std::move(*roles);
  }
  if (const json::Value* v = record->get(3)) {
    auto items = json::get_array(*v);
    if (!items) return std::unexpected(std::move(items.error()));
    p.keywords.reserve(items->size());
    for (const json::Value& item : *items) {
      auto kw = json::RecordReader::read(item, "ProfileKeyword", kKeywordFields, json::RecordShape::ObjectOnly);
      if (!kw) return std::unexpected(std::move(kw.error()));
      auto reading = kw->string_or(0, "");
      if (!reading) return std::unexpected(std::move(reading.error()));
      auto surface = kw->string_or(1, "");
      if (!surface) return std::unexpected(std::move(surface.error()));
      p.keywords.push_back({std::move(*reading), std::move(*surface)});
    }
  }
  if (const json::Value* v = record->get(4)) {
    auto avoid = json::get_string_array(*v);
    if (!avoid) return std::unexpected(std::move(avoid.error()));
    p.avoid = std::move(*avoid);
  }
  return p;
}

// The ordered JSON type keeps insertion order, so the keys come out as written here and not
// sorted. Building the tree accepts invalid UTF-8; it is dump that throws on it, which is why both
// callers wrap the call in a try block.
nlohmann::ordered_json to_tree(const UserProfile& p) {
  nlohmann::ordered_json keywords = nlohmann::ordered_json::array();
  for (const auto& kw : p.keywords) {
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    item["reading"] = kw.reading;
    item["surface"] = kw.surface;
    keywords.push_back(std::move(item));
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["version"] = p.version;
  out["enabled"] = p.enabled;
  out["roles"] = p.roles;
  out["keywords"] = std::move(keywords);
  out["avoid"] = p.avoid;
  return out;
}

}  // namespace

bool is_safe_profile_text(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (is_unsafe_char(util::next_code_point(text, pos))) return false;
  }
  const std::string lowered = util::ascii_lower(text);
  for (std::string_view scheme : {"http://", "https://", "javascript:", "file://", "data:"}) {
    if (lowered.find(scheme) != std::string::npos) return false;
  }
  return true;
}

// The result is parsed but not yet validated; both callers run sanitize_or_err before using it.
std::expected<UserProfile, std::string> UserProfile::from_json(std::string_view text) {
  auto tree = json::parse(text, json::DuplicateKeys::Keep);
  if (!tree) return std::unexpected(std::move(tree.error()));
  return read_profile(*tree);
}

// Normalises the profile in place while checking it. An error can leave it half changed, for
// instance with roles already replaced when a keyword fails, so a caller must drop the object on
// failure.
std::expected<void, std::string> UserProfile::sanitize_or_err() {
  if (version != 1) return std::unexpected("unsupported profile version: " + std::to_string(version));

  std::vector<std::string> accepted_roles;
  for (const std::string& raw : roles) {
    std::string role = util::ascii_lower(util::trim(raw));
    if (role.empty()) continue;
    if (std::find(kRoleNames.begin(), kRoleNames.end(), role) == kRoleNames.end())
      return std::unexpected("unsupported profile role: " + role);
    // Repeats are dropped before the limit is applied, so " Engineer " and "engineer" count as one
    // role.
    if (std::find(accepted_roles.begin(), accepted_roles.end(), role) == accepted_roles.end())
      accepted_roles.push_back(std::move(role));
  }
  if (accepted_roles.size() > kMaxRoles)
    return std::unexpected("too many profile roles (max " + std::to_string(kMaxRoles) + ")");
  roles = std::move(accepted_roles);

  // Unlike roles, keywords are counted as given, and duplicates stay in the list; compile sorts
  // those out.
  if (keywords.size() > kMaxKeywords)
    return std::unexpected("too many profile keywords (max " + std::to_string(kMaxKeywords) + ")");
  for (ProfileKeyword& kw : keywords) {
    std::string reading(util::trim(kw.reading));
    std::string surface(util::trim(kw.surface));
    const std::size_t surface_chars = util::count_chars(surface);
    if (surface_chars < 1 || surface_chars > 32 || !is_safe_profile_text(surface))
      return std::unexpected("invalid profile keyword surface: " + surface);
    // An empty reading means the surface is itself the word to type, so it must be typeable ASCII.
    // Otherwise the reading is either hiragana or an ASCII word, and compile tells the three kinds
    // apart in the same order.
    if (reading.empty()) {
      if (!is_ascii_graphic_word(surface))
        return std::unexpected("empty reading requires 2..=32 ASCII graphic keyword surface: " + surface);
    } else if (is_hiragana_reading(reading)) {
      const std::size_t n = util::count_chars(reading);
      if (n < 2 || n > 10) return std::unexpected("hiragana reading must be 2..=10 chars: " + reading);
    } else if (!is_ascii_graphic_word(util::ascii_lower(reading)) || !is_safe_profile_text(reading)) {
      return std::unexpected("invalid profile keyword reading: " + reading);
    }
    kw.reading = std::move(reading);
    kw.surface = std::move(surface);
  }

  // This limit counts the raw list, blanks and repeats included, before they are removed below.
  if (avoid.size() > kMaxAvoid)
    return std::unexpected("too many profile avoid items (max " + std::to_string(kMaxAvoid) + ")");
  std::vector<std::string> accepted_avoid;
  for (const std::string& raw : avoid) {
    std::string word(util::trim(raw));
    if (word.empty()) continue;
    if (util::count_chars(word) > 32 || !is_safe_profile_text(word))
      return std::unexpected("invalid avoid term: " + word);
    if (std::find(accepted_avoid.begin(), accepted_avoid.end(), word) == accepted_avoid.end())
      accepted_avoid.push_back(std::move(word));
  }
  avoid = std::move(accepted_avoid);
  return {};
}

// A file that is missing, not UTF-8, malformed or against any rule gives a default profile, with
// no error reported and no partial result kept.
UserProfile UserProfile::load_from_dir(const std::filesystem::path& data_dir) {
  auto text = util::read_file(data_dir / kProfileFile);
  if (!text || !util::is_valid_utf8(*text)) return {};
  auto profile = from_json(*text);
  if (!profile || !profile->sanitize_or_err()) return {};
  return std::move(*profile);
}

std::expected<void, std::string> UserProfile::save_to_dir(const std::filesystem::path& data_dir) const {
  std::string text;
  try {
    // The text is built before the disk is touched, so a string with invalid UTF-8 fails here and
    // leaves the existing file as it was.
    text = to_tree(*this).dump(2);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("failed to serialize profile: ") + e.what());
  }
  if (auto dir = util::ensure_private_dir(data_dir); !dir)
    return std::unexpected("failed to write profile: " + dir.error());
  if (auto written = util::write_file_atomic(data_dir / kProfileFile, text, 0600); !written)
    return std::unexpected("failed to write profile: " + written.error());
  return {};
}

// Returns nothing when a string is not valid UTF-8. get_profile_json then answers "{}", while
// update_profile_json reports an error.
std::optional<std::string> UserProfile::to_json() const {
  try {
    return to_tree(*this).dump();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Relies on sanitize_or_err having trimmed the texts and lower-cased the roles; a role in another
// case would set no bit.
lattice::ProfileHints UserProfile::compile() const {
  lattice::ProfileHints hints;
  if (!enabled) return hints;
  for (const std::string& role : roles) hints.role_bits |= role_bit(role);
  for (const ProfileKeyword& kw : keywords) {
    if (kw.reading.empty()) {
      // The key is lower-cased and the value keeps its case, so a surface "GitHub" is stored under
      // "github". try_emplace lets the first keyword win when two share a key.
      hints.ascii_keywords.try_emplace(util::ascii_lower(kw.surface), kw.surface);
    } else if (is_hiragana_reading(kw.reading)) {
      // Each reading keeps at most four different surfaces in profile order; a fifth is dropped
      // without an error.
      auto& surfaces = hints.kana_keywords[kw.reading];
      if (surfaces.size() < 4 && std::find(surfaces.begin(), surfaces.end(), kw.surface) == surfaces.end())
        surfaces.push_back(kw.surface);
    } else {
      // Shares the map with the keywords that have no reading, so an earlier entry of either kind
      // blocks a later one with the same key.
      hints.ascii_keywords.try_emplace(util::ascii_lower(kw.reading), kw.surface);
    }
  }
  hints.avoid.insert(avoid.begin(), avoid.end());
  return hints;
}

}  // namespace kiroe::core
