// The platform facilities one process uses, gathered so that every component is handed
// them explicitly (a test hands it fakes). `Platform` only refers to them; their owner
// is LinuxPlatform in the executable and FakePlatform in tests. All the facilities are
// thread-safe; the main queue's blocks run on the main thread.
#pragma once

#include <memory>

#include "kiroe/platform/bundle.hpp"
#include "kiroe/platform/clock.hpp"
#include "kiroe/platform/input_sources.hpp"
#include "kiroe/platform/platform_paths.hpp"
#include "kiroe/platform/run_loop.hpp"
#include "kiroe/platform/secure_input.hpp"
#include "kiroe/platform/system_log.hpp"
#include "kiroe/platform/task_queue.hpp"
#include "kiroe/platform/user_defaults.hpp"

namespace kiroe::platform {

struct Platform {
  Clock& clock;
  TaskQueue& main_queue;
  SystemLog& log;
  UserDefaultsStore& defaults;
  InputSourceRegistry& input_sources;
  SecureInput& secure_input;
  const Bundle& main_bundle;
  PlatformPaths paths;
};

// The real facilities: the system clock, a RunLoop for the main thread (the thread
// that makes this object), standard error, and the files under `paths`.
class LinuxPlatform {
 public:
  LinuxPlatform(PlatformPaths paths, Bundle main_bundle);
  LinuxPlatform(const LinuxPlatform&) = delete;
  LinuxPlatform& operator=(const LinuxPlatform&) = delete;

  Platform& platform() { return platform_; }
  RunLoop& main_loop() { return main_loop_; }

 private:
  Bundle bundle_;
  RunLoop main_loop_;
  std::unique_ptr<UserDefaultsStore> defaults_;
  std::unique_ptr<InputSourceRegistry> input_sources_;
  Platform platform_;
};

}  // namespace kiroe::platform
