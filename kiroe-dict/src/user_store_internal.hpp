// Helpers shared by the user store's source files (loading, learning, editing and
// import). Private to kiroe-dict.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiroe::dict::user_store_detail {

// Calls fn(line) for every line of a text split at LF, a CR right before the LF dropped.
template <class Fn>
void for_each_line(std::string_view text, Fn&& fn) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t lf = text.find('\n', start);
    std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(start, end - start);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    fn(line);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
}

// The field of a TAB-separated line that starts at `pos`, up to the next TAB or the end;
// `pos` moves past that TAB (or to npos at the end).
inline std::string_view next_tab_field(std::string_view line, std::size_t& pos) {
  if (pos == std::string_view::npos || pos > line.size()) {
    pos = std::string_view::npos;
    return {};
  }
  std::size_t tab = line.find('\t', pos);
  std::string_view field = line.substr(pos, tab == std::string_view::npos ? std::string_view::npos : tab - pos);
  pos = tab == std::string_view::npos ? std::string_view::npos : tab + 1;
  return field;
}

// Reading and surface as the editing operations store them: trimmed, without TAB, CR, LF.
std::string clean_key_text(std::string_view text);
// A comment as stored: trimmed, TAB / CR / LF turned into spaces; empty means none.
std::optional<std::string> clean_comment(std::optional<std::string_view> comment);

}  // namespace kiroe::dict::user_store_detail
