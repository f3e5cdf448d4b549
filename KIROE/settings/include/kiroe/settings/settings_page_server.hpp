// The settings window as a page on the loopback interface. SettingsPage holds the form
// built on the view model and answers the page's actions; SettingsPageServer serves it
// with cpp-httplib on 127.0.0.1 and a free port; PageWindowHost is the window host the
// settings window controller uses, so showing the settings starts the server, prints
// its address and opens it in the default browser.
//
// The server can change the user's settings, so every request must carry the random
// token made at its start (part of the printed address), name the server's own
// address in its Host header, and, when it changes anything, come from the page's own
// origin. Everything else gets 403 or 404. The server stops when its window object is
// destroyed (the window closes) and its thread never outlives the process.
//
// Threads: the server answers on cpp-httplib's threads, but the page and the view
// model belong to the main thread: each request is handed to the main queue and the
// answering thread waits for it (bounded; 503 when the main queue does not answer).
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "kiroe/platform/task_queue.hpp"
#include "kiroe/platform/workspace.hpp"
#include "kiroe/settings/section_content.hpp"
#include "kiroe/settings/settings_services.hpp"
#include "kiroe/settings/view_tree.hpp"

namespace httplib {
class Server;
}

namespace kiroe::settings {

// Where the form's status snapshots come from; read at every rebuild.
struct PageSources {
  std::function<DictStatusView()> dict_status;
  std::function<AppStatusView()> app_status;
  ContentActions actions;
};

// The form on one view model. Main thread only.
class SettingsPage {
 public:
  SettingsPage(SettingsViewModel& model, PageSources sources);
  // The form as drawn now: the tree is built again from the current state.
  std::string html(std::string_view token);
  // Applies an action to the tree last drawn (the one the page shows); "toggle" takes
  // "1" or absent, "type" the text, "pick" the option's tag, "click" nothing. False
  // when the node is missing, of another kind or disabled.
  bool act(std::string_view path, std::string_view op, const std::string& value, bool has_value);
  const ViewTree& rebuild();
  const ViewTree& tree() const { return tree_; }

 private:
  SettingsViewModel& model_;
  PageSources sources_;
  DictStatusView dict_;
  AppStatusView app_;
  ViewTree tree_;
};

class SettingsPageServer {
 public:
  // Binds 127.0.0.1 on a free port and starts answering. `page` and `main_queue`
  // outlive the server.
  static std::expected<std::unique_ptr<SettingsPageServer>, std::string> start(SettingsPage& page,
                                                                               platform::TaskQueue& main_queue);
  ~SettingsPageServer();
  SettingsPageServer(const SettingsPageServer&) = delete;
  SettingsPageServer& operator=(const SettingsPageServer&) = delete;

  int port() const { return port_; }
  const std::string& token() const { return token_; }
  // "http://127.0.0.1:PORT/?t=TOKEN"
  std::string address() const;
  // Stops answering and joins the server's thread; idempotent.
  void stop();

 private:
  SettingsPageServer(SettingsPage& page, platform::TaskQueue& main_queue);
  bool on_main(std::function<void()> job);

  SettingsPage& page_;
  platform::TaskQueue& main_queue_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::string token_;
  // Cleared by stop(), which like the jobs runs on the main thread.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// 32 random bytes as 64 lower-case hex digits, from the kernel's generator.
std::string make_page_token();

// The window host of the settings window controller: each window is a page server
// over the controller's view model. Showing prints the address on `out` and opens it
// in the default browser once per window (when `workspace` is given and succeeds).
class PageWindowHost final : public WindowHost {
 public:
  PageWindowHost(platform::TaskQueue& main_queue, PageSources sources, platform::Workspace* browser,
                 std::function<void(const std::string&)> print);
  std::unique_ptr<HostedWindow> create_window(const WindowSpec& spec, SettingsViewModel& model) override;
  void activate_ignoring_other_apps() override {}

 private:
  platform::TaskQueue& main_queue_;
  PageSources sources_;
  platform::Workspace* browser_;
  std::function<void(const std::string&)> print_;
};

// The window a PageWindowHost makes: its page and server. Closing it (destroying it)
// stops the server.
class PageWindow final : public HostedWindow {
 public:
  PageWindow(std::unique_ptr<SettingsPage> page, std::unique_ptr<SettingsPageServer> server,
             platform::Workspace* browser, std::function<void(const std::string&)> print);
  ~PageWindow() override;
  void make_key_and_order_front() override;
  SettingsPage& page() { return *page_; }
  SettingsPageServer* server() { return server_.get(); }

 private:
  std::unique_ptr<SettingsPage> page_;
  std::unique_ptr<SettingsPageServer> server_;
  platform::Workspace* browser_;
  std::function<void(const std::string&)> print_;
  bool opened_ = false;
};

}  // namespace kiroe::settings
