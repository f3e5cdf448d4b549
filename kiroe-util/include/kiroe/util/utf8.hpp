// UTF-8 helpers shared by every module. Offsets are byte offsets; "characters" are
// Unicode code points. Validation is strict: overlong forms, surrogates and values
// above U+10FFFF are rejected, so a text that passes can be cut at any boundary these
// helpers report without producing invalid UTF-8. All functions are pure and
// thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiroe::util {

struct DecodedChar {
  char32_t cp;
  std::size_t len;  // bytes consumed, 1..4
};

// Decodes the character starting at byte `pos`; nullopt when the bytes there are not
// a well-formed UTF-8 sequence (or pos is at or past the end).
std::optional<DecodedChar> decode_utf8(std::string_view s, std::size_t pos);

bool is_valid_utf8(std::string_view s);

// Decodes the character at `pos` and advances `pos` past it. Malformed bytes are
// stepped over one at a time and reported as U+FFFD, so loops always terminate.
char32_t next_code_point(std::string_view s, std::size_t& pos);

// Byte length of the sequence a lead byte announces (1 for ASCII and for bytes that
// cannot lead a sequence, so that scanners step over garbage one byte at a time).
constexpr std::size_t utf8_seq_len(unsigned char lead) {
  if (lead < 0xC2) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF5) return 4;
  return 1;
}

constexpr bool is_continuation_byte(unsigned char b) { return (b & 0xC0) == 0x80; }

// True at 0, at size(), and before every byte that is not a continuation byte.
bool is_char_boundary(std::string_view s, std::size_t pos);
// The largest character boundary <= pos (pos clamped to size()).
std::size_t floor_char_boundary(std::string_view s, std::size_t pos);
// The smallest character boundary >= pos (pos clamped to size()).
std::size_t ceil_char_boundary(std::string_view s, std::size_t pos);

void append_utf8(std::string& out, char32_t cp);
std::string encode_utf8(char32_t cp);

// Number of code points (malformed bytes count one each).
std::size_t count_chars(std::string_view s);
// Number of UTF-16 code units the text takes (malformed bytes count one each).
std::size_t utf16_length(std::string_view s);

// The last / first `n` characters of the text, as a view into it.
std::string_view last_chars(std::string_view s, std::size_t n);
std::string_view first_chars(std::string_view s, std::size_t n);

// The first / last character of a text, if any.
std::optional<char32_t> first_char(std::string_view s);
std::optional<char32_t> last_char(std::string_view s);

}  // namespace kiroe::util
