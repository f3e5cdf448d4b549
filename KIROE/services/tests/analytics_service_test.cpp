// The two services as the executable assembles them from the platform: settings from
// the bundle's Info.plist, the opt-in from the application's own defaults suite, the
// update check's events going out through the statistics, and a suite that cannot be
// opened reading as opted out. Queues run on the fake platform's manual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiroe/platform/testing/fake_platform.hpp"
#include "kiroe/platform/testing/service_endpoints.hpp"
#include "kiroe/services/analytics_service.hpp"
#include "kiroe/services/app_update_service.hpp"

namespace kiroe::services {
namespace {

using nlohmann::json;

constexpr const char* kSuite = "dev.kiroe.inputmethod.KIROE";

class AssembledServices : public ::testing::Test {
 protected:
  void SetUp() override { fake.use_bundle(platform::testing::write_test_bundle(fake.root(), endpoints.bundle_info())); }
  void TearDown() override { endpoints.stop(); }

  template <typename Options>
  Options with_ca(Options o) const {
    o.ca_file = endpoints.server().ca_file();
    return o;
  }
  std::unique_ptr<AnalyticsService> make_statistics() {
    return std::make_unique<AnalyticsService>(
        fake.platform(), with_ca(analytics_client_options()), [] { return frontend::DictInfoModel{}; },
        [](const char*) -> const char* { return nullptr; });
  }
  std::vector<std::string> event_names() const { return endpoints.event_names(); }

  platform::testing::ServiceEndpoints endpoints;
  platform::testing::FakePlatform fake;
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
  EXPECT_EQ(updates.status().download_url(), endpoints.server().url("/download/"));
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
  EXPECT_TRUE(endpoints.server().requests().empty());
}

}  // namespace
}  // namespace kiroe::services
