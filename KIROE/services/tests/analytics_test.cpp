// The usage-statistics manager against a real HTTPS server on 127.0.0.1: the opt-in
// gate and the anonymous identifier, batches of twenty, the event's shape and its
// standard properties, the queue's cap, the typing summary, and the bounded shutdown.
// Both queues are real serial queues on a manual clock: timers fall due only when a
// test advances it, and settle() waits until both queues have nothing left to do.
//
// The project key used here is a made-up one. Assertions never print a request body
// (which carries the key): bodies are parsed and the key is compared without printing.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiroe/platform/serial_queue.hpp"
#include "kiroe/platform/testing/fake_platform.hpp"
#include "kiroe/platform/testing/fakes.hpp"
#include "kiroe/platform/testing/https_test_server.hpp"
#include "kiroe/platform/testing/manual_clock.hpp"
#include "kiroe/services/analytics_manager.hpp"
#include "kiroe/test/temp_dir.hpp"

namespace kiroe::services {

// Reaches the queue-side operations whose limits the public ones never reach.
class AnalyticsManagerTestPeer {
 public:
  static void enqueue(AnalyticsManager& m, const std::string& event, frontend::EventProperties p) {
    m.enqueue_locked(event, std::move(p));
  }
  static void flush(AnalyticsManager& m) { m.flush_locked(false); }
};

namespace {

using nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr const char* kKey = "phc_made_up_test_key";

bool is_lower_uuid(const std::string& s) {
  static const std::regex re("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
  return std::regex_match(s, re);
}

frontend::CommitMetricsModel commit(std::uint64_t latency_us, bool ja = true, bool en = false) {
  frontend::CommitMetricsModel m;
  m.clause_count = 2;
  m.char_count = 5;
  m.has_japanese = ja;
  m.has_english = en;
  m.latency_us = latency_us;
  return m;
}

class Analytics : public ::testing::Test {
 protected:
  void SetUp() override {
    server.server().Post("/batch/", [this](const httplib::Request& req, httplib::Response& res) {
      std::unique_lock lock(mu_);
      bodies_.push_back(req.body);
      content_types_.push_back(req.get_header_value("Content-Type"));
      // A server that has taken the request and does not answer, until the test lets
      // it (bounded, so a broken test cannot hang).
      cv_.wait_for(lock, 30s, [this] { return !hold_; });
      res.status = 200;
      res.set_content("{\"status\":1}", "application/json");
    });
    server.start();
    // 2026-01-31T08:05:09.042Z
    clock.set_wall_time(platform::WallTime(std::chrono::milliseconds(1769846709042)));
    defaults = store.suite("dev.kiroe.inputmethod.KIROE");
    use_bundle({{"CFBundleShortVersionString", "1.4"}, {"CFBundleVersion", "77"}});
    platform::HttpsClientOptions o = analytics_client_options();
    o.ca_file = server.ca_file();
    client.emplace(o);
  }
  void TearDown() override {
    release();
    manager.reset();
    session.wait_idle();
    server.stop();
  }

  void use_bundle(const nlohmann::json& info) {
    bundle = *platform::Bundle::open(platform::testing::write_test_bundle(dir.path() / "b", info));
  }
  void make(std::string key = kKey) {
    AnalyticsSettings s;
    s.api_key = {std::move(key), SettingSource::Bundle};
    s.batch_url = server.url("/batch/");
    manager = AnalyticsManager::create(
        std::move(s), AnalyticsDeps{analytics, session, *client, *defaults, bundle, [this] { return dict; },
                                    [] { return std::string("14.5.0"); }, [this] { return languages; }});
  }
  void opt_in() {
    manager->set_enabled(true);
    manager->send_immediate("analytics_opt_in");
  }
  void settle() {
    analytics.wait_idle();
    session.wait_idle();
  }
  void hold() {
    std::lock_guard lock(mu_);
    hold_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mu_);
      hold_ = false;
    }
    cv_.notify_all();
  }
  std::size_t posts() {
    std::lock_guard lock(mu_);
    return bodies_.size();
  }
  // The events of every batch received so far, batch by batch; each batch's key checked.
  std::vector<std::vector<ordered_json>> batches() {
    std::lock_guard lock(mu_);
    std::vector<std::vector<ordered_json>> out;
    for (const std::string& body : bodies_) {
      const ordered_json b = ordered_json::parse(body, nullptr, false);
      EXPECT_TRUE(b.is_object() && b.size() == 2 && b.value("api_key", "") == kKey) << "batch without the key";
      out.emplace_back();
      for (const auto& e : b.value("batch", ordered_json::array())) out.back().push_back(e);
    }
    return out;
  }
  std::vector<std::string> content_types() {
    std::lock_guard lock(mu_);
    return content_types_;
  }
  std::optional<std::string> stored_id() const {
    auto v = defaults->value(kAnalyticsDistinctIdKey);
    return v && v->is_string() ? std::optional(v->get<std::string>()) : std::nullopt;
  }

  kiroe::test::TempDir dir;
  platform::testing::HttpsTestServer server;
  std::optional<platform::CurlHttpsClient> client;
  platform::testing::ManualClock clock;
  platform::testing::MemoryUserDefaultsStore store;
  std::shared_ptr<platform::UserDefaults> defaults;
  platform::Bundle bundle = platform::Bundle::without_info("none.app");
  frontend::DictInfoModel dict;
  std::vector<std::string> languages{"ja-JP"};
  platform::SerialQueue analytics{std::string(kAnalyticsQueueLabel), clock};
  platform::SerialQueue session{"dev.kiroe.inputmethod.KIROE.analytics.session", clock};
  std::shared_ptr<AnalyticsManager> manager;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool hold_ = false;
  std::vector<std::string> bodies_;
  std::vector<std::string> content_types_;
};

TEST_F(Analytics, OptedOutOrWithoutAKeyNothingEverReachesTheServer) {
  auto exercise = [&] {
    for (int i = 0; i < 25; ++i) manager->capture("mode_toggled", {{"direct_english", true}});
    manager->send_immediate("app_launched");
    for (int i = 0; i < 3; ++i) manager->record_commit_metrics(commit(100));
    clock.advance(30s);
    settle();
    clock.advance(300s);
    settle();
  };
  make();
  EXPECT_FALSE(manager->is_enabled());
  exercise();
  manager->reset_distinct_id();
  settle();
  EXPECT_FALSE(stored_id());
  EXPECT_EQ(analytics.pending_timer_count(), 0u);

  // Opted in, but the build names no key: an identifier and timers, nothing sent.
  make("");
  opt_in();
  exercise();
  EXPECT_TRUE(stored_id());
  EXPECT_EQ(analytics.pending_timer_count(), 2u);
  manager->shutdown();
  settle();
  EXPECT_EQ(posts(), 0u);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Analytics, OptInSendsAtOnceWithANewIdentifierThatAnOptOutForgets) {
  make();
  opt_in();
  settle();
  ASSERT_EQ(posts(), 1u);
  const auto first = batches()[0];
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]["event"], "analytics_opt_in");
  const std::string id = first[0]["distinct_id"];
  EXPECT_TRUE(is_lower_uuid(id)) << id;
  EXPECT_EQ(stored_id(), id);
  EXPECT_EQ(content_types(), std::vector<std::string>{"application/json"});
  EXPECT_EQ(server.requests()[0].method, "POST");

  // What the settings window does when the switch goes off, and on again.
  manager->set_enabled(false);
  manager->reset_distinct_id();
  settle();
  EXPECT_FALSE(stored_id());
  EXPECT_EQ(analytics.pending_timer_count(), 0u);
  opt_in();
  settle();
  ASSERT_EQ(posts(), 2u);
  const std::string second = batches()[1][0]["distinct_id"];
  EXPECT_TRUE(is_lower_uuid(second));
  EXPECT_NE(second, id);

  // A restart while opted in keeps the identifier and starts the timers at once.
  manager.reset();
  make();
  EXPECT_EQ(analytics.pending_timer_count(), 2u);
  manager->send_immediate("app_launched");
  settle();
  EXPECT_EQ(batches()[2][0]["distinct_id"], second);
}

TEST_F(Analytics, EventsGoInBatchesOfTwentyOrWithASendImmediateOrTheTimer) {
  make();
  manager->set_enabled(true);
  for (int i = 0; i < 19; ++i) manager->capture("mode_toggled", {{"n", i}});
  settle();
  EXPECT_EQ(posts(), 0u);
  manager->capture("mode_toggled", {{"n", 19}});
  settle();
  ASSERT_EQ(posts(), 1u);
  const auto twenty = batches()[0];
  ASSERT_EQ(twenty.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(twenty[i]["properties"]["n"], i);

  for (int i = 0; i < 3; ++i) manager->capture("user_dict_reloaded");
  manager->send_immediate("app_update_checked", {{"update_available", false}, {"manual", true}});
  settle();
  ASSERT_EQ(posts(), 2u);
  ASSERT_EQ(batches()[1].size(), 4u);
  EXPECT_EQ(batches()[1][3]["event"], "app_update_checked");

  for (int i = 0; i < 5; ++i) manager->capture("mode_toggled", {{"direct_english", false}});
  clock.advance(29s);
  settle();
  EXPECT_EQ(posts(), 2u);
  clock.advance(1s);
  settle();
  ASSERT_EQ(posts(), 3u);
  EXPECT_EQ(batches()[2].size(), 5u);
  clock.advance(30s);  // nothing queued: nothing sent
  settle();
  EXPECT_EQ(posts(), 3u);
}

TEST_F(Analytics, EveryEventHasItsFiveKeysAndTheStandardPropertiesWin) {
  dict.base_version = "2026.01";
  dict.overlay_version = "ov-3";
  make();
  manager->set_enabled(true);
  manager->send_immediate("mode_toggled", {{"direct_english", true}, {"$lib", "mine"}, {"app_version", "9.9"}});
  manager->send_immediate("mode_toggled", {{"direct_english", false}});
  settle();
  const auto all = batches();
  ASSERT_EQ(all.size(), 2u);
  const ordered_json& e = all[0][0];
  std::vector<std::string> keys;
  for (const auto& [k, v] : e.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"event", "distinct_id", "uuid", "timestamp", "properties"}));
  EXPECT_EQ(e["event"], "mode_toggled");
  EXPECT_EQ(e["timestamp"], "2026-01-31T08:05:09.042Z");
  EXPECT_TRUE(is_lower_uuid(e["uuid"]));
  EXPECT_NE(e["uuid"], all[1][0]["uuid"]);
  EXPECT_EQ(e["distinct_id"], all[1][0]["distinct_id"]);
  EXPECT_EQ(e["properties"], ordered_json::parse(R"({"direct_english":true,"$lib":"kiroe-macos",
      "app_version":"1.4","$os":"macOS","$os_version":"14.5.0","$process_person_profile":false,
      "$geoip_disable":true,"app_build":"77","locale":"ja","dict_base_version":"2026.01",
      "dict_overlay_version":"ov-3"})"));
}

TEST_F(Analytics, StandardPropertiesWithoutVersionsOrOverlayAndTheLocaleRule) {
  const std::pair<std::vector<std::string>, const char*> locales[] = {
      {{"ja-JP", "en-US"}, "ja"},
      {{"ja"}, "ja"},
      {{"en-US", "ja-JP"}, "en"},
      {{"fr"}, "en"},
      {{}, "ja"},
      {{"jav"}, "ja"},  // only the prefix is looked at
  };
  for (const auto& [list, want] : locales) EXPECT_EQ(analytics_locale(list), want);
  const std::pair<const char*, const char*> releases[] = {
      {"6.1.0-18-amd64", "6.1.0"}, {"5.15", "5.15.0"}, {"6.8.12+bpo", "6.8.12"}, {"", "0.0.0"}, {"x", "0.0.0"},
      {"6.01.3.4", "6.1.3"},
  };
  for (const auto& [release, want] : releases) EXPECT_EQ(os_version_from_release(release), want) << release;

  use_bundle({{"CFBundleName", "KIROE"}});
  languages = {"fr"};
  make();
  manager->set_enabled(true);
  manager->send_immediate("app_launched");
  settle();
  const ordered_json p = batches().at(0).at(0)["properties"];
  EXPECT_EQ(p["app_version"], "0.1.0");
  EXPECT_EQ(p["app_build"], "1");
  EXPECT_EQ(p["locale"], "en");
  EXPECT_EQ(p["dict_base_version"], "bundled");
  EXPECT_EQ(p["dict_overlay_version"], "none");
}

TEST_F(Analytics, TheQueueKeepsTheNewestTwoHundred) {
  make();
  manager->set_enabled(true);
  settle();
  analytics.post([&] {
    for (int i = 0; i < 205; ++i) AnalyticsManagerTestPeer::enqueue(*manager, "e", {{"i", i}});
    AnalyticsManagerTestPeer::flush(*manager);
  });
  settle();
  const auto b = batches().at(0);
  ASSERT_EQ(b.size(), 200u);
  EXPECT_EQ(b.front()["properties"]["i"], 5);
  EXPECT_EQ(b.back()["properties"]["i"], 204);
}

TEST_F(Analytics, CommitsAreFoldedIntoASummaryEveryFiveMinutes) {
  make();
  manager->set_enabled(true);
  settle();  // the timers start on the queue: their period counts from there
  frontend::CommitMetricsModel a = commit(400, true, true);
  a.candidate_changed = true;
  a.max_selected_rank = 3;
  frontend::CommitMetricsModel b = commit(100, false, true);
  b.used_typo_correction = true;
  b.used_live_conversion = true;
  b.clause_count = 1;
  frontend::CommitMetricsModel c = commit(300, false, false);  // neither language
  c.max_selected_rank = 1;
  for (const auto& m : {a, b, c, commit(200)}) manager->record_commit_metrics(m);
  clock.advance(299s);
  settle();
  EXPECT_EQ(posts(), 0u);
  clock.advance(1s);
  settle();
  ASSERT_EQ(posts(), 1u);
  const ordered_json e = batches()[0].at(0);
  EXPECT_EQ(e["event"], "typing_session_summary");
  std::vector<std::string> keys;
  for (const auto& [k, v] : e["properties"].items()) keys.push_back(k);
  keys.resize(13);
  EXPECT_EQ(keys, (std::vector<std::string>{"commit_count", "total_clauses", "total_chars", "ja_only_commits",
                                            "en_only_commits", "mixed_commits", "candidate_changed_commits",
                                            "typo_correction_commits", "live_conversion_commits", "max_selected_rank",
                                            "latency_p50_us", "latency_p95_us", "latency_max_us"}));
  const ordered_json want = ordered_json::parse(R"({"commit_count":4,"total_clauses":7,"total_chars":20,
      "ja_only_commits":1,"en_only_commits":1,"mixed_commits":1,"candidate_changed_commits":1,
      "typo_correction_commits":1,"live_conversion_commits":1,"max_selected_rank":3,"latency_p50_us":200,
      "latency_p95_us":300,"latency_max_us":400})");
  for (const auto& [k, v] : want.items()) EXPECT_EQ(e["properties"][k], v) << k;

  // The counters start again; five minutes without a commit send nothing.
  clock.advance(300s);
  settle();
  EXPECT_EQ(posts(), 1u);

  // One sample gives all three; the 501st commit counts but adds no sample.
  manager->record_commit_metrics(commit(70));
  clock.advance(300s);
  settle();
  ASSERT_EQ(posts(), 2u);
  const ordered_json one = batches()[1].at(0)["properties"];
  EXPECT_EQ(one["latency_p50_us"], 70);
  EXPECT_EQ(one["latency_p95_us"], 70);
  EXPECT_EQ(one["latency_max_us"], 70);
  for (int i = 0; i < 500; ++i) manager->record_commit_metrics(commit(1000 + static_cast<std::uint64_t>(i)));
  manager->record_commit_metrics(commit(9'999'999));
  clock.advance(300s);
  settle();
  ASSERT_EQ(posts(), 3u);
  const ordered_json many = batches()[2].at(0)["properties"];
  EXPECT_EQ(many["commit_count"], 501);
  EXPECT_EQ(many["latency_max_us"], 1499);
  EXPECT_EQ(many["latency_p50_us"], 1000 + 499 * 50 / 100);
  EXPECT_EQ(many["latency_p95_us"], 1000 + 499 * 95 / 100);
}

TEST_F(Analytics, ShutdownSendsTheRestAndTheSummaryThenStopsForGood) {
  make();
  manager->set_enabled(true);
  manager->capture("user_dict_reloaded");
  manager->record_commit_metrics(commit(150));
  manager->shutdown();  // the reply comes at once: the batch is in before shutdown returns
  ASSERT_EQ(posts(), 1u);
  const auto b = batches()[0];
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0]["event"], "user_dict_reloaded");
  EXPECT_EQ(b[1]["event"], "typing_session_summary");
  EXPECT_EQ(analytics.pending_timer_count(), 0u);
  manager->set_enabled(true);  // the timers stay stopped
  settle();
  EXPECT_EQ(analytics.pending_timer_count(), 0u);
}

TEST_F(Analytics, ShutdownWaitsAtMostAboutASecondAndAHalfForAServerThatNeverAnswers) {
  make();
  manager->set_enabled(true);
  manager->capture("user_dict_reloaded");
  settle();
  hold();
  // The only real-time measurements of these tests: the waits are network time-outs,
  // so only the real clock can show that they are bounded.
  const auto start = std::chrono::steady_clock::now();
  manager->shutdown();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 1400ms);
  EXPECT_LT(took, 3000ms);
  EXPECT_EQ(posts(), 1u);  // the server had the batch; only its answer was missing

  // At exit the manager goes first; the request still waiting is abandoned, so the
  // session queue is free again long before the client's 8 s time-out.
  const auto exit_start = std::chrono::steady_clock::now();
  manager.reset();
  session.wait_idle();
  EXPECT_LT(std::chrono::steady_clock::now() - exit_start, 3000ms);
}

TEST(AnalyticsSettingsLookup, KeyFromBundleThenEnvironmentElseNone) {
  kiroe::test::TempDir d;
  auto open = [&](const nlohmann::json& info) {
    return *platform::Bundle::open(platform::testing::write_test_bundle(d.path() / "b", info));
  };
  auto env = [](const char* value) {
    return [value](const char* name) { return std::string_view(name) == "KIROE_POSTHOG_API_KEY" ? value : nullptr; };
  };
  const auto from_bundle = read_analytics_settings(open({{"KIROEPostHogAPIKey", " phc_b\n"}}), env("phc_e"));
  EXPECT_TRUE(from_bundle.api_key.value == "phc_b" && from_bundle.api_key.source == SettingSource::Bundle);
  const auto from_env = read_analytics_settings(open({{"KIROEPostHogAPIKey", " "}}), env(" phc_e "));
  EXPECT_TRUE(from_env.api_key.value == "phc_e" && from_env.api_key.source == SettingSource::Environment);
  const auto none = read_analytics_settings(open({{"CFBundleName", "KIROE"}}), env(nullptr));
  EXPECT_TRUE(none.api_key.value.empty());
  EXPECT_EQ(none.batch_url, "https://analytics.kiroe.example/batch/");
  EXPECT_EQ(
      read_analytics_settings(open({{"KIROEPostHogBatchURL", "https://a.example/batch/"}}), env(nullptr)).batch_url,
      "https://a.example/batch/");
}

}  // namespace
}  // namespace kiroe::services
