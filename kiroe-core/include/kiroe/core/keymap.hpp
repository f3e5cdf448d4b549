// Platform key events as the session sees them. A LogicalKey is one 32-bit value:
// either a printable ASCII character (U+0021..U+007E, never the space) or a special key
// placed just past the last Unicode code point, so one comparison tells them apart.
//
// The two maps turn a macOS virtual key code or a Windows virtual-key code, the
// event's characters and the modifier bits into a LogicalKey. Control-only chords get
// emacs-like meanings (Control+H deletes, Control+J commits). Pure: no state, no
// allocation, no failure; callable from any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace kiroe::core {

// Modifier bits of the C interface.
inline constexpr std::uint32_t kModShift = 1;
inline constexpr std::uint32_t kModControl = 2;
inline constexpr std::uint32_t kModOption = 4;
inline constexpr std::uint32_t kModCommand = 8;

class LogicalKey {
 public:
  static constexpr std::uint32_t kSpecialBase = 0x110000;
  // The order is fixed: the session groups keys by range (Backspace through ToggleIme).
  enum Value : std::uint32_t {
    Enter = kSpecialBase,
    Space,
    Backspace,
    Escape,
    Tab,
    Up,
    Down,
    Left,
    Right,
    F6,
    F7,
    F8,
    F9,
    F10,
    Eisu,
    Kana,
    ToggleIme,
    Unknown,
  };

  constexpr LogicalKey() = default;
  constexpr LogicalKey(Value v) : value_(v) {}  // NOLINT: implicit on purpose
  static constexpr LogicalKey character(char c) { return LogicalKey(static_cast<std::uint32_t>(c)); }

  static LogicalKey from_macos(std::uint16_t key_code, std::string_view chars, std::uint32_t modifiers);
  static LogicalKey from_windows_vk(std::uint16_t vk, std::string_view chars, std::uint32_t modifiers);

  constexpr std::uint32_t value() const { return value_; }
  constexpr bool is_char() const { return value_ < kSpecialBase; }
  // The character of a character key (meaningless for specials).
  constexpr char as_char() const { return static_cast<char>(value_); }
  constexpr bool is_digit_1_to_9() const { return value_ >= '1' && value_ <= '9'; }
  constexpr bool is_function_key() const { return value_ >= F6 && value_ <= F10; }
  constexpr bool operator==(const LogicalKey&) const = default;

 private:
  explicit constexpr LogicalKey(std::uint32_t v) : value_(v) {}
  std::uint32_t value_ = Unknown;
};

}  // namespace kiroe::core
