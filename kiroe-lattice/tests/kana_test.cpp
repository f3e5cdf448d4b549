#include <string>

#include <gtest/gtest.h>

#include "kiroe/lattice/kana.hpp"
#include "kiroe/util/utf8.hpp"

using namespace kiroe::lattice;

TEST(KanaConversions, HiraganaToKatakanaShiftsOnlyTheHiraganaBlock) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"きょうはゔぁ", "キョウハヴァ"},
      {"ぁゕゖ", "ァヵヶ"},  // both ends of the block
      {"ゝゞー", "ゝゞー"},  // iteration marks and the long mark are not in it
      {"カナ", "カナ"},
      {"abc", "abc"},
      {"かky", "カky"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(hiragana_to_katakana(c.in), c.out) << c.in;
}

TEST(KanaConversions, HalfWidthKatakanaSplitsVoicedKanaAndKeepsWhatHasNoNarrowForm) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"がっこう", "ｶﾞｯｺｳ"},
      {"ぱ", "ﾊﾟ"},
      {"ゔ", "ｳﾞ"},
      {"「、」。・ー", "｢､｣｡･ｰ"},
      {"きゃんでぃ", "ｷｬﾝﾃﾞｨ"},
      {"わをん", "ﾜｦﾝ"},
      // No half-width form: kept as they are.
      {"ゎゐゑゕゖ", "ゎゐゑゕゖ"},
      {"カ", "カ"},  // full-width katakana are not narrowed
      {"『〜』", "『〜』"},
      {"ab1", "ab1"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(hiragana_to_half_katakana(c.in), c.out) << c.in;
  EXPECT_EQ(kiroe::util::count_chars(hiragana_to_half_katakana("がっこう")), 5u);
}

TEST(KanaConversions, AsciiToFullwidthMapsPrintableAsciiAndTheSpace) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"A b1", "Ａ　ｂ１"},   {"!~", "！～"},  // both ends of the printable range
      {"a\tb\n", "ａ\tｂ\n"}, {"かa", "かａ"}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ascii_to_fullwidth(c.in), c.out) << c.in;
}

TEST(KanaConversions, MalformedBytesAreCopiedUnchanged) {
  const std::string bad = std::string("か\xE3\x81") + "a";  // truncated sequence
  EXPECT_EQ(hiragana_to_katakana(bad), std::string("カ\xE3\x81") + "a");
  EXPECT_EQ(hiragana_to_half_katakana(bad), std::string("ｶ\xE3\x81") + "a");
  EXPECT_EQ(ascii_to_fullwidth(bad), std::string("か\xE3\x81") + "ａ");
}
