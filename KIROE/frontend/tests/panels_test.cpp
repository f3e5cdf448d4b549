// The candidate window and the correction badge as layout models: header texts, the
// size clamps, placement on the caret's screen (flipping, the side margins, the top
// kept on screen), row clicks, and their SVG pictures.
#include <gtest/gtest.h>

#include "kiroe/frontend/panel_svg.hpp"
#include "kiroe/frontend/testing/controller_harness.hpp"

namespace kiroe::frontend {
namespace {

using platform::Rect;
using platform::Size;

// The page index is zero-based while the text counts from one, so page 1 of 3 reads 2/3, and a
// total of 0 or 1 gives no text. Latency switches from whole microseconds to milliseconds with one
// rounded decimal at 1000, so 15960 becomes 16.0ms. The colour follows the mode word rather than
// the leading letter: both 補正 badges are orange, whether they start with A or あ.
TEST(CandidateHeader, PageIndicatorLatencyAndBadgeColour) {
  EXPECT_EQ(page_indicator(0, 0), "");
  EXPECT_EQ(page_indicator(0, 1), "");
  EXPECT_EQ(page_indicator(1, 3), "2/3");
  EXPECT_EQ(page_indicator(0, 2), "1/2");
  const std::pair<std::uint64_t, const char*> latencies[] = {
      {0, "0µs"}, {999, "999µs"}, {1000, "1.0ms"}, {1234, "1.2ms"}, {15960, "16.0ms"}};
  for (const auto& [us, text] : latencies) EXPECT_EQ(latency_text(us), text) << us;
  const std::pair<const char*, BadgeColor> badges[] = {{"あ 逐次", BadgeColor::Accent},
                                                       {"A 直接英数", BadgeColor::Teal},
                                                       {"A 補正", BadgeColor::Orange},
                                                       {"あ 補正", BadgeColor::Orange}};
  for (const auto& [badge, colour] : badges) EXPECT_EQ(badge_color(badge), colour) << badge;
}

// Latency and romaji are filled in even when debug is false, so their absence from a layout proves
// that the flag hid them, not that the data was missing. A single page likewise keeps the page
// indicator empty.
CandidateViewModel page_of(std::vector<CandidateDisplayModel> rows, bool debug = false) {
  CandidateViewModel m;
  m.candidates = std::move(rows);
  m.total_pages = 1;
  m.show_debug_overlay = debug;
  m.latency_us = 1234;
  m.raw_romaji = "kyou";
  return m;
}

// Text a tenth as wide as the system font's, for content narrower than the window's minimum.
class NarrowMeasurer final : public platform::TextMeasurer {
 public:
  // Only the width shrinks. Heights stay those of the inner measurer, so checks on window height
  // keep their meaning with this class.
  Size measure(std::string_view text, const platform::TextStyle& style) const override {
    const Size s = inner.measure(text, style);
    return {s.width / 10, s.height};
  }
  platform::ApproximateTextMeasurer inner;
};

TEST(CandidateLayout, SizeClampsAndDebugOverlay) {
  const platform::ApproximateTextMeasurer m;
  const CandidateLayout small = layout_candidate_window(page_of({{"今日", "dict", ""}}), NarrowMeasurer());
  // The fitting size is the width before clamping. Checking that it is below 320 shows that the
  // next line's 320 comes from the minimum and not from the content.
  EXPECT_LT(small.fitting_size.width, 320);
  EXPECT_EQ(small.size.width, 320);
  EXPECT_GE(small.size.height, 90);
  EXPECT_FALSE(small.page || small.latency || small.romaji);
  // The row was given the source "dict", but a source is laid out only with the debug overlay on,
  // as the wide case below shows.
  EXPECT_FALSE(small.rows[0].source);
  const CandidateLayout wide =
      layout_candidate_window(page_of({{std::string(60, 'W'), "dict", "とても長い注釈"}}, true), m);
  EXPECT_EQ(wide.size.width, 460);
  // This has to be an ASSERT, because the next line dereferences the latency, which would be
  // undefined if it were empty.
  ASSERT_TRUE(wide.latency && wide.romaji && wide.rows[0].source && wide.rows[0].annotation);
  EXPECT_EQ(wide.latency->text, "1.2ms");
  std::vector<CandidateDisplayModel> nine(9, {"候補", "", ""});
  const CandidateLayout tall = layout_candidate_window(page_of(nine), m);
  EXPECT_GT(tall.size.height, small.size.height);
  EXPECT_EQ(tall.rows.size(), 9u);
  // Row numbers are the zero-based index plus one, so the row at index 2 is labelled 3.
  EXPECT_EQ(tall.rows[2].number.text, "3");
  EXPECT_EQ(tall.footer.text, kCandidateFooter);
}

TEST(CandidatePlacement, ClampsAndFlips) {
  platform::testing::FakeScreens screens;  // visible frame (0, 0, 1440, 875)
  const Size size{320, 150};
  struct Case {
    const char* name;
    Rect caret;
    double x, y;
  };
  // Screen y grows upwards, so below the caret means a smaller y: 500 - 150 - 6 = 344. With the
  // caret at y 100 that would be -56, off the frame, so the window goes above the caret's top
  // edge, 100 + 18 + 6 = 124. With the 760-high caret, flipping gives 866, and 866 + 150 passes
  // 875, so y is held at 717, 8 under the top.
  const Case cases[] = {
      {"below the caret", {100, 500, 2, 18}, 100, 500 - 150 - 6},
      {"right edge", {1400, 500, 2, 18}, 1440 - 320 - 8, 344},
      {"left of the visible frame", {-50, 500, 2, 18}, 8, 344},
      {"too low: flipped above", {100, 100, 2, 18}, 100, 118 + 6},
      // A caret so tall that the flipped window would leave the top of the screen.
      {"flipped but kept under the top", {100, 100, 2, 760}, 100, 875 - 150 - 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Rect f = place_candidate_window(size, c.caret, screens);
    EXPECT_EQ(f.x, c.x);
    EXPECT_EQ(f.y, c.y);
    EXPECT_EQ(f.width, 320);
  }
  // A second screen to the right is chosen by the caret's origin; no screen and no
  // main screen leaves the provisional origin.
  screens.list.push_back({{1440, 0, 1000, 800}, {1440, 0, 1000, 780}});
  // The limit must come from the second screen, whose right edge is 1440 + 1000 = 2440, giving
  // 2112. Clamping to the first screen would give 1112.
  EXPECT_EQ(place_candidate_window(size, {2400, 500, 2, 18}, screens).x, 2440 - 320 - 8);
  screens.list.clear();
  screens.main.reset();
  // With no frame to clamp to, neither the side margin nor the flip applies: x stays 5000 and y
  // goes negative, 50 - 156 = -106.
  EXPECT_EQ(place_candidate_window(size, {5000, 50, 2, 18}, screens), (Rect{5000, 50 - 156, 320, 150}));
}

TEST(CandidateWindow, UpdateShowsHidesAndRoutesClicks) {
  testing::ScriptedEngine engine;
  testing::ControllerHarness h(&engine);
  EngineResponseModel r = EngineResponseModel::unhandled();
  r.show_panel = true;
  r.mode_badge = "あ 逐次";
  r.page = 1;
  r.total_pages = 3;
  r.selected_index = 2;
  r.candidates = {{"一", "", ""}, {"二", "", ""}, {"三", "", ""}};
  std::vector<std::int64_t> clicked;
  // A response without candidates must leave the window hidden, and a null click callback is
  // accepted here.
  h.candidates.update(EngineResponseModel::unhandled(), {100, 500, 2, 18}, nullptr);
  EXPECT_FALSE(h.candidates.panel().is_visible());
  h.candidates.update(r, {100, 500, 2, 18}, [&](std::int64_t i) { clicked.push_back(i); });
  EXPECT_TRUE(h.candidates.panel().is_visible());
  ASSERT_TRUE(h.candidates.layout().page);
  EXPECT_EQ(h.candidates.layout().page->text, "2/3");
  EXPECT_TRUE(h.candidates.layout().rows[2].selected);
  // Row frames are in the window's own coordinates, which click_at also takes. Their origin is at
  // the header's corner, unlike the screen rectangles passed to update.
  const Rect third = h.candidates.layout().rows[2].frame;
  h.candidates.click_at({third.x + 5, third.y + 3});
  h.candidates.click_at({1, 1});  // the header: no row
  // The callback gets the zero-based row index, and the single entry also proves that the header
  // click reported nothing.
  EXPECT_EQ(clicked, std::vector<std::int64_t>{2});
  // A page-less reply hides the window and keeps the model.
  EngineResponseModel no_rows = r;
  no_rows.candidates.clear();
  // show_panel is still true in this copy, so the empty candidate list alone is what hides the
  // window.
  h.candidates.update(no_rows, {100, 500, 2, 18}, nullptr);
  EXPECT_FALSE(h.candidates.panel().is_visible());
  EXPECT_EQ(h.candidates.view_model().candidates.size(), 3u);
}

TEST(CorrectionBadge, LayoutAndPlacement) {
  const platform::ApproximateTextMeasurer m;
  const BadgeLayout small = layout_correction_badge({"a", "b"}, m);
  EXPECT_EQ(small.message.text, "自動補正: a → b");
  // The width is clamped between 140 and 380, while the height is 24 in both directions of the
  // test's placement cases too.
  EXPECT_GE(small.size.width, 140);
  EXPECT_EQ(small.size.height, 24);
  const BadgeLayout long_one = layout_correction_badge({std::string(80, 'x'), std::string(80, 'y')}, m);
  EXPECT_EQ(long_one.size.width, 380);
  EXPECT_LE(long_one.hint.frame.max_x(), 380 - 10 + 0.001);  // the message gives way, the hint stays
  EXPECT_EQ(layout_correction_badge({"", ""}, m).message.text, "自動補正:  → ");

  platform::testing::FakeScreens screens;  // visible (0, 0, 1440, 875)
  const Size size{200, 24};
  struct Case {
    const char* name;
    Rect caret;
    double x, y;
  };
  // The badge prefers the opposite side from the candidate window: above the caret, at 500 + 18 +
  // 6 = 524. For the caret at 850 that would be 874, and 874 + 24 passes the frame's top at 875,
  // so it drops below to 820.
  const Case cases[] = {
      {"above the caret", {100, 500, 2, 18}, 100, 524}, {"right edge", {1400, 500, 2, 18}, 1440 - 200 - 8, 524},
      {"left of the frame", {-40, 500, 2, 18}, 8, 524}, {"no room above: below", {100, 850, 2, 18}, 100, 850 - 24 - 6},
      {"bottom margin", {100, 2, 2, 18}, 100, 26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Rect f = place_correction_badge(size, c.caret, screens);
    EXPECT_EQ(f.x, c.x);
    EXPECT_EQ(f.y, c.y);
  }
  // No screens at all: the 1440 by 900 fallback frame.
  screens.list.clear();
  screens.main.reset();
  // Unlike the candidate window, which keeps its unclamped origin without a screen, the badge is
  // still clamped, here to x 1232.
  EXPECT_EQ(place_correction_badge(size, {1400, 500, 2, 18}, screens).x, 1440 - 200 - 8);
  // The badge's panel ignores the mouse; the candidate window's takes clicks.
  testing::ScriptedEngine engine;
  testing::ControllerHarness h(&engine);
  EXPECT_TRUE(h.badge.panel().config().ignores_mouse_events);
  EXPECT_FALSE(h.candidates.panel().config().ignores_mouse_events);
  // A panel that cannot become key takes clicks without drawing keyboard focus away from the
  // application being typed into.
  EXPECT_FALSE(h.candidates.panel().config().can_become_key);
}

TEST(PanelPictures, EscapeTheirTexts) {
  const platform::ApproximateTextMeasurer m;
  const std::string window = candidate_window_svg(layout_candidate_window(page_of({{"<a&b>", "", ""}}), m));
  EXPECT_NE(window.find("&lt;a&amp;b&gt;"), std::string::npos);
  // Finding the escaped form is not enough, since the raw text could also appear elsewhere in the
  // picture.
  EXPECT_EQ(window.find("<a&b>"), std::string::npos);
  const std::string badge = correction_badge_svg(layout_correction_badge({"\"x\"", "y"}, m));
  EXPECT_NE(badge.find("&quot;x&quot;"), std::string::npos);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(badge.rfind("<svg", 0), 0u);
}

}  // namespace
}  // namespace kiroe::frontend
