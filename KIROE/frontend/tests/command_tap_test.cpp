// The Command-tap detector on its own (a table of event sequences) and through the
// controller (the mode switch, its usage event, the setting that turns it off).
#include <gtest/gtest.h>

#include "kiroe/frontend/command_tap.hpp"
#include "kiroe/frontend/testing/controller_harness.hpp"

namespace kiroe::frontend {
namespace {

using platform::modifier_flag::kCommand;
using platform::modifier_flag::kShift;
using testing::flags_changed;

// One step of a sequence: a modifier change, a key-down, a mouse click seen by the
// monitor, or the mouse button held down / let go.
struct Step {
  // Flags steps use code, mods and t; the other kinds read none of them, so {Step::KeyDown} can
  // leave them at zero.
  enum Kind { Flags, KeyDown, Click, ButtonDown, ButtonUp } kind;
  std::uint16_t code = 0;
  platform::ModifierFlags mods = 0;
  double t = 0;
};

// A modifier event carries the flags that hold after the change, so a press already includes
// kCommand.
Step down(std::uint16_t code, double t, platform::ModifierFlags extra = 0) {
  return {Step::Flags, code, kCommand | extra, t};
}
// rest is what stays down after the release. When one Command key goes up while the other is held,
// it must be kCommand, because both keys share that flag.
Step up(std::uint16_t code, double t, platform::ModifierFlags rest = 0) { return {Step::Flags, code, rest, t}; }

TEST(CommandTapDetector, Sequences) {
  constexpr auto L = MacKeyCode::leftCommand, R = MacKeyCode::rightCommand;
  struct Case {
    const char* name;
    std::vector<Step> steps;
    // Three outcomes: true for a left tap, false for a right tap, empty for no tap. A right tap
    // must not be confused with no tap.
    std::optional<bool> result;  // of the last step
  };
  // The limit is exclusive: 10.2499 - 10 = 0.2499 is a tap, 10.25 - 10 = 0.25 is not. Both 10.25
  // and 0.25 are exact in binary, so rounding cannot blur that boundary.
  const std::vector<Case> cases = {
      {"left tap", {down(L, 10), up(L, 10.2)}, true},
      {"right tap", {down(R, 10), up(R, 10.2)}, false},
      {"just under the tolerance", {down(L, 10), up(L, 10.2499)}, true},
      {"exactly 0.25 s", {down(L, 10), up(L, 10.25)}, std::nullopt},
      {"held longer", {down(L, 10), up(L, 11)}, std::nullopt},
      {"Command+C", {down(L, 10), {Step::KeyDown}, up(L, 10.1)}, std::nullopt},
      {"Shift pressed while held",
       {down(L, 10), {Step::Flags, 56, kCommand | kShift, 10.05}, up(L, 10.1)},
       std::nullopt},
      {"a click while held", {down(L, 10), {Step::Click}, up(L, 10.1)}, std::nullopt},
      {"a button held at the press", {{Step::ButtonDown}, down(L, 10), {Step::ButtonUp}, up(L, 10.1)}, std::nullopt},
      {"a button held at the release", {down(L, 10), {Step::ButtonDown}, up(L, 10.1)}, std::nullopt},
      {"left, right, right up, left up",
       {down(L, 10), down(R, 10.05), up(R, 10.1, kCommand), up(L, 10.15)},
       std::nullopt},
      {"the other key released", {down(L, 10), down(R, 10.05), up(L, 10.1, kCommand)}, std::nullopt},
      {"a release with nothing pending", {up(L, 10)}, std::nullopt},
      {"a tap after a spoiled one", {down(L, 10), {Step::KeyDown}, up(L, 10.1), down(R, 11), up(R, 11.1)}, false},
      {"other modifiers with nothing pending",
       {{Step::Flags, 56, kShift, 9}, {Step::Flags, 56, 0, 9.1}, down(L, 10), up(L, 10.1)},
       true},
      {"Eisu and Kana are no taps",
       {{Step::Flags, MacKeyCode::jisEisu, 0, 10}, {Step::Flags, MacKeyCode::jisKana, 0, 10.1}},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new mouse and detector, so no pending press or held button carries over.
    // The mouse is declared first because the detector removes its monitor from it when destroyed.
    platform::testing::FakeMouse mouse;
    CommandTapDetector detector(mouse);
    std::optional<bool> last;
    for (const Step& s : c.steps) {
      // Cleared before each step, so a result from an earlier step cannot pass for that of the
      // last one.
      last.reset();
      switch (s.kind) {
        case Step::Flags: last = detector.handle_flags_changed(flags_changed(s.code, s.mods, s.t)); break;
        case Step::KeyDown: detector.record_other_interaction(); break;
        case Step::Click: mouse.click(); break;
        // Only the button state changes here and no click is delivered, so these cases depend on
        // the detector looking at the state itself, both at the press and at the release.
        case Step::ButtonDown: mouse.buttons = 1; break;
        case Step::ButtonUp: mouse.buttons = 0; break;
      }
    }
    EXPECT_EQ(last, c.result);
  }
}

TEST(CommandTapDetector, RemovesItsMonitorAndCopesWithoutOne) {
  platform::testing::FakeMouse mouse;
  {
    CommandTapDetector detector(mouse);
    // The monitor is held from construction to destruction; one left behind would keep a callback
    // into a dead detector.
    EXPECT_EQ(mouse.monitor_count(), 1u);
  }
  EXPECT_EQ(mouse.monitor_count(), 0u);
  // Set before the detector is built, since the constructor is where the monitor is requested.
  mouse.refuse_monitors = true;
  CommandTapDetector without(mouse);
  without.handle_flags_changed(flags_changed(55, kCommand, 1));
  // With no monitor, clicks go unnoticed but the tap itself (1 to 1.1, so 0.1 s) still counts.
  EXPECT_EQ(without.handle_flags_changed(flags_changed(55, 0, 1.1)), true);
}

TEST(CommandTapThroughTheController, SwitchesTheModeWhenTheSettingIsOn) {
  for (const bool setting : {true, false}) {
    SCOPED_TRACE(setting);
    testing::ControllerHarness h;
    // Starts from the current configuration and changes one field, so nothing else differs between
    // the two runs.
    EngineConfigModel c = h.bridge->get_config();
    c.cmd_tap_switch = setting;
    h.set_config(c);
    // Neither half of the tap is consumed: the application still sees Command go down and up, and
    // its own modifier state stays right.
    EXPECT_FALSE(h.press(flags_changed(MacKeyCode::leftCommand, kCommand, 5)));
    EXPECT_FALSE(h.press(flags_changed(MacKeyCode::leftCommand, 0, 5.1)));
    const std::vector<std::string> entries = h.journal.entries();
    if (setting) {
      // The whole journal is compared, so one tap must log exactly one event. Left Command gives
      // true, that is, direct English.
      EXPECT_EQ(entries, std::vector<std::string>{R"(statistics capture mode_toggled {"direct_english":true})"});
      h.type("ka");  // direct English: the letters are the application's
      EXPECT_TRUE(h.client->marked().text.empty());
      // Right Command sets the opposite mode, and the same letters compose again afterwards.
      h.press(flags_changed(MacKeyCode::rightCommand, kCommand, 6));
      h.press(flags_changed(MacKeyCode::rightCommand, 0, 6.1));
      EXPECT_EQ(h.journal.entries().back(), R"(statistics capture mode_toggled {"direct_english":false})");
      h.type("ka");
      EXPECT_EQ(h.client->marked().text, "か");
    } else {
      // With the setting off, the same two events must leave no usage entry.
      EXPECT_TRUE(entries.empty());
    }
  }
}

}  // namespace
}  // namespace kiroe::frontend
