// The front end's real services as the service mode and the terminal host put them
// together: the settings window's statistics switch reaching the real opt-in in the
// application's defaults suite and the batch endpoint, the dictionary status refresh
// over the engine's facts, the menu's two checks reaching the real updaters, and the
// settings page drawing the real update status. Queues run on the fake platform's
// manual clock; the only network is a loopback HTTPS test server.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiroe/app/front_end_services.hpp"
#include "kiroe/frontend/testing/scripted_engine.hpp"
#include "kiroe/platform/testing/fake_platform.hpp"
#include "kiroe/platform/testing/service_endpoints.hpp"
#include "kiroe/services/analytics_manager.hpp"
#include "kiroe/settings/settings_view_model.hpp"

namespace kiroe::app {
namespace {

using nlohmann::json;

constexpr const char* kSuite = "dev.kiroe.inputmethod.KIROE";

class WiredServices : public ::testing::Test {
 protected:
  void SetUp() override {
    json info = endpoints.bundle_info();
    // Not https: a forced dictionary check ends at once, without a request.
    info["KIROEDictManifestURL"] = "http://dict.kiroe.example/manifest.json";
    info["KIROEBundledBaseDictVersion"] = "2026.01";
    fake.use_bundle(platform::testing::write_test_bundle(fake.root(), info));

    frontend::SharedEngineOptions o;
    o.api = &engine;
    o.log = &fake.log;
    o.data_directory = fake.platform().paths.engine_data_directory();
    bridge = frontend::KiroeSharedEngine::create(o);

    FrontEndOptions options;
    options.bridge = [this]() -> frontend::KiroeSharedEngine& { return *bridge; };
    options.print = [this](const std::string& line) { printed.push_back(line); };
    options.analytics_https.ca_file = endpoints.server().ca_file();
    options.app_https.ca_file = endpoints.server().ca_file();
    options.env = [](const char*) -> const char* { return nullptr; };
    services = std::make_unique<FrontEndServices>(fake.platform(), std::move(options));
  }
  void TearDown() override {
    services.reset();
    endpoints.stop();
  }

  void drain() {
    services->dictionary_updates().queue().wait_idle();
    services->app_updates().queue().wait_idle();
    fake.main_loop.run_pending();
    services->statistics().queue().wait_idle();
    services->statistics().session_queue().wait_idle();
  }
  std::vector<std::string> sent_events() const { return endpoints.event_names(); }
  std::optional<json> stored(std::string_view key) { return fake.defaults.suite(kSuite)->value(key); }

  platform::testing::ServiceEndpoints endpoints;
  platform::testing::FakePlatform fake;
  frontend::testing::ScriptedEngine engine;
  std::unique_ptr<frontend::KiroeSharedEngine> bridge;
  std::vector<std::string> printed;
  std::unique_ptr<FrontEndServices> services;
};

TEST_F(WiredServices, ThePrivacySwitchStoresTheOptInSendsItAndForgetsTheIdentifierWhenTurnedOff) {
  settings::SettingsViewModel model(services->settings_environment());
  EXPECT_FALSE(model.state().analytics_enabled);

  model.set_analytics_enabled(true);
  drain();
  EXPECT_EQ(stored(services::kAnalyticsOptInKey), json(true));
  EXPECT_TRUE(services->statistics().manager().is_enabled());
  EXPECT_TRUE(stored(services::kAnalyticsDistinctIdKey).has_value());
  EXPECT_EQ(sent_events(), std::vector<std::string>{"analytics_opt_in"});

  model.set_analytics_enabled(false);
  drain();
  EXPECT_EQ(stored(services::kAnalyticsOptInKey), json(false));
  EXPECT_FALSE(stored(services::kAnalyticsDistinctIdKey).has_value());
  // Opted out, nothing more goes out.
  services->statistics().send_immediate("app_launched", frontend::EventProperties::object());
  drain();
  EXPECT_EQ(sent_events(), std::vector<std::string>{"analytics_opt_in"});
}

TEST_F(WiredServices, TheMenusChecksReachTheRealUpdatersAndTheirStatus) {
  struct Case {
    const char* name;
    std::function<frontend::UpdateChecker&()> checker;
    std::function<std::string()> status_message;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"dictionary", [this]() -> frontend::UpdateChecker& { return services->dictionary_checker(); },
       [this] { return services->dictionary_updates().status().status_message(); }, "配信 URL が無効です"},
      {"app", [this]() -> frontend::UpdateChecker& { return services->app_checker(); },
       [this] { return services->app_updates().status().status_message(); }, "新しいバージョン v9.0 が利用可能です"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.checker().check_for_updates(true);
    drain();
    EXPECT_EQ(c.status_message(), c.expected);
  }
}

// The refresher's fixture: an engine whose facts the test sets.
class FactsEngine final : public services::DictEngine {
 public:
  bool auto_dict_update() override { return false; }
  bool reload_overlay_dict(const std::string&) override { return false; }
  void clear_overlay_dict() override {}
  bool reload_base_dict(const std::string&, const std::string&) override { return false; }
  bool load_reranker(const std::string&) override { return false; }
  services::DictInfo dict_info() override { return info; }
  services::RerankerInfo reranker_info() override { return model; }
  services::DictInfo info;
  services::RerankerInfo model;
};

TEST(DictionaryStatusRefresherAdapter, RereadsTheEngineAndKeepsTheLastChecksTimeAndLine) {
  struct Case {
    const char* name;
    services::DictInfo info;
    std::string bundled;
    std::string base;
    std::string overlay;
  };
  const std::vector<Case> cases = {
      {"bundled, with the bundle's version", {}, "2026.01", "2026.01 (同梱)", "なし"},
      {"bundled, the bundle declaring none", {}, "", "bundled", "なし"},
      {"updated base and overlay", {"2026.02", "o7", 3, 2, 1}, "2026.01", "2026.02", "o7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FactsEngine engine;
    services::DictionaryUpdateStatus status;
    // What the last check left.
    status.refresh_from_engine(engine, "", std::string("2026-01-01T00:00:00Z"), std::string("最新の辞書を利用中です"));
    engine.info = c.info;
    DictionaryStatusRefresherAdapter refresher(status, engine, [&c] { return c.bundled; });
    refresher.refresh_from_engine();
    EXPECT_EQ(status.base_version(), c.base);
    EXPECT_EQ(status.overlay_version(), c.overlay);
    EXPECT_EQ(status.last_checked_at(), "2026-01-01T00:00:00Z");
    EXPECT_EQ(status.status_message(), "最新の辞書を利用中です");
  }
}

TEST_F(WiredServices, TheSettingsPageIsServedOnLoopbackAndDrawsTheRealUpdateStatus) {
  services->app_checker().check_for_updates(true);
  drain();
  frontend::SettingsWindow& window = services->settings_window();
  window.show();
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_TRUE(printed[0].starts_with("設定: http://127.0.0.1:")) << printed[0];

  settings::SettingsViewModel model(services->settings_environment());
  auto hosted = services->window_host().create_window(settings::SettingsWindowController::window_spec(), model);
  auto& page = dynamic_cast<settings::PageWindow&>(*hosted).page();
  const std::string html = page.html("t");
  EXPECT_NE(html.find("新しいバージョン v9.0 が利用可能です"), std::string::npos);
  EXPECT_NE(html.find("2026.01 (同梱)"), std::string::npos);
}

// A page in a browser has no modal dialog to confirm with, so what asks for a
// confirmation is declined and what asks for a file is cancelled: nothing is lost.
TEST_F(WiredServices, WithoutADialogTheLearningStaysAndNoFileIsChosen) {
  settings::SettingsViewModel model(services->settings_environment());
  engine.clear_calls();
  model.confirm_clear_learning();
  const auto calls = engine.call_names();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "engine_clear_learning"), 0);
  EXPECT_FALSE(services->settings_environment().panels.run_open({}).has_value());
}

}  // namespace
}  // namespace kiroe::app
