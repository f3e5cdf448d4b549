// The candidate window's layout model, its placement and its controller.
#include "kiroe/frontend/candidate_window.hpp"

#include <algorithm>
#include <cstdio>

namespace kiroe::frontend {
namespace {

using platform::FontWeight;
using platform::Rect;
using platform::Size;
using platform::TextStyle;

// Turns an engine response into a measured, positioned candidate panel and routes clicks on its
// rows back to a callback. update() copies the response into model_, lays it out with
// layout_candidate_window(), places the result near the caret with place_candidate_window(), and
// only then shows the panel. Two coordinate systems meet here: the layout counts y downwards from
// the panel's top, while placement works in screen coordinates where y grows upwards. The layout
// kept in layout_ is also what click_at() tests points against, so drawing and hit testing must
// use the same frames.
constexpr double kMinWidth = 320, kMaxWidth = 460, kMinHeight = 90;
constexpr double kStackSpacing = 6, kHeaderSpacing = 8, kRowSpacing = 2;

// Only the size is final here; the origin stays at 0,0 until put() or the caller sets it, because
// positions depend on widths that are known only after all texts are measured.
LaidOutText text_at(const platform::TextMeasurer& m, std::string text, TextStyle style, std::string color,
                    double opacity = 1) {
  LaidOutText t{{0, 0, 0, 0}, std::move(text), style, std::move(color), opacity};
  // Measures t.text, since the parameter has already been moved from.
  const Size s = m.measure(t.text, style);
  t.frame.width = s.width;
  t.frame.height = s.height;
  return t;
}

// Centres `t` vertically in a band starting at `top` of height `band`, at x.
void put(LaidOutText& t, double x, double top, double band) {
  t.frame.x = x;
  t.frame.y = top + (band - t.frame.height) / 2;
}

}  // namespace

// The order of the tests decides: a badge holding both 補正 and an A comes out orange. An empty
// badge falls through to the accent colour.
BadgeColor badge_color(const std::string& mode_badge) {
  if (mode_badge.find("補正") != std::string::npos) return BadgeColor::Orange;
  if (mode_badge.find('A') != std::string::npos) return BadgeColor::Teal;
  return BadgeColor::Accent;
}

// The page is zero-based: page 0 of 3 gives "1/3". With fewer than two pages the text is empty,
// which the layout takes as no indicator at all.
std::string page_indicator(std::int64_t page, std::int64_t total_pages) {
  if (total_pages < 2) return {};
  char buf[48];
  std::snprintf(buf, sizeof buf, "%lld/%lld", static_cast<long long>(page + 1), static_cast<long long>(total_pages));
  return buf;
}

// Switches unit at 1000: 999 stays in microseconds, 1000 becomes "1.0ms" and 1540 becomes "1.5ms".
std::string latency_text(std::uint64_t latency_us) {
  char buf[48];
  if (latency_us > 999) {
    std::snprintf(buf, sizeof buf, "%.1fms", static_cast<double>(latency_us) / 1000.0);
  } else {
    std::snprintf(buf, sizeof buf, "%llu\u00b5s", static_cast<unsigned long long>(latency_us));
  }
  return buf;
}

// Works in two passes: the first measures everything to find the common width, the second assigns
// positions, since right-aligned items cannot be placed before that width is known.
CandidateLayout layout_candidate_window(const CandidateViewModel& model, const platform::TextMeasurer& m) {
  CandidateLayout out;
  out.color = badge_color(model.mode_badge);
  const bool debug = model.show_debug_overlay;

  // Header: badge, romaji, a spacer of at least 12, page, latency; 10 on the sides, 8 on top.
  out.badge = text_at(m, model.mode_badge, {11, FontWeight::Semibold, false}, "badge");
  // The padding is 8 on each side and 2 above and below the badge text; the origin is filled in
  // once the header band is known.
  out.badge_frame = {0, 0, out.badge.frame.width + 16, out.badge.frame.height + 4};
  if (debug) out.romaji = text_at(m, model.raw_romaji, {11, FontWeight::Regular, true}, "secondary");
  if (const std::string p = page_indicator(model.page, model.total_pages); !p.empty()) {
    out.page = text_at(m, p, {10, FontWeight::Medium, true}, "secondary");
  }
  if (debug) out.latency = text_at(m, latency_text(model.latency_us), {10, FontWeight::Regular, true}, "tertiary");
  // Side paddings, badge, one gap and the smallest spacer; the loop adds a gap and a width for
  // each optional item present. A 40-wide badge text gives 10 + 56 + 8 + 12 + 10 = 96, and a
  // 20-wide page text raises that to 124.
  double header_width = 10 + out.badge_frame.width + kHeaderSpacing + 12 + 10;
  double header_band = out.badge_frame.height;
  for (const auto* t : {&out.romaji, &out.page, &out.latency}) {
    if (*t) {
      header_width += kHeaderSpacing + (*t)->frame.width;
      header_band = std::max(header_band, (*t)->frame.height);
    }
  }

  // Rows: number (14 wide), surface, a spacer of at least 8, annotation, source tag.
  struct RowParts {
    CandidateRowLayout row;
    double natural = 0;
    double band = 0;
  };
  std::vector<RowParts> rows;
  double rows_width = 0;
  for (std::size_t i = 0; i < model.candidates.size(); ++i) {
    const CandidateDisplayModel& c = model.candidates[i];
    RowParts r;
    // The index is compared as signed, so a negative or out-of-range selected_index simply leaves
    // no row highlighted.
    r.row.selected = static_cast<std::int64_t>(i) == model.selected_index;
    const bool sel = r.row.selected;
    r.row.number =
        text_at(m, std::to_string(i + 1), {11, FontWeight::Medium, true}, sel ? "white" : "secondary", sel ? 0.9 : 1);
    r.row.surface =
        text_at(m, c.surface, {14, sel ? FontWeight::Semibold : FontWeight::Regular, false}, sel ? "white" : "primary");
    // Left padding, number column, gap, surface, gap and smallest spacer; the right padding
    // follows at the end. A 60-wide surface alone gives 106, a natural width of 114, and 126 once
    // the row's 6-point insets are counted.
    double w = 8 + 14 + 8 + r.row.surface.frame.width + 8 + 8;
    r.band = std::max(r.row.number.frame.height, r.row.surface.frame.height);
    if (!c.annotation.empty()) {
      r.row.annotation =
          text_at(m, c.annotation, {11, FontWeight::Regular, false}, sel ? "white" : "secondary", sel ? 0.85 : 1);
      w += 8 + r.row.annotation->frame.width;
    }
    if (debug && !c.source.empty()) {
      r.row.source = text_at(m, c.source, {10, FontWeight::Medium, false}, sel ? "white" : "secondary");
      // The 12 is the tag's own padding, 6 on each side of its text, and must match the tag frame
      // built in the second pass.
      w += 8 + r.row.source->frame.width + 12;
      r.band = std::max(r.band, r.row.source->frame.height + 3);
    }
    r.natural = w + 8;
    rows_width = std::max(rows_width, r.natural + 12);
    rows.push_back(std::move(r));
  }

  out.footer = text_at(m, kCandidateFooter, {10, FontWeight::Regular, false}, "tertiary");
  const double footer_width = 10 + out.footer.frame.width + 10;

  // The stack's frame is 320 to 460 wide: the rows and the header stretch to it.
  const double natural_width = std::max({header_width, rows_width, footer_width});
  // Positions use this clamped width, while fitting_size reports the natural one: a natural width
  // of 500 is laid out at 460.
  const double fitting_width = std::clamp(natural_width, kMinWidth, kMaxWidth);
  // Vertical stack: header (8 on top), divider, rows, footer (7 at the bottom).
  double y = 8;
  double x = 10;
  out.badge_frame.x = x;
  out.badge_frame.y = y + (header_band - out.badge_frame.height) / 2;
  put(out.badge, x + 8, out.badge_frame.y, out.badge_frame.height);
  x += out.badge_frame.width + kHeaderSpacing;
  if (out.romaji) put(*out.romaji, x, y, header_band);
  // The trailing items sit against the right edge, after the flexible spacer.
  double right = fitting_width - 10;
  // Filled from right to left, so latency is outermost. At a width of 320, a 40-wide latency
  // starts at 270 and a 20-wide page text then ends at 262, starting at 242.
  if (out.latency) {
    put(*out.latency, right - out.latency->frame.width, y, header_band);
    right -= out.latency->frame.width + kHeaderSpacing;
  }
  if (out.page) put(*out.page, right - out.page->frame.width, y, header_band);
  y += header_band + kStackSpacing;
  out.divider_y = y;
  // Skips the divider's own thickness of 1 plus a gap. With a header band of 18 the divider is at
  // 32 and the first row starts at 39.
  y += 1 + kStackSpacing;

  for (std::size_t i = 0; i < rows.size(); ++i) {
    CandidateRowLayout& row = rows[i].row;
    const double band = rows[i].band;
    // Rows are inset by 6 on both sides and have 5 points above and below the band, hence the y +
    // 5 in the placements that follow.
    row.frame = {6, y, fitting_width - 12, band + 10};
    double rx = row.frame.x + 8;
    // Right-aligns the number in its 14-point column, so one- and two-digit numbers end at the
    // same x.
    put(row.number, rx + 14 - row.number.frame.width, y + 5, band);
    rx += 14 + 8;
    put(row.surface, rx, y + 5, band);
    double tail = row.frame.max_x() - 8;
    // The tail is also filled from the right. At a width of 320 it starts at 306; a 30-wide source
    // text gets a 42-wide tag at 264, and the annotation then ends at 256.
    if (row.source) {
      row.source_tag = {tail - row.source->frame.width - 12, y + 5 + (band - row.source->frame.height - 3) / 2,
                        row.source->frame.width + 12, row.source->frame.height + 3};
      put(*row.source, row.source_tag.x + 6, y + 5, band);
      tail = row.source_tag.x - 8;
    }
    if (row.annotation) put(*row.annotation, tail - row.annotation->frame.width, y + 5, band);
    // The gap goes between rows only; after the last one the stack spacing before the footer takes
    // over.
    y += row.frame.height + (i + 1 < rows.size() ? kRowSpacing : 0);
    out.rows.push_back(std::move(row));
  }
  y += kStackSpacing;
  put(out.footer, 10, y, out.footer.frame.height);
  y += out.footer.frame.height + 7;

  out.fitting_size = {natural_width, y};
  out.size = {std::max(std::min(fitting_width, kMaxWidth), kMinWidth), std::max(y, kMinHeight)};
  return out;
}

// Prefers the space below the caret with a gap of 6: a caret whose lower edge is at 500 and a
// 200-high window give y = 294, the window's lower edge.
platform::Rect place_candidate_window(platform::Size size, const platform::Rect& caret,
                                      const platform::Screens& screens) {
  double x = caret.min_x();
  double y = caret.min_y() - size.height - 6;
  // The test for a point in an unflipped rectangle: left and top edges inside.
  const platform::Point origin{caret.x, caret.y};
  std::optional<platform::Screen> screen;
  for (const platform::Screen& s : screens.screens()) {
    const Rect& f = s.frame;
    // Including just one of two opposite edges means a point on the border shared by two adjoining
    // screens matches only one of them.
    if (origin.x >= f.min_x() && origin.x < f.max_x() && origin.y > f.min_y() && origin.y <= f.max_y()) {
      screen = s;
      break;
    }
  }
  // With no main screen either, the position below the caret is returned unadjusted.
  if (!screen) screen = screens.main_screen();
  if (screen) {
    const Rect& v = screen->visible_frame;
    // The right edge is handled before the left, so a window too wide for the screen keeps its
    // left edge visible. With a right limit of 1440, a 320-wide window at 1300 moves to 1112.
    if (v.max_x() < x + size.width) x = v.max_x() - size.width - 8;
    if (x < v.min_x()) x = v.min_x() + 8;
    if (y < v.min_y()) {
      y = caret.max_y() + 6;
      // Flipped above a caret near the top, the window would leave the screen at the
      // top, out of reach; keep its top inside the visible frame like the side edges.
      if (y + size.height > v.max_y()) y = v.max_y() - size.height - 8;
    }
  }
  return {x, y, size.width, size.height};
}

// The panel accepts mouse events so rows can be clicked, but can become neither key nor main, so
// it does not take keyboard focus from the application being typed in. The content size is
// provisional; update() sets the real frame before showing the panel.
CandidateWindowController::CandidateWindowController(platform::Desktop& desktop, KiroeSharedEngine& bridge)
    : desktop_(desktop),
      bridge_(bridge),
      panel_(platform::PanelConfig{.content_size = {360, 220},
                                   .level = 102,
                                   .collection_behavior = 257,
                                   .ignores_mouse_events = false,
                                   .floating = false,
                                   .hides_on_deactivate = true,
                                   .has_shadow = true,
                                   .opaque = false,
                                   .can_become_key = false,
                                   .can_become_main = false}) {}

// Hides the panel when the response asks for it or has no candidates, leaving model_ and layout_
// untouched. Otherwise the order matters: layout needs the complete model, placement needs the
// layout's size, and showing comes last so the panel appears at its new frame.
void CandidateWindowController::update(const EngineResponseModel& r, const platform::Rect& cursor_rect,
                                       std::function<void(std::int64_t)> on_click_select) {
  if (!r.show_panel || r.candidates.empty()) {
    if (panel_.is_visible()) panel_.order_out();
    return;
  }
  model_.mode_badge = r.mode_badge;
  model_.raw_romaji = r.raw_romaji;
  model_.candidates = r.candidates;
  model_.selected_index = r.selected_index;
  model_.page = r.page;
  model_.total_pages = r.total_pages;
  model_.total_candidates = r.total_candidates;
  model_.latency_us = r.latency_us;
  // Read again on each shown update, so a changed setting in the cached configuration takes effect
  // with the next response.
  model_.show_debug_overlay = bridge_.get_cached_config().show_debug_overlay;
  model_.on_select_candidate = std::move(on_click_select);
  layout_ = layout_candidate_window(model_, desktop_.text_measurer);
  panel_.set_frame(place_candidate_window(layout_.size, cursor_rect, desktop_.screens));
  if (!panel_.is_visible()) panel_.order_front_regardless();
}

// The index is zero-based within the displayed candidates, one less than the number drawn, and is
// passed on unchecked. Without a handler the call does nothing.
void CandidateWindowController::click_row(std::int64_t index) {
  if (model_.on_select_candidate) model_.on_select_candidate(index);
}

// The point must be in layout coordinates, from the panel's top left with y downwards. Points in
// the 2-point gap between rows, the header or the footer select nothing.
void CandidateWindowController::click_at(platform::Point p) {
  for (std::size_t i = 0; i < layout_.rows.size(); ++i) {
    const Rect& f = layout_.rows[i].frame;
    if (p.x >= f.min_x() && p.x < f.max_x() && p.y >= f.min_y() && p.y < f.max_y()) {
      click_row(static_cast<std::int64_t>(i));
      // Leaves at once, because the handler may lead to an update() that replaces the rows being
      // iterated.
      return;
    }
  }
}

}  // namespace kiroe::frontend
