// Text input sources: the registry through which the system knows which input methods
// exist and which of their sources (the main one and its modes) the user has enabled.
//
// A bundle declares its sources in its information property list: the main source is
// its identifier ("CFBundleIdentifier"), and "KIROEInputSourceModes" lists the full
// identifiers of its modes (for KIROE the ".Japanese" and ".Roman" ones). Registering
// a bundle installs those sources, not enabled, keeping the enabled state of sources
// already installed. Every call answers an OS status number, 0 for no error.
//
// The Linux registry is one JSON file under the platform root, re-read by every call,
// so the registration mode and a running service see each other's changes.
// Thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiroe::platform {

using OSStatus = std::int32_t;
inline constexpr OSStatus kNoError = 0;
inline constexpr OSStatus kIoError = -36;     // the registry could not be read or written
inline constexpr OSStatus kParamError = -50;  // a bundle or source that is not usable

inline constexpr const char* kInputSourceModesKey = "KIROEInputSourceModes";

struct InputSource {
  std::optional<std::string> id;  // sources without an identifier are possible
  std::string bundle_id;
  bool enabled = false;
  friend bool operator==(const InputSource&, const InputSource&) = default;
};

class InputSourceRegistry {
 public:
  virtual ~InputSourceRegistry() = default;
  virtual OSStatus register_bundle(const std::filesystem::path& bundle_path) = 0;
  // The sources of the bundle with this identifier: only the enabled ones, or all
  // installed ones. The status when the list cannot be made.
  virtual std::expected<std::vector<InputSource>, OSStatus> list(std::string_view bundle_id,
                                                                 bool include_all_installed) = 0;
  virtual OSStatus enable(const InputSource& source) = 0;
};

std::unique_ptr<InputSourceRegistry> make_file_input_source_registry(std::filesystem::path file);

}  // namespace kiroe::platform
