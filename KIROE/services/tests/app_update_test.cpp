// The application update check against a real HTTPS server on 127.0.0.1: the version
// and build comparison with its three messages, the download page rule, the strict
// manifest, the size limit, the treatment of 404, failures keeping the last outcome,
// and the schedule on a driven clock. The check queue and the main queue are RunLoops
// pumped by the test thread (the schedule test uses a real serial queue), so nothing
// here waits on real time.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiroe/platform/run_loop.hpp"
#include "kiroe/platform/serial_queue.hpp"
#include "kiroe/platform/testing/fake_platform.hpp"
#include "kiroe/platform/testing/https_test_server.hpp"
#include "kiroe/platform/testing/manual_clock.hpp"
#include "kiroe/services/app_updater.hpp"
#include "kiroe/test/temp_dir.hpp"

namespace kiroe::services {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kManifestPath = "/updates/macos/latest.json";

struct Event {
  std::string name;
  json properties;
};

// A canned answer for one path. Redirect cases put their target in headers as Location and leave
// the body empty.
struct Reply {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Members are destroyed in reverse order, so clock, declared before the two loops built on it,
// outlives them. Tests hold their updater as a local variable, so it goes before the bundle,
// status and client that were handed to it.
class AppUpdateCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // httplib runs this handler on its own threads while the test thread may be changing routes_,
    // so the lookup and the copying of the reply stay under mu_. The pattern matches any GET path;
    // a path with no route gets the 404 that the not-found test relies on.
    server.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu_);
      auto it = routes_.find(req.path);
      if (it == routes_.end()) {
        res.status = 404;
        return;
      }
      res.status = it->second.status;
      for (const auto& [k, v] : it->second.headers) res.set_header(k, v);
      // set_content would also add a content type, so a reply without a body, such as a 302 or
      // 500, goes out with just its status and headers.
      if (!it->second.body.empty()) res.set_content(it->second.body, "application/json");
    });
    server.start();
    // A fixed wall time lets tests compare lastCheckedAt with an exact string and see whether a
    // later check moved it.
    clock.set_wall_time(platform::WallTime(std::chrono::seconds(1772356500)));  // 2026-03-01T09:15:00Z
  }
  void TearDown() override { server.stop(); }

  // Serving a path again replaces its former reply, which is how a test changes what the same
  // updater sees from one check to the next.
  void serve(const std::string& path, Reply r) {
    std::lock_guard lock(mu_);
    routes_[path] = std::move(r);
  }
  void serve_manifest(const json& manifest) { serve(kManifestPath, {200, manifest.dump(), {}}); }

  // The running application: a bundle with these version strings (absent when empty).
  void use_bundle(const std::string& version, const std::string& build) {
    json info = platform::testing::kiroe_test_info();
    if (!version.empty()) info["CFBundleShortVersionString"] = version;
    if (!build.empty()) info["CFBundleVersion"] = build;
    // The counter gives each bundle a directory of its own, so cases in a loop do not write over
    // an earlier bundle.
    auto b =
        platform::Bundle::open(platform::testing::write_test_bundle(dir.path() / std::to_string(bundles_++), info));
    // A failed ASSERT returns from the function it stands in, which therefore has to return void.
    ASSERT_TRUE(b) << b.error();
    bundle = std::move(*b);
    // The status is built from the bundle, so the bundle is assigned first. emplace discards the
    // former status and its observer, so recording must be set up again here. The names already in
    // writes stay until a test clears them.
    status.emplace(bundle);
    status->set_observer([this](std::string_view p) { writes.emplace_back(p); });
  }

  // A test that has not chosen a bundle runs as version 1.2 build 4. An empty url stands for the
  // manifest on the test server. The client lives in the fixture and is replaced on each call, so
  // tests work with one updater at a time.
  std::shared_ptr<AppUpdater> make_updater(platform::TaskQueue& check_queue, std::string url = "") {
    if (!status) use_bundle("1.2", "4");
    platform::HttpsClientOptions o = app_update_client_options();
    // The client is given the test server's CA file so that TLS verification can succeed against
    // 127.0.0.1.
    o.ca_file = server.ca_file();
    client_ = std::make_unique<platform::CurlHttpsClient>(o);
    return std::make_shared<AppUpdater>(
        AppUpdaterSettings{{url.empty() ? server.url(kManifestPath) : url, SettingSource::Bundle}},
        AppUpdaterDeps{check_queue, main_loop, *client_, bundle, *status,
                       [this](const std::string& name, const json& props) {
                         events.push_back({name, props});
                       }});
  }
  std::shared_ptr<AppUpdater> make_updater(std::string url = "") { return make_updater(check_loop, std::move(url)); }

  // Runs a check to its end on the test thread. Work on one loop may post to the other, so pumping
  // goes on until a round in which neither ran anything. The sum evaluates both calls in every
  // round, where || would skip the second loop whenever the first had work.
  void check(AppUpdater& u, bool force) {
    u.check_for_updates(force);
    while (check_loop.run_pending() + main_loop.run_pending() > 0) {
    }
  }

  kiroe::test::TempDir dir;
  platform::testing::HttpsTestServer server;
  platform::testing::ManualClock clock;
  platform::RunLoop check_loop{clock};
  platform::RunLoop main_loop{clock};
  // A placeholder until use_bundle assigns a real one.
  platform::Bundle bundle = platform::Bundle::without_info("none.app");
  // Empty until use_bundle runs, and make_updater reads that emptiness as "no bundle chosen yet".
  std::optional<AppUpdateStatus> status;
  std::vector<std::string> writes;
  std::vector<Event> events;

 private:
  // Guards routes_, which the test thread and the server's handler share.
  std::mutex mu_;
  std::map<std::string, Reply> routes_;
  std::unique_ptr<platform::CurlHttpsClient> client_;
  int bundles_ = 0;
};

TEST(AppUpdateVersions, RemoteNewerByListsThenBuild) {
  struct Case {
    const char* remote;
    std::int64_t remote_build;
    const char* running;
    std::int64_t running_build;
    bool newer;
  };
  // Lists are compared first, with missing pieces counting as 0, and the build matters only when
  // they are equal. So "abc" build 1 beats "0" build 0: [] equals [0], then 1 > 0. "2" loses to
  // "10" because 2 < 10 as integers, though it would win as text. The overflowing piece is
  // dropped, leaving [1] against [1] and build 0 against 0, hence not newer.
  const Case cases[] = {
      {"1.2.0", 0, "1.2", 1, false},                                     // [1,2,0] equals [1,2]; 0 is not above 1
      {"1.2.0", 5, "1.2", 4, true},                                      // equal lists, the build decides
      {"1.2", 4, "1.2", 4, false},        {"v1.10", 0, "1.9", 9, true},  // pieces compare as integers
      {" V2 ", 0, "1.9.9", 9, true},                                     // "v", "V" and spaces stripped at both ends
      {"\t2", 0, "1.9.9", 9, false},      // other white space stays: "\t2" does not parse, leaving []
      {"1.2.3-beta", 5, "1.2", 4, true},  // "3-beta" dropped: [1,2] equals [1,2], build 5 wins
      {"1.2.3-beta", 3, "1.2", 4, false}, {"1..3", 0, "1.3", 0, false},  // empty pieces dropped: [1,3]
      {"1..3", 1, "1.3", 0, true},        {"", 0, "0.0", 0, false},      // an empty list equals a list of zeros
      {"abc", 1, "0", 0, true},           {"1.-1", 0, "1", 0, false},  // signed pieces parse: -1 is below the missing 0
      {"1.+2", 0, "1.1", 0, true},        {"1.99999999999999999999", 0, "1", 0, false},  // overflow does not parse
      {"2", 0, "10", 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AppUpdater::is_remote_newer(c.remote, c.remote_build, c.running, c.running_build), c.newer)
        << "remote \"" << c.remote << "\" build " << c.remote_build << " against \"" << c.running << "\" build "
        << c.running_build;
  }
}

TEST(AppUpdateVersions, BundleBuildIsAPlainIntegerElseOne) {
  // The whole text must be an optional sign and ASCII digits. Both ends of the 64-bit range parse,
  // and one above the maximum gives nullopt instead of wrapping. Unlike the version comparison,
  // spaces are not stripped.
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"42", 42},
      {"+7", 7},
      {"-3", -3},
      {"0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"1.0", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {" 1", std::nullopt},
      {"١", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_decimal_int64(text), want) << "\"" << text << "\"";

  kiroe::test::TempDir dir;
  auto open = [&](const json& info) {
    return *platform::Bundle::open(platform::testing::write_test_bundle(dir.path() / "b", info));
  };
  // A build that does not parse, is not a string or is missing becomes 1, not 0, so a manifest
  // needs build 2 or more to win on the build alone.
  EXPECT_EQ(bundle_build_number(open({{"CFBundleVersion", "1.0"}})), 1);
  EXPECT_EQ(bundle_build_number(open({{"CFBundleVersion", 12}})), 1);  // not a string
  EXPECT_EQ(bundle_build_number(open({{"CFBundleName", "KIROE"}})), 1);
  EXPECT_EQ(bundle_short_version(open({{"CFBundleName", "KIROE"}})), "0.1.0");
  // The bundle is a temporary that is gone by the next line, so these expectations depend on the
  // status holding its own values. The last two show what is offered before any check has run.
  const AppUpdateStatus fresh(open({{"CFBundleShortVersionString", "2.3"}, {"CFBundleVersion", "17"}}));
  EXPECT_EQ(fresh.current_version(), "2.3");
  EXPECT_EQ(fresh.current_build(), 17);
  EXPECT_EQ(fresh.last_checked_at(), "未確認");
  EXPECT_EQ(fresh.download_url(), "https://kiroe.example/#download");
}

TEST_F(AppUpdateCheck, VersionsBuildsAndTheThreeMessages) {
  struct Case {
    const char* remote;
    std::optional<int> remote_build;  // absent: no "build" key
    const char* running;
    const char* running_build;  // "" : none in the bundle
    bool available;
    const char* message;
  };
  // The build message appears where both version texts are the same. "1.2.0" build 5 against "1.2"
  // build 4 also wins on the build, since the lists are equal, but the texts differ, so it gets
  // the version message.
  const Case cases[] = {
      {"1.2.0", 0, "1.2", "1", false, "最新バージョン (v1.2) です"},
      {"1.2.0", 5, "1.2", "4", true, "新しいバージョン v1.2.0 が利用可能です"},
      {"1.2", 5, "1.2", "4", true, "v1.2 の新しいビルド (build 5) が利用可能です"},
      {"v1.10", std::nullopt, "1.9", "1", true, "新しいバージョン vv1.10 が利用可能です"},  // inserted as written
      {" V2", std::nullopt, "1.9.9", "1", true, "新しいバージョン v V2 が利用可能です"},
      {"1.2.3-beta", 2, "1.2", "1", true, "新しいバージョン v1.2.3-beta が利用可能です"},
      {"1.2", std::nullopt, "1.2", "0", false, "最新バージョン (v1.2) です"},          // absent build never wins
      {"1.2", 2, "1.2", "1.0", true, "v1.2 の新しいビルド (build 2) が利用可能です"},  // "1.0" counts as 1
      {"1.2", 1, "1.2", "", false, "最新バージョン (v1.2) です"},                      // no bundle build counts as 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.remote) + " against " + c.running + " build " + c.running_build);
    use_bundle(c.running, c.running_build);
    json m = {{"version", c.remote}, {"download_url", "/download/"}, {"release_notes", "notes"}};
    // Leaving the key out is a different case from sending 0, so it is added only when the case
    // has a value.
    if (c.remote_build) m["build"] = *c.remote_build;
    serve_manifest(m);
    events.clear();
    auto updater = make_updater();
    check(*updater, true);
    EXPECT_EQ(status->update_available(), c.available);
    EXPECT_EQ(status->status_message(), c.message);
    // The manifest's text is kept as written: " V2" keeps its space and letter although the
    // comparison strips them.
    EXPECT_EQ(status->latest_version(), c.remote);
    EXPECT_EQ(status->current_version(), c.running);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "app_update_checked");
    EXPECT_EQ(events[0].properties, json({{"update_available", c.available}, {"manual", true}}));
  }
}

TEST_F(AppUpdateCheck, OneOutcomeIsWrittenInOrderWithTheRequestItMade) {
  // Keys the updater has no use for, here even an array, do not make the manifest invalid.
  // Strictness concerns the types of the keys it reads.
  serve_manifest({{"version", "1.3"},
                  {"build", 9},
                  {"download_url", "/download/"},
                  {"release_notes", "新機能"},
                  {"sha256", "ab"},
                  {"min_os", "13.0"},
                  {"unknown_key", json::array({1, 2})}});
  auto updater = make_updater();
  check(*updater, false);
  // The first two writes open the check, the second isChecking closes it, and the outcome follows.
  // statusMessage comes last, so an observer reacting to it finds the version, notes, URL and time
  // already in place.
  EXPECT_EQ(writes, (std::vector<std::string>{"isChecking", "statusMessage", "isChecking", "currentVersion",
                                              "currentBuild", "latestVersion", "updateAvailable", "releaseNotes",
                                              "downloadURL", "lastCheckedAt", "statusMessage"}));
  EXPECT_FALSE(status->is_checking());
  EXPECT_EQ(status->release_notes(), "新機能");
  EXPECT_EQ(status->last_checked_at(), "2026-03-01T09:15:00Z");
  // Still the running bundle's build; the manifest's 9 does not replace it.
  EXPECT_EQ(status->current_build(), 4);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].properties, json({{"update_available", true}, {"manual", false}}));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, kManifestPath);
  EXPECT_EQ(requests[0].header("Accept"), "application/json");
}

TEST_F(AppUpdateCheck, DownloadPageOnlyOverHttpsOnTheManifestsHost) {
  const std::string base = server.url("");
  const std::string fallback = "https://kiroe.example/#download";
  // A relative reference replaces the last segment of the manifest path, so "notes.html" lands
  // beside latest.json. The host is compared as written: localhost is refused although it reaches
  // the same server.
  const std::pair<std::string, std::string> cases[] = {
      {"/download/", base + "/download/"},                 // a path resolves against the manifest URL
      {"notes.html", base + "/updates/macos/notes.html"},  // so does a relative reference
      {base + "/get?x=1", base + "/get?x=1"},
      {"http://127.0.0.1:" + std::to_string(server.port()) + "/download/", fallback},
      {server.localhost_url("/download/"), fallback},  // the same server under another host name
      {"https://elsewhere.example/download/", fallback},
      {"ftp://127.0.0.1/x", fallback},
      {"https://", fallback},  // not a URL
  };
  // One updater serves all cases, so a refused URL must overwrite the page accepted just before it
  // with the fallback, not leave it standing. The page is set even though version 1.2 without a
  // build offers no update.
  auto updater = make_updater();
  for (const auto& [given, offered] : cases) {
    serve_manifest({{"version", "1.2"}, {"download_url", given}});
    check(*updater, true);
    EXPECT_EQ(status->download_url(), offered) << given;
  }
}

TEST_F(AppUpdateCheck, NotFoundIsQuietOnlyOnAnAutomaticCheck) {
  auto updater = make_updater();  // nothing served: 404
  // An automatic 404 counts as a completed check: it stamps the time, leaves the message empty and
  // sends no event.
  check(*updater, false);
  EXPECT_EQ(status->status_message(), "");
  EXPECT_EQ(status->last_checked_at(), "2026-03-01T09:15:00Z");
  EXPECT_FALSE(status->update_available());
  EXPECT_TRUE(events.empty());

  // Moves the clock so that a failure which wrongly stamped the time would show 09:16:00Z.
  clock.advance(60s);
  check(*updater, true);
  EXPECT_EQ(status->status_message(), "確認失敗: HTTP エラー (404)");
  EXPECT_EQ(status->last_checked_at(), "2026-03-01T09:15:00Z");  // a failure does not move it
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "app_update_failed");
  EXPECT_EQ(events[0].properties, json({{"reason", "http_404"}, {"manual", true}}));
}

TEST_F(AppUpdateCheck, FailuresKeepTheLastOutcome) {
  // Sized so that the whole manifest is exactly 65,536 bytes: the JSON with empty notes takes 56,
  // leaving 65,480 for the notes. Each x is one byte and needs no escaping. The oversized case
  // adds one more x to reach 65,537.
  const std::string huge_notes(
      65'536 - json({{"version", "1.2"}, {"download_url", "/d"}, {"release_notes", ""}}).dump().size(), 'x');
  struct Case {
    const char* what;
    Reply reply;
    const char* message;
    const char* reason;
  };
  // Unreadable manifests share one message and reason, while HTTP errors, oversize and refused
  // redirects have their own. Most rejected manifests carry version 1.3, so accepting one by
  // mistake would change latestVersion from 1.2. A build must be a JSON integer: both "5" and 1.0
  // are refused.
  const Case cases[] = {
      {"status 500", {500, "", {}}, "確認失敗: HTTP エラー (500)", "http_500"},
      {"build as a string",
       {200, R"({"version":"1.3","build":"5","download_url":"/d"})", {}},
       "確認失敗: 通信エラー",
       "network_or_io_error"},
      {"no download_url", {200, R"({"version":"1.3"})", {}}, "確認失敗: 通信エラー", "network_or_io_error"},
      {"null version",
       {200, R"({"version":null,"download_url":"/d"})", {}},
       "確認失敗: 通信エラー",
       "network_or_io_error"},
      {"notes as a number",
       {200, R"({"version":"1.3","download_url":"/d","release_notes":3})", {}},
       "確認失敗: 通信エラー",
       "network_or_io_error"},
      {"build 1.0",
       {200, R"({"version":"1.3","build":1.0,"download_url":"/d"})", {}},
       "確認失敗: 通信エラー",
       "network_or_io_error"},
      {"an array", {200, "[]", {}}, "確認失敗: 通信エラー", "network_or_io_error"},
      {"not JSON", {200, "<html>", {}}, "確認失敗: 通信エラー", "network_or_io_error"},
      {"65,537 bytes",
       {200, R"({"version":"1.2","download_url":"/d","release_notes":")" + huge_notes + "x\"}", {}},
       "確認失敗: 更新情報サイズが上限を超えています",
       "too_large"},
      {"redirect to another host",
       {302, "", {{"Location", server.localhost_url(kManifestPath)}}},
       "確認失敗: サーバー応答が不正です",
       "invalid_response"},
      {"redirect to http",
       {302, "", {{"Location", "http://127.0.0.1:1/latest.json"}}},
       "確認失敗: サーバー応答が不正です",
       "invalid_response"},
  };
  // A first check that succeeds, whose outcome every failure must leave alone.
  serve_manifest({{"version", "1.2"}, {"build", 5}, {"download_url", "/dl"}, {"release_notes", "first"}});
  auto updater = make_updater();
  // Build 5 against the running 4 makes an update available, so a failure that reset the flag
  // would be noticed. "/dl" and "first" likewise differ from what the failing replies contain.
  check(*updater, true);
  const std::string stamp = status->last_checked_at();
  // Without this step a failure that rewrote the time would produce the same stamp and pass
  // unnoticed.
  clock.advance(1h);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    serve(kManifestPath, c.reply);
    events.clear();
    // These are automatic checks, yet they report a message and an event; the quiet treatment
    // belongs to 404 alone.
    check(*updater, false);
    EXPECT_EQ(status->status_message(), c.message);
    EXPECT_FALSE(status->is_checking());
    EXPECT_EQ(status->latest_version(), "1.2");
    EXPECT_TRUE(status->update_available());
    EXPECT_EQ(status->release_notes(), "first");
    EXPECT_EQ(status->download_url(), server.url("/dl"));
    EXPECT_EQ(status->last_checked_at(), stamp);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "app_update_failed");
    EXPECT_EQ(events[0].properties, json({{"reason", c.reason}, {"manual", false}}));
  }

  // Exactly at the limit the manifest is read.
  serve(kManifestPath,
        {200, json({{"version", "1.2"}, {"download_url", "/d"}, {"release_notes", huge_notes}}).dump(), {}});
  // With no build in this manifest, 1.2 against 1.2 is not newer, so the earlier update offer
  // gives way to the up-to-date message.
  check(*updater, true);
  EXPECT_EQ(status->release_notes().size(), huge_notes.size());
  EXPECT_EQ(status->status_message(), "最新バージョン (v1.2) です");
}

TEST_F(AppUpdateCheck, AnUnusableUrlMakesNoRequestAndSendsNothing) {
  for (const std::string url : {"http://127.0.0.1/latest.json", "not a url", "file:///etc/x", "https:/"}) {
    SCOPED_TRACE(url);
    auto updater = make_updater(url);
    // The status and its observer carry over between passes, so earlier writes are dropped before
    // the check.
    writes.clear();
    check(*updater, true);
    EXPECT_EQ(status->status_message(), "更新 URL が無効です");
    // The check ends before the longer series of writes a fetch produces, and unlike other
    // failures it sends no event. Plain http is refused even for 127.0.0.1.
    EXPECT_EQ(writes, (std::vector<std::string>{"isChecking", "statusMessage"}));
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(events.empty());
}

TEST_F(AppUpdateCheck, SettingsFromBundleThenEnvironmentThenDefault) {
  kiroe::test::TempDir d;
  auto env = [](const char* value) {
    return [value](const char* name) { return std::string_view(name) == "KIROE_APP_UPDATE_URL" ? value : nullptr; };
  };
  auto open = [&](const json& info) {
    return *platform::Bundle::open(platform::testing::write_test_bundle(d.path() / "b", info));
  };
  // The bundle wins over the environment, and white space around the value is trimmed, the newline
  // included. A blank or non-string bundle value counts as unset and passes the choice on, as an
  // empty environment value does.
  EXPECT_EQ(read_app_updater_settings(open({{"KIROEAppUpdateURL", " https://a.example/m.json\n"}}),
                                      env("https://b.example/m.json"))
                .update_url.value,
            "https://a.example/m.json");
  EXPECT_EQ(read_app_updater_settings(open({{"KIROEAppUpdateURL", "  "}}), env(" https://b.example/m.json "))
                .update_url.value,
            "https://b.example/m.json");
  EXPECT_EQ(read_app_updater_settings(open({{"KIROEAppUpdateURL", 3}}), env("")).update_url.value,
            "https://kiroe.example/updates/macos/latest.json");
}

TEST_F(AppUpdateCheck, ScheduleFirstAfterFifteenSecondsThenEveryTwelveHours) {
  serve_manifest({{"version", "1.2"}, {"download_url", "/d"}});
  platform::SerialQueue queue(std::string(kAppUpdateQueueLabel), clock);
  auto updater = make_updater(queue);
  // The order matters: the queue's thread must finish what is due before the main loop can deliver
  // its outcome, and only then is the request count settled.
  auto checks = [&] {
    queue.wait_idle();
    main_loop.run_pending();
    return server.count(kManifestPath);
  };
  updater->start_background_scheduler();
  // The second start must add nothing: two timers are pending below, one for the first check and
  // one for the repeats, not four.
  updater->start_background_scheduler();
  EXPECT_EQ(checks(), 0u);
  EXPECT_EQ(queue.pending_timer_count(), 2u);
  clock.advance(14s);
  EXPECT_EQ(checks(), 0u);
  clock.advance(1s);
  EXPECT_EQ(checks(), 1u);
  EXPECT_EQ(status->status_message(), "最新バージョン (v1.2) です");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].properties["manual"], false);
  // The twelve hours run from the start, not from the first check: 15 + 43,184 = 43,199 seconds
  // gives no new request, and one second more gives the second.
  clock.advance(43'200s - 15s - 1s);
  EXPECT_EQ(checks(), 1u);
  clock.advance(1s);
  EXPECT_EQ(checks(), 2u);
  clock.advance(43'200s);
  EXPECT_EQ(checks(), 3u);
  // The test holds the sole shared_ptr it was given, so a timer that kept the updater alive would
  // show up as a fourth request.
  updater.reset();  // the timer finds the updater gone and does nothing
  clock.advance(43'200s);
  EXPECT_EQ(checks(), 3u);
}

}  // namespace
}  // namespace kiroe::services
