// The loopback page server over the view model on the scripted engine: the token, Host
// and Origin checks, actions posted back and the page rebuilt, and the window host
// that the settings window controller shows.
#include <gmock/gmock.h>
#include <httplib.h>

#include <future>

#include "kiroe/settings/settings_page_server.hpp"
#include "kiroe/settings/settings_window_controller.hpp"
#include "settings_fixture.hpp"

namespace kiroe::settings {
namespace {

using ::testing::HasSubstr;

// Tests the page server over real loopback HTTP, with the client and the main queue in one
// process. The fixture builds a view model, a page over it and a server over that page; get() and
// post() send requests from a worker thread while the test thread runs the queue the handlers
// depend on. Controls are addressed by paths that path_of() looks up by label in a freshly built
// page. Tests then compare the HTTP status with the view model's state and the engine calls, so a
// refused action must also leave the state alone. The last tests cover the server's lifetime,
// alone and under the window controller.
class PageServer : public testing::SpyFixture {
 protected:
  PageServer() : vm(make()), page(*vm, PageSources{}) {
    auto s = SettingsPageServer::start(page, fake.main_loop);
    EXPECT_TRUE(s) << s.error();
    server = std::move(*s);
  }

  // Runs `request` on another thread while this (main) thread runs the main queue.
  template <class F>
  auto pumped(F request) {
    // Forces a real thread; a deferred job would never become ready and the loop would spin for
    // good.
    auto f = std::async(std::launch::async, std::move(request));
    while (f.wait_for(std::chrono::seconds(0)) != std::future_status::ready) fake.main_loop.run_pending();
    return f.get();
  }
  httplib::Result get(std::string target, httplib::Headers headers = {}) {
    // Capturing by reference is sound because pumped() does not return before the job has
    // finished.
    return pumped([&] {
      httplib::Client c("127.0.0.1", server->port());
      return c.Get(target, headers);
    });
  }
  httplib::Result post(std::string target, httplib::Params form, httplib::Headers headers) {
    // The redirect after an action is not followed, so callers see the 303 and its Location
    // themselves.
    return pumped([&] {
      httplib::Client c("127.0.0.1", server->port());
      return c.Post(target, headers, form);
    });
  }
  std::string own_origin() const { return "http://127.0.0.1:" + std::to_string(server->port()); }
  // The label must be on the page as it now stands, because the lookup result is dereferenced
  // unchecked.
  std::string path_of(std::string_view label) { return *page.rebuild().find(label); }

  // The order of these three matters: the page is built from *vm and the server from the page, and
  // destruction runs in reverse, so the server goes first.
  std::unique_ptr<SettingsViewModel> vm;
  SettingsPage page;
  std::unique_ptr<SettingsPageServer> server;
};

TEST_F(PageServer, ServesThePageOnlyWithTheTokenAndItsOwnHost) {
  EXPECT_THAT(server->address(), ::testing::MatchesRegex("http://127\\.0\\.0\\.1:[0-9]+/\\?t=[0-9a-f]{64}"));
  const std::string port = std::to_string(server->port());
  struct Case {
    std::string target;
    httplib::Headers headers;
    int status;
  } cases[] = {
      {"/?t=" + server->token(), {}, 200},
      {"/", {}, 403},
      {"/?t=" + server->token().substr(1), {}, 403},
      {"/?t=" + std::string(64, '0'), {}, 403},
      {"/?t=" + server->token(), {{"Host", "localhost:" + port}}, 403},
      {"/?t=" + server->token(), {{"Host", "evil.example:" + port}}, 403},
      {"/other?t=" + server->token(), {}, 404},
  };
  for (const auto& c : cases) {
    auto r = get(c.target, c.headers);
    // A result is false when the exchange itself failed; a 403 still counts as an answer.
    ASSERT_TRUE(r) << c.target;
    EXPECT_EQ(r->status, c.status) << c.target;
  }
  auto r = get("/?t=" + server->token());
  EXPECT_THAT(r->body, HasSubstr("<h2>プライバシー・匿名利用統計</h2>"));
  EXPECT_THAT(r->get_header_value("Content-Security-Policy"), HasSubstr("frame-ancestors 'none'"));
  EXPECT_NE(make_page_token(), make_page_token());
}

TEST_F(PageServer, ActionsNeedThePagesOwnOriginAndChangeTheConfiguration) {
  const std::string action = "/action?t=" + server->token();
  const std::string toggle = path_of("左/右 Command キー単押しで直接英数/自動を切り替える");
  const httplib::Params on{{"path", toggle}, {"op", "toggle"}, {"value", "1"}};
  // No Origin, a foreign one, the literal "null", and the page's own with a suffix, which a mere
  // prefix comparison would let through.
  for (const httplib::Headers& h : std::vector<httplib::Headers>{
           {}, {{"Origin", "http://evil.example"}}, {{"Origin", "null"}}, {{"Origin", own_origin() + ".evil"}}}) {
    auto r = post(action, on, h);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
  }
  EXPECT_FALSE(vm->state().config.cmd_tap_switch);
  // The right Origin does not make up for a missing token.
  EXPECT_EQ(post("/action", on, {{"Origin", own_origin()}})->status, 403) << "no token";

  // Starts the count afresh, so the single engine_update_config below belongs to this post.
  engine.clear_calls();
  auto r = post(action, on, {{"Origin", own_origin()}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 303);
  // The redirect must carry the token, or the page load that follows it would be answered with
  // 403.
  EXPECT_EQ(r->get_header_value("Location"), "/?t=" + server->token());
  EXPECT_TRUE(vm->state().config.cmd_tap_switch);
  EXPECT_EQ(engine.count("engine_update_config"), 1u);
  // The page drawn next shows the change.
  EXPECT_THAT(get("/?t=" + server->token())->body, HasSubstr("自動保存済み"));

  // A typed text, then a disabled control and a bad path refused.
  page.rebuild();
  EXPECT_EQ(post(action, {{"path", path_of("com.example.App")}, {"op", "type"}, {"value", "<b>x</b>"}},
                 {{"Origin", own_origin()}})
                ->status,
            303);
  // The text is stored exactly as typed; escaping happens when the page is drawn, as the next
  // check shows.
  EXPECT_EQ(vm->state().excluded_input, "<b>x</b>");
  EXPECT_THAT(get("/?t=" + server->token())->body, HasSubstr("value=\"&lt;b&gt;x&lt;/b&gt;\""));
  // Turning live conversion off disables the agent notation control. The post then gets 409 and
  // the setting keeps its value of true.
  vm->state().config.live_conversion = false;
  page.rebuild();
  const std::string agent = path_of("AI エージェント記法をそのまま入力（/plan / @path / $skill）");
  EXPECT_EQ(post(action, {{"path", agent}, {"op", "toggle"}}, {{"Origin", own_origin()}})->status, 409);
  EXPECT_TRUE(vm->state().config.agent_notation);
  // A path that leads to no control is answered like a disabled one.
  EXPECT_EQ(post(action, {{"path", "99.1"}, {"op", "click"}}, {{"Origin", own_origin()}})->status, 409);
}

TEST_F(PageServer, EachLoadDrawsTheStatusObjectsAsTheyAreNow) {
  DictStatusView dict;
  PageSources sources;
  // Captured by reference, so the changes made to `dict` further down show in the next load
  // without a new page or server.
  sources.dict_status = [&dict] { return dict; };
  SettingsPage live(*vm, sources);
  // Runs beside the fixture's own server, on a port and with a token of its own.
  auto started = SettingsPageServer::start(live, fake.main_loop);
  ASSERT_TRUE(started);
  auto& other = **started;
  auto load = [&] {
    return pumped([&] { return httplib::Client("127.0.0.1", other.port()).Get("/?t=" + other.token()); })->body;
  };
  EXPECT_THAT(load(), HasSubstr(">モデルを確認・取得</button>"));
  dict.is_checking = true;
  dict.status_message = "辞書を確認中…";
  const std::string body = load();
  EXPECT_THAT(body, HasSubstr("disabled>確認中…</button>"));
  EXPECT_THAT(body, HasSubstr("辞書を確認中…"));
  EXPECT_NE(other.token(), server->token()) << "each start makes its own token";
}

TEST_F(PageServer, StoppingClosesThePort) {
  // The port is read first, to have it for the connection attempt after the stop.
  const int port = server->port();
  server->stop();
  // A second stop must do no harm.
  server->stop();
  // Nothing should answer any more, so this request can run on the test thread without pumping the
  // queue.
  httplib::Client c("127.0.0.1", port);
  c.set_connection_timeout(std::chrono::seconds(2));
  EXPECT_FALSE(c.Get("/?t=x"));
}

TEST_F(PageServer, TheControllerShowsThePagePrintsItsAddressAndOpensItOnce) {
  std::vector<std::string> printed;
  PageWindowHost host(fake.main_loop, PageSources{}, &workspace, [&](const std::string& s) { printed.push_back(s); });
  int port = 0;
  {
    // The inner scope destroys the controller while the host lives on, which is the moment the
    // server is expected to stop.
    SettingsWindowController controller(environment(), host);
    controller.show();
    controller.show();
    ASSERT_EQ(printed.size(), 2u);
    ASSERT_EQ(workspace.urls.size(), 1u) << "opened in the browser once";
    EXPECT_EQ(printed[0], "設定: " + workspace.urls[0]);
    const std::string url = workspace.urls[0];
    const auto colon = url.find(':', 7), slash = url.find('/', colon);
    port = std::stoi(url.substr(colon + 1, slash - colon - 1));
    // From the slash onward the URL holds the path and the token, which is all the client needs
    // besides the port.
    auto r = pumped([&] { return httplib::Client("127.0.0.1", port).Get(url.substr(slash)); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
  }
  httplib::Client c("127.0.0.1", port);
  c.set_connection_timeout(std::chrono::seconds(2));
  EXPECT_FALSE(c.Get("/")) << "the server stops with its window";
}

}  // namespace
}  // namespace kiroe::settings
