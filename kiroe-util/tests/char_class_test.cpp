// The character classes at their edges: each row is a code point just inside or just
// outside a range, so a bound moved by one shows up here rather than as a changed
// conversion.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "kiroe/util/char_class.hpp"
#include "kiroe/util/sorted_table.hpp"
#include "kiroe/util/text.hpp"

namespace kiroe::util {
namespace {

struct Row {
  char32_t cp;
  bool hiragana, reading, katakana, kana_katakana, kanji, japanese;
};

TEST(CharClass, RangeEdges) {
  const Row rows[] = {
      //  cp      hira   read   kata   kkata  kanji  ja
      {0x3040, false, false, false, false, false, false},  // unassigned before ぁ
      {0x3041, true, true, false, false, false, true},     // ぁ
      {0x3094, true, true, false, false, false, true},     // ゔ: last typed reading
      {0x3095, true, false, false, false, false, true},    // ゕ
      {0x3096, true, false, false, false, false, true},    // ゖ
      {0x3099, false, false, false, false, false, false},  // combining voiced mark
      {0x309D, false, false, false, false, false, false},  // ゝ
      {0x30A0, false, false, false, false, false, false},  // ゠
      {0x30A1, false, false, true, true, false, true},     // ァ
      {0x30F6, false, false, true, true, false, true},     // ヶ
      {0x30F7, false, false, true, false, false, true},    // ヷ
      {0x30FA, false, false, true, false, false, true},    // ヺ
      {0x30FB, false, false, false, false, false, false},  // ・
      {0x30FC, false, true, false, false, false, true},    // ー
      {0x3005, false, false, false, false, true, true},    // 々
      {0x3008, false, false, false, false, false, false},  // 〈
      {0x3400, false, false, false, false, true, true},   {0x4DBF, false, false, false, false, true, true},
      {0x4DC0, false, false, false, false, false, false}, {0x4E00, false, false, false, false, true, true},
      {0x9FFF, false, false, false, false, true, true},   {0xF900, false, false, false, false, true, true},
      {0xFAFF, false, false, false, false, true, true},   {0xFF71, false, false, false, false, false, false},  // ｱ
      {U'a', false, false, false, false, false, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<std::uint32_t>(r.cp));
    EXPECT_EQ(is_hiragana(r.cp), r.hiragana);
    EXPECT_EQ(is_reading_char(r.cp), r.reading);
    EXPECT_EQ(is_katakana(r.cp), r.katakana);
    EXPECT_EQ(is_kana_katakana(r.cp), r.kana_katakana);
    EXPECT_EQ(is_kanji(r.cp), r.kanji);
    EXPECT_EQ(is_japanese_char(r.cp), r.japanese);
  }
}

TEST(CharClass, AllCharsDecodesAndTreatsMalformedBytesAsReplacement) {
  EXPECT_TRUE(all_chars("", is_hiragana));
  EXPECT_TRUE(all_chars("らーめん", is_hiragana_or_choonpu));
  EXPECT_FALSE(all_chars("らーめん", is_hiragana));
  EXPECT_FALSE(all_chars("あ\xE3", is_hiragana));  // cut off after one byte
}

TEST(SortedTable, LowerBoundIndexOverAWindow) {
  const std::vector<std::string> keys = {"a", "c", "c", "e"};
  const auto key_at = [&](std::uint64_t i) -> const std::string& { return keys[i]; };
  const struct {
    std::uint64_t lo, hi;
    std::string key;
    std::uint64_t want;
  } cases[] = {
      {0, 4, "", 0},  {0, 4, "a", 0}, {0, 4, "b", 1}, {0, 4, "c", 1}, {0, 4, "d", 3},
      {0, 4, "f", 4}, {2, 4, "a", 2}, {0, 0, "c", 0}, {1, 3, "z", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(lower_bound_index(c.lo, c.hi, key_at, c.key), c.want) << c.key;
}

TEST(Text, Join) {
  EXPECT_EQ(join(std::vector<std::string>{}, ", "), "");
  EXPECT_EQ(join(std::vector<std::string>{"a"}, ", "), "a");
  EXPECT_EQ(join(std::array<std::string_view, 3>{"a", "", "b"}, "|"), "a||b");
  EXPECT_EQ(join({"GGUF ", "7", " bytes"}), "GGUF 7 bytes");
}

}  // namespace
}  // namespace kiroe::util
