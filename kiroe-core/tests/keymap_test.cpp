// The platform key maps: listed codes win over the characters, Control-only chords use
// their own table, and everything else is a printable ASCII character or Unknown.
#include <gtest/gtest.h>

#include "kiroe/core/keymap.hpp"

namespace kiroe::core {
namespace {

using K = LogicalKey;

// One table row: the native key code, the text the key produced and the modifier bits go in, and
// want is the key expected out. Both platform tests share this shape, although the numbering of
// code differs between them.
struct Case {
  std::uint16_t code;
  const char* chars;
  std::uint32_t mods;
  LogicalKey want;
};

TEST(Keymap, SpecialsSitJustPastUnicode) {
  // 0x110000 is one past U+10FFFF, the last Unicode code point, so a special key cannot equal a
  // character's value. F10 at +0x0D and Unknown at +0x11 pin the numbering, so a new key that
  // shifts these values fails here.
  EXPECT_EQ(LogicalKey(K::Enter).value(), 0x110000u);
  EXPECT_EQ(LogicalKey(K::F10).value(), 0x11000Du);
  EXPECT_EQ(LogicalKey(K::Unknown).value(), 0x110011u);
}

TEST(Keymap, MacOs) {
  // Text counts only as a single printable ASCII character: "ab", "あ" and 0x7F end as Unknown.
  // Code 4 with Control gives Backspace and adding Shift changes nothing, but adding Option leaves
  // the Control table and yields plain 'h'. Under Control alone the ordinary code list stops
  // applying, so 36 is Unknown instead of Enter.
  const Case cases[] = {
      {0, "a", 0, K::character('a')},
      {0, "A", kModShift, K::character('A')},
      {0, "~", 0, K::character('~')},
      {49, "", 0, K::Space},
      {50, " ", 0, K::Unknown},  // a space is never a character key
      {0, "ab", 0, K::Unknown},
      {0, "あ", 0, K::Unknown},
      {0, "", 0, K::Unknown},
      {0, "\x7f", 0, K::Unknown},
      {36, "\r", 0, K::Enter},
      {76, "", 0, K::Enter},
      {48, "\t", 0, K::Tab},
      {51, "", 0, K::Backspace},
      {53, "", 0, K::Escape},
      {97, "", 0, K::F6},
      {98, "", 0, K::F7},
      {100, "", 0, K::F8},
      {101, "", 0, K::F9},
      {109, "", 0, K::F10},
      {102, "", 0, K::Eisu},
      {104, "", 0, K::Kana},
      {123, "", 0, K::Left},
      {124, "", 0, K::Right},
      {125, "", 0, K::Down},
      {126, "", 0, K::Up},
      {4, "h", kModControl, K::Backspace},
      {4, "H", kModControl | kModShift, K::Backspace},
      {4, "h", kModControl | kModOption, K::character('h')},
      {3, "f", kModControl, K::Right},
      {5, "g", kModControl, K::Escape},
      {11, "b", kModControl, K::Left},
      {35, "p", kModControl, K::Up},
      {37, "l", kModControl, K::F10},
      {38, "j", kModControl, K::Enter},
      {40, "k", kModControl, K::F7},
      {45, "n", kModControl, K::Down},
      {46, "m", kModControl, K::Enter},
      {0, "a", kModControl, K::Unknown},
      {36, "\r", kModControl, K::Unknown},
      {123, "", kModControl, K::Unknown},
      {0, "a", kModCommand, K::character('a')},  // the session ignores it
  };
  // EXPECT lets the remaining rows run after a failure, and the message prints the inputs because
  // all rows share this source line.
  for (const auto& c : cases)
    EXPECT_EQ(LogicalKey::from_macos(c.code, c.chars, c.mods), c.want)
        << "code " << c.code << " chars '" << c.chars << "' mods " << c.mods;
}

TEST(Keymap, Windows) {
  // Several codes may share one result, such as 0x16, 0x1C and 0xF2 for Kana. In the Control
  // letter rows the code and the character name the same letter (74 is 'J'), so they do not show
  // which of the two decides.
  const Case cases[] = {
      {0x08, "", 0, K::Backspace},
      {0x09, "", 0, K::Tab},
      {0x0D, "\r", 0, K::Enter},
      {0x16, "", 0, K::Kana},
      {0x1C, "", 0, K::Kana},
      {0xF2, "", 0, K::Kana},
      {0x1A, "", 0, K::Eisu},
      {0x1D, "", 0, K::Eisu},
      {0x19, "", 0, K::ToggleIme},
      {0xF3, "", 0, K::ToggleIme},
      {0xF4, "", 0, K::ToggleIme},
      {0x1B, "", 0, K::Escape},
      {0x20, " ", 0, K::Space},
      {0x25, "", 0, K::Left},
      {0x26, "", 0, K::Up},
      {0x27, "", 0, K::Right},
      {0x28, "", 0, K::Down},
      {0x75, "", 0, K::F6},
      {0x79, "", 0, K::F10},
      {65, "a", 0, K::character('a')},
      {74, "j", kModControl, K::Enter},
      {77, "m", kModControl, K::Enter},
      {72, "h", kModControl, K::Backspace},
      {75, "k", kModControl, K::F7},
      {76, "l", kModControl, K::F10},
      {66, "b", kModControl, K::Left},
      {65, "a", kModControl, K::Unknown},
      {0x0D, "\r", kModControl, K::Unknown},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LogicalKey::from_windows_vk(c.code, c.chars, c.mods), c.want)
        << "vk " << c.code << " chars '" << c.chars << "' mods " << c.mods;
}

}  // namespace
}  // namespace kiroe::core
