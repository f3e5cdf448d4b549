// Key events as the input-method server hands them to a controller: a key going down
// or a change of the modifier keys, with the platform's virtual key code, the typed
// characters and the modifier flags in the platform's bit layout. Plain values.
#pragma once

#include <cstdint>
#include <string>

namespace kiroe::platform {

using ModifierFlags = std::uint64_t;

namespace modifier_flag {
inline constexpr ModifierFlags kCapsLock = 1ull << 16;
inline constexpr ModifierFlags kShift = 1ull << 17;
inline constexpr ModifierFlags kControl = 1ull << 18;
inline constexpr ModifierFlags kOption = 1ull << 19;
inline constexpr ModifierFlags kCommand = 1ull << 20;
inline constexpr ModifierFlags kNumericPad = 1ull << 21;
inline constexpr ModifierFlags kHelp = 1ull << 22;
inline constexpr ModifierFlags kFunction = 1ull << 23;
}  // namespace modifier_flag

enum class KeyEventType : std::uint8_t { KeyDown, FlagsChanged };

struct KeyEvent {
  KeyEventType type = KeyEventType::KeyDown;
  std::uint16_t key_code = 0;
  std::string characters;
  ModifierFlags modifier_flags = 0;
};

}  // namespace kiroe::platform
