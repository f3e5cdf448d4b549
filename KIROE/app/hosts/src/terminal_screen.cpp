// Drawing the terminal host's screen.
#include <sstream>

#include "kiroe/hosts/terminal_host.hpp"

namespace kiroe::hosts {
namespace {

using platform::UnderlineStyle;

// Code points of UTF-8 text with their UTF-16 start index.
struct Piece {
  std::string bytes;
  std::int64_t unit = 0;
};

std::vector<Piece> pieces(const std::string& s) {
  std::vector<Piece> out;
  std::int64_t unit = 0;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the length. A stray continuation byte counts as one, so the
    // loop moves forward even on malformed text.
    const std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    // Text cut off inside a character yields a shorter last piece instead of running past the end.
    const std::size_t n = std::min(len, s.size() - i);
    out.push_back({s.substr(i, n), unit});
    // A four-byte character takes a surrogate pair in UTF-16, so in "a😀b" the pieces start at
    // units 0, 1 and 3.
    unit += n == 4 ? 2 : 1;
    i += n;
  }
  return out;
}

void marked_text(std::ostringstream& o, const platform::AttributedText& marked) {
  UnderlineStyle current = UnderlineStyle::None;
  for (const Piece& p : pieces(marked.text)) {
    UnderlineStyle style = UnderlineStyle::None;
    // Runs are half-open in UTF-16 units, and where they overlap the last one wins because the
    // loop does not stop at a match.
    for (const auto& run : marked.underlines)
      if (p.unit >= run.start && p.unit < run.start + run.length) style = run.style;
    if (style != current) {
      // Terminal attributes add up, so without this reset a Single run after a Thick one would
      // stay bold and reversed.
      o << "\x1b[0m";
      if (style == UnderlineStyle::Single) o << "\x1b[4m";
      if (style == UnderlineStyle::Thick) o << "\x1b[1;4;7m";  // the focused clause
      current = style;
    }
    o << p.bytes;
  }
  o << "\x1b[0m";
}

}  // namespace

// The field must not be null, while a null window or badge is simply not drawn.
std::string render_screen(const ScreenState& s) {
  std::ostringstream o;
  o << "\x1b[H\x1b[2J";
  o << "KIROE  Space: convert  digits/arrows: choose  Enter: commit  F6-F10  F12: menu  Ctrl+C/Ctrl+D: quit\r\n";
  if (s.badge && s.badge->panel().is_visible()) {
    o << "  \x1b[33m●\x1b[0m " << frontend::badge_message(s.badge->model()) << "  \x1b[2m" << frontend::kBadgeHint
      << "\x1b[0m";
  }
  // Written with or without a badge, so the field stays on the same row when the badge comes and
  // goes.
  o << "\r\n";
  const platform::TextField& f = *s.field;
  const std::int64_t n = platform::utf16_length(f.text());
  o << "> " << platform::utf16_slice(f.text(), 0, f.caret());
  marked_text(o, f.marked());
  // The literal is split because a 7 directly after \x1b would be read as part of the hex escape;
  // the restore at the end is split likewise.
  o << "\x1b"
       "7";  // the caret: saved here, restored after drawing the rest
  o << platform::utf16_slice(f.text(), f.caret(), n - f.caret()) << "\r\n";
  if (s.window && s.window->panel().is_visible()) {
    const frontend::CandidateViewModel& m = s.window->view_model();
    o << "  +-- " << m.mode_badge;
    if (const std::string page = frontend::page_indicator(m.page, m.total_pages); !page.empty()) o << "   " << page;
    o << "\r\n";
    for (std::size_t i = 0; i < m.candidates.size(); ++i) {
      // A selected_index outside the list highlights no row.
      const bool selected = static_cast<std::int64_t>(i) == m.selected_index;
      o << "  | " << (selected ? "\x1b[7m" : "") << (i + 1) << " " << m.candidates[i].surface;
      if (!m.candidates[i].annotation.empty()) o << "  " << m.candidates[i].annotation;
      o << (selected ? "\x1b[0m" : "") << "\r\n";
    }
    o << "  +-- \x1b[2m" << frontend::kCandidateFooter << "\x1b[0m\r\n";
  }
  // The status may hold several lines joined by \r\n, as the host builds it, and all are dimmed
  // together.
  o << "\r\n\x1b[2m" << s.status << "\x1b[0m";
  o << "\x1b"
       "8";
  return o.str();
}

}  // namespace kiroe::hosts
