// Private helpers of the literal-span detector: ASCII classes, the dictionary queries
// the rules make, and the small tail tests several stages share. Everything here works
// on bytes; a byte of 128 or more is never a letter, digit or listed punctuation, so a
// rule never ends a span inside a multi-byte character.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "kiroe/dict/dictionary.hpp"
#include "kiroe/lattice/romaji.hpp"
#include "kiroe/lattice/tokenizer/predicates.hpp"
#include "kiroe/lattice/tokenizer/word_lists.hpp"
#include "kiroe/util/text.hpp"

namespace kiroe::lattice::tok {

using dict::Dictionary;
using dict::EnEntry;
using util::is_ascii_alnum;
using util::is_ascii_alpha;
using util::is_ascii_digit;
using util::is_ascii_lower;
using util::is_ascii_upper;

inline std::string lower(std::string_view s) { return util::ascii_lower(s); }

inline bool contains(std::string_view s, std::string_view needle) { return s.find(needle) != std::string_view::npos; }
inline bool contains(std::string_view s, char c) { return s.find(c) != std::string_view::npos; }

template <class Pred>
bool all_of(std::string_view s, Pred pred) {
  return std::all_of(s.begin(), s.end(), [&](char c) { return pred(c); });
}
template <class Pred>
bool any_of(std::string_view s, Pred pred) {
  return std::any_of(s.begin(), s.end(), [&](char c) { return pred(c); });
}

inline bool has_upper(std::string_view s) { return any_of(s, is_ascii_upper); }
inline bool has_digit(std::string_view s) { return any_of(s, is_ascii_digit); }
inline bool all_upper(std::string_view s) { return !s.empty() && all_of(s, is_ascii_upper); }
inline bool all_digits(std::string_view s) { return !s.empty() && all_of(s, is_ascii_digit); }
inline bool is_printable(char c) { return c >= 32 && c <= 126; }

// Bytes of the typed chunk after `from` that the byte set admits, as a length.
template <class Pred>
std::size_t run_len(std::string_view s, std::size_t from, Pred pred) {
  std::size_t i = from;
  while (i < s.size() && pred(s[i])) ++i;
  return i - from;
}

// --- dictionary ----------------------------------------------------------------

// `key` is already lower-cased by the caller.
inline std::optional<EnEntry> en_entry(const Dictionary& d, std::string_view key) {
  if (key.empty()) return std::nullopt;
  return d.lookup_en_exact(key);
}
inline bool is_en_word(const Dictionary& d, std::string_view key) { return en_entry(d, key).has_value(); }
// Lower-cases a typed word first.
inline bool is_en_word_typed(const Dictionary& d, std::string_view typed) { return is_en_word(d, lower(typed)); }

// The search offers keys of at most 24 bytes, so only that much of the word needs a
// lower-cased copy; callers hand over the word already lower-cased.
template <class F>
void en_prefixes(const Dictionary& d, std::string_view lower_word, F&& f) {
  if (lower_word.empty()) return;
  d.common_prefix_search_en(lower_word, [&](std::size_t len, const EnEntry& e) { f(len, e); });
}

// --- romaji ------------------------------------------------------------------------

inline bool is_clean(std::string_view s) { return is_clean_romaji_syllables(s); }
inline bool is_clean_lower(std::string_view typed) { return is_clean_romaji_syllables(lower(typed)); }

// The text converts without passing a letter through.
inline bool converts_without_raw(std::string_view s, bool is_final) {
  return parse_romaji_span(s, 0, is_final).raw_letter_offsets.empty();
}

// A strong particle first and clean romaji throughout ('wo', 'desuka'): the evidence
// used after English keys, directory names and identifiers.
inline bool is_strong_tail(std::string_view lower_text) {
  return starts_with_strong_ja_particle(lower_text) && is_clean(lower_text);
}

}  // namespace kiroe::lattice::tok
