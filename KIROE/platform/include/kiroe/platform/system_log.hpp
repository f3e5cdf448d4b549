// The system log: one line per message. Messages carry their own "[KIROE]" prefix,
// as callers write them ("[KIROE] IMKServer started (...)"); the Linux log writes each
// one to standard error followed by a line feed. Thread-safe: lines never interleave.
#pragma once

#include <string_view>

namespace kiroe::platform {

class SystemLog {
 public:
  virtual ~SystemLog() = default;
  virtual void write(std::string_view message) = 0;
};

// Standard error, shared by the process.
SystemLog& stderr_log();

}  // namespace kiroe::platform
