// The registration mode against the fake registry and in-memory preferences: one row
// per situation, each with the exact status line, the exit status and the sources it
// enabled, in order.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "kiroe/app/registration.hpp"
#include "kiroe/platform/testing/fake_platform.hpp"

namespace kiroe::app {
namespace {

using platform::InputSource;
using platform::testing::FakePlatform;
using namespace std::chrono_literals;

// The mode identifiers and the scenario table are built from this string at start-up, in the order
// of definition, so it has to stay above them.
const std::string kMain = "dev.kiroe.inputmethod.KIROE";
const std::string kJapanese = kMain + ".Japanese";
const std::string kRoman = kMain + ".Roman";

// Builds one element of a preference array. Leaving `mode` out leaves the "Input Mode" key out
// altogether, which differs from passing "", where the key is present with an empty value; the
// last table row relies on that.
nlohmann::json entry(const std::string& bundle, const std::optional<std::string>& mode = {}) {
  nlohmann::json e = {{"Bundle ID", bundle}};
  if (mode) e["Input Mode"] = *mode;
  return e;
}

// `setup` may be null, `args` are added after the program name and the register option, and `line`
// is the status line without its fixed prefix. `enabled` lists attempts, so an enable that fails
// belongs in it too.
struct Scenario {
  const char* name;
  std::function<void(FakePlatform&)> setup;
  std::vector<std::string> args;
  std::string line;
  int exit_status;
  std::vector<std::string> enabled;  // enable calls, in order
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class Registration : public ::testing::TestWithParam<Scenario> {};

// The order matters: bundle and declared sources first, then the row's own set-up, then the call.
// A row can therefore change what the common part prepared, but not the other way round.
TEST_P(Registration, PrintsTheStatusLineAndEnablesTheWantedSources) {
  const Scenario& s = GetParam();
  FakePlatform fake;
  fake.use_bundle(platform::testing::write_test_bundle(fake.root(), platform::testing::kiroe_test_info()));
  // Registering installs the three declared sources, disabled, as the system would.
  fake.input_sources.declare({{kMain, kMain, false}, {kJapanese, kMain, false}, {kRoman, kMain, false}});
  // An empty std::function tests false; calling it would throw std::bad_function_call.
  if (s.setup) s.setup(fake);

  std::ostringstream out;
  std::vector<std::string> args{"KIROE", "--register-input-source"};
  args.insert(args.end(), s.args.begin(), s.args.end());
  const int status = register_input_source_and_refresh_if_configured(fake.platform(), args, out);
  // The whole output is compared, so a second line or a missing newline fails the case as well.
  EXPECT_EQ(out.str(), "[KIROE] TISRegisterInputSource " + s.line + "\n");
  EXPECT_EQ(status, s.exit_status);
  std::vector<std::string> enabled;
  // The fake logs calls as plain strings. "enable " has 7 characters, so substr(7) leaves just the
  // source identifier, and rfind at position 0 accepts it only as a prefix.
  for (const auto& c : fake.input_sources.calls()) {
    if (c.rfind("enable ", 0) == 0) enabled.push_back(c.substr(7));
  }
  EXPECT_EQ(enabled, s.enabled);
  const auto calls = fake.input_sources.calls();
  // Holds for every row: exactly one registration with the bundle's path, even when it fails or
  // when the source list is read again.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "register " + fake.bundle.path().string()), 1);
}

const Scenario kScenarios[] = {
    {"NothingConfigured", nullptr, {}, "status=0 upgraded=false refreshed=0", 0, {}},
    {"EnableOptionWithNothingConfigured",
     nullptr,
     {"--enable-input-source"},
     "status=0 upgraded=true refreshed=2",
     0,
     {kMain, kJapanese}},
    {"ConfiguredRomanEnabledLast",
     [](FakePlatform& f) {
       // Only the third element counts: the first belongs to another bundle and the second is not
       // a dictionary. It adds Roman to the main and Japanese sources, which gives refreshed=3,
       // and it gives upgraded=true without the enable option.
       f.defaults.put("com.apple.HIToolbox", "AppleEnabledInputSources",
                      {entry("com.example.other", "com.example.other.Mode"), "not a dictionary", entry(kMain, kRoman)});
     },
     {},
     "status=0 upgraded=true refreshed=3",
     0,
     {kMain, kJapanese, kRoman}},
    {"AlreadyEnabledSourcesAreCountedWithoutAnEnableCall",
     [](FakePlatform& f) {
       // Both sources are already on, so they count towards refreshed=2 while the list of enable
       // calls stays empty.
       f.input_sources.install({kMain, kMain, true});
       f.input_sources.install({kJapanese, kMain, true});
     },
     {},
     "status=0 upgraded=true refreshed=2",
     0,
     {}},
    {"OneFailedEnableAmongThree",
     [](FakePlatform& f) {
       f.defaults.put("com.apple.inputsources", "AppleEnabledThirdPartyInputSources", {entry(kMain, kRoman)});
       // A failure in the middle does not stop the loop: Roman is still tried after Japanese. Two
       // of three succeed, so refreshed=2, the error is appended to the line and the exit status
       // stays 0.
       f.input_sources.fail_enable(kJapanese, -50);
     },
     {},
     "status=0 upgraded=true refreshed=2 enableErrors=[" + kJapanese + "=-50]",
     0,
     {kMain, kJapanese, kRoman}},
    {"FailedRegistration",
     [](FakePlatform& f) { f.input_sources.fail_register(-50); },
     {},
     "status=-50 upgraded=false refreshed=0",
     1,
     {}},
    {"FailedRegistrationWithEveryEnableSucceeding",
     [](FakePlatform& f) {
       f.input_sources.fail_register(-36);
       // The declared sources appear through registration, which fails here, so the two to be
       // enabled are installed by hand. The exit status follows the registration and is 1 although
       // both enables succeed.
       f.input_sources.install({kMain, kMain, false});
       f.input_sources.install({kJapanese, kMain, false});
     },
     {"--enable-input-source"},
     "status=-36 upgraded=true refreshed=2",
     1,
     {kMain, kJapanese}},
    {"EmptyListRetriedOnce",
     [](FakePlatform& f) { f.input_sources.empty_full_lists(1); },
     {"--enable-input-source"},
     "status=0 upgraded=true refreshed=2",
     0,
     {kMain, kJapanese}},
    {"EmptyListTwiceEnablesNothing",
     [](FakePlatform& f) { f.input_sources.empty_full_lists(2); },
     {"--enable-input-source"},
     "status=0 upgraded=true refreshed=0",
     0,
     {}},
    {"UnopenableSuitesAndSourcesWithoutIdentifierAreSkipped",
     [](FakePlatform& f) {
       // The Roman entry put into this suite would make refreshed=3 if it were read; the expected
       // 2 shows that the refused suite contributes nothing.
       f.defaults.refuse_suite("com.apple.inputsources");
       f.defaults.put("com.apple.inputsources", "AppleEnabledThirdPartyInputSources", {entry(kMain, kRoman)});
       f.defaults.put("com.apple.HIToolbox", "AppleInputSourceHistory", "not an array");
       // A source with no identifier cannot be named in an enable call; it is passed over and not
       // counted.
       f.input_sources.install({std::nullopt, kMain, false});
     },
     {"--enable-input-source"},
     "status=0 upgraded=true refreshed=2",
     0,
     {kMain, kJapanese}},
    {"ConfiguredModesAreEnabledInIdentifierOrderAfterTheMainSource",
     [](FakePlatform& f) {
       // ".Alpha" sorts before ".Japanese", so it is enabled between the main source and Japanese,
       // although it is the configured extra.
       f.input_sources.install({kMain + ".Alpha", kMain, false});
       f.defaults.put("com.apple.HIToolbox", "AppleSelectedInputSources",
                      {entry(kMain, kMain + ".Alpha"), entry(kMain, "")});
     },
     {},
     "status=0 upgraded=true refreshed=3",
     0,
     {kMain, kMain + ".Alpha", kJapanese}},
};

// GoogleTest builds the test names from these, so each scenario name must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Registration, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RegistrationRetry, WaitsOneHundredFiftyMillisecondsOnThePlatformClock) {
  FakePlatform fake;
  fake.use_bundle(platform::testing::write_test_bundle(fake.root(), platform::testing::kiroe_test_info()));
  // More empty answers than the code asks for, so the number of attempts is limited by the code
  // under test and not by the fake running out.
  fake.input_sources.empty_full_lists(5);
  std::ostringstream out;
  const std::vector<std::string> args{"KIROE", "--register-input-source", "--enable-input-source"};
  register_input_source_and_refresh_if_configured(fake.platform(), args, out);
  // Comparing the whole vector fixes both the length of the pause and that there is only one.
  EXPECT_EQ(fake.clock.sleeps(), std::vector<platform::Duration>{150ms});
  const auto calls = fake.input_sources.calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "list " + kMain + " all"), 2);
}

TEST(RegistrationIdentity, ABundleWithoutIdentifierUsesTheDefault) {
  FakePlatform fake;  // the main bundle has no information at all
  // Only the main source exists, so refreshed=1; its being enabled already is enough for
  // upgraded=true without an option or a preference.
  fake.input_sources.install({kMain, kMain, true});
  std::ostringstream out;
  const std::vector<std::string> args{"KIROE", "--register-input-source"};
  EXPECT_EQ(register_input_source_and_refresh_if_configured(fake.platform(), args, out), 0);
  EXPECT_EQ(out.str(), "[KIROE] TISRegisterInputSource status=0 upgraded=true refreshed=1\n");
  // The first call of all asks for the enabled sources, before anything is registered, and already
  // carries the default identifier.
  EXPECT_EQ(fake.input_sources.calls().at(0), "list " + kMain + " enabled");
}

}  // namespace
}  // namespace kiroe::app
