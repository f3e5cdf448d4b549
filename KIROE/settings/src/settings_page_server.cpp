// The loopback page server and the page it serves. See settings_page_server.hpp for
// the checks every request passes.
#include "kiroe/settings/settings_page_server.hpp"

#include <httplib.h>
#include <sys/random.h>

#include <chrono>
#include <future>

#include "kiroe/settings/html_render.hpp"

namespace kiroe::settings {

namespace {

// Comparing the token without an early exit keeps its length-prefix secret.
bool same_secret(std::string_view a, std::string_view b) {
  // Returns at once on different lengths, which also keeps b[i] in range below. Tokens made here
  // are always 64 characters long.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differing bits collect in diff and are never cleared: 'a' against 'c' leaves 2, and equal
  // bytes after it cannot bring that back to 0.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The address of the page contains the token, hence no storing in caches and no referrer. The
// content policy allows inline style and script and loads nothing else.
void security_headers(httplib::Response& res) {
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("Content-Security-Policy",
                 "default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; form-action 'self'; "
                 "frame-ancestors 'none'; base-uri 'none'");
}

// Refusals carry the same headers as the page itself.
void refuse(httplib::Response& res, int status, const char* why) {
  res.status = status;
  security_headers(res);
  res.set_content(why, "text/plain; charset=utf-8");
}

constexpr auto kMainQueueWait = std::chrono::seconds(10);

}  // namespace

// Turns 32 random bytes into 64 hexadecimal characters, which can go into a URL without escaping.
std::string make_page_token() {
  unsigned char bytes[32];
  std::size_t got = 0;
  // getrandom may deliver fewer bytes than asked. If the first call gives 20, the next asks for 12
  // starting at bytes + 20.
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      // An interrupting signal is no failure; got is unchanged and the same request is repeated.
      if (errno == EINTR) continue;
      throw std::runtime_error("no random bytes for the settings page token");
    }
    got += static_cast<std::size_t>(n);
  }
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    // High half first, so 0xa7 becomes "a7".
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

SettingsPage::SettingsPage(SettingsViewModel& model, PageSources sources)
    : model_(model), sources_(std::move(sources)) {}

// Takes both status snapshots into members before building the tree from them. A source that was
// not supplied gives a default status. The new tree replaces the one act works on.
const ViewTree& SettingsPage::rebuild() {
  dict_ = sources_.dict_status ? sources_.dict_status() : DictStatusView{};
  app_ = sources_.app_status ? sources_.app_status() : AppStatusView{};
  tree_ = ViewTree(settings_content({model_, dict_, app_, sources_.actions}));
  return tree_;
}

std::string SettingsPage::html(std::string_view token) { return render_html(rebuild(), token); }

// Applies a posted action to the tree from the last rebuild, which is the one the page was drawn
// from. An unknown op returns false, and the caller answers that with 409.
bool SettingsPage::act(std::string_view path, std::string_view op, const std::string& value, bool has_value) {
  if (op == "click") return tree_.click(path);
  // A missing value counts as off, just like anything other than "1".
  if (op == "toggle") return tree_.toggle(path, has_value && value == "1");
  if (op == "type") return tree_.type(path, value);
  if (op == "pick") return tree_.pick(path, value);
  return false;
}

SettingsPageServer::SettingsPageServer(SettingsPage& page, platform::TaskQueue& main_queue)
    : page_(page), main_queue_(main_queue), server_(std::make_unique<httplib::Server>()), token_(make_page_token()) {}

SettingsPageServer::~SettingsPageServer() { stop(); }

// Meaningful only once start has stored the port. The result contains the token.
std::string SettingsPageServer::address() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/?t=" + token_;
}

// The flag is cleared first so that jobs still queued skip the page. Then the listen loop is ended
// and its thread joined. A second call finds nothing to join, so both PageWindow and the
// destructor may call it.
void SettingsPageServer::stop() {
  *alive_ = false;
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

// Runs the job on the main queue and waits up to kMainQueueWait. It must not be called from the
// thread that serves the queue, which would wait for itself. False means the wait ran out, not
// that the job was cancelled; the promise is shared so that a late job can still fulfil it.
bool SettingsPageServer::on_main(std::function<void()> job) {
  auto done = std::make_shared<std::promise<void>>();
  auto ready = done->get_future();
  main_queue_.post([job = std::move(job), done, alive = alive_] {
    // A job left behind by a time-out must not reach a server stopped since.
    if (*alive) job();
    done->set_value();
  });
  return ready.wait_for(kMainQueueWait) == std::future_status::ready;
}

// Handlers are registered first, then the port is bound, then the thread starts. They hold the raw
// pointer s, which stays valid when the unique_ptr is moved to the caller.
std::expected<std::unique_ptr<SettingsPageServer>, std::string> SettingsPageServer::start(
    SettingsPage& page, platform::TaskQueue& main_queue) {
  std::unique_ptr<SettingsPageServer> self(new SettingsPageServer(page, main_queue));
  SettingsPageServer* s = self.get();
  httplib::Server& svr = *s->server_;
  // Limits a request body to 1,048,576 bytes.
  svr.set_payload_max_length(1 << 20);

  // Every request: the server's own Host and the token, before anything else runs.
  svr.set_pre_routing_handler([s](const httplib::Request& req, httplib::Response& res) {
    // Built for each request because the port is not yet known when this handler is registered.
    const std::string own = "127.0.0.1:" + std::to_string(s->port_);
    // The match is exact, so a request for "localhost" with the right port is refused too.
    if (req.get_header_value("Host") != own) {
      refuse(res, 403, "forbidden host");
      return httplib::Server::HandlerResponse::Handled;
    }
    // An absent parameter reads as an empty string and fails on its length.
    if (!same_secret(req.get_param_value("t"), s->token_)) {
      refuse(res, 403, "missing or wrong token");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.method != "GET" && req.method != "HEAD" && req.get_header_value("Origin") != "http://" + own) {
      refuse(res, 403, "foreign origin");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  svr.Get("/", [s](const httplib::Request&, httplib::Response& res) {
    // Shared with the job: after a time-out the job may still run later.
    auto body = std::make_shared<std::string>();
    // The tree is built from the view model, so this runs on the main queue and not on the
    // server's thread.
    if (!s->on_main([s, body] { *body = s->page_.html(s->token_); })) return refuse(res, 503, "busy");
    security_headers(res);
    res.set_content(*body, "text/html; charset=utf-8");
  });

  svr.Post("/action", [s](const httplib::Request& req, httplib::Response& res) {
    auto applied = std::make_shared<bool>(false);
    // The parameters are copied into the job, because req is gone if the job runs after a
    // time-out.
    auto job = [s, applied, path = req.get_param_value("path"), op = req.get_param_value("op"),
                value = req.get_param_value("value"),
                has_value = req.has_param("value")] { *applied = s->page_.act(path, op, value, has_value); };
    if (!s->on_main(std::move(job))) return refuse(res, 503, "busy");
    if (!*applied) return refuse(res, 409, "that control is not available");
    // After a post, the page is loaded again (and rebuilt) with a plain GET.
    security_headers(res);
    // 303 makes the browser follow with a GET, so reloading the page does not repeat the action.
    res.status = 303;
    res.set_header("Location", "/?t=" + s->token_);
  });

  const int port = svr.bind_to_any_port("127.0.0.1");
  if (port <= 0) return std::unexpected("cannot listen on 127.0.0.1");
  // Stored before the thread starts, since request handlers read it.
  s->port_ = port;
  s->thread_ = std::thread([s] { s->server_->listen_after_bind(); });
  // stop() only reaches a server that is already running: wait for the loop to start
  // (it does so at once; the bound is only against a thread that never runs).
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!svr.is_running()) {
    if (std::chrono::steady_clock::now() > until) return std::unexpected("the page server did not start");
    std::this_thread::yield();
  }
  return self;
}

PageWindowHost::PageWindowHost(platform::TaskQueue& main_queue, PageSources sources, platform::Workspace* browser,
                               std::function<void(const std::string&)> print)
    : main_queue_(main_queue), sources_(std::move(sources)), browser_(browser), print_(std::move(print)) {}

// A window is returned even when the server cannot start; it has no server and showing it does
// nothing. The server refers to the page, which stays at the same address when its unique_ptr
// moves into the window.
std::unique_ptr<HostedWindow> PageWindowHost::create_window(const WindowSpec&, SettingsViewModel& model) {
  auto page = std::make_unique<SettingsPage>(model, sources_);
  auto server = SettingsPageServer::start(*page, main_queue_);
  if (!server) {
    if (print_) print_("設定ページを開けません: " + server.error());
    return std::make_unique<PageWindow>(std::move(page), nullptr, browser_, print_);
  }
  return std::make_unique<PageWindow>(std::move(page), std::move(*server), browser_, print_);
}

PageWindow::PageWindow(std::unique_ptr<SettingsPage> page, std::unique_ptr<SettingsPageServer> server,
                       platform::Workspace* browser, std::function<void(const std::string&)> print)
    : page_(std::move(page)), server_(std::move(server)), browser_(browser), print_(std::move(print)) {}

// Stops the server while the page still exists, so no handler or queued job can reach a page being
// destroyed.
PageWindow::~PageWindow() {
  if (server_) server_->stop();
}

void PageWindow::make_key_and_order_front() {
  if (!server_) return;
  if (print_) print_("設定: " + server_->address());
  // opened_ records whether the browser accepted the address. A failed attempt is tried again at
  // the next call; after a success only the address is printed.
  if (!opened_ && browser_) opened_ = browser_->open_url(server_->address());
}

}  // namespace kiroe::settings
