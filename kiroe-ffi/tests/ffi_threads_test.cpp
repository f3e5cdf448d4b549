// Sessions on several threads at once with the administration calls, the persistence
// thread and the dictionary and model swaps running beside them, through kiroe.h as
// front ends use it. Run in every build, it is chiefly there for the ThreadSanitizer
// build (scripts/test.sh), which reports any access the engine's locks do not order.
// Each thread does a fixed amount of work, so the test ends on its own.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ffi_fixture.hpp"
#include "kiroe.h"
#include "kiroe/dict/mini_dict.hpp"
#include "kiroe/reranker/test_model.hpp"

namespace {

using kiroe::test::ScratchDir;
using kiroe::test::take;

// Four threads each drive a session of their own on one shared engine, while a fifth edits the
// user dictionary, changes the configuration and swaps dictionaries and the model. Key replies are
// checked only for their opening text, because their content depends on how the threads
// interleave. Failures are counted in an atomic and judged after the joins, and the engine is
// freed only once every thread is done.
constexpr std::uint16_t kLetter = 0, kSpace = 49, kReturn = 36, kDown = 125, kF7 = 98, kEscape = 53;

TEST(FfiThreads, SessionsAdministrationAndSavesRunTogether) {
  ScratchDir dir;
  // The dictionary, overlay and model files are written before any thread starts, so the reloads
  // below never meet a half-written one.
  dir.write("base.dict", kiroe::dict::build_mini_test_dict());
  dir.write("overlay.json",
            R"({"schema_version":1,"version":"ov-1","ja_entries":[{"reading":"きろえ","surface":"喜露絵"}],)"
            R"("en_entries":[],"ja_corrections":[]})");
  ASSERT_TRUE(kiroe::reranker::write_test_model(dir.path() / "model.gguf", {}).has_value());
  // A real data directory gives the engine somewhere to save, which brings its disk writes into
  // the test.
  const std::string data = (dir.path() / "data").string();
  KiroeEngineHandle* engine = kiroe_engine_new(nullptr, data.c_str());
  ASSERT_NE(engine, nullptr);

  // All four session threads add to this through check, so a plain int would itself be a data
  // race.
  std::atomic<int> bad_replies{0};
  auto check = [&](char* reply) {
    const std::string text = take(reply);
    if (!text.starts_with("{\"handled\":")) ++bad_replies;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is copied because the loop goes on changing it; the other captures are references, valid
    // since the threads are joined before this scope ends.
    threads.emplace_back([&, t] {
      KiroeSessionHandle* s = kiroe_session_new(engine);
      const char* words[] = {"kyouha", "kiroe", "git push", "kaigi", "ka"};
      for (int i = 0; i < 40; ++i) {
        // The word and the ending below both repeat every 5 rounds, so without t every thread
        // would use the same pairs. With it, ending 0 follows "kyouha" in thread 0 and "kiroe" in
        // thread 1.
        for (char c : std::string(words[(i + t) % 5])) {
          const char chars[2] = {c, '\0'};
          check(kiroe_session_process_key(s, c == ' ' ? kSpace : kLetter, chars, 0, nullptr, nullptr));
        }
        // Each case ends the composition along another path. Cases 0 and 1 pass empty contexts for
        // the final step, the others null ones, so known-empty and unknown surroundings both
        // occur.
        switch (i % 5) {
          case 0:
            check(kiroe_session_process_key(s, kF7, "", 0, "", ""));
            check(kiroe_session_process_key(s, kReturn, "\r", 0, "", ""));
            break;
          case 1:
            check(kiroe_session_process_key(s, kSpace, " ", 0, nullptr, nullptr));
            check(kiroe_session_process_key(s, kDown, "", 0, nullptr, nullptr));
            // With several clauses, a pick on an earlier one only moves the focus on, so text may
            // remain and the next word is typed into that state.
            check(kiroe_session_select_candidate(s, 0, "", ""));
            break;
          case 2:
            check(kiroe_session_apply_idle_rerank(s, nullptr, nullptr));
            check(kiroe_session_force_commit(s, nullptr, nullptr));
            break;
          case 3:
            check(kiroe_session_set_direct_english(s, true));
            check(kiroe_session_set_direct_english(s, false));
            // The switch to direct English has already ended the composition, so this Escape
            // reaches an idle session, whose reply must still be well formed.
            check(kiroe_session_process_key(s, kEscape, "", 0, nullptr, nullptr));
            break;
          default:
            check(kiroe_session_process_key(s, kSpace, " ", 0, nullptr, nullptr));
            check(kiroe_session_process_key(s, kReturn, "\r", 0, nullptr, nullptr));
        }
      }
      // Each thread frees its session before it ends, hence before the engine that the session
      // belongs to.
      kiroe_session_free(s);
    });
  }
  threads.emplace_back([&] {
    const std::string base = (dir.path() / "base.dict").string();
    const std::string overlay = (dir.path() / "overlay.json").string();
    const std::string model = (dir.path() / "model.gguf").string();
    for (int i = 0; i < 30; ++i) {
      const std::string r = "てすと" + std::to_string(i), s = "試験" + std::to_string(i);
      EXPECT_TRUE(kiroe_engine_add_user_dict_entry(engine, r.c_str(), s.c_str(), nullptr));
      // Every third entry is taken out again, so of the 30 added 20 stay and the dictionary both
      // grows and shrinks under the running sessions.
      if (i % 3 == 0) {
        EXPECT_TRUE(kiroe_engine_remove_user_dict_entry(engine, r.c_str(), s.c_str()));
      }
      take(kiroe_engine_list_user_dict(engine));
      take(kiroe_engine_list_learning(engine));
      take(kiroe_engine_list_recent_conversions_json(engine));
      // Odd rounds send a setting and even rounds an empty object, so the configuration is
      // replaced while keys are being processed.
      EXPECT_TRUE(kiroe_engine_update_config(engine, i % 2 ? R"({"typo_correction":false})" : "{}"));
      // Four rounds make one cycle: base dictionary, overlay, model load, then unloading the model
      // and clearing the overlay. Sessions thus meet the engine with and without each of the last
      // two.
      if (i % 4 == 0) {
        EXPECT_TRUE(kiroe_engine_reload_base_dict(engine, base.c_str(), "v"));
      }
      if (i % 4 == 1) {
        EXPECT_TRUE(kiroe_engine_reload_overlay_dict(engine, overlay.c_str()));
      }
      if (i % 4 == 2) {
        EXPECT_TRUE(kiroe_engine_load_reranker(engine, model.c_str()));
      }
      if (i % 4 == 3) {
        kiroe_engine_unload_reranker(engine);
        kiroe_engine_clear_overlay_dict(engine);
      }
      if (i % 10 == 9) {
        // The same row is imported in rounds 9, 19 and 29, so the test asks only for a result that
        // is not negative, not for a fixed count.
        EXPECT_GE(kiroe_engine_import_user_dict_tsv(engine, "かぶ\t株\n"), 0);
      }
      // Rounds 14 and 29 clear the learning while the session threads may be adding to it.
      if (i % 15 == 14) {
        EXPECT_TRUE(kiroe_engine_clear_learning(engine));
      }
      take(kiroe_engine_get_dict_info(engine));
      take(kiroe_engine_get_reranker_info(engine));
      kiroe_engine_reload_user_dict(engine);
    }
  });
  // Joining comes first: the engine must outlive every session and call, and the count is final
  // only after the last thread ends.
  for (auto& t : threads) t.join();
  kiroe_engine_free(engine);
  EXPECT_EQ(bad_replies.load(), 0);
}

}  // namespace
