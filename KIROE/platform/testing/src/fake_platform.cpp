// Test bundles on disk and the platform of fakes.
#include "kiroe/platform/testing/fake_platform.hpp"

#include <fstream>
#include <stdexcept>

namespace kiroe::platform::testing {

// Calling this again with the same parent and name reuses the folders and overwrites Info.plist. A
// dictionary copied by an earlier call stays in place when the later call passes none.
std::filesystem::path write_test_bundle(const std::filesystem::path& parent, const nlohmann::json& info,
                                        PropertyListFormat format,
                                        const std::optional<std::filesystem::path>& dictionary,
                                        const std::string& name) {
  const std::filesystem::path bundle = parent / (name + ".app");
  std::filesystem::create_directories(bundle / "Contents" / "Resources");
  std::filesystem::create_directories(bundle / "Contents" / "MacOS");
  auto bytes = write_property_list(info, format);
  // The conversion is checked before the file is opened, so info that cannot be written leaves an
  // existing Info.plist as it was.
  if (!bytes) throw std::runtime_error(bytes.error());
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // bundle is returned.
  std::ofstream(bundle / "Contents" / "Info.plist", std::ios::binary) << *bytes;
  if (dictionary) {
    // The copy is named kiroe.dict whatever the source file is called.
    std::filesystem::copy_file(*dictionary, bundle / "Contents" / "Resources" / "kiroe.dict",
                               std::filesystem::copy_options::overwrite_existing);
  }
  return bundle;
}

nlohmann::json kiroe_test_info() {
  return {
      {"CFBundleIdentifier", "dev.kiroe.inputmethod.KIROE"},
      {"CFBundleName", "KIROE"},
      {"InputMethodConnectionName", "dev.kiroe.inputmethod.KIROE_Connection"},
      {"KIROEInputSourceModes", {"dev.kiroe.inputmethod.KIROE.Japanese", "dev.kiroe.inputmethod.KIROE.Roman"}},
  };
}

// The initializer of bundle reads root_, so root_ has to be declared before bundle in the class.
FakePlatform::FakePlatform() : bundle(Bundle::without_info(root_.path() / "none.app")) {
  platform_.emplace(
      Platform{clock, main_loop, log, defaults, input_sources, secure_input, bundle, PlatformPaths(root_.path())});
}

void FakePlatform::use_bundle(const std::filesystem::path& path) {
  auto b = Bundle::open(path);
  // The check comes before the assignment, so a failed open throws and leaves the previous bundle
  // in use.
  if (!b) throw std::runtime_error(b.error());
  bundle = std::move(*b);
}

}  // namespace kiroe::platform::testing
