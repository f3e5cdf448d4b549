// Script forms of a reading: full-width katakana (F7 and the lattice's katakana
// variants), half-width katakana (F8) and full-width ASCII (F9). Each is one pass over
// the characters into a new text; characters outside a conversion's mapping are copied
// unchanged, so leftovers of the romaji reader (raw letters, digits, punctuation) pass
// through. Pure and thread-safe; none can fail. Malformed UTF-8 bytes are copied as
// they are.
#pragma once

#include <string>
#include <string_view>

namespace kiroe::lattice {

// ぁ..ゖ (U+3041..U+3096) become ァ..ヶ; everything else, ー and ゝ included, is kept.
std::string hiragana_to_katakana(std::string_view text);

// Hiragana and the common Japanese punctuation to half-width katakana; voiced and
// semi-voiced kana become a base character plus ﾞ or ﾟ. Full-width katakana, ゎ, ゐ,
// ゑ, 『』 and 〜 have no half-width form here and are kept.
std::string hiragana_to_half_katakana(std::string_view text);

// U+0021..U+007E to U+FF01..U+FF5E, the space to U+3000; everything else is kept.
std::string ascii_to_fullwidth(std::string_view text);

}  // namespace kiroe::lattice
