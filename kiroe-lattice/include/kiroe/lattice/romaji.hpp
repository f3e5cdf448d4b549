// The single romaji reader of the engine. Everything that needs kana from typed
// romaji goes through parse_romaji_span: the lattice (once per conversion and many
// times inside its dictionary-search callbacks), the literal-span scanner when it asks
// whether a tail after an English word reads as Japanese, and the session when it
// rebuilds the composition, resizes clauses or converts with F6 to F10.
//
// Offsets are byte offsets into the typed text plus the caller's `base`, so a caller
// that converts a slice of a larger buffer passes the slice's offset and gets offsets
// into the whole buffer; clause and span boundaries then fall between kana units.
//
// Pure functions over an immutable built-in table: thread-safe, no failure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiroe::lattice {

// One converted piece of the input, in input order.
struct KanaUnit {
  std::string kana;         // table output, ん, っ, or the input character passed through
  std::uint64_t start = 0;  // first input byte of the piece, plus base
  std::uint64_t end = 0;    // just past the piece, plus base
  bool raw = false;         // an ASCII letter passed through unconverted

  bool operator==(const KanaUnit&) const = default;
};

struct RomajiSpan {
  std::vector<KanaUnit> units;
  std::string hiragana;                           // every unit's kana joined (passed-through text in typed case)
  std::string pending;                            // unconverted tail (1 to 3 ASCII letters, typed case) or empty
  std::vector<std::uint64_t> raw_letter_offsets;  // start of every raw unit
  std::uint64_t end = 0;                          // base + offset where `pending` begins (base + length if none)

  // What the user sees while still typing: the kana followed by the pending tail
  // ("kaky" shows as "かky").
  std::string display_hiragana() const;
};

// Converts `text`. `is_final` says no further typing follows; it only decides whether
// a single trailing "n" becomes ん or stays pending.
RomajiSpan parse_romaji_span(std::string_view text, std::uint64_t base, bool is_final);

// parse_romaji_span(text, base, is_final) into `span`, which holds parse_romaji_span(
// previous, base, is_final): the reader decides each step from at most the next four
// bytes, so every unit that starts four or more bytes before the first byte where the
// two texts differ is the same, and the rest is read again. A key typed or erased at
// the end of a long composition so reads a few bytes, not the whole buffer.
void reparse_romaji_span(RomajiSpan& span, std::string_view previous, std::string_view text, std::uint64_t base,
                         bool is_final);

// True when `s` is a non-empty run of ASCII letters that reads completely as Japanese
// syllables: no pending tail and no letter passed through ("kyou", "n"; not "ky", "ca").
bool is_clean_romaji_syllables(std::string_view s);

// The kana of `text` into `hiragana` (replacing it) when no letter of it is passed
// through and no pending tail is left; false otherwise. What parse_romaji_span gives as
// `hiragana` in that case, without building its units: the typo repairs read many
// candidate spellings a key, and most of them are rejected.
bool read_clean_romaji(std::string_view text, bool is_final, std::string& hiragana);

// For every offset a of `s` (and s.size()), whether is_clean_romaji_syllables(s.substr(a))
// holds, into `out`, in one pass over `s` instead of one read of the rest per offset:
// where the reader steps from an offset depends only on the text from there on.
void clean_romaji_suffixes(std::string_view s, std::vector<std::int8_t>& out);

}  // namespace kiroe::lattice
