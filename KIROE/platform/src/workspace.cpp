// LinuxWorkspace: posix_spawnp of the opener with an argument vector, no shell. The
// child is reaped by a detached thread so that no zombie is left behind.
#include "kiroe/platform/workspace.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "kiroe/platform/accessibility_trust.hpp"
#include "kiroe/platform/running_apps.hpp"

extern char** environ;

namespace kiroe::platform {

bool is_openable_url(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 >= text.size()) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(text[0])) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = text[i];
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

bool LinuxWorkspace::spawn(const std::string& argument) {
  std::string program = opener_;
  std::string arg = argument;
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

bool LinuxWorkspace::open_url(std::string_view url) {
  if (!is_openable_url(url)) return false;
  return spawn(std::string(url));
}

bool LinuxWorkspace::open_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return false;
  // An absolute path, so that a folder named like an option is never read as one.
  return spawn(std::filesystem::absolute(folder, ec).string());
}

namespace {
class NoRunningApplications final : public RunningApplications {
 public:
  std::vector<RunningApplication> list() const override { return {}; }
};
class SessionTrust final : public AccessibilityTrust {
 public:
  bool is_trusted(bool) override { return true; }
};
}  // namespace

RunningApplications& no_running_applications() {
  static NoRunningApplications none;
  return none;
}

AccessibilityTrust& session_accessibility_trust() {
  static SessionTrust trust;
  return trust;
}

}  // namespace kiroe::platform
