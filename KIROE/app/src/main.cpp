// Process start: the choice of mode, the real platform, and the service mode's run
// loop with its signal-driven termination.
#include "kiroe/app/main.hpp"

#include <signal.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "kiroe/app/app_delegate.hpp"
#include "kiroe/app/front_end_services.hpp"
#include "kiroe/app/registration.hpp"
#include "kiroe/platform/workspace.hpp"

namespace kiroe::app {
namespace {

int run_service_mode(platform::LinuxPlatform& linux_platform) {
  // Signals are taken by one thread with sigwait, so they must be blocked before any
  // other thread (the engine's persistence thread included) is started.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  platform::Platform& platform = linux_platform.platform();
  platform::RunLoop& loop = linux_platform.main_loop();
  // The page's address goes to the log and standard output: the service mode has no
  // window of its own to show it in.
  platform::LinuxWorkspace workspace;
  FrontEndServices front_end(platform, FrontEndOptions{.bridge = {},
                                                       .print =
                                                           [&platform](const std::string& line) {
                                                             platform.log.write("[KIROE] " + line);
                                                             std::cout << line << std::endl;
                                                           },
                                                       .workspace = &workspace});
  // The dictionary updater re-applies its cached dictionaries while the bridge is being
  // created, so it must exist before the bridge's first use.
  frontend::KiroeSharedEngine::configure_shared([&platform, &front_end] {
    return frontend::shared_engine_options(platform, front_end.dictionary_updates().startup_hook());
  });
  AppServices app_services;
  app_services.statistics = &front_end.statistics();
  app_services.dictionary_updates = &front_end.dictionary_updates();
  app_services.app_updates = &front_end.app_updates();
  app_services.settings_window = &front_end.configure_shared_settings_window();
  app_services.dictionary_checker = &front_end.dictionary_checker();
  app_services.app_checker = &front_end.app_checker();
  AppDelegate delegate(platform, std::move(app_services));
  std::thread signal_waiter([&] {
    int sig = 0;
    sigwait(&signals, &sig);
    loop.post([&] {
      delegate.application_will_terminate();
      loop.stop();
    });
  });
  loop.post([&] { delegate.application_did_finish_launching(); });
  loop.run();
  signal_waiter.join();
  return 0;
}

}  // namespace

int run_main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  auto paths = platform::PlatformPaths::from_environment();
  if (!paths) {
    std::cerr << "KIROE: no platform root: set " << platform::kPlatformRootVariable << " or HOME\n";
    return 1;
  }
  platform::LinuxPlatform linux_platform(*paths, platform::Bundle::main());
  if (std::ranges::find(args, kRegisterOption) != args.end()) {
    return register_input_source_and_refresh_if_configured(linux_platform.platform(), args, std::cout);
  }
  return run_service_mode(linux_platform);
}

}  // namespace kiroe::app
