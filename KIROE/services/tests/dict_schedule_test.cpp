// The automatic schedule on a real serial queue driven by a manual clock: the first
// check 10 s after the start, then one every 21,600 s from the start, and a second
// start changes nothing. Nothing here waits on real time.
#include "dict_update_fixture.hpp"
#include "kiroe/platform/serial_queue.hpp"

namespace kiroe::services::testing {
namespace {

using namespace std::chrono_literals;

class DictSchedule : public UpdaterFixture {};

TEST_F(DictSchedule, FirstCheckAfterTenSecondsThenEverySixHours) {
  serve_manifest({{"schema_version", 1}});
  platform::SerialQueue queue(std::string(kDictUpdateQueueLabel), clock);
  platform::HttpsClientOptions o;
  o.ca_file = server.ca_file();
  platform::CurlHttpsClient client(o);
  DictionaryUpdaterSettings s;
  s.data_directory = data_dir();
  s.manifest_url = {manifest_url(), SettingSource::Bundle};
  s.public_key = {signer.public_key_base64(), SettingSource::Bundle};
  auto updater = std::make_shared<DictionaryUpdater>(
      std::move(s), DictionaryUpdaterDeps{engine, queue, main_loop, client, log, status, {}});

  auto checks = [&] {
    queue.wait_idle();
    main_loop.run_pending();
    return server.count("/v1/dict/manifest.json");
  };
  updater->start_background_scheduler();
  updater->start_background_scheduler();
  EXPECT_EQ(checks(), 0u);
  EXPECT_EQ(queue.pending_timer_count(), 2u);  // the first check and the repeating one
  clock.advance(9s);
  EXPECT_EQ(checks(), 0u);
  clock.advance(1s);
  EXPECT_EQ(checks(), 1u);
  EXPECT_EQ(status.status_message(), "最新の辞書を利用中です");
  clock.advance(21'600s - 10s - 1s);
  EXPECT_EQ(checks(), 1u);
  clock.advance(1s);
  EXPECT_EQ(checks(), 2u);
  // The automatic check sent the ETag of the first one and got "not modified".
  EXPECT_EQ(server.requests().back().header("If-None-Match"), "\"m1\"");
  clock.advance(21'600s);
  EXPECT_EQ(checks(), 3u);
  EXPECT_EQ(queue.pending_timer_count(), 1u);

  // Without automatic updates the timer still fires but no request is made.
  engine.auto_update = false;
  clock.advance(21'600s);
  EXPECT_EQ(checks(), 3u);
  updater.reset();  // the timer's block finds the updater gone and does nothing
  clock.advance(21'600s);
  EXPECT_EQ(checks(), 3u);
}

}  // namespace
}  // namespace kiroe::services::testing
