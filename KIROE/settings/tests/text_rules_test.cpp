// Grapheme counting, case-only folding and name ordering, where ICU and a byte-wise
// reading would disagree.
#include <gtest/gtest.h>

#include "kiroe/settings/text_rules.hpp"

namespace kiroe::settings {
namespace {

TEST(TextRules, CountsUserPerceivedCharacters) {
  struct Case {
    const char* text;
    std::size_t graphemes;
  };
  for (const Case& c : {Case{"", 0}, Case{"abc", 3}, Case{"か\u3099", 1}, Case{"👨‍👩‍👧", 1}, Case{"🇯🇵", 1},
                        Case{"e\u0301x", 2}, Case{"\r\n", 1}}) {
    EXPECT_EQ(grapheme_count(c.text), c.graphemes) << c.text;
  }
}

TEST(TextRules, FoldsLetterCaseAndNothingElse) {
  EXPECT_TRUE(contains_ignoring_case("Straße abc", "ABC"));
  EXPECT_TRUE(contains_ignoring_case("ÉCOLE", "école"));
  EXPECT_FALSE(contains_ignoring_case("ecole", "école"));  // accents stay
  EXPECT_FALSE(contains_ignoring_case("ねこ", "ネコ"));    // kana stay
  EXPECT_FALSE(contains_ignoring_case("ＡＢＣ", "ABC"));   // widths stay
  EXPECT_TRUE(contains_ignoring_case("ＡＢＣ", "ａｂｃ"));
}

TEST(TextRules, TrimsUnicodeWhiteSpaceAndComparesNamesWithoutCase) {
  EXPECT_EQ(trimmed("\u3000 a b\n\t"), "a b");
  EXPECT_LT(compare_names("alpha", "Beta"), 0);
  EXPECT_EQ(compare_names("alpha", "ALPHA"), 0);
}

}  // namespace
}  // namespace kiroe::settings
