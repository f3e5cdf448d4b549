// The real facilities of the process, owned together.
#include "kiroe/platform/platform.hpp"

namespace kiroe::platform {

// `paths` is read for the preferences and registry locations and only then moved into platform_.
// platform_ is built from the other members, so it has to be declared after them: members are
// initialised in declaration order.
LinuxPlatform::LinuxPlatform(PlatformPaths paths, Bundle main_bundle)
    : bundle_(std::move(main_bundle)),
      main_loop_(system_clock()),
      defaults_(make_file_user_defaults(paths.preferences())),
      input_sources_(make_file_input_source_registry(paths.input_source_registry())),
      platform_{system_clock(),        main_loop_, stderr_log(),    *defaults_, *input_sources_,
                system_secure_input(), bundle_,    std::move(paths)} {}

}  // namespace kiroe::platform
