// ControllerHarness: one input controller on fakes for a test — the fake platform
// (ManualClock and a RunLoop the test pumps), the fake desktop, the two panels, the
// recording services writing to one journal and a recording text client. The bridge is
// the real engine on its mini dictionary, or a ScriptedEngine when one is passed.
// Helpers type text and named keys as key events. Test thread only.
#pragma once

#include <memory>
#include <string>

#include "kiroe/frontend/input_controller.hpp"
#include "kiroe/frontend/testing/recording_services.hpp"
#include "kiroe/frontend/testing/scripted_engine.hpp"
#include "kiroe/platform/testing/desktop_fakes.hpp"
#include "kiroe/platform/testing/fake_platform.hpp"

namespace kiroe::frontend::testing {

// macOS key codes of the keys tests press.
namespace keys {
inline constexpr std::uint16_t kReturn = 36, kTab = 48, kSpace = 49, kDelete = 51, kEscape = 53;
inline constexpr std::uint16_t kF6 = 97, kF7 = 98, kF8 = 100, kF9 = 101, kF10 = 109;
inline constexpr std::uint16_t kLeft = 123, kRight = 124, kDown = 125, kUp = 126;
inline constexpr std::uint16_t kA = 0, kC = 8;
}  // namespace keys

platform::KeyEvent key_down(std::uint16_t code, std::string chars = "", platform::ModifierFlags mods = 0);
platform::KeyEvent flags_changed(std::uint16_t code, platform::ModifierFlags mods, double timestamp);

class ControllerHarness {
 public:
  // With `scripted` the bridge runs on it (its configuration and reranker answers are
  // read at creation); otherwise on the real engine and its mini dictionary, in a
  // scratch data directory.
  explicit ControllerHarness(ScriptedEngine* scripted = nullptr);
  ~ControllerHarness();

  // Makes the controller (after the test adjusted the bridge's configuration).
  KiroeInputController& controller();
  void set_config(const EngineConfigModel& config);
  void destroy_controller() { controller_.reset(); }

  bool press(const platform::KeyEvent& e) { return controller().handle(&e, client); }
  bool press(std::uint16_t code, std::string chars = "", platform::ModifierFlags mods = 0) {
    return press(key_down(code, std::move(chars), mods));
  }
  // Each ASCII letter as its key-down (key code 0; the engine reads the characters).
  void type(const std::string& text);
  // Advances the clock and runs what fell due on the main queue.
  void advance(double seconds);

  platform::testing::FakePlatform fake;
  platform::testing::FakeDesktop desktop;
  kiroe::test::TempDir data;
  std::unique_ptr<KiroeSharedEngine> bridge;
  CandidateWindowController candidates;
  CorrectionBadgeController badge;
  Journal journal;
  RecordingUsageStatistics statistics{journal};
  RecordingSettingsWindow settings{journal};
  RecordingUpdateChecker dict_updater{journal, "dictionary"};
  RecordingUpdateChecker app_updater{journal, "app"};
  std::shared_ptr<platform::testing::FakeTextClient> client = std::make_shared<platform::testing::FakeTextClient>();

 private:
  std::unique_ptr<KiroeSharedEngine> make_bridge(ScriptedEngine* scripted);
  std::unique_ptr<KiroeInputController> controller_;
};

}  // namespace kiroe::frontend::testing
