/*
 * Trims, changes case and compares text held as UTF-8. Trimming works on whole code points from
 * either end and stops at the first one that is not white space or does not decode; it returns a
 * view into the caller's bytes. The case functions go byte by byte and keep the length.
 */
#include "kiroe/util/text.hpp"

#include <cstring>

#include "kiroe/util/utf8.hpp"

namespace kiroe::util {

bool is_white_space(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view trim_start(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    auto d = decode_utf8(s, pos);
    if (!d || !is_white_space(d->cp)) break;
    pos += d->len;
  }
  return s.substr(pos);
}

std::string_view trim_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    std::size_t start = floor_char_boundary(s, end - 1);
    auto d = decode_utf8(s, start);
    // The code point must end exactly at end; a space followed by a stray continuation byte fails
    // this and stays.
    if (!d || start + d->len != end || !is_white_space(d->cp)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  ascii_lower_in_place(out);
  return out;
}

void ascii_lower_in_place(std::string& s) {
  for (char& c : s) c = ascii_lower(c);
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

int byte_compare(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  if (n > 0) {
    // memcmp compares unsigned bytes, which puts valid UTF-8 in code point order. On a common
    // prefix the shorter string sorts first.
    if (int c = std::memcmp(a.data(), b.data(), n); c != 0) return c < 0 ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace kiroe::util
