// The service mode's launch and termination against fakes of every service: the steps
// run in order, the server gets the bundle's names (or the defaults), and statistics
// shut down while the engine is still alive.
#include <gtest/gtest.h>

#include "kiroe/app/app_delegate.hpp"
#include "kiroe/frontend/testing/recording_services.hpp"
#include "kiroe/frontend/testing/scripted_engine.hpp"
#include "kiroe/platform/testing/fake_platform.hpp"

namespace kiroe::app {
namespace {

using frontend::testing::Journal;

// A log that writes into the journal, to place the log line among the other steps.
class JournalLog final : public platform::SystemLog {
 public:
  explicit JournalLog(Journal& j) : journal_(j) {}
  void write(std::string_view message) override { journal_.add("log " + std::string(message)); }

 private:
  Journal& journal_;
};

// Journal, recorders and bridge share one fixture, so the steps of different services land in one
// ordered list. Members are destroyed in reverse order, so the bridge goes before the engine, log
// and journal it was built beside.
class Launch : public ::testing::Test {
 protected:
  void SetUp() override { fake.use_bundle(platform::testing::write_test_bundle(fake.root(), info)); }
  AppServices services() {
    // The fourth member is the bridge function, filled in below; the window and checker pointers
    // keep their defaults.
    AppServices s{&statistics, &dictionary_updates, &app_updates, {}};
    s.bridge = [this]() -> frontend::KiroeSharedEngine& {
      // Creates the bridge at the first call and returns the same one later, so the journal entry
      // marks the moment launch first asks for the engine. It captures the fixture and not the
      // local struct, so it can be copied out and used on its own.
      if (!bridge) {
        journal.add("bridge created");
        frontend::SharedEngineOptions o;
        o.api = &engine;
        o.log = &fake.log;
        o.data_directory = fake.platform().paths.engine_data_directory();
        bridge = frontend::KiroeSharedEngine::create(o);
      }
      return *bridge;
    };
    return s;
  }

  nlohmann::json info = platform::testing::kiroe_test_info();
  platform::testing::FakePlatform fake;
  Journal journal;
  frontend::testing::RecordingUsageStatistics statistics{journal};
  frontend::testing::RecordingUpdateScheduler dictionary_updates{journal, "dictionary updates"};
  frontend::testing::RecordingUpdateScheduler app_updates{journal, "app updates"};
  frontend::testing::ScriptedEngine engine;
  std::unique_ptr<frontend::KiroeSharedEngine> bridge;
};

TEST_F(Launch, RunsItsStepsInOrderAndLogsTheServerLine) {
  JournalLog log(journal);
  platform::Platform p = fake.platform();
  // Built member by member so that only the log differs from the fake platform; the log line then
  // falls into the journal in its place.
  platform::Platform with_log{p.clock,         p.main_queue,   log,           p.defaults,
                              p.input_sources, p.secure_input, p.main_bundle, p.paths};
  // Launch discards this status, so the complete list of steps below must still appear.
  fake.input_sources.fail_register(-50);  // ignored in the service mode
  AppDelegate delegate(with_log, services());
  // Constructing the delegate must not start the server; launch does that.
  EXPECT_FALSE(delegate.server());
  delegate.application_did_finish_launching();

  // Registration writes no journal entry, so it is checked through the fake's own calls: one
  // attempt, with the bundle's path.
  EXPECT_EQ(fake.input_sources.calls(), std::vector<std::string>{"register " + fake.bundle.path().string()});
  ASSERT_TRUE(delegate.server());
  EXPECT_EQ(delegate.server()->connection_name(), "dev.kiroe.inputmethod.KIROE_Connection");
  EXPECT_EQ(delegate.server()->bundle_identifier(), "dev.kiroe.inputmethod.KIROE");
  // Compares the whole list, so a missing, extra or reordered step fails. The bridge has to come
  // before the event, and the log line last.
  EXPECT_EQ(journal.entries(), (std::vector<std::string>{
                                   "bridge created",
                                   "statistics send app_launched {}",
                                   "dictionary updates started",
                                   "app updates started",
                                   "log [KIROE] IMKServer started (connection=dev.kiroe.inputmethod.KIROE_Connection, "
                                   "bundle=dev.kiroe.inputmethod.KIROE)",
                               }));
  EXPECT_TRUE(engine.engine_alive());
}

TEST_F(Launch, TerminationShutsStatisticsDownBeforeTheEngine) {
  AppDelegate delegate(fake.platform(), services());
  delegate.application_did_finish_launching();
  bool engine_alive_during_flush = false;
  // Samples the engine from inside the statistics shutdown. As the flag starts out false, the test
  // also fails if the hook never runs.
  statistics.on_shutdown = [&] { engine_alive_during_flush = engine.engine_alive(); };
  delegate.application_will_terminate();
  EXPECT_TRUE(engine_alive_during_flush);
  EXPECT_FALSE(engine.engine_alive());
  // The engine's shutdown adds nothing to the journal, so the statistics entry stays last.
  EXPECT_EQ(journal.entries().back(), "statistics shutdown");
}

TEST_F(Launch, NamesFallBackToTheDefaults) {
  struct Case {
    nlohmann::json info;
    std::string connection;
    std::string bundle;
  };
  // The first bundle has neither name, so both defaults apply. The second has the number 5 as
  // connection name, which is not a string and counts as missing, while its identifier is used.
  // The third supplies both.
  const Case cases[] = {
      {{{"CFBundleName", "KIROE"}}, "dev.kiroe.inputmethod.KIROE_Connection", "dev.kiroe.inputmethod.KIROE"},
      {{{"CFBundleIdentifier", "org.example.im"}, {"InputMethodConnectionName", 5}},
       "dev.kiroe.inputmethod.KIROE_Connection",
       "org.example.im"},
      {{{"CFBundleIdentifier", "org.example.im"}, {"InputMethodConnectionName", "org.example.im_C"}},
       "org.example.im_C",
       "org.example.im"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets its own bundle name, B0, B1 and B2, under the one scratch root.
    fake.use_bundle(platform::testing::write_test_bundle(fake.root(), c.info, platform::PropertyListFormat::Binary, {},
                                                         "B" + std::to_string(n++)));
    fake.log.clear();
    // The null services go through the constructor's replacements, so this also shows that launch
    // runs without them. The bridge made in the first case serves the later ones too.
    AppDelegate delegate(fake.platform(), AppServices{nullptr, nullptr, nullptr, services().bridge});
    delegate.application_did_finish_launching();
    EXPECT_EQ(delegate.server()->connection_name(), c.connection);
    EXPECT_EQ(delegate.server()->bundle_identifier(), c.bundle);
    EXPECT_EQ(fake.log.lines().back(),
              "[KIROE] IMKServer started (connection=" + c.connection + ", bundle=" + c.bundle + ")");
  }
}

}  // namespace
}  // namespace kiroe::app
