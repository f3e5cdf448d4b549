// The correction badge's layout, placement and controller.
#include "kiroe/frontend/correction_badge.hpp"

#include <algorithm>

namespace kiroe::frontend {
namespace {
using platform::FontWeight;
using platform::Rect;
// Builds the small pill that announces an automatic correction and shows it beside the caret.
// update() turns the notice into a message, measures and lays it out, places it on the caret's
// screen and then shows the panel; hide() takes it away. Layout coordinates start at the pill's
// top left, whereas placement uses screen coordinates with y growing upwards.
constexpr double kMinWidth = 140, kMaxWidth = 380, kMinHeight = 24;
}  // namespace

std::string badge_message(const CorrectionBadgeViewModel& model) {
  return "自動補正: " + model.original_surface + " → " + model.corrected_surface;
}

BadgeLayout layout_correction_badge(const CorrectionBadgeViewModel& model, const platform::TextMeasurer& m) {
  BadgeLayout out;
  const platform::TextStyle message_style{11, FontWeight::Medium, false};
  const platform::TextStyle hint_style{10, FontWeight::Regular, false};
  out.message.text = badge_message(model);
  out.message.style = message_style;
  out.message.color = "primary";
  out.hint.text = kBadgeHint;
  out.hint.style = hint_style;
  out.hint.color = "secondary";
  const platform::Size ms = m.measure(out.message.text, message_style);
  const platform::Size hs = m.measure(out.hint.text, hint_style);
  // Padding 10 on each side, a 6-point dot and two gaps of 6.
  const double chrome = 10 + 6 + 6 + 6 + hs.width + 10;
  const double band = std::max({6.0, ms.height, hs.height});
  out.fitting_size = {chrome + ms.width, band + 10};
  out.size = {std::max(std::min(out.fitting_size.width, kMaxWidth), kMinWidth),
              std::max(out.fitting_size.height, kMinHeight)};
  // The message is the one line that gives way when the pill is capped.
  const double message_width = std::max(0.0, std::min(ms.width, out.size.width - chrome));
  const double top = (out.size.height - band) / 2;
  out.dot = {10, top + (band - 6) / 2, 6, 6};
  out.message.frame = {22, top + (band - ms.height) / 2, message_width, ms.height};
  // Follows the message's reduced width, not its measured one. In the case above the hint starts
  // at 320 and ends at 370, leaving the right padding of 10.
  out.hint.frame = {22 + message_width + 6, top + (band - hs.height) / 2, hs.width, hs.height};
  return out;
}

// Prefers the space above the caret and drops below it when the top margin would be crossed, the
// reverse of the candidate window's preference.
platform::Rect place_correction_badge(platform::Size size, const platform::Rect& caret,
                                      const platform::Screens& screens) {
  // Used only when no screen is reported at all; otherwise the caret's screen, the main screen or
  // the first listed one replaces it, in that order.
  Rect v{0, 0, 1440, 900};
  bool found = false;
  const std::vector<platform::Screen> list = screens.screens();
  for (const platform::Screen& s : list) {
    if (s.frame.contains({caret.x, caret.y})) {
      v = s.visible_frame;
      found = true;
      break;
    }
  }
  if (!found) {
    if (auto main = screens.main_screen()) {
      v = main->visible_frame;
    } else if (!list.empty()) {
      v = list.front().visible_frame;
    }
  }
  double x = caret.min_x();
  const double width = size.width;
  // Keeps a margin of 8: with a right limit of 1440, a 200-wide pill at 1300 moves to 1232. The
  // left test comes later and so wins when both cannot be met.
  if (x + width > v.max_x() - 8) x = v.max_x() - width - 8;
  const double height = size.height;
  if (x < v.min_x() + 8) x = v.min_x() + 8;
  double y = caret.max_y() + 6;
  if (y + height > v.max_y() - 8) y = caret.min_y() - height - 6;
  // Runs last, so the bottom margin holds even after the pill was moved below the caret.
  if (y < v.min_y() + 8) y = v.min_y() + 8;
  return {x, y, width, height};
}

// Mouse events are ignored, so the pill never catches a click meant for what lies under it. The
// initial content size is replaced by update().
CorrectionBadgeController::CorrectionBadgeController(platform::Desktop& desktop)
    : desktop_(desktop),
      panel_(platform::PanelConfig{.content_size = {220, 28},
                                   .level = 25,
                                   .collection_behavior = 321,
                                   .ignores_mouse_events = true,
                                   .floating = true,
                                   .hides_on_deactivate = false,
                                   .has_shadow = true,
                                   .opaque = false,
                                   .can_become_key = false,
                                   .can_become_main = false}) {}

// Repeated notices reuse the visible panel, changing only its contents and frame. No timer is
// started here.
void CorrectionBadgeController::update(const CorrectionNoticeModel& notice, const platform::Rect& cursor_rect) {
  model_.original_surface = notice.original_surface;
  model_.corrected_surface = notice.corrected_surface;
  layout_ = layout_correction_badge(model_, desktop_.text_measurer);
  panel_.set_frame(place_correction_badge(layout_.size, cursor_rect, desktop_.screens));
  if (!panel_.is_visible()) panel_.order_front_regardless();
}

void CorrectionBadgeController::hide() {
  if (panel_.is_visible()) panel_.order_out();
}

}  // namespace kiroe::frontend
