// The Command-tap detector.
#include "kiroe/frontend/command_tap.hpp"

namespace kiroe::frontend {

// Recognises a Command key pressed and released alone within kTapTolerance, and reports whether it
// was the left one. A press arms pending; other keys' flag changes, recorded interactions and
// mouse-downs spoil it, and the release is judged against that state. The mouse monitor holds the
// state weakly, so a late callback finds nothing to touch after destruction.
CommandTapDetector::CommandTapDetector(platform::Mouse& mouse) : mouse_(mouse) {
  std::weak_ptr<State> weak = state_;
  monitor_ = mouse_.add_mouse_down_monitor([weak] {
    if (auto s = weak.lock(); s && s->pending) s->saw_other_interaction = true;
  });
}

CommandTapDetector::~CommandTapDetector() {
  if (monitor_) mouse_.remove_monitor(*monitor_);
}

void CommandTapDetector::record_other_interaction() {
  if (state_->pending) state_->saw_other_interaction = true;
}

std::optional<bool> CommandTapDetector::handle_flags_changed(const platform::KeyEvent& event) {
  State& s = *state_;
  const std::uint16_t k = event.key_code;
  if (k != MacKeyCode::leftCommand && k != MacKeyCode::rightCommand) {
    if (s.pending) s.saw_other_interaction = true;
    return std::nullopt;
  }
  const bool mouse_down = mouse_.pressed_buttons() != 0;
  // Command still set means a press, or a second Command key going down, which restarts the tap
  // with that key.
  if ((event.modifier_flags & platform::modifier_flag::kCommand) != 0) {
    if (mouse_down) {
      s.pending.reset();
      s.saw_other_interaction = true;
    } else {
      s.pending = k;
      s.press_timestamp = event.timestamp;
      s.saw_other_interaction = false;
    }
    return std::nullopt;
  }
  const bool tap =
      !s.saw_other_interaction && !mouse_down && s.pending == k && event.timestamp - s.press_timestamp < kTapTolerance;
  // Cleared whether or not it was a tap, so a spoiled attempt cannot affect the next press.
  s.pending.reset();
  s.saw_other_interaction = false;
  if (!tap) return std::nullopt;
  return k == MacKeyCode::leftCommand;
}

}  // namespace kiroe::frontend
