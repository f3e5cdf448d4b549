// The settings page in a real browser: the window controller shows it on the real
// engine, headless Chromium loads it and takes a screenshot, and a toggle posted back
// changes "config.json" in the engine's data folder. Skips when Chromium is absent.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <httplib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "kiroe/settings/settings_page_server.hpp"
#include "kiroe/settings/settings_window_controller.hpp"
#include "settings_fixture.hpp"

// Drives the settings page from engine to browser and back in one long test. The window controller
// starts a page server and hands its address to the recording workspace, from which the test takes
// the URL, port and token. Chromium runs twice as a child process, first to dump the DOM and then
// to draw a screenshot, and an HTTP client then plays the part of the page's own form. Blocking
// work goes through pumped(), so the test thread stays free to run the main queue that the server
// was started with.
extern char** environ;

namespace kiroe::settings {
namespace {

namespace fs = std::filesystem;

// Directory order wins over name order: with chromium-browser in /a, chromium in /b and
// PATH=/a:/b, the result is /a/chromium-browser. An unset PATH falls back to /usr/bin.
std::optional<fs::path> find_chromium() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    for (const char* name : {"chromium", "chromium-browser"}) {
      const fs::path p = fs::path(dir) / name;
      if (::access(p.c_str(), X_OK) == 0) return p;
    }
  }
  return std::nullopt;
}

// Runs the browser directly (no shell) with its output in `out`; the exit status.
int run(const std::vector<std::string>& args, const fs::path& out) {
  // The pointers borrow the strings in `args`, which must outlive the spawn. The closing null
  // marks the end of the list for posix_spawn.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // These redirections take effect in the child, so the test's own output is untouched. Dropping
  // stderr keeps browser log lines out of the dumped DOM.
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so args[0] must be a usable path, as find_chromium()
  // returns.
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  // Blocks the calling thread until the browser exits, so the test calls run() inside pumped() and
  // not on the main thread.
  waitpid(pid, &status, 0);
  // A browser killed by a signal gives -1, the same as one that could not be started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Browser : public testing::SpyFixture {
 protected:
  template <class F>
  auto pumped(F job) {
    // The async policy matters: a deferred job would never report ready, and the polling loop
    // below would not end.
    auto f = std::async(std::launch::async, std::move(job));
    while (f.wait_for(std::chrono::seconds(0)) != std::future_status::ready) fake.main_loop.run_pending();
    // Hands back the job's result, or rethrows here what the job threw.
    return f.get();
  }
  // The caller adds the output mode and the URL. A separate profile folder per run keeps state
  // from one run out of the next, and the resolver rule makes host names other than the loopback
  // ones fail, so the result cannot depend on the network.
  std::vector<std::string> chromium_args(const fs::path& chromium, const fs::path& profile) {
    return {chromium.string(),
            "--headless",
            "--no-sandbox",
            "--disable-gpu",
            "--no-first-run",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            "--hide-scrollbars",
            "--user-data-dir=" + profile.string(),
            "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1 , EXCLUDE localhost"};
  }
};

TEST_F(Browser, ChromiumDrawsTheTwelveSectionsAndAPostedToggleReachesConfigJson) {
  const auto chromium = find_chromium();
  if (!chromium) GTEST_SKIP() << "chromium is not installed";

  // The real engine, its files under a temporary data folder.
  frontend::SharedEngineOptions o;
  // No `api` is set here, whereas SpyFixture passes its scripted engine; has_engine() below
  // confirms that a real one was found.
  o.log = &fake.log;
  o.data_directory = fake.root() / "data";
  auto real = frontend::KiroeSharedEngine::create(o);
  ASSERT_TRUE(real->has_engine());
  SettingsEnvironment env = environment();
  // Takes over the fixture's fakes and swaps the bridge alone. The values are positional, so their
  // order must follow that in SpyFixture::environment().
  SettingsEnvironment real_env{*real,
                               env.main_queue,
                               env.network_queue,
                               env.https,
                               env.main_bundle,
                               env.panels,
                               env.alerts,
                               env.running_apps,
                               env.accessibility,
                               env.workspace,
                               env.analytics,
                               env.dictionary_status,
                               env.feedback_endpoint};
  PageSources sources;
  sources.app_status = [] {
    AppStatusView a;
    a.current_version = "0.9.0";
    a.current_build = 7;
    return a;
  };
  std::vector<std::string> printed;
  // The fake workspace records the address instead of opening a browser, and the last argument
  // collects the printed lines.
  PageWindowHost host(fake.main_loop, sources, &workspace, [&](const std::string& s) { printed.push_back(s); });
  SettingsWindowController controller(real_env, host);
  controller.show();
  ASSERT_EQ(workspace.urls.size(), 1u);
  const std::string url = workspace.urls[0];
  EXPECT_EQ(printed.at(0), "設定: " + url);

  const fs::path out = fs::path(KIROE_BINARY_DIR) / "settings-page";
  fs::create_directories(out);
  const fs::path shot = out / "settings.png";
  // Removes the picture of an earlier run, since the folder outlives the test; otherwise the
  // existence check below could pass on an old file.
  fs::remove(shot);

  // The DOM as Chromium built it holds the twelve section titles in order.
  auto args = chromium_args(*chromium, fake.root() / "profile-dom");
  args.push_back("--dump-dom");
  args.push_back(url);
  ASSERT_EQ(pumped([&] { return run(args, out / "dom.html"); }), 0);
  const std::string dom = read_all(out / "dom.html");
  std::size_t at = 0;
  for (const char* title :
       {"入力・日英モードレス・誤字補正", "和欧間スペース自動挿入", "キーボード・表示",
        "アプリ別動作・コード安全モード", "文脈読み取り（カーソル前後）", "プロフィール最適化（プレビュー）",
        "ユーザー辞書・学習データ管理", "AI 文脈リランキング（Tenoru / Apache-2.0・100% ローカル）",
        "最近の変換履歴・改善要望（ローカル RAM のみ・手動送信）", "辞書アップデート（Ed25519 署名検証付き自動配信）",
        "アプリ・アップデート", "プライバシー・匿名利用統計"}) {
    // Each search starts at the previous match, so a title that is present but out of order also
    // ends in npos.
    at = dom.find(std::string("<h2>") + title + "</h2>", at);
    ASSERT_NE(at, std::string::npos) << title;
  }

  // A screenshot tall enough for the whole form (a page that fails leaves no PNG).
  args = chromium_args(*chromium, fake.root() / "profile-shot");
  args.push_back("--window-size=740,2300");
  args.push_back("--screenshot=" + shot.string());
  args.push_back(url);
  ASSERT_EQ(pumped([&] { return run(args, out / "shot.log"); }), 0);
  ASSERT_TRUE(fs::exists(shot));
  // A PNG file starts with one non-text byte followed by the letters PNG, hence the offset of 1.
  EXPECT_EQ(read_all(shot).substr(1, 3), "PNG");

  // A toggle posted as the page posts it changes the engine's configuration file.
  const fs::path config = o.data_directory / "config.json";
  // The engine may not have written its file yet; an empty text then stands for the state before
  // the toggle.
  const std::string before = fs::exists(config) ? read_all(config) : "";
  ASSERT_FALSE(controller.view_model().state().config.cmd_tap_switch);
  // The page's tree for the same state has the same paths.
  SettingsPage probe(controller.view_model(), sources);
  const auto path = probe.rebuild().find("左/右 Command キー単押しで直接英数/自動を切り替える");
  ASSERT_TRUE(path);
  const auto colon = url.find(':', 7), slash = url.find('/', colon);
  const int port = std::stoi(url.substr(colon + 1, slash - colon - 1));
  const std::string token = url.substr(url.find("t=") + 2);
  // The handler's work needs the main queue, so the request runs on a worker thread. The client
  // does not follow redirects by default, which leaves the 303 itself to be checked.
  auto r = pumped([&] {
    httplib::Client c("127.0.0.1", port);
    return c.Post("/action?t=" + token, {{"Origin", "http://127.0.0.1:" + std::to_string(port)}},
                  httplib::Params{{"path", *path}, {"op", "toggle"}, {"value", "1"}});
  });
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 303);
  ASSERT_TRUE(fs::exists(config));
  const std::string after = read_all(config);
  EXPECT_NE(after, before);
  EXPECT_THAT(after, ::testing::ContainsRegex("\"cmd_tap_switch\": *true"));
}

}  // namespace
}  // namespace kiroe::settings
