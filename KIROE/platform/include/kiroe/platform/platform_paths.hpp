// Where the platform keeps what the system would keep for us on the real desktop: the
// input-source registry, the user-defaults suites and the application support folder.
// Everything lives under one root folder:
//   KIROE_PLATFORM_ROOT when set and not empty (made absolute against the working
//   directory), else $XDG_DATA_HOME/kiroe-platform, else $HOME/.local/share/kiroe-platform;
//   tests pass a scratch folder.
// Layout under the root:
//   Library/Application Support/        application support (the engine's data folder
//                                        is its "KIROE" subfolder)
//   Library/Preferences/SUITE.json      one user-defaults suite per file
//   Library/Input Methods/sources.json  the text input source registry
// Plain values; nothing is created on disk until a caller writes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kiroe::platform {

class PlatformPaths {
 public:
  explicit PlatformPaths(std::filesystem::path root) : root_(std::move(root)) {}

  // From the environment as described above; nullopt when neither the variable nor a
  // home folder is known.
  static std::optional<PlatformPaths> from_environment();

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path application_support() const;
  std::filesystem::path preferences() const;
  std::filesystem::path input_source_registry() const;
  // The engine's data directory: application support + "KIROE".
  std::filesystem::path engine_data_directory() const;

 private:
  std::filesystem::path root_;
};

inline constexpr const char* kPlatformRootVariable = "KIROE_PLATFORM_ROOT";

}  // namespace kiroe::platform
