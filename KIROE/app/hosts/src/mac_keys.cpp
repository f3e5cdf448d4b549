// The ANSI key table and the key names of the hosts.
#include "kiroe/hosts/mac_keys.hpp"

#include <array>
#include <utility>

namespace kiroe::hosts {
namespace {

// Unshifted and shifted characters of each ANSI key code.
struct KeyChars {
  std::uint16_t code;
  char plain;
  char shifted;
};
// Space has no row because Shift does not change its character; key_for_character handles it
// first. No character occurs twice, so the order of the rows does not affect a lookup.
constexpr std::array<KeyChars, 47> kAnsi{{
    {0, 'a', 'A'},  {1, 's', 'S'},  {2, 'd', 'D'},   {3, 'f', 'F'},  {4, 'h', 'H'},  {5, 'g', 'G'},   {6, 'z', 'Z'},
    {7, 'x', 'X'},  {8, 'c', 'C'},  {9, 'v', 'V'},   {11, 'b', 'B'}, {12, 'q', 'Q'}, {13, 'w', 'W'},  {14, 'e', 'E'},
    {15, 'r', 'R'}, {16, 'y', 'Y'}, {17, 't', 'T'},  {18, '1', '!'}, {19, '2', '@'}, {20, '3', '#'},  {21, '4', '$'},
    {22, '6', '^'}, {23, '5', '%'}, {24, '=', '+'},  {25, '9', '('}, {26, '7', '&'}, {27, '-', '_'},  {28, '8', '*'},
    {29, '0', ')'}, {30, ']', '}'}, {31, 'o', 'O'},  {32, 'u', 'U'}, {33, '[', '{'}, {34, 'i', 'I'},  {35, 'p', 'P'},
    {37, 'l', 'L'}, {38, 'j', 'J'}, {39, '\'', '"'}, {40, 'k', 'K'}, {41, ';', ':'}, {42, '\\', '|'}, {43, ',', '<'},
    {44, '/', '?'}, {45, 'n', 'N'}, {46, 'm', 'M'},  {47, '.', '>'}, {50, '`', '~'},
}};

// The array is full at 20 entries, and key_code_named tests "option" separately after it. A name
// added here needs the size raised too.
constexpr std::array<std::pair<std::string_view, std::uint16_t>, 20> kNamed{{
    {"return", mac_key::kReturn},
    {"space", mac_key::kSpace},
    {"tab", mac_key::kTab},
    {"delete", mac_key::kDelete},
    {"escape", mac_key::kEscape},
    {"left", mac_key::kLeft},
    {"right", mac_key::kRight},
    {"up", mac_key::kUp},
    {"down", mac_key::kDown},
    {"f6", mac_key::kF6},
    {"f7", mac_key::kF7},
    {"f8", mac_key::kF8},
    {"f9", mac_key::kF9},
    {"f10", mac_key::kF10},
    {"eisu", 102},
    {"kana", 104},
    {"lcmd", 55},
    {"rcmd", 54},
    {"shift", 56},
    {"control", 59},
}};

}  // namespace

// Scans the table for either character of a row: '1' gives code 18 without Shift, '!' gives 18
// with it. Control characters and the bytes of multibyte UTF-8 match no row and give nullopt.
std::optional<TypedKey> key_for_character(char c) {
  if (c == ' ') return TypedKey{mac_key::kSpace, false};
  for (const KeyChars& k : kAnsi) {
    if (k.plain == c) return TypedKey{k.code, false};
    if (k.shifted == c) return TypedKey{k.code, true};
  }
  return std::nullopt;
}

platform::KeyEvent character_event(char c, platform::ModifierFlags extra) {
  platform::KeyEvent e;
  e.type = platform::KeyEventType::KeyDown;
  e.characters = std::string(1, c);
  e.modifier_flags = extra;
  // A character without a key still goes out as a key-down with its text, but key_code keeps its
  // default. 'A' gives code 0, with kShift added to whatever `extra` holds.
  if (const auto k = key_for_character(c)) {
    e.key_code = k->key_code;
    if (k->shift) e.modifier_flags |= platform::modifier_flag::kShift;
  }
  return e;
}

std::optional<std::uint16_t> key_code_named(std::string_view name) {
  for (const auto& [n, code] : kNamed)
    if (n == name) return code;
  if (name == "option") return 58;
  // Full names are tried first, then a single character. Its Shift is dropped: "a" and "A" both
  // give 0, so a caller that wants Shift has to set the flag itself.
  if (name.size() == 1) {
    if (const auto k = key_for_character(name[0])) return k->key_code;
  }
  return std::nullopt;
}

std::optional<platform::ModifierFlags> modifier_named(std::string_view name) {
  using namespace platform::modifier_flag;
  if (name == "shift") return kShift;
  if (name == "control" || name == "ctrl") return kControl;
  if (name == "option" || name == "alt") return kOption;
  if (name == "command" || name == "cmd") return kCommand;
  return std::nullopt;
}

std::string characters_for_key(std::uint16_t key_code) {
  switch (key_code) {
    case mac_key::kReturn: return "\r";
    case mac_key::kTab: return "\t";
    case mac_key::kSpace: return " ";
    case mac_key::kDelete: return "\x7f";
    case mac_key::kEscape: return "\x1b";
    // Arrows, function keys and modifier keys carry no text here, which leaves the key code to
    // tell them apart.
    default: return "";
  }
}

}  // namespace kiroe::hosts
