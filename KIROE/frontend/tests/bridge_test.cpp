// The shared engine bridge against the scripted engine: creation and its two log
// lines, the start-up hook, neutral values for every kind of failure, the
// configuration cache, argument passing, shutdown, and the locking promises (no
// overlapping engine calls from three threads, caches readable during a long reload).
#include <gtest/gtest.h>

#include <thread>

#include "kiroe/frontend/session_client.hpp"
#include "kiroe/frontend/shared_engine.hpp"
#include "kiroe/frontend/testing/scripted_engine.hpp"
#include "kiroe/platform/testing/fake_platform.hpp"
#include "kiroe/test/temp_dir.hpp"

namespace kiroe::frontend {
namespace {

using testing::ScriptedEngine;
using Names = std::vector<std::string>;

// Records the bridge it was given and re-applies a dictionary, overlay and model
// through it, as the dictionary updater does at start-up.
class RecordingReapplier final : public StartupReapplier {
 public:
  // Runs while the bridge is still being created, so these calls also show that it can already be
  // used at that point.
  void apply_cached_dictionaries(KiroeSharedEngine& bridge) override {
    given = &bridge;
    results.push_back(bridge.reload_base_dict("/cache/base.dict", "2026.1"));
    results.push_back(bridge.reload_overlay_dict("/cache/overlay.json"));
    results.push_back(bridge.load_reranker("/cache/model.gguf"));
  }
  KiroeSharedEngine* given = nullptr;
  std::vector<bool> results;
};

class BridgeTest : public ::testing::Test {
 protected:
  // The bridge borrows the engine and the log from the fixture. Tests keep it in a local variable,
  // so it is gone before TearDown() and before those members.
  std::unique_ptr<KiroeSharedEngine> make(bool with_dict = true, StartupReapplier* hook = nullptr) {
    SharedEngineOptions o;
    o.api = &engine;
    o.log = &log;
    // Neither folder exists yet; the creation test checks that the bridge makes them.
    o.data_directory = dir.path() / "Application Support" / "KIROE";
    if (with_dict) o.dictionary = dir.path() / "kiroe.dict";
    o.reapplier = hook;
    return KiroeSharedEngine::create(o);
  }
  void TearDown() override {
    // Checked after every test of this fixture, once its bridge is destroyed: each text the engine
    // handed out must have come back, and none twice.
    EXPECT_EQ(engine.outstanding_texts(), 0u);
    EXPECT_EQ(engine.bad_frees(), 0);
  }

  kiroe::test::TempDir dir;
  ScriptedEngine engine;
  platform::testing::CapturingLog log;
};

TEST_F(BridgeTest, CreationOpensTheEngineCachesItsConfigurationThenRunsTheHookWithItself) {
  // Scripted before make(), because creation itself reads the configuration.
  engine.answer("engine_get_config", R"({"live_conversion":false})");
  RecordingReapplier hook;
  auto bridge = make(true, &hook);
  EXPECT_TRUE(std::filesystem::is_directory(bridge->data_directory()));
  EXPECT_EQ(hook.given, bridge.get());
  EXPECT_EQ(hook.results, (std::vector<bool>{true, true, true}));
  // The first reranker query fills the cache during creation. The second follows the model load
  // made by the hook, whose success refreshes that cache.
  EXPECT_EQ(engine.call_names(),
            (Names{"engine_new", "engine_get_config", "engine_get_reranker_info", "engine_reload_base_dict",
                   "engine_reload_overlay_dict", "engine_load_reranker", "engine_get_reranker_info"}));
  const auto calls = engine.calls();
  EXPECT_EQ(calls[0].args[0], (dir.path() / "kiroe.dict").string());
  EXPECT_EQ(calls[0].args[1], bridge->data_directory().string());
  EXPECT_EQ(calls[3].args, (std::vector<std::optional<std::string>>{"/cache/base.dict", "2026.1"}));
  EXPECT_FALSE(bridge->get_cached_config().live_conversion);
  EXPECT_TRUE(log.lines().empty());
}

// Needs no engine: only the options are derived, first without a bundled dictionary and then with
// one.
TEST(BridgeOptions, ComeFromThePlatformsDataFolderAndTheBundlesDictionary) {
  platform::testing::FakePlatform fake;
  auto without = shared_engine_options(fake.platform(), no_startup_reapplier());
  EXPECT_EQ(without.data_directory, fake.root() / "Library/Application Support/KIROE");
  EXPECT_FALSE(without.dictionary);
  EXPECT_EQ(without.log, &fake.log);
  fake.use_bundle(platform::testing::write_test_bundle(fake.root(), platform::testing::kiroe_test_info(),
                                                       platform::PropertyListFormat::Xml,
                                                       fake.root_.write("d", "dictionary")));
  auto with = shared_engine_options(fake.platform(), no_startup_reapplier());
  EXPECT_EQ(with.dictionary, fake.bundle.path() / "Contents/Resources/kiroe.dict");
}

TEST_F(BridgeTest, MissingDictionaryIsLoggedAndTheEmptyPathPassed) {
  auto bridge = make(false);
  EXPECT_EQ(log.lines(), Names{"[KIROE] ERROR: Bundled dictionary 'kiroe.dict' missing in Bundle.main resources"});
  // The engine gets an empty string, not NULL, and is still created.
  EXPECT_EQ(engine.calls().at(0).args[0], "");
  EXPECT_TRUE(bridge->has_engine());
}

TEST_F(BridgeTest, WithoutAnEngineEveryOperationAnswersItsNeutralValue) {
  engine.fail_engine_new();
  // Differs from the fallback on purpose: if the bridge asked the engine after the failed
  // creation, the checks below would see this value.
  engine.answer("engine_get_config", R"({"live_conversion":false})");
  RecordingReapplier hook;
  auto bridge = make(true, &hook);
  const std::string data_dir = bridge->data_directory().string();
  EXPECT_EQ(log.lines(), Names{"[KIROE] ERROR: kiroe_engine_new returned nil (dictPath='" +
                               (dir.path() / "kiroe.dict").string() + "', dataDir='" + data_dir + "')"});
  EXPECT_EQ(hook.given, bridge.get());  // still called
  EXPECT_EQ(hook.results, (std::vector<bool>{false, false, false}));

  EXPECT_EQ(bridge->get_config(), EngineConfigModel::fallback());
  EXPECT_EQ(bridge->get_cached_config(), EngineConfigModel::fallback());
  EXPECT_FALSE(bridge->update_config(EngineConfigModel{}));
  EXPECT_EQ(bridge->get_profile(), UserProfileModel::empty());
  EXPECT_FALSE(bridge->update_profile(UserProfileModel{}));
  EXPECT_EQ(bridge->get_dict_info().base_version, "bundled");
  EXPECT_EQ(bridge->get_dict_info().ja_entry_count, 0u);
  EXPECT_FALSE(bridge->get_reranker_info().ready);
  EXPECT_FALSE(bridge->get_cached_reranker_info().ready);
  // A failed import is -1, which sets it apart from an import that added 0 entries.
  EXPECT_EQ(bridge->import_user_dict_tsv("a\tb"), -1);
  EXPECT_TRUE(bridge->list_user_dict().empty());
  EXPECT_TRUE(bridge->list_learning().empty());
  EXPECT_TRUE(bridge->list_recent_conversions().empty());
  EXPECT_FALSE(bridge->add_user_dict_entry("a", "A", ""));
  EXPECT_FALSE(bridge->update_user_dict_entry("a", "A", "b", "B", ""));
  EXPECT_FALSE(bridge->remove_user_dict_entry("a", "A"));
  EXPECT_FALSE(bridge->remove_learning_entry("a", "A"));
  EXPECT_FALSE(bridge->clear_learning());
  bridge->clear_overlay_dict();
  bridge->reload_user_dict();
  bridge->clear_recent_conversions();
  bridge->shutdown();
  // After the failed creation nothing else reached the engine, not even a free on shutdown, so the
  // values above came from the bridge alone.
  EXPECT_EQ(engine.call_names(), Names{"engine_new"});
  KiroeSessionClient client(*bridge);
  EXPECT_FALSE(client.has_session());
}

TEST_F(BridgeTest, NullAndUndecodableTextsGiveNeutralValuesAndAreReleased) {
  auto bridge = make();
  // In turn: NULL, broken JSON, a list whose entry has a number for its reading, an object with an
  // unknown key, and a bare string. Every reader gets all five, so object readers also meet a list
  // and list readers an object.
  const std::optional<std::string> bad_texts[] = {std::nullopt, "{", "[{\"reading\":1}]", "{\"x\":1}", "\"s\""};
  for (const auto& text : bad_texts) {
    for (const char* fn : {"engine_get_profile", "engine_get_dict_info", "engine_get_reranker_info",
                           "engine_list_user_dict", "engine_list_learning", "engine_list_recent_conversions_json"}) {
      // Each queued text is used up by the one matching read below, so no round leaks into the
      // next.
      engine.answer_once(fn, text);
    }
    EXPECT_EQ(bridge->get_profile(), UserProfileModel::empty());
    EXPECT_EQ(bridge->get_dict_info().base_version, "bundled");
    EXPECT_FALSE(bridge->get_reranker_info().ready);
    EXPECT_TRUE(bridge->list_user_dict().empty());
    EXPECT_TRUE(bridge->list_learning().empty());
    EXPECT_TRUE(bridge->list_recent_conversions().empty());
  }
  // A good list still decodes after the failures. Its keys stand in a different order from the
  // fields of the model, so they are matched by name.
  engine.answer_once("engine_list_user_dict", R"([{"note":"","reading":"a","surface":"A"}])");
  EXPECT_EQ(bridge->list_user_dict(), (std::vector<UserDictEntryModel>{{"a", "A", ""}}));
}

TEST_F(BridgeTest, TheConfigurationCacheChangesOnlyThroughGetConfigTextsAndAcceptedUpdates) {
  // Queued before make(), since the read during creation takes it.
  engine.answer_once("engine_get_config", R"({"cmd_tap_switch":true})");
  auto bridge = make();
  ASSERT_TRUE(bridge->get_cached_config().cmd_tap_switch);

  engine.answer_once("engine_get_config", std::nullopt);  // NULL: fallback returned, cache kept
  EXPECT_EQ(bridge->get_config(), EngineConfigModel::fallback());
  EXPECT_TRUE(bridge->get_cached_config().cmd_tap_switch);

  engine.answer_once("engine_get_config", R"({"live_conversion":"yes"})");  // undecodable: cached too
  EXPECT_EQ(bridge->get_config(), EngineConfigModel::fallback());
  EXPECT_EQ(bridge->get_cached_config(), EngineConfigModel::fallback());

  // An empty object gives the fallback as well, which leaves a known cache for the update checks.
  engine.answer_once("engine_get_config", "{}");
  EXPECT_EQ(bridge->get_config(), EngineConfigModel::fallback());

  EngineConfigModel wanted;
  wanted.excluded_bundle_ids = {"com.example.secret"};
  engine.answer_bool("engine_update_config", false);
  // A refused update must not reach the cache, or the front end would act on settings the engine
  // does not have.
  EXPECT_FALSE(bridge->update_config(wanted));
  EXPECT_EQ(bridge->get_cached_config(), EngineConfigModel::fallback());
  engine.answer_bool("engine_update_config", true);
  EXPECT_TRUE(bridge->update_config(wanted));
  EXPECT_EQ(bridge->get_cached_config(), wanted);
  // The engine received exactly the encoded model.
  EXPECT_EQ(engine.calls().back().args[0], encode_json(wanted).value());

  EngineConfigModel unencodable = wanted;
  // A lone lead byte of a two-byte UTF-8 sequence, so the model cannot be encoded. The update then
  // fails before any engine call and the cache stays.
  unencodable.reranker_style = "\xc3";
  engine.clear_calls();
  EXPECT_FALSE(bridge->update_config(unencodable));
  EXPECT_TRUE(engine.calls().empty());
  EXPECT_EQ(bridge->get_cached_config(), wanted);
}

TEST_F(BridgeTest, ArgumentsArePassedAsTheEngineExpectsThem) {
  auto bridge = make();
  engine.clear_calls();
  // An empty version and a missing one both arrive as NULL, while blanks around a version pass
  // through untouched.
  bridge->reload_base_dict("/d", std::string());
  bridge->reload_base_dict("/d", std::nullopt);
  bridge->reload_base_dict("/d", " v1 ");
  bridge->add_user_dict_entry("きろえ", "KIROE", "");
  bridge->update_user_dict_entry("a", "A", "b", "B", "");
  engine.answer_int("engine_import_user_dict_tsv", 3);
  // The explicit length gets the inner NUL into the string; a plain literal would already end
  // there. The engine takes a C string, so it sees the first line only.
  EXPECT_EQ(bridge->import_user_dict_tsv(std::string("a\tA\n\0b\tB\n", 10)), 3);
  using Args = std::vector<std::optional<std::string>>;
  const auto calls = engine.calls();
  // Fatal on failure, as the checks below index into the list.
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0].args, (Args{"/d", std::nullopt}));
  EXPECT_EQ(calls[1].args, (Args{"/d", std::nullopt}));
  EXPECT_EQ(calls[2].args, (Args{"/d", " v1 "}));  // the engine trims
  EXPECT_EQ(calls[3].args, (Args{"きろえ", "KIROE", ""}));
  EXPECT_EQ(calls[4].args, (Args{"a", "A", "b", "B", ""}));
  EXPECT_EQ(calls[5].args, (Args{"a\tA\n"}));  // cut at the NUL
}

TEST_F(BridgeTest, LoadingAModelRefreshesTheCachedRerankerFactsAndShutdownClearsThem) {
  auto bridge = make();
  EXPECT_FALSE(bridge->get_cached_reranker_info().ready);
  const char* loaded =
      R"({"layers":2,"model_name":"m","model_path":"/m.gguf","quant_type":"Q8_0","ready":true,"vocab_size":10})";
  engine.answer_bool("engine_load_reranker", false);
  // The engine already reports a ready model while the load is refused, so a cache that still says
  // "not ready" shows that a refusal does not refresh it.
  engine.answer("engine_get_reranker_info", loaded);
  EXPECT_FALSE(bridge->load_reranker("/bad.gguf"));
  EXPECT_FALSE(bridge->get_cached_reranker_info().ready);  // a refused model changes nothing
  engine.answer_bool("engine_load_reranker", true);
  EXPECT_TRUE(bridge->load_reranker("/m.gguf"));
  EXPECT_TRUE(bridge->get_cached_reranker_info().ready);
  EXPECT_EQ(bridge->get_cached_reranker_info().model_path, "/m.gguf");

  // A value that differs from the default, so that its survival past shutdown can be seen.
  engine.answer_once("engine_get_config", R"({"learning_paused":true})");
  bridge->get_config();
  bridge->shutdown();
  EXPECT_FALSE(engine.engine_alive());
  EXPECT_FALSE(bridge->get_cached_reranker_info().ready);
  EXPECT_TRUE(bridge->get_cached_config().learning_paused);  // the last known configuration stays
  engine.clear_calls();
  // A second shutdown, and reads after it, must not touch the engine that was already freed.
  bridge->shutdown();
  EXPECT_FALSE(bridge->get_reranker_info().ready);
  EXPECT_TRUE(bridge->list_learning().empty());
  EXPECT_TRUE(engine.calls().empty());
}

TEST_F(BridgeTest, CachesStayReadableWhileALongReloadHoldsTheEngineLock) {
  auto bridge = make();
  // Set before the thread starts, so the reload cannot slip past the gate.
  auto gate = engine.hold_next("engine_reload_base_dict");
  std::thread updater([&] { bridge->reload_base_dict("/new.dict", "2"); });
  // From here on the reload is known to be inside the engine; without this the reads below might
  // run before it had begun.
  gate->wait_entered();
  // Both reads return at once although the engine lock is taken by the reload.
  EXPECT_EQ(bridge->get_cached_config(), EngineConfigModel::fallback());
  EXPECT_FALSE(bridge->get_cached_reranker_info().ready);
  EXPECT_EQ(bridge->data_directory().filename(), "KIROE");
  // Must come before join(), which would otherwise wait forever for the held call.
  gate->open();
  updater.join();
}

TEST_F(BridgeTest, CallsFromThreeThreadsNeverOverlapInsideTheEngine) {
  auto bridge = make();
  // Yielding inside each call gives the other threads a chance to run there, so a missing lock
  // would show up as an overlap.
  engine.set_dwell(200);
  auto worker = [&](int kind) {
    for (int i = 0; i < 200; ++i) {
      switch (kind) {
        case 0: bridge->get_config(); break;                     // the settings window
        case 1: bridge->get_dict_info(); break;                  // usage statistics
        default: bridge->reload_overlay_dict("/o.json"); break;  // the dictionary updater
      }
      // True for i = 0, 50, 100 and 150, so each thread opens four sessions amid the engine calls.
      // Each client ends with its block, which is why no session is left at the end.
      if (i % 50 == 0) {
        KiroeSessionClient client(*bridge);
        client.process_key(0, "a", 0, std::nullopt, std::nullopt);
      }
    }
  };
  std::thread a(worker, 0), b(worker, 1), c(worker, 2);
  a.join();
  b.join();
  c.join();
  // Read after all three joins, so the counts are final.
  EXPECT_EQ(engine.engine_overlaps(), 0);
  EXPECT_EQ(engine.lock_violations(), 0);
  EXPECT_EQ(engine.live_sessions(), 0u);
  // Thread 0 alone makes 200 of these calls; the check shows that the loops really reached the
  // engine.
  EXPECT_GE(engine.count("engine_get_config"), 200u);
}

}  // namespace
}  // namespace kiroe::frontend
