// JSON user-dictionary import: an array of word objects, or an object holding such an
// array under "entries" or "ja_entries" (our own export and other tools' lists). Each
// word takes "reading" (or "shortcut"), "surface" (or "phrase") and "note" (or
// "comment"). The whole text is checked before anything is added, so a broken file
// adds nothing.
#include "kiroe/dict/user_store.hpp"
#include "kiroe/util/strict_json.hpp"

namespace kiroe::dict {

namespace {

namespace json = util::json;

// The string under the first key present; a present key whose value is not a string
// gives nothing rather than falling back to the second key.
std::optional<std::string_view> string_field(const json::Value& item, std::string_view key,
                                             std::string_view fallback_key) {
  const json::Value* v = item.find(key);
  if (v == nullptr) v = item.find(fallback_key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->string_value();
}

}  // namespace

std::expected<void, std::string> UserStore::import_json(std::string_view text, ImportRun& run) {
  auto root = json::parse(text);
  if (!root) return std::unexpected("invalid JSON user dictionary: " + root.error());

  const std::vector<json::Value>* items = nullptr;
  if (root->is_array()) {
    items = &root->items();
  } else if (root->is_object()) {
    for (std::string_view key : {"entries", "ja_entries"}) {
      const json::Value* v = root->find(key);
      if (v != nullptr && v->is_array()) {
        items = &v->items();
        break;
      }
    }
    if (items == nullptr)
      return std::unexpected(std::string("JSON must be an array or object with 'entries' / 'ja_entries'"));
  } else {
    return std::unexpected(std::string("JSON root must be array or object"));
  }

  for (const json::Value& item : *items) {
    if (run.full()) break;
    if (!item.is_object()) continue;
    auto reading = string_field(item, "reading", "shortcut");
    auto surface = string_field(item, "surface", "phrase");
    if (!reading || !surface) continue;
    run.row(*reading, *surface, string_field(item, "note", "comment"));
  }
  return {};
}

}  // namespace kiroe::dict
