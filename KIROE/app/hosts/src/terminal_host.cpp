// The terminal host's loop: raw terminal, keys through the controller, the field's own
// handling of passed keys, timers, redraws.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "kiroe/app/front_end_services.hpp"
#include "kiroe/frontend/input_controller.hpp"
#include "kiroe/hosts/host_support.hpp"
#include "kiroe/hosts/mac_keys.hpp"
#include "kiroe/hosts/terminal_host.hpp"
#include "kiroe/platform/platform.hpp"
#include "kiroe/platform/testing/fakes.hpp"
#include "kiroe/platform/workspace.hpp"

extern char** environ;

namespace kiroe::hosts {
namespace {

using namespace platform::modifier_flag;

// Raw mode for as long as it lives: no echo, no line editing, no signals from Ctrl+C
// (the host reads it as a key and leaves), no flow control.
class RawTerminal {
 public:
  RawTerminal() {
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | BRKINT | INPCK | ISTRIP);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) == 0;
  }
  ~RawTerminal() {
    if (active_) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
  }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

// What the field does with a key the input method passed on.
void field_default(platform::TextField& field, const platform::KeyEvent& e) {
  if ((e.modifier_flags & (kControl | kCommand | kOption)) != 0) return;
  switch (e.key_code) {
    case mac_key::kDelete: field.delete_backward(); return;
    case mac_key::kLeft: field.move_caret(-1); return;
    case mac_key::kRight: field.move_caret(1); return;
    case mac_key::kHome: field.move_caret(-platform::utf16_length(field.text())); return;
    case mac_key::kEnd: field.move_caret(platform::utf16_length(field.text())); return;
    case mac_key::kReturn:
    case mac_key::kTab:
    case mac_key::kEscape:
    case mac_key::kForwardDelete: return;
    default: break;
  }
  if (e.characters.size() == 1 && e.characters[0] >= 0x20 && e.characters[0] < 0x7f) {
    field.insert_text(e.characters, platform::kNoRange);
  }
}

// Opens pages without touching the terminal: the opener's standard streams are
// /dev/null, and without a graphical session nothing is started at all (the opener
// would fall back to a text browser on this very terminal).
class QuietWorkspace final : public platform::Workspace {
 public:
  bool open_url(std::string_view url) override { return platform::is_openable_url(url) && spawn(std::string(url)); }
  bool open_folder(const std::filesystem::path& folder) override {
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return false;
    return spawn(std::filesystem::absolute(folder, ec).string());
  }

 private:
  static bool spawn(std::string argument) {
    auto set = [](const char* name) {
      const char* v = std::getenv(name);
      return v != nullptr && *v != '\0';
    };
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY")) return false;
    std::string program = "xdg-open";
    char* argv[] = {program.data(), argument.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    }
    pid_t pid = 0;
    const bool started = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started) return false;
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return true;
  }
};

}  // namespace

int run_terminal_host(const TerminalHostOptions& options) {
  auto paths = platform::PlatformPaths::from_environment();
  if (!paths) {
    std::cerr << "kiroe-term: no platform root: set " << platform::kPlatformRootVariable << " or HOME\n";
    return 1;
  }
  platform::LinuxPlatform linux_platform(*paths, platform::Bundle::without_info("KIROE.app"));
  platform::Platform& lp = linux_platform.platform();
  // The log goes to the status line: standard error would tear the screen.
  platform::testing::CapturingLog log;
  platform::Platform platform{lp.clock,        lp.main_queue,  log,     lp.defaults, lp.input_sources,
                              lp.secure_input, lp.main_bundle, lp.paths};

  // The real services. Their network hosts are reserved names and statistics start
  // opted out, so nothing is contacted unless the user's settings or environment say
  // so. The settings page's address goes to the status line, like the log.
  std::unique_ptr<frontend::KiroeSharedEngine> bridge;
  std::string notice;
  QuietWorkspace workspace;
  app::FrontEndServices services(
      platform, app::FrontEndOptions{.bridge = [&bridge]() -> frontend::KiroeSharedEngine& { return *bridge; },
                                     .print = [&notice](const std::string& line) { notice = line; },
                                     .workspace = &workspace});
  std::string error;
  bridge = open_engine(
      {options.data_directory, options.dictionary, options.model, &log, &services.dictionary_updates().startup_hook()},
      error);
  if (!bridge) {
    std::cerr << "kiroe-term: " << error << "\n";
    return 1;
  }
  platform::Desktop& desktop = platform::linux_desktop();
  frontend::CandidateWindowController window(desktop, *bridge);
  frontend::CorrectionBadgeController badge(desktop);
  auto field = std::make_shared<platform::TextField>("dev.kiroe.terminal-host");
  field->set_geometry({100, 400, 1, 18}, 8);
  frontend::KiroeInputController controller(frontend::ControllerEnvironment{
      platform, desktop, *bridge, window, badge, &services.statistics(), &services.settings_window(),
      &services.dictionary_checker(), &services.app_checker()});
  controller.activate_server(field);

  const std::string facts = std::string(options.dictionary ? "full dictionary" : "mini dictionary") + " · model " +
                            (bridge->get_cached_reranker_info().ready ? "ready" : "not loaded") + " · data " +
                            options.data_directory.string();
  // The menu while it is shown; the next key picks an item by its digit or closes it.
  std::optional<platform::Menu> menu;
  auto draw = [&] {
    std::string status = facts;
    if (menu) {
      status += "\r\nF12 " + menu->title + ":";
      for (std::size_t i = 0; i < menu->items.size(); ++i)
        status += "  " + std::to_string(i + 1) + " " + menu->items[i].title;
    }
    if (!notice.empty()) status += "\r\n" + notice;
    const auto lines = log.lines();
    if (!lines.empty()) status += "\r\n" + lines.back();
    const std::string screen = render_screen({field.get(), &window, &badge, status});
    (void)!write(STDOUT_FILENO, screen.data(), screen.size());
  };

  {
    RawTerminal raw;
    TerminalKeyDecoder decoder;
    draw();
    bool running = true;
    while (running) {
      pollfd pfd{STDIN_FILENO, POLLIN, 0};
      const int ready = poll(&pfd, 1, 20);
      std::vector<TerminalInput> inputs;
      if (ready > 0) {
        char buf[256];
        const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) break;  // end of input
        inputs = decoder.feed(std::string_view(buf, static_cast<std::size_t>(n)));
      } else {
        inputs = decoder.flush();
      }
      bool changed = !inputs.empty();
      for (const TerminalInput& in : inputs) {
        if (in.kind == TerminalInput::Quit) {
          running = false;
          break;
        }
        if (menu) {
          const platform::Menu shown = std::move(*menu);
          menu.reset();
          const std::string& c = in.event.characters;
          if (c.size() == 1 && c[0] >= '1' && static_cast<std::size_t>(c[0] - '1') < shown.items.size()) {
            shown.items[static_cast<std::size_t>(c[0] - '1')].perform();
          }
          continue;
        }
        if (in.event.key_code == mac_key::kF12 && in.event.modifier_flags == 0) {
          menu = controller.menu();
          continue;
        }
        if (!controller.handle(&in.event, field)) field_default(*field, in.event);
      }
      changed = linux_platform.main_loop().run_pending() > 0 || changed;
      if (changed && running) draw();
    }
    controller.deactivate_server(field);
    linux_platform.main_loop().run_pending();
    draw();
  }
  const std::string tail = "\r\n" + field->text() + "\r\n";
  (void)!write(STDOUT_FILENO, tail.data(), tail.size());
  return 0;
}

}  // namespace kiroe::hosts
