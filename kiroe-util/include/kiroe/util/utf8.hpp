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

// Decodes the character starting at byte `pos`; nullopt when the bytes there are not
// a well-formed UTF-8 sequence (or pos is at or past the end). Inline: the lattice, the
// spacing rules and the reply's checks decode every character of a composition on
// every key.
inline std::optional<DecodedChar> decode_utf8(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return DecodedChar{b0, 1};
  // Kana and kanji, most of a composition, are three bytes: decoded without the general
  // loop, by the same rules (continuation bytes, no overlong form, no surrogate).
  if ((b0 & 0xF0) == 0xE0) {
    if (s.size() - pos < 3) return std::nullopt;
    const auto b1 = static_cast<unsigned char>(s[pos + 1]);
    const auto b2 = static_cast<unsigned char>(s[pos + 2]);
    if (!is_continuation_byte(b1) || !is_continuation_byte(b2)) return std::nullopt;
    const char32_t cp = (char32_t{b0 & 0x0Fu} << 12) | (char32_t{b1 & 0x3Fu} << 6) | (b2 & 0x3Fu);
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return DecodedChar{cp, 3};
  }
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (s.size() - pos < len) return std::nullopt;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if (!is_continuation_byte(b)) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return DecodedChar{cp, len};
}

bool is_valid_utf8(std::string_view s);

// Decodes the character at `pos` and advances `pos` past it. Malformed bytes are
// stepped over one at a time and reported as U+FFFD, so loops always terminate.
inline char32_t next_code_point(std::string_view s, std::size_t& pos) {
  if (auto d = decode_utf8(s, pos)) {
    pos += d->len;
    return d->cp;
  }
  ++pos;
  return U'\uFFFD';
}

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
