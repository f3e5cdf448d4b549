// The process entry of the executable KIROE. With "--register-input-source" among the
// arguments it runs the registration mode and exits with its status; otherwise it
// runs the service mode: the main run loop with the application delegate, until
// SIGTERM, SIGINT or SIGHUP ends it through the delegate's termination.
#pragma once

namespace kiroe::app {

int run_main(int argc, char** argv);

}  // namespace kiroe::app
