/*
 * Turns incoming C strings into checked views that still point into the caller's memory, and
 * copies results into new[] buffers that kiroe_string_free releases with the matching delete[].
 */
#include "ffi_support.hpp"

#include <algorithm>
#include <cstring>

#include "kiroe/util/text.hpp"
#include "kiroe/util/utf8.hpp"

namespace kiroe::ffi {

std::optional<std::string_view> read_str(const char* s) {
  if (s == nullptr) return std::nullopt;
  std::string_view text(s);
  if (!util::is_valid_utf8(text)) return std::nullopt;
  return text;
}

std::optional<std::string_view> read_trimmed(const char* s) {
  auto text = read_str(s);
  if (!text) return std::nullopt;
  auto trimmed = util::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

char* to_c_string(std::string_view text) {
  const auto nuls = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\0'));
  // For the three bytes a, NUL, b this allocates 3 - 1 + 1 = 3 bytes: a, b and the terminator.
  char* out = new char[text.size() - nuls + 1];
  char* end = nuls == 0 ? std::copy(text.begin(), text.end(), out)
                        : std::copy_if(text.begin(), text.end(), out, [](char c) { return c != '\0'; });
  *end = '\0';
  return out;
}

}  // namespace kiroe::ffi

extern "C" void kiroe_string_free(char* text) { delete[] text; }
