// A whole Platform of fakes for one test: a scratch platform root (removed afterwards),
// a ManualClock, a RunLoop on it owned by the test's thread (pump it with
// main_loop.run_pending()), a capturing log, in-memory defaults and input sources, and
// a main bundle without information until the test writes one with use_bundle().
#pragma once

#include <optional>

#include "kiroe/platform/platform.hpp"
#include "kiroe/platform/property_list.hpp"
#include "kiroe/platform/testing/fakes.hpp"
#include "kiroe/platform/testing/manual_clock.hpp"
#include "kiroe/test/temp_dir.hpp"

namespace kiroe::platform::testing {

// Writes NAME.app under `parent` with Contents/Info.plist holding `info` in the given
// format and, when `dictionary` is given, a copy of it as Contents/Resources/kiroe.dict.
std::filesystem::path write_test_bundle(const std::filesystem::path& parent, const nlohmann::json& info,
                                        PropertyListFormat format = PropertyListFormat::Xml,
                                        const std::optional<std::filesystem::path>& dictionary = {},
                                        const std::string& name = "KIROE");

// The information KIROE's own Info.plist holds, for tests that need a realistic bundle.
nlohmann::json kiroe_test_info();

class FakePlatform {
 public:
  FakePlatform();
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  // Makes the bundle at `path` the main bundle (it must open).
  void use_bundle(const std::filesystem::path& path);

  Platform& platform() { return *platform_; }
  const std::filesystem::path& root() const { return root_.path(); }

  kiroe::test::TempDir root_;
  ManualClock clock;
  RunLoop main_loop{clock};
  CapturingLog log;
  MemoryUserDefaultsStore defaults;
  FakeInputSourceRegistry input_sources;
  FakeSecureInput secure_input;
  Bundle bundle;

 private:
  std::optional<Platform> platform_;
};

}  // namespace kiroe::platform::testing
