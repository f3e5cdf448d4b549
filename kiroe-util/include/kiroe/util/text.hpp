// Text helpers with the engine's fixed semantics: lower-casing is ASCII-only (it never
// changes a length or an offset), trimming removes characters with the Unicode
// White_Space property (U+3000 and U+00A0 included), and ordering is byte-wise on
// unsigned bytes. Pure and thread-safe.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace kiroe::util {

bool is_white_space(char32_t cp);

std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
constexpr char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
constexpr bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alnum(char c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
constexpr bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }

std::string ascii_lower(std::string_view s);
void ascii_lower_in_place(std::string& s);
std::string ascii_upper(std::string_view s);
bool ascii_iequals(std::string_view a, std::string_view b);

// Byte-wise three-way comparison on unsigned bytes (a prefix orders first).
int byte_compare(std::string_view a, std::string_view b);
inline bool byte_less(std::string_view a, std::string_view b) { return byte_compare(a, b) < 0; }

// The parts in order with `sep` between each two; empty for no parts.
template <class Range>
std::string join(const Range& parts, std::string_view sep) {
  std::string out;
  bool first = true;
  for (const auto& p : parts) {
    if (!first) out += sep;
    first = false;
    out += p;
  }
  return out;
}
inline std::string join(std::initializer_list<std::string_view> parts, std::string_view sep = {}) {
  return join<std::initializer_list<std::string_view>>(parts, sep);
}

}  // namespace kiroe::util
