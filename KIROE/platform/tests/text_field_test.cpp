// The client protocol's text helpers (UTF-16 lengths and slices, perceived
// characters) and the one-line text field the terminal host types into.
#include <gtest/gtest.h>

#include "kiroe/platform/text_field.hpp"

namespace kiroe::platform {
namespace {

TEST(Utf16, LengthsSlicesAndCharacters) {
  struct Case {
    std::string text;
    std::int64_t units, characters;
  };
  const Case cases[] = {
      {"", 0, 0},         {"abc", 3, 3}, {"今日は", 3, 3}, {"a😀b", 4, 3},  // a surrogate pair
      {"e\u0301", 2, 1},                                                   // a combining accent
      {"👩\u200d💻", 5, 1},                                                  // joined by a zero-width joiner
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(utf16_length(c.text), c.units);
    EXPECT_EQ(perceived_length(c.text), c.characters);
  }
  EXPECT_EQ(utf16_slice("a😀b", 1, 2), "😀");
  EXPECT_EQ(utf16_slice("a😀b", 3, 5), "b");
  EXPECT_EQ(utf16_slice("a😀b", 2, 1), "");  // inside the pair: nothing, never half a character
  EXPECT_EQ(utf16_slice("今日は", 1, kNotFound), "日は");
  EXPECT_EQ(utf16_slice("abc", 9, 1), "");
}

TEST(TextField, MarkedTextInsertionAndRanges) {
  TextField f("com.example.editor");
  f.set_text("前後", 1);
  EXPECT_FALSE(f.marked_range().found());
  EXPECT_EQ(f.selected_range(), (TextRange{1, 0}));
  f.set_marked_text({"きょう", {}}, {3, 0}, kNoRange);
  EXPECT_EQ(f.marked_range(), (TextRange{1, 3}));
  EXPECT_EQ(f.displayed(), "前きょう後");
  EXPECT_EQ(f.substring({0, 64}), "前きょう後");  // clipped to the text
  EXPECT_EQ(f.substring({4, 64}), "後");
  EXPECT_EQ(f.substring({5, 1}), "");            // at the end: empty, not refused
  EXPECT_EQ(f.substring({6, 1}), std::nullopt);  // beyond the end
  f.insert_text("今日", kNoRange);               // replaces the marked text
  EXPECT_EQ(f.text(), "前今日後");
  EXPECT_EQ(f.caret(), 3);
  EXPECT_TRUE(f.marked().text.empty());
  f.delete_backward();
  EXPECT_EQ(f.text(), "前今後");
  f.set_text("a😀", 3);
  f.delete_backward();  // the whole pair
  EXPECT_EQ(f.text(), "a");
  EXPECT_TRUE(f.line_rectangle(0).is_zero());  // no geometry: unknown
  f.set_geometry({100, 400, 1, 18}, 8);
  EXPECT_EQ(f.line_rectangle(2), (Rect{100 + 3 * 8, 400, 1, 18}));
}

}  // namespace
}  // namespace kiroe::platform
