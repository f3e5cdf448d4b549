// The macOS and Windows key tables. Listed codes win over the characters, because the
// characters of Return or an arrow key are control or private-use code points that the
// character rule would turn into Unknown.
#include "kiroe/core/keymap.hpp"

#include <array>
#include <utility>

namespace kiroe::core {
namespace {

using Entry = std::pair<std::uint16_t, LogicalKey::Value>;

constexpr std::array kMacKeys{
    Entry{36, LogicalKey::Enter}, Entry{76, LogicalKey::Enter},     Entry{48, LogicalKey::Tab},
    Entry{49, LogicalKey::Space}, Entry{51, LogicalKey::Backspace}, Entry{53, LogicalKey::Escape},
    Entry{97, LogicalKey::F6},    Entry{98, LogicalKey::F7},        Entry{100, LogicalKey::F8},
    Entry{101, LogicalKey::F9},   Entry{109, LogicalKey::F10},      Entry{102, LogicalKey::Eisu},
    Entry{104, LogicalKey::Kana}, Entry{123, LogicalKey::Left},     Entry{124, LogicalKey::Right},
    Entry{125, LogicalKey::Down}, Entry{126, LogicalKey::Up},
};

// ANSI letter-key codes: F B H G P L J K N M.
constexpr std::array kMacControl{
    Entry{3, LogicalKey::Right},  Entry{4, LogicalKey::Backspace}, Entry{5, LogicalKey::Escape},
    Entry{11, LogicalKey::Left},  Entry{35, LogicalKey::Up},       Entry{37, LogicalKey::F10},
    Entry{38, LogicalKey::Enter}, Entry{40, LogicalKey::F7},       Entry{45, LogicalKey::Down},
    Entry{46, LogicalKey::Enter},
};

constexpr std::array kWinKeys{
    Entry{0x08, LogicalKey::Backspace}, Entry{0x09, LogicalKey::Tab},       Entry{0x0D, LogicalKey::Enter},
    Entry{0x16, LogicalKey::Kana},      Entry{0x19, LogicalKey::ToggleIme}, Entry{0x1A, LogicalKey::Eisu},
    Entry{0x1B, LogicalKey::Escape},    Entry{0x1C, LogicalKey::Kana},      Entry{0x1D, LogicalKey::Eisu},
    Entry{0x20, LogicalKey::Space},     Entry{0x25, LogicalKey::Left},      Entry{0x26, LogicalKey::Up},
    Entry{0x27, LogicalKey::Right},     Entry{0x28, LogicalKey::Down},      Entry{0x75, LogicalKey::F6},
    Entry{0x76, LogicalKey::F7},        Entry{0x77, LogicalKey::F8},        Entry{0x78, LogicalKey::F9},
    Entry{0x79, LogicalKey::F10},       Entry{0xF2, LogicalKey::Kana},      Entry{0xF3, LogicalKey::ToggleIme},
    Entry{0xF4, LogicalKey::ToggleIme},
};

// Windows letter keys carry their upper-case ASCII codes.
constexpr std::array kWinControl{
    Entry{'B', LogicalKey::Left},      Entry{'F', LogicalKey::Right}, Entry{'G', LogicalKey::Escape},
    Entry{'H', LogicalKey::Backspace}, Entry{'J', LogicalKey::Enter}, Entry{'K', LogicalKey::F7},
    Entry{'L', LogicalKey::F10},       Entry{'M', LogicalKey::Enter}, Entry{'N', LogicalKey::Down},
    Entry{'P', LogicalKey::Up},
};

template <std::size_t N>
constexpr const LogicalKey::Value* find(const std::array<Entry, N>& table, std::uint16_t code) {
  for (const auto& e : table)
    if (e.first == code) return &e.second;
  return nullptr;
}

bool is_control_only(std::uint32_t modifiers) {
  return (modifiers & kModControl) != 0 && (modifiers & (kModOption | kModCommand)) == 0;
}

template <std::size_t K, std::size_t C>
LogicalKey map_key(const std::array<Entry, K>& keys, const std::array<Entry, C>& control, std::uint16_t code,
                   std::string_view chars, std::uint32_t modifiers) {
  if (is_control_only(modifiers)) {
    const auto* hit = find(control, code);
    return hit ? LogicalKey(*hit) : LogicalKey(LogicalKey::Unknown);
  }
  if (const auto* hit = find(keys, code)) return *hit;
  // One byte is one character only for ASCII; any longer text is two or more
  // characters or a non-ASCII one, both Unknown.
  if (chars.size() == 1 && chars[0] >= 0x21 && chars[0] <= 0x7E) return LogicalKey::character(chars[0]);
  return LogicalKey::Unknown;
}

}  // namespace

LogicalKey LogicalKey::from_macos(std::uint16_t key_code, std::string_view chars, std::uint32_t modifiers) {
  return map_key(kMacKeys, kMacControl, key_code, chars, modifiers);
}

LogicalKey LogicalKey::from_windows_vk(std::uint16_t vk, std::string_view chars, std::uint32_t modifiers) {
  return map_key(kWinKeys, kWinControl, vk, chars, modifiers);
}

}  // namespace kiroe::core
