// JSON user-dictionary import: an array of word objects, or an object holding such an
// array under "entries" or "ja_entries" (our own export and other tools' lists).
#include "kiroe/dict/user_store.hpp"

namespace kiroe::dict {

std::expected<void, std::string> UserStore::import_json(std::string_view, ImportRun&) {
  return std::unexpected(std::string("invalid JSON user dictionary: JSON import is not available yet"));
}

}  // namespace kiroe::dict
