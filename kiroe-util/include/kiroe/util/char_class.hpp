// The character classes every module tests Japanese text with, so that one name always
// means one range. Where two rules really want different ranges (a dictionary reading
// stops at ゔ, while "is this hiragana?" runs on to ゖ), each range has its own name and
// the reason beside it. All functions are pure, constexpr and thread-safe.
#pragma once

#include <cstddef>
#include <string_view>

#include <kiroe/util/utf8.hpp>

namespace kiroe::util {

inline constexpr char32_t kChoonpu = U'ー';   // U+30FC, the prolonged sound mark
inline constexpr char32_t kNakaguro = U'・';  // U+30FB, the katakana middle dot

// Hiragana letters ぁ (U+3041) to ゖ (U+3096): the range with a katakana counterpart 0x60
// above it. Excludes the sound marks and the iteration marks ゝゞ.
constexpr bool is_hiragana(char32_t c) { return c >= 0x3041 && c <= 0x3096; }
constexpr bool is_hiragana_or_choonpu(char32_t c) { return is_hiragana(c) || c == kChoonpu; }

// A character a typed reading may hold: ぁ (U+3041) to ゔ (U+3094) or ー. ゕ and ゖ are
// hiragana but no romaji spells them, so a stored reading holding one could never be
// typed; user words and profile keywords refuse them.
constexpr bool is_reading_char(char32_t c) { return (c >= 0x3041 && c <= 0x3094) || c == kChoonpu; }

// Katakana letters ァ (U+30A1) to ヺ (U+30FA), ヷ..ヺ included: the katakana of "does this
// text hold Japanese?" and of the CJK/Latin spacing rule.
constexpr bool is_katakana(char32_t c) { return c >= 0x30A1 && c <= 0x30FA; }

// Katakana letters ァ (U+30A1) to ヶ (U+30F6): the counterparts of the hiragana letters.
// A word written "all in katakana" is made of these (with ー and, where the rule says,
// ・); ヷ..ヺ have no hiragana reading, so no converted word holds them.
constexpr bool is_kana_katakana(char32_t c) { return c >= 0x30A1 && c <= 0x30F6; }

// CJK ideographs (extension A, the unified block, the compatibility block) and 々〆〇.
constexpr bool is_kanji(char32_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x3005 && c <= 0x3007);
}

// The unified ideograph block alone (U+4E00..U+9FFF), where the reranker asks whether
// a kanji stem precedes dropped okurigana.
constexpr bool is_unified_ideograph(char32_t c) { return c >= 0x4E00 && c <= 0x9FFF; }

// A Japanese character: hiragana, katakana (to ヺ), ー or kanji. Punctuation, ・ and the
// half- and full-width forms are not.
constexpr bool is_japanese_char(char32_t c) { return is_hiragana(c) || is_katakana(c) || c == kChoonpu || is_kanji(c); }

// Whether every character of `s` satisfies `pred`; true for the empty text, so callers
// that refuse it say so. Malformed bytes are tested as U+FFFD.
template <class Pred>
bool all_chars(std::string_view s, Pred pred) {
  std::size_t pos = 0;
  while (pos < s.size())
    if (!pred(next_code_point(s, pos))) return false;
  return true;
}

}  // namespace kiroe::util
