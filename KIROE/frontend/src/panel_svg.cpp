// SVG rendering of the candidate window and the correction badge layouts.
#include "kiroe/frontend/panel_svg.hpp"

#include <cstdio>
#include <sstream>

namespace kiroe::frontend {
namespace {

// Draws finished layouts as standalone SVG text. Positions and sizes come from the layout structs,
// and nothing is measured here. Both public functions open the document with open_svg, add shapes
// and text in painting order through rect and text, and close the tag. Later elements cover
// earlier ones, so backgrounds must be written before the text on them.
const char* kFont = "'Hiragino Sans','IPAGothic','Noto Sans CJK JP',sans-serif";
const char* kMono = "'SF Mono','DejaVu Sans Mono',monospace";

// Works byte by byte, which is fine for UTF-8 because the bytes of multi-byte characters never
// equal these ASCII signs.
std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string num(double v) {
  char buf[32];
  // Rounds to one decimal, so 11.64 becomes "11.6". snprintf cuts an overlong number to fit the
  // buffer instead of writing past it.
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

const char* accent_of(BadgeColor c) {
  switch (c) {
    case BadgeColor::Orange: return "#FF9500";
    case BadgeColor::Teal: return "#30B0C7";
    case BadgeColor::Accent: break;
  }
  return "#007AFF";
}

std::string fill_of(const std::string& role, const char* badge) {
  if (role == "white") return "#FFFFFF";
  if (role == "secondary") return "#6E6E73";
  if (role == "tertiary") return "#A1A1A6";
  if (role == "badge") return badge;
  // Any role not named above gets the dark default text colour.
  return "#1D1D1F";
}

// With fit on, textLength makes the viewer stretch or squeeze the glyphs to the laid-out width, so
// a substitute font still fills its frame. SVG places text by its baseline: a frame at y 10 with
// height 20 gives 26.0.
void text(std::ostringstream& o, const LaidOutText& t, const char* badge = "#007AFF", bool fit = true) {
  const char* weight = t.style.weight == platform::FontWeight::Semibold ? "600"
                       : t.style.weight == platform::FontWeight::Medium ? "500"
                                                                        : "400";
  // The baseline sits about four fifths down the line box.
  o << "<text x=\"" << num(t.frame.x) << "\" y=\"" << num(t.frame.y + t.frame.height * 0.8) << "\" font-family=\""
    << (t.style.monospaced ? kMono : kFont) << "\" font-size=\"" << num(t.style.point_size) << "\" font-weight=\""
    << weight << "\" fill=\"" << fill_of(t.color, badge) << "\"";
  if (t.opacity < 1) o << " fill-opacity=\"" << num(t.opacity) << "\"";
  if (fit) o << " textLength=\"" << num(t.frame.width) << "\" lengthAdjust=\"spacingAndGlyphs\"";
  o << ">" << escape(t.text) << "</text>\n";
}

void rect(std::ostringstream& o, const platform::Rect& r, double radius, const std::string& attrs) {
  o << "<rect x=\"" << num(r.x) << "\" y=\"" << num(r.y) << "\" width=\"" << num(r.width) << "\" height=\""
    << num(r.height) << "\" rx=\"" << num(radius) << "\" " << attrs << "/>\n";
}

// Adds a margin of 12 on each side by starting the viewBox at -12, so layout coordinates can be
// used unchanged. A 200 by 100 layout gives a 224 by 124 picture.
void open_svg(std::ostringstream& o, platform::Size size) {
  const double pad = 12;
  o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << num(size.width + 2 * pad) << "\" height=\""
    << num(size.height + 2 * pad) << "\" viewBox=\"" << num(-pad) << " " << num(-pad) << " "
    << num(size.width + 2 * pad) << " " << num(size.height + 2 * pad) << "\">\n"
    << "<rect x=\"" << num(-pad) << "\" y=\"" << num(-pad) << "\" width=\"100%\" height=\"100%\" fill=\"#E8E8ED\"/>\n";
}

}  // namespace

std::string candidate_window_svg(const CandidateLayout& l) {
  std::ostringstream o;
  const char* accent = accent_of(l.color);
  open_svg(o, l.size);
  const platform::Rect window{0, 0, l.size.width, l.size.height};
  rect(o, window, 12, "fill=\"#F5F5F7\" fill-opacity=\"0.92\"");
  // The outline is inset by 0.4, half its 0.8 stroke width, so its outer edge meets the window
  // edge. The radius shrinks by the same amount, from 12 to 11.6.
  rect(o, {0.4, 0.4, l.size.width - 0.8, l.size.height - 0.8}, 11.6,
       "fill=\"none\" stroke=\"#000000\" stroke-opacity=\"0.12\" stroke-width=\"0.8\"");
  rect(o, l.badge_frame, l.badge_frame.height / 2, std::string("fill=\"") + accent + "\" fill-opacity=\"0.18\"");
  text(o, l.badge, accent);
  // These three texts are optional; an absent one is skipped and leaves its space empty.
  for (const auto* t : {&l.romaji, &l.page, &l.latency}) {
    if (*t) text(o, **t);
  }
  o << "<line x1=\"0\" y1=\"" << num(l.divider_y + 0.5) << "\" x2=\"" << num(l.size.width) << "\" y2=\""
    << num(l.divider_y + 0.5) << "\" stroke=\"#000000\" stroke-opacity=\"0.1\"/>\n";
  for (const CandidateRowLayout& row : l.rows) {
    // The highlight is drawn before the row's texts, or it would cover them.
    if (row.selected) rect(o, row.frame, 7, "fill=\"#007AFF\"");
    text(o, row.number);
    text(o, row.surface);
    if (row.annotation) text(o, *row.annotation);
    if (row.source) {
      rect(o, row.source_tag, 4,
           row.selected ? "fill=\"#FFFFFF\" fill-opacity=\"0.22\"" : "fill=\"#000000\" fill-opacity=\"0.07\"");
      text(o, *row.source);
    }
  }
  text(o, l.footer);
  o << "</svg>\n";
  return o.str();
}

std::string correction_badge_svg(const BadgeLayout& l) {
  std::ostringstream o;
  open_svg(o, l.size);
  // Half the height as corner radius gives the badge fully round ends.
  const double r = l.size.height / 2;
  rect(o, {0, 0, l.size.width, l.size.height}, r, "fill=\"#F5F5F7\" fill-opacity=\"0.92\"");
  rect(o, {0.4, 0.4, l.size.width - 0.8, l.size.height - 0.8}, r - 0.4,
       "fill=\"none\" stroke=\"#000000\" stroke-opacity=\"0.14\" stroke-width=\"0.8\"");
  // Adding the radius of 3 turns the dot's corner position into the centre that SVG expects.
  o << "<circle cx=\"" << num(l.dot.x + 3) << "\" cy=\"" << num(l.dot.y + 3) << "\" r=\"3\" fill=\"#FF9500\"/>\n";
  // The clip limits only the message's width; vertically it spans the whole badge. The hint is
  // drawn after the group closes, so it is not clipped.
  o << "<clipPath id=\"message\"><rect x=\"" << num(l.message.frame.x) << "\" y=\"0\" width=\""
    << num(l.message.frame.width) << "\" height=\"" << num(l.size.height)
    << "\"/></clipPath>\n<g clip-path=\"url(#message)\">\n";
  // The message is cut, not squeezed, when the pill is at its widest.
  text(o, l.message, "#007AFF", false);
  o << "</g>\n";
  text(o, l.hint);
  o << "</svg>\n";
  return o.str();
}

}  // namespace kiroe::frontend
