// The text rules every settings operation shares: trimming typed text, counting
// user-perceived characters (extended grapheme clusters), matching a search text with
// letter case folded and nothing else, and ordering names as a person reads them.
// Pure and thread-safe; ICU does the Unicode work.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kiroe::settings {

// White space and line breaks (Unicode White_Space) removed from both ends.
std::string trimmed(std::string_view text);

// Extended grapheme clusters of UTF-8 text.
std::size_t grapheme_count(std::string_view text);

// Whether `haystack` contains `needle` when only letter case is folded: kana, width
// and accents are compared as they are. An empty needle is contained everywhere.
bool contains_ignoring_case(std::string_view haystack, std::string_view needle);

// A case-insensitive comparison in the user's locale, for sorting names; <0, 0, >0.
int compare_names(std::string_view a, std::string_view b);

}  // namespace kiroe::settings
