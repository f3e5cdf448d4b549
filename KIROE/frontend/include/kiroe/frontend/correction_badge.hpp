// The correction badge: a small pill just above the caret telling the user that the
// engine silently corrected a mistyping ("自動補正: BEFORE → AFTER", "· Spaceで戻す").
// It ignores the mouse and never takes focus. The input controller calls update when
// a reply carries a notice and shows no candidate window, hide otherwise. The layout
// model is in panel coordinates (origin top left, y down). Main thread only.
#pragma once

#include <string>

#include "kiroe/frontend/candidate_window.hpp"
#include "kiroe/frontend/reply_models.hpp"
#include "kiroe/platform/desktop.hpp"
#include "kiroe/platform/panel.hpp"

namespace kiroe::frontend {

struct CorrectionBadgeViewModel {
  std::string original_surface;
  std::string corrected_surface;
};

inline constexpr const char* kBadgeHint = "· Spaceで戻す";

struct BadgeLayout {
  platform::Size size;
  platform::Size fitting_size;
  platform::Rect dot;
  LaidOutText message;  // cut to the space left when the pill is at its widest
  LaidOutText hint;
};

// "自動補正: " BEFORE " → " AFTER
std::string badge_message(const CorrectionBadgeViewModel& model);
BadgeLayout layout_correction_badge(const CorrectionBadgeViewModel& model, const platform::TextMeasurer& measurer);
platform::Rect place_correction_badge(platform::Size size, const platform::Rect& caret,
                                      const platform::Screens& screens);

class CorrectionBadgeController {
 public:
  explicit CorrectionBadgeController(platform::Desktop& desktop);

  void update(const CorrectionNoticeModel& notice, const platform::Rect& cursor_rect);
  void hide();

  const CorrectionBadgeViewModel& model() const { return model_; }
  const BadgeLayout& layout() const { return layout_; }
  platform::FloatingPanel& panel() { return panel_; }
  const platform::FloatingPanel& panel() const { return panel_; }

 private:
  platform::Desktop& desktop_;
  CorrectionBadgeViewModel model_;
  BadgeLayout layout_;
  platform::FloatingPanel panel_;
};

}  // namespace kiroe::frontend
