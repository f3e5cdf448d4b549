// The candidate window: one page (at most 9 rows) of the focused clause's candidates
// in a floating panel next to the caret, with the engine's mode badge, the page
// indicator, the key hints and, with the debug overlay setting, the romaji, the
// latency and each candidate's source.
//
// CandidateWindowController::update is called by the input controller after every
// reply: it fills the view model, lays the window out with the text measurer (the
// layout model, in window coordinates with the origin at the top left and y growing
// downwards, the way it is drawn), sizes and places the panel on the caret's screen
// and shows it, or hides it when the reply has no page to show. Row clicks go back
// through the callback of the latest update that showed the window. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kiroe/frontend/reply_models.hpp"
#include "kiroe/frontend/shared_engine.hpp"
#include "kiroe/platform/desktop.hpp"
#include "kiroe/platform/panel.hpp"

namespace kiroe::frontend {

struct CandidateViewModel {
  std::string mode_badge = "あ 逐次";
  std::string raw_romaji;
  std::vector<CandidateDisplayModel> candidates;
  std::int64_t selected_index = 0;
  std::int64_t page = 0;
  std::int64_t total_pages = 0;
  std::int64_t total_candidates = 0;
  std::uint64_t latency_us = 0;
  bool show_debug_overlay = false;
  std::function<void(std::int64_t)> on_select_candidate;
};

enum class BadgeColor : std::uint8_t { Orange, Teal, Accent };
BadgeColor badge_color(const std::string& mode_badge);

// The header's page indicator ("2/3"), empty with fewer than two pages.
std::string page_indicator(std::int64_t page, std::int64_t total_pages);
// "999µs" up to 999, "1.2ms" above.
std::string latency_text(std::uint64_t latency_us);

inline constexpr const char* kCandidateFooter = "Space: 変換/英語継続   ←→: 文節   Shift+←→: 伸縮   F6/F10: かな/英数";

// One piece of text as drawn: its frame, text, font and colour role ("primary",
// "secondary", "tertiary", "white", "badge").
struct LaidOutText {
  platform::Rect frame;
  std::string text;
  platform::TextStyle style;
  std::string color;
  double opacity = 1;
};

struct CandidateRowLayout {
  platform::Rect frame;
  bool selected = false;
  LaidOutText number;
  LaidOutText surface;
  std::optional<LaidOutText> annotation;
  std::optional<LaidOutText> source;
  platform::Rect source_tag;
};

struct CandidateLayout {
  platform::Size size;          // the window's width and height after the clamps
  platform::Size fitting_size;  // the content's own size
  BadgeColor color = BadgeColor::Accent;
  platform::Rect badge_frame;
  LaidOutText badge;
  std::optional<LaidOutText> romaji;
  std::optional<LaidOutText> page;
  std::optional<LaidOutText> latency;
  double divider_y = 0;
  std::vector<CandidateRowLayout> rows;
  LaidOutText footer;
};

CandidateLayout layout_candidate_window(const CandidateViewModel& model, const platform::TextMeasurer& measurer);

// The window's frame for a layout of `size` at the caret: below it, kept on the visible
// frame of the caret's screen, flipped above the caret when there is no room below.
platform::Rect place_candidate_window(platform::Size size, const platform::Rect& caret,
                                      const platform::Screens& screens);

class CandidateWindowController {
 public:
  // `bridge` gives the debug-overlay setting (its cached configuration).
  CandidateWindowController(platform::Desktop& desktop, KiroeSharedEngine& bridge);

  void update(const EngineResponseModel& response, const platform::Rect& cursor_rect,
              std::function<void(std::int64_t)> on_click_select);

  // A click on the row at `index` of the page; a click at a point of the window hits
  // the row under it (nothing outside the rows).
  void click_row(std::int64_t index);
  void click_at(platform::Point point_in_window);

  const CandidateViewModel& view_model() const { return model_; }
  const CandidateLayout& layout() const { return layout_; }
  platform::FloatingPanel& panel() { return panel_; }
  const platform::FloatingPanel& panel() const { return panel_; }

 private:
  platform::Desktop& desktop_;
  KiroeSharedEngine& bridge_;
  CandidateViewModel model_;
  CandidateLayout layout_;
  platform::FloatingPanel panel_;
};

}  // namespace kiroe::frontend
