// The two services as the executable assembles them from the platform: settings from
// the bundle's Info.plist, the opt-in from the application's own defaults suite, the
// update check's events going out through the statistics, and a suite that cannot be
// opened reading as opted out. Queues run on the fake platform's manual clock.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiroe/platform/testing/fake_platform.hpp"
#include "kiroe/platform/testing/https_test_server.hpp"
#include "kiroe/services/analytics_service.hpp"
#include "kiroe/services/app_update_service.hpp"

namespace kiroe::services {
namespace {

using nlohmann::json;

constexpr const char* kSuite = "dev.kiroe.inputmethod.KIROE";

class AssembledServices : public ::testing::Test {
 protected:
  void SetUp() override {
    server.server().Get("/latest.json", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"version":"9.0","download_url":"/download/"})", "application/json");
    });
    server.server().Post("/batch/", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu_);
      events_.push_back(json::parse(req.body, nullptr, false));
      res.status = 200;
    });
    server.start();
    json info = platform::testing::kiroe_test_info();
    info["CFBundleShortVersionString"] = "1.0";
    info["KIROEAppUpdateURL"] = server.url("/latest.json");
    info["KIROEPostHogAPIKey"] = "phc_made_up_test_key";
    info["KIROEPostHogBatchURL"] = server.url("/batch/");
    fake.use_bundle(platform::testing::write_test_bundle(fake.root(), info));
  }
  void TearDown() override { server.stop(); }

  template <typename Options>
  Options with_ca(Options o) const {
    o.ca_file = server.ca_file();
    return o;
  }
  std::unique_ptr<AnalyticsService> make_statistics() {
    return std::make_unique<AnalyticsService>(
        fake.platform(), with_ca(analytics_client_options()), [] { return frontend::DictInfoModel{}; },
        [](const char*) -> const char* { return nullptr; });
  }
  std::vector<std::string> event_names() {
    std::lock_guard lock(mu_);
    std::vector<std::string> names;
    for (const json& b : events_) {
      for (const json& e : b.value("batch", json::array())) names.push_back(e.value("event", ""));
    }
    return names;
  }

  platform::testing::HttpsTestServer server;
  platform::testing::FakePlatform fake;

 private:
  std::mutex mu_;
  std::vector<json> events_;
};

TEST_F(AssembledServices, AForcedCheckIsShownAndReportedThroughTheStatistics) {
  fake.defaults.put(kSuite, kAnalyticsOptInKey, true);
  auto statistics = make_statistics();
  AppUpdateService updates(fake.platform(), *statistics, with_ca(app_update_client_options()),
                           [](const char*) -> const char* { return nullptr; });
  EXPECT_EQ(updates.queue().label(), "dev.kiroe.inputmethod.KIROE.appUpdater");
  EXPECT_EQ(updates.status().current_version(), "1.0");
  updates.check_for_updates(true);
  updates.queue().wait_idle();
  fake.main_loop.run_pending();
  EXPECT_EQ(updates.status().status_message(), "新しいバージョン v9.0 が利用可能です");
  EXPECT_EQ(updates.status().download_url(), server.url("/download/"));
  statistics->queue().wait_idle();
  statistics->session_queue().wait_idle();
  EXPECT_EQ(event_names(), std::vector<std::string>{"app_update_checked"});
  EXPECT_TRUE(fake.defaults.suite(kSuite)->value(kAnalyticsDistinctIdKey).has_value());
}

TEST_F(AssembledServices, ADefaultsSuiteThatCannotBeOpenedReadsAsOptedOut) {
  fake.defaults.put(kSuite, kAnalyticsOptInKey, true);
  fake.defaults.refuse_suite(kSuite);
  auto statistics = make_statistics();
  EXPECT_FALSE(statistics->manager().is_enabled());
  statistics->send_immediate("app_launched", frontend::EventProperties::object());
  statistics->shutdown();
  statistics->session_queue().wait_idle();
  EXPECT_TRUE(event_names().empty());
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace kiroe::services
