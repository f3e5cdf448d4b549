// The engine's creation, end and persistence as the C interface drives them.
#include "kiroe/core/engine.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "kiroe/dict/mini_dict.hpp"
#include "kiroe/reranker/test_model.hpp"
#include "test_dir.hpp"

namespace kiroe::core {
namespace {

using namespace std::chrono_literals;
using test::TestDir;

dict::Dictionary mini() { return dict::Dictionary::from_bytes(dict::build_mini_test_dict()).value(); }

// Changes the store in memory only and asks for no save, so each test decides which request, or
// the engine's end, brings the word to disk.
void learn(KiroeEngine& e, const char* surface) {
  e.user_store().write([&](dict::UserStore& s) { s.record_commit_at("かぶ", surface, 1'700'000'000); });
}

TEST(Engine, WithoutDataDirectoryRunsOnDefaultsAndWritesNothing) {
  auto e = KiroeEngine::create(mini(), std::nullopt);
  EXPECT_EQ(e->get_config(), EngineConfig::defaults());
  EXPECT_EQ(e->get_profile(), UserProfile{});
  // The default profile gives no hints, so callers must expect a null pointer here.
  EXPECT_EQ(e->active_profile_hints(), nullptr);
  const auto start = std::chrono::steady_clock::now();
  e->schedule_persist();
  e->flush_now();
  // With nowhere to save, a flush has nothing to wait for. The bound lies far below the two
  // seconds it may spend on a busy thread.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
  // Without a directory the edits still take effect and report success; only the storing is left
  // out.
  EXPECT_TRUE(e->update_config_json(R"({"learning_paused":true})"));
  EXPECT_TRUE(e->get_config().learning_paused);
  EXPECT_TRUE(e->add_user_dict_entry("きろえ", "KIROE", std::nullopt));
  EXPECT_TRUE(e->clear_learning());
  EXPECT_EQ(e->list_learning_json(), "[]");
  EXPECT_TRUE(e->update_profile_json(R"({"enabled":true})").has_value());
}

TEST(Engine, CreatesAMissingDataDirectoryWithTheStarterDictionary) {
  TestDir root;
  const auto dir = root / "a" / "KIROE";
  auto e = KiroeEngine::create(mini(), dir);
  // The mode shows that the engine created the directory for its owner alone; the parent "a" was
  // missing too.
  EXPECT_EQ(test::mode_of(dir), 0700u);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "user_dict.tsv"));
}

TEST(Engine, LoadsTheStoredProfileAndCompilesItOnlyWhenEnabled) {
  for (bool enabled : {true, false}) {
    TestDir dir;
    dir.write("profile.json",
              std::string(R"({"enabled":)") + (enabled ? "true" : "false") + R"(,"roles":["engineer"]})");
    auto e = KiroeEngine::create(mini(), dir.path());
    // The stored roles stay readable even when the profile is disabled. Only the compiled hints
    // depend on the switch.
    EXPECT_EQ(e->get_profile().roles, std::vector<std::string>{"engineer"});
    auto hints = e->active_profile_hints();
    ASSERT_EQ(hints != nullptr, enabled);
    if (hints) {
      // "engineer" alone gives the value 1, the lowest bit; "writer" gives 32 in the next test.
      // Each role has its own bit, so the numbers depend on the role table.
      EXPECT_EQ(hints->role_bits, 1u);
    }
  }
}

TEST(Engine, ProfileUpdateIsSavedBeforeItTakesEffect) {
  TestDir dir;
  auto e = KiroeEngine::create(mini(), dir.path());
  // Null, as no enabled profile exists yet. The last check shows that a pointer taken early does
  // not follow later updates.
  auto held = e->active_profile_hints();
  auto r =
      e->update_profile_json(R"({"enabled":true,"roles":[" Writer "],"keywords":[{"reading":"かぶ","surface":"株"}]})");
  ASSERT_TRUE(r.has_value()) << r.error();
  // The reply is the normalised profile, not the input: " Writer " has become "writer", and the
  // version and the empty avoid list have been filled in.
  EXPECT_EQ(
      *r,
      R"({"version":1,"enabled":true,"roles":["writer"],"keywords":[{"reading":"かぶ","surface":"株"}],"avoid":[]})");
  EXPECT_EQ(e->get_profile_json(), *r);
  // Disk and memory must agree as soon as the call returns, without a flush.
  EXPECT_EQ(UserProfile::load_from_dir(dir.path()), e->get_profile());
  ASSERT_NE(e->active_profile_hints(), nullptr);
  EXPECT_EQ(e->active_profile_hints()->role_bits, 32u);

  // Refusals change nothing, and report the reader's or the validator's message.
  const std::string before = dir.read("profile.json");
  auto bad = e->update_profile_json(R"({"version":2})");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "unsupported profile version: 2");
  bad = e->update_profile_json("{");
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().starts_with("invalid profile JSON: ")) << bad.error();
  // A profile that cannot be written is not put in force either.
  std::filesystem::remove(dir / "profile.json");
  // A directory in the file's place makes the write fail while the JSON itself is good, which
  // separates this error from the two before it.
  std::filesystem::create_directory(dir / "profile.json");
  bad = e->update_profile_json(R"({"enabled":false})");
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().starts_with("failed to write profile: ")) << bad.error();
  // The refused update would have set enabled to false, so both the old profile and its hints must
  // still be in force.
  EXPECT_TRUE(e->get_profile().enabled);
  EXPECT_NE(e->active_profile_hints(), nullptr);

  // Disabling removes the hints; a holder keeps the ones it took.
  std::filesystem::remove(dir / "profile.json");
  auto taken = e->active_profile_hints();
  ASSERT_TRUE(e->update_profile_json(R"({"enabled":false,"roles":["writer"]})").has_value());
  EXPECT_EQ(e->active_profile_hints(), nullptr);
  // The update emptied the engine's slot but did not destroy the hints, because this holder still
  // shares them.
  EXPECT_EQ(taken->role_bits, 32u);
  EXPECT_EQ(held, nullptr);
}

TEST(Engine, ConfigUpdateIsWrittenAndSurvivesARestart) {
  TestDir dir;
  {
    auto e = KiroeEngine::create(mini(), dir.path());
    ASSERT_TRUE(e->update_config_json(R"({"typo_correction":false,"excluded_bundle_ids":["com.example"]})"));
    EXPECT_FALSE(dir.read("config.json").ends_with("\n"));
    // The repeated key would switch the setting back on. The whole update is refused, so the
    // earlier false remains.
    EXPECT_FALSE(e->update_config_json(R"({"typo_correction":true,"typo_correction":true})"));
    EXPECT_FALSE(e->get_config().typo_correction);
  }
  // The first engine has ended with the scope above, so its final save is over before this one
  // reads the directory.
  auto e = KiroeEngine::create(mini(), dir.path());
  EXPECT_FALSE(e->get_config().typo_correction);
  EXPECT_EQ(e->get_config().excluded_bundle_ids, std::vector<std::string>{"com.example"});

  // A save that fails still leaves the new settings in force.
  std::filesystem::remove(dir / "config.json");
  std::filesystem::create_directory(dir / "config.json");
  // Unlike a profile update, this returns true even though the file cannot be written: the result
  // tells whether the settings were accepted, not whether they were stored.
  EXPECT_TRUE(e->update_config_json(R"({"learning_paused":true})"));
  EXPECT_TRUE(e->get_config().learning_paused);
  // Clears the path again before the engine ends and makes its final save.
  std::filesystem::remove(dir / "config.json");
}

TEST(Engine, CommitSaveRequestIsWrittenAfterTheQuietSpell) {
  TestDir dir;
  auto e = KiroeEngine::create(mini(), dir.path());
  learn(*e, "株");
  // Taken before the request, so a slow machine can only lengthen the measured wait and never push
  // it below the lower bound.
  const auto sent = std::chrono::steady_clock::now();
  e->schedule_persist();
  while (!dir.exists("learning.tsv") && std::chrono::steady_clock::now() - sent < 5s) std::this_thread::sleep_for(5ms);
  const auto waited = std::chrono::steady_clock::now() - sent;
  EXPECT_TRUE(dir.exists("learning.tsv"));
  // Shows that the request was held back for the quiet spell and not written inside the call. The
  // five-second limit of the loop only keeps a failing test from hanging.
  EXPECT_GE(waited, 340ms);
  // A commit's request writes the learned words, not the settings.
  EXPECT_FALSE(dir.exists("config.json"));
}

TEST(Engine, FlushWaitsAtMostTwoSecondsForABusyThread) {
  TestDir dir;
  auto e = KiroeEngine::create(mini(), dir.path());
  // Holding the user store's write lock keeps the thread's save from finishing.
  std::promise<void> locked;
  std::promise<void> release;
  // Signals once it is inside the write call and stays there until released. The main thread waits
  // for that signal, since otherwise the flush might get the lock first and return at once.
  std::thread holder([&] {
    e->user_store().write([&](dict::UserStore&) {
      locked.set_value();
      release.get_future().wait();
    });
  });
  locked.get_future().wait();
  const auto start = std::chrono::steady_clock::now();
  e->flush_now();
  const auto waited = std::chrono::steady_clock::now() - start;
  // Released only after the time is taken. The join must come before the engine is ended, because
  // the holder still uses its user store.
  release.set_value();
  holder.join();
  EXPECT_GE(waited, 1900ms);
  EXPECT_LT(waited, 4s);
  // The flush still happens once the thread gets the lock.
  e.reset();
  // Ending the engine lets its saving finish, so the file can be checked directly without polling.
  EXPECT_TRUE(dir.exists("config.json"));
}

TEST(Engine, WithoutAPersistenceThreadTheCallersSave) {
  // An engine that lives as long as its process may never end cleanly: requests that
  // no thread takes must still reach the disk.
  TestDir dir;
  {
    auto e = KiroeEngine::create(mini(), dir.path(), {.start_persist_thread = false});
    learn(*e, "株");
    e->schedule_persist();
    EXPECT_NE(dir.read("learning.tsv").find("株"), std::string::npos) << "a commit's request saves at once";
    EXPECT_FALSE(dir.exists("config.json")) << "a commit's request writes the user store only";
    // A flush covers more than a commit's request: it writes the settings file as well.
    e->flush_now();
    EXPECT_TRUE(dir.exists("config.json"));
    // Learned after the last request, so only the engine's end can bring this word to disk.
    learn(*e, "蕪");  // covered by no request
  }
  EXPECT_NE(dir.read("learning.tsv").find("蕪"), std::string::npos) << "the end saves what is left";
}

TEST(Engine, EndMakesTheFinalSaveThroughTheThread) {
  TestDir dir;
  {
    // With a quiet spell of ten seconds the timer cannot fire within this short scope, so a file
    // found afterwards must come from the final save.
    auto e = KiroeEngine::create(mini(), dir.path(), {.persist_timing = {.quiet = 10s, .max_delay = 20s}});
    learn(*e, "株");
    e->schedule_persist();
  }
  EXPECT_NE(dir.read("learning.tsv").find("株"), std::string::npos);
  // The commit's request alone would not have written the settings, so this file shows that the
  // final save is a complete one.
  EXPECT_TRUE(dir.exists("config.json"));
}

TEST(Engine, ModelFileAtCreation) {
  const auto model_path = [](const TestDir& d) { return d / "models" / "active_reranker.gguf"; };
  {
    TestDir dir;  // not a model
    std::filesystem::create_directories(dir / "models");
    dir.write("models/active_reranker.gguf", "GGUF but not really");
    // An unreadable model must not stop the engine from being created. The slot stays empty, and
    // the info text keeps all its keys with nulls and zeros.
    auto e = KiroeEngine::create(mini(), dir.path());
    EXPECT_EQ(e->active_reranker(), nullptr);
    EXPECT_EQ(e->reranker_info_json(),
              R"({"layers":0,"model_name":null,"model_path":null,"quant_type":null,"ready":false,"vocab_size":0})");
  }
  {
    TestDir dir;  // a directory of that name is not loaded
    std::filesystem::create_directories(model_path(dir));
    EXPECT_EQ(KiroeEngine::create(mini(), dir.path())->active_reranker(), nullptr);
  }
  {
    TestDir dir;  // a real model loads even with re-ranking switched off
    std::filesystem::create_directories(dir / "models");
    ASSERT_TRUE(reranker::write_test_model(model_path(dir), {}).has_value());
    // The setting does not decide whether the file is loaded, so the model is already in place if
    // re-ranking is switched on later.
    dir.write("config.json", R"({"neural_reranker_enabled":false})");
    auto e = KiroeEngine::create(mini(), dir.path());
    ASSERT_NE(e->active_reranker(), nullptr);
    auto info = e->get_reranker_info();
    ASSERT_TRUE(info.has_value());
    EXPECT_TRUE(info->ready);
    EXPECT_NE(e->reranker_info_json().find("\"ready\":true"), std::string::npos);

    // A failed load keeps the installed model; unloading empties the slot.
    EXPECT_FALSE(e->load_reranker(dir / "missing.gguf"));
    EXPECT_NE(e->active_reranker(), nullptr);
    // Taken before the unload to show that emptying the slot only gives up the engine's own hold
    // on the model.
    auto snapshot = e->active_reranker();
    e->unload_reranker();
    EXPECT_EQ(e->active_reranker(), nullptr);
    EXPECT_TRUE(snapshot->info().ready) << "a snapshot outlives the unload";
    // Unloading is not final: the same file can be loaded into the emptied slot again.
    EXPECT_TRUE(e->load_reranker(model_path(dir)));
  }
}

}  // namespace
}  // namespace kiroe::core
