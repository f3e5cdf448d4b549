// The system log on Linux: whole lines to standard error.
#include "kiroe/platform/system_log.hpp"

#include <unistd.h>

#include <mutex>
#include <string>

namespace kiroe::platform {
namespace {

class StderrLog final : public SystemLog {
 public:
  void write(std::string_view message) override {
    std::string line(message);
    line.push_back('\n');
    std::lock_guard lock(mu_);
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
      const ssize_t n = ::write(STDERR_FILENO, p, left);
      if (n <= 0) break;  // nowhere else to report a failing standard error
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }

 private:
  std::mutex mu_;
};

}  // namespace

SystemLog& stderr_log() {
  static StderrLog log;
  return log;
}

}  // namespace kiroe::platform
