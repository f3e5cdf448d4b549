// kiroe-term: type Japanese with the input method in a terminal.
//   kiroe-term [--data-dir DIR] [--dict PATH] [--model PATH]
// The engine's data folder is the platform's (KIROE_PLATFORM_ROOT, see the README)
// unless --data-dir names another; the dictionary is the KIROE.app's beside the
// program; the model is the one installed in the data folder, or --model's.
#include <iostream>
#include <string>

#include "kiroe/hosts/host_support.hpp"
#include "kiroe/hosts/terminal_host.hpp"
#include "kiroe/platform/platform_paths.hpp"

int main(int argc, char** argv) {
  kiroe::hosts::TerminalHostOptions options;
  options.dictionary = kiroe::hosts::bundle_dictionary_beside_executable();
  std::optional<std::filesystem::path> data_dir;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << "usage: kiroe-term [--data-dir DIR] [--dict PATH] [--model PATH]\n"
                   "Type romaji; Space converts, digits and arrows choose, Enter commits,\n"
                   "F6-F10 convert to kana or Latin, Shift+arrows resize a clause,\n"
                   "F12 shows the menu (1 opens the settings page),\n"
                   "Ctrl+C or Ctrl+D leaves and prints the field's text.\n";
      return 0;
    }
    if ((a == "--data-dir" || a == "--dict" || a == "--model") && i + 1 < argc) {
      const std::string v = argv[++i];
      if (a == "--data-dir") data_dir = v;
      if (a == "--dict") options.dictionary = v;
      if (a == "--model") options.model = v;
    } else {
      std::cerr << "kiroe-term: unknown argument " << a << " (see --help)\n";
      return 2;
    }
  }
  if (!data_dir) {
    const auto paths = kiroe::platform::PlatformPaths::from_environment();
    if (!paths) {
      std::cerr << "kiroe-term: no platform root: set " << kiroe::platform::kPlatformRootVariable << " or HOME\n";
      return 1;
    }
    data_dir = paths->engine_data_directory();
  }
  options.data_directory = *data_dir;
  return kiroe::hosts::run_terminal_host(options);
}
