// kiroe-sim: replays a key-event script against the input controller on the real
// engine and prints the JSON trace (see kiroe/hosts/simulator.hpp for the script).
//   kiroe-sim [--data-dir DIR] [--dict PATH] [--model PATH] [--svg-dir DIR] [SCRIPT|-]
// Without --data-dir the engine's data lives in a scratch folder removed at exit;
// without --dict the dictionary of the KIROE.app beside the program is used.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "kiroe/hosts/host_support.hpp"
#include "kiroe/hosts/simulator.hpp"

namespace {

int usage(std::ostream& out, int status) {
  out << "usage: kiroe-sim [--data-dir DIR] [--dict PATH] [--model PATH] [--svg-dir DIR] [SCRIPT|-]\n";
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  kiroe::hosts::SimulatorOptions options;
  options.dictionary = kiroe::hosts::bundle_dictionary_beside_executable();
  std::string script = "-";
  std::optional<std::filesystem::path> data_dir;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (a == "--help" || a == "-h") return usage(std::cout, 0);
    if (a == "--data-dir" || a == "--dict" || a == "--model" || a == "--svg-dir") {
      const auto v = value();
      if (!v) return usage(std::cerr, 2);
      if (a == "--data-dir") data_dir = *v;
      if (a == "--dict") options.dictionary = *v;
      if (a == "--model") options.model = *v;
      if (a == "--svg-dir") options.svg_directory = *v;
    } else if (a.size() > 1 && a[0] == '-') {
      std::cerr << "kiroe-sim: unknown option " << a << "\n";
      return usage(std::cerr, 2);
    } else {
      script = a;
    }
  }
  std::filesystem::path scratch;
  if (data_dir) {
    options.data_directory = *data_dir;
  } else {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kiroe-sim-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
      std::cerr << "kiroe-sim: cannot make a scratch data folder\n";
      return 1;
    }
    scratch = tmpl;
    options.data_directory = scratch / "KIROE";
  }
  int status = 0;
  if (script == "-") {
    status = kiroe::hosts::run_simulator(std::cin, std::cout, std::cerr, options);
  } else {
    std::ifstream in(script);
    if (!in) {
      std::cerr << "kiroe-sim: cannot read " << script << "\n";
      status = 1;
    } else {
      status = kiroe::hosts::run_simulator(in, std::cout, std::cerr, options);
    }
  }
  if (!scratch.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
  }
  return status;
}
