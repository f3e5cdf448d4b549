/*
 * Validates, counts, slices and writes UTF-8, with positions given as byte offsets. Forward walks
 * decode one code point at a time, and ASCII takes a shortcut where only validity or UTF-16 length
 * matters. Backward walks step over continuation bytes until they reach a boundary. Slices are
 * views into the caller's bytes.
 */
#include "kiroe/util/utf8.hpp"

namespace kiroe::util {

bool is_valid_utf8(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      ++pos;
      continue;
    }
    auto d = decode_utf8(s, pos);
    if (!d) return false;
    pos += d->len;
  }
  return true;
}

bool is_char_boundary(std::string_view s, std::size_t pos) {
  // Both ends count as boundaries but positions beyond do not: for one three-byte character 0 and
  // 3 are true, 1, 2 and 4 false.
  if (pos == 0 || pos >= s.size()) return pos <= s.size();
  return !is_continuation_byte(static_cast<unsigned char>(s[pos]));
}

// Inside a three-byte character, position 2 moves back to 0; ceil_char_boundary would move it on
// to 3.
std::size_t floor_char_boundary(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return s.size();
  while (pos > 0 && !is_char_boundary(s, pos)) --pos;
  return pos;
}

std::size_t ceil_char_boundary(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return s.size();
  while (pos < s.size() && !is_char_boundary(s, pos)) ++pos;
  return pos;
}

void append_utf8(std::string& out, char32_t cp) {
  // Surrogates and values past U+10FFFF have no UTF-8 form, so U+FFFD is written instead.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = U'\uFFFD';
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // U+3042 becomes E3 81 82: the top four bits, then two groups of six.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string encode_utf8(char32_t cp) {
  std::string out;
  append_utf8(out, cp);
  return out;
}

std::size_t count_chars(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < s.size(); ++n) next_code_point(s, pos);
  return n;
}

std::size_t utf16_length(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < s.size();) {
    if (static_cast<unsigned char>(s[pos]) < 0x80) {  // ASCII needs no decoding
      ++pos;
      ++n;
      continue;
    }
    n += next_code_point(s, pos) >= 0x10000 ? 2 : 1;
  }
  return n;
}

// Walks back from the end, so the cost follows n and not the length of s. If n exceeds the
// character count, the whole string is returned.
std::string_view last_chars(std::string_view s, std::size_t n) {
  std::size_t pos = s.size();
  while (n > 0 && pos > 0) {
    --pos;
    while (pos > 0 && !is_char_boundary(s, pos)) --pos;
    --n;
  }
  return s.substr(pos);
}

std::string_view first_chars(std::string_view s, std::size_t n) {
  std::size_t pos = 0;
  while (n > 0 && pos < s.size()) {
    next_code_point(s, pos);
    --n;
  }
  return s.substr(0, pos);
}

std::optional<char32_t> first_char(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::size_t pos = 0;
  return next_code_point(s, pos);
}

std::optional<char32_t> last_char(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::size_t pos = floor_char_boundary(s, s.size() - 1);
  return next_code_point(s, pos);
}

}  // namespace kiroe::util
