// Key events as the simulator and the terminal host make them: macOS virtual key codes
// of the ANSI layout for printable ASCII characters, the named keys (return, space,
// arrows, F6-F10, Eisu, Kana, the modifier keys) and modifier names. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kiroe/platform/key_event.hpp"

namespace kiroe::hosts {

namespace mac_key {
inline constexpr std::uint16_t kReturn = 36, kTab = 48, kSpace = 49, kDelete = 51, kEscape = 53;
inline constexpr std::uint16_t kF6 = 97, kF7 = 98, kF8 = 100, kF9 = 101, kF10 = 109, kF12 = 111;
inline constexpr std::uint16_t kLeft = 123, kRight = 124, kDown = 125, kUp = 126;
inline constexpr std::uint16_t kForwardDelete = 117, kHome = 115, kEnd = 119;
}  // namespace mac_key

// The key that types `c` on the ANSI layout (with Shift where needed); nullopt for
// characters outside printable ASCII.
struct TypedKey {
  std::uint16_t key_code;
  bool shift;
};
std::optional<TypedKey> key_for_character(char c);

// The key-down for a printable ASCII character: its key code, the character, Shift
// when the layout needs it.
platform::KeyEvent character_event(char c, platform::ModifierFlags extra = 0);

// "return", "space", "tab", "delete", "escape", "left", "right", "up", "down",
// "f6".."f10", "eisu", "kana", "lcmd", "rcmd", "shift", "control", "option", or a single
// printable character.
std::optional<std::uint16_t> key_code_named(std::string_view name);
// "shift", "control" ("ctrl"), "option" ("alt"), "command" ("cmd").
std::optional<platform::ModifierFlags> modifier_named(std::string_view name);

// The text a key-down carries for a named key (the platform's function-key characters
// are private-use code points; the engine reads the key code for them).
std::string characters_for_key(std::uint16_t key_code);

}  // namespace kiroe::hosts
