// CommandTapDetector: tells from modifier-change events whether a lone Command key was
// tapped (down and up again in under 0.25 s with no other key, modifier or mouse
// button used meanwhile): true for the left key, false for the right one. Each input
// controller owns one; it watches mouse presses in every application through the
// desktop's global monitor, removed again when the detector goes. Main thread only
// (the monitor's handler arrives there too).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "kiroe/platform/desktop.hpp"
#include "kiroe/platform/key_event.hpp"

namespace kiroe::frontend {

// macOS virtual key codes the front end names.
namespace MacKeyCode {
inline constexpr std::uint16_t leftCommand = 55;
inline constexpr std::uint16_t rightCommand = 54;
inline constexpr std::uint16_t jisEisu = 102;
inline constexpr std::uint16_t jisKana = 104;
}  // namespace MacKeyCode

class CommandTapDetector {
 public:
  explicit CommandTapDetector(platform::Mouse& mouse);
  ~CommandTapDetector();
  CommandTapDetector(const CommandTapDetector&) = delete;
  CommandTapDetector& operator=(const CommandTapDetector&) = delete;

  void record_other_interaction();
  std::optional<bool> handle_flags_changed(const platform::KeyEvent& event);

  static constexpr double kTapTolerance = 0.25;

 private:
  struct State {
    std::optional<std::uint16_t> pending;
    double press_timestamp = 0;
    bool saw_other_interaction = false;
  };
  platform::Mouse& mouse_;
  // Shared with the monitor's handler, which holds it weakly.
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::optional<platform::MonitorToken> monitor_;
};

}  // namespace kiroe::frontend
