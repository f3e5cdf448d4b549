// The view model on a spy bridge (the scripted engine) with every platform facility
// faked: panels and alerts answer what the test queued, statistics and the dictionary
// status record their calls, and the main queue is the fake platform's run loop.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kiroe/frontend/shared_engine.hpp"
#include "kiroe/frontend/testing/scripted_engine.hpp"
#include "kiroe/platform/serial_queue.hpp"
#include "kiroe/platform/testing/accessibility_trust_fake.hpp"
#include "kiroe/platform/testing/alerts_fake.hpp"
#include "kiroe/platform/testing/fake_platform.hpp"
#include "kiroe/platform/testing/panels_fake.hpp"
#include "kiroe/platform/testing/running_apps_fake.hpp"
#include "kiroe/platform/testing/workspace_fake.hpp"
#include "kiroe/settings/feedback_request.hpp"
#include "kiroe/settings/settings_view_model.hpp"

namespace kiroe::settings::testing {

class RecordingAnalytics final : public AnalyticsSwitch {
 public:
  bool is_enabled() const override { return enabled; }
  void set_enabled(bool on) override {
    enabled = on;
    calls.push_back(on ? "set_enabled(true)" : "set_enabled(false)");
  }
  void send_immediate(std::string_view event) override { calls.push_back("send:" + std::string(event)); }
  void reset_distinct_id() override { calls.push_back("reset_distinct_id"); }
  bool enabled = false;
  std::vector<std::string> calls;
};

// Counts refreshes and notes which engine calls came before each one.
class CountingRefresher final : public DictionaryStatusRefresher {
 public:
  explicit CountingRefresher(const frontend::testing::ScriptedEngine& engine) : engine_(engine) {}
  void refresh_from_engine() override {
    ++count;
    calls_before.push_back(engine_.call_names().size());
  }
  int count = 0;
  std::vector<std::size_t> calls_before;

 private:
  const frontend::testing::ScriptedEngine& engine_;
};

// Knows nothing about networks: the spy tests never send a request.
class NoHttps final : public platform::HttpsClient {
 public:
  std::expected<platform::HttpsResponse, platform::HttpsError> get(const platform::HttpsRequest&) override {
    ++calls;
    return std::unexpected(platform::HttpsError{platform::HttpsErrorKind::Transport, "offline"});
  }
  int calls = 0;
};

class SpyFixture : public ::testing::Test {
 protected:
  SpyFixture() {
    frontend::SharedEngineOptions o;
    o.api = &engine;
    o.log = &fake.log;
    o.data_directory = fake.root() / "data";
    bridge = frontend::KiroeSharedEngine::create(o);
  }

  SettingsEnvironment environment(platform::HttpsClient* client = nullptr, std::string endpoint = kFeedbackEndpoint) {
    return SettingsEnvironment{
        *bridge,   fake.main_loop, network,   client ? *client : offline, fake.bundle, panels, alerts, apps, trust,
        workspace, analytics,      refresher, std::move(endpoint)};
  }

  // A view model with the engine's calls of its creation forgotten.
  std::unique_ptr<SettingsViewModel> make() {
    auto vm = std::make_unique<SettingsViewModel>(environment());
    engine.clear_calls();
    return vm;
  }

  std::vector<std::string> calls() const { return engine.call_names(); }
  std::vector<std::optional<std::string>> args_of(const std::string& fn) const {
    for (const auto& c : engine.calls()) {
      if (c.name == fn) return c.args;
    }
    return {};
  }

  platform::testing::FakePlatform fake;
  frontend::testing::ScriptedEngine engine;
  std::unique_ptr<frontend::KiroeSharedEngine> bridge;
  platform::SerialQueue network{"feedback"};
  NoHttps offline;
  platform::testing::ScriptedPanels panels;
  platform::testing::ScriptedAlerts alerts;
  platform::testing::FakeRunningApplications apps;
  platform::testing::FakeAccessibilityTrust trust;
  platform::testing::RecordingWorkspace workspace;
  RecordingAnalytics analytics;
  CountingRefresher refresher{engine};
};

}  // namespace kiroe::settings::testing
