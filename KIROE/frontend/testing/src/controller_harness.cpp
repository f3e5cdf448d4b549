// The controller test harness.
#include "kiroe/frontend/testing/controller_harness.hpp"

#include <chrono>

namespace kiroe::frontend::testing {

// Builds key events and drives an input controller wired to fake services, on the real engine or a
// scripted one. The constructor makes the bridge, which the candidates and the controller share by
// reference. The controller itself appears on the first controller() call, and advance() moves the
// fake clock before it runs pending main-loop work.
platform::KeyEvent key_down(std::uint16_t code, std::string chars, platform::ModifierFlags mods) {
  return {platform::KeyEventType::KeyDown, code, std::move(chars), mods, 0};
}

platform::KeyEvent flags_changed(std::uint16_t code, platform::ModifierFlags mods, double timestamp) {
  return {platform::KeyEventType::FlagsChanged, code, "", mods, timestamp};
}

std::unique_ptr<KiroeSharedEngine> ControllerHarness::make_bridge(ScriptedEngine* scripted) {
  SharedEngineOptions o;
  o.api = scripted;
  o.log = &fake.log;
  o.data_directory = data.path() / "KIROE";
  // A null pointer selects the real engine, so a default harness converts text for real.
  if (scripted == nullptr) o.api = &real_engine_api();
  return KiroeSharedEngine::create(o);
}

ControllerHarness::ControllerHarness(ScriptedEngine* scripted)
    : data(), bridge(make_bridge(scripted)), candidates(desktop.desktop, *bridge), badge(desktop.desktop) {
  client->set_geometry({100, 400, 1, 18}, 10);
}

// The controller holds references to the other members, so it goes before any of them is
// destroyed.
ControllerHarness::~ControllerHarness() { controller_.reset(); }

KiroeInputController& ControllerHarness::controller() {
  if (!controller_) {
    controller_ = std::make_unique<KiroeInputController>(ControllerEnvironment{fake.platform(), desktop.desktop,
                                                                               *bridge, candidates, badge, &statistics,
                                                                               &settings, &dict_updater, &app_updater});
  }
  return *controller_;
}

void ControllerHarness::set_config(const EngineConfigModel& config) { bridge->update_config(config); }

void ControllerHarness::type(const std::string& text) {
  // Splits by byte and sends the same key code each time, so the text must be ASCII: "ka" becomes
  // presses with "k" and "a".
  for (char c : text) press(keys::kA, std::string(1, c));
}

void ControllerHarness::advance(double seconds) {
  fake.clock.advance(std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(seconds)));
  fake.main_loop.run_pending();
}

}  // namespace kiroe::frontend::testing
