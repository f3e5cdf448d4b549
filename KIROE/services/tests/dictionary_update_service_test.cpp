// The service as the executable assembles it: settings from the bundle's Info.plist
// (or the environment, which the log then names without the key), the bridge's
// start-up hook, the scheduler on the platform's clock, and usage events through the
// usage statistics.
#include <gmock/gmock.h>

#include "dict_update_fixture.hpp"
#include "kiroe/frontend/testing/recording_services.hpp"
#include "kiroe/platform/testing/fake_platform.hpp"
#include "kiroe/services/dictionary_update_service.hpp"

namespace kiroe::services::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

class DictionaryUpdateServiceTest : public UpdaterFixture {
 protected:
  void use_bundle(const json& extra) {
    json info = platform::testing::kiroe_test_info();
    info.update(extra);
    fake.use_bundle(platform::testing::write_test_bundle(fake.root(), info));
  }
  platform::HttpsClientOptions https() const {
    platform::HttpsClientOptions o;
    o.ca_file = server.ca_file();
    return o;
  }
  std::unique_ptr<frontend::KiroeSharedEngine> open_bridge(DictionaryUpdateService& service) {
    frontend::SharedEngineOptions o;
    o.log = &fake.log;
    o.data_directory = fake.platform().paths.engine_data_directory();
    o.reapplier = &service.startup_hook();
    return frontend::KiroeSharedEngine::create(o);
  }

  platform::testing::FakePlatform fake;
  frontend::testing::Journal journal;
  frontend::testing::RecordingUsageStatistics statistics{journal};
  std::unique_ptr<frontend::KiroeSharedEngine> bridge;
};

TEST_F(DictionaryUpdateServiceTest, ScheduledCheckRunsWithTheBundlesSettings) {
  use_bundle(
      {{"KIROEDictManifestURL", " " + manifest_url() + "\n"}, {"KIROEDictPublicKey", signer.public_key_base64()}});
  serve_manifest({{"schema_version", 1}, {"overlay", overlay_entry("1", "{}")}});
  DictionaryUpdateService service(
      fake.platform(), statistics, https(), [this]() -> frontend::KiroeSharedEngine& { return *bridge; },
      [](const char*) -> const char* { return nullptr; });
  EXPECT_EQ(service.queue().label(), "dev.kiroe.inputmethod.KIROE.dictUpdater");
  bridge = open_bridge(service);
  fake.main_loop.run_pending();
  EXPECT_EQ(service.status().base_version(), "bundled");
  EXPECT_EQ(service.status().overlay_counts_summary(), "未適用");  // the start-up refresh ran

  service.start_background_scheduler();
  service.queue().wait_idle();  // the schedule is set up on the queue, from its "now"
  fake.clock.advance(std::chrono::seconds(10));
  service.queue().wait_idle();
  fake.main_loop.run_pending();
  // The real engine refuses "{}" as an overlay: a complete check with a clear outcome.
  EXPECT_EQ(service.status().status_message(), "更新失敗: 辞書データの検証に失敗しました");
  EXPECT_THAT(journal.entries(), Contains(HasSubstr("statistics send dict_update_failed")));
  EXPECT_THAT(journal.entries(), Contains(HasSubstr("engine_rejected_overlay")));
}

TEST_F(DictionaryUpdateServiceTest, KeyFromTheEnvironmentIsLoggedByItsSourceOnly) {
  use_bundle({{"KIROEDictManifestURL", manifest_url()}});
  const std::string key = signer.public_key_base64();
  auto env = [&key](const char* name) -> const char* {
    return std::string_view(name) == "KIROE_DICT_PUBLIC_KEY" ? key.c_str() : nullptr;
  };
  DictionaryUpdateService service(
      fake.platform(), statistics, https(), [this]() -> frontend::KiroeSharedEngine& { return *bridge; }, env);
  EXPECT_THAT(fake.log.lines(), Contains(HasSubstr("signing key taken from the environment")));
  for (const std::string& line : fake.log.lines()) EXPECT_THAT(line, Not(HasSubstr(key)));
  bridge = open_bridge(service);
  serve_manifest({{"schema_version", 1}});
  service.check_for_updates(true);
  service.queue().wait_idle();
  fake.main_loop.run_pending();
  EXPECT_EQ(service.status().status_message(), "最新の辞書を利用中です");
}

}  // namespace
}  // namespace kiroe::services::testing
