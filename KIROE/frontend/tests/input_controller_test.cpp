// The input controller's key road, reply application and idle re-rank timer: on the
// real engine where it can answer (typing, committing, secure input, Command and
// Control), on the scripted engine for replies it cannot be made to give (unhandled
// replies to consumed keys, chosen clauses and notices, a ready model).
#include <gtest/gtest.h>

#include <thread>

#include "kiroe/frontend/testing/controller_harness.hpp"

namespace kiroe::frontend {
namespace {

using platform::UnderlineRun;
using platform::UnderlineStyle;
using platform::modifier_flag::kCommand;
using platform::modifier_flag::kControl;
using platform::modifier_flag::kOption;
using testing::ControllerHarness;
using testing::ScriptedEngine;
namespace keys = testing::keys;

std::size_t count_calls(const ScriptedEngine& e, const std::string& fn) { return e.count(fn); }

TEST(KeyRoad, TypedRomajiIsMarkedAndReturnCommitsIt) {
  ControllerHarness h;
  h.controller();
  h.type("kyou");  // live conversion shows the reading converted
  EXPECT_EQ(h.client->marked().text, "今日");
  // Run offsets count UTF-16 units. Each of the two characters takes one, so the run is start 0,
  // length 2.
  EXPECT_EQ(h.client->marked().underlines.front(), (UnderlineRun{0, 2, UnderlineStyle::Single}));
  EXPECT_TRUE(h.press(keys::kReturn));
  EXPECT_EQ(h.client->text(), "今日");
  EXPECT_TRUE(h.client->marked().text.empty());
  EXPECT_FALSE(h.controller().session().has_preedit());
  // Commit metrics of the reply go to the statistics.
  EXPECT_EQ(h.journal.entries().back(), "statistics metrics 2");
}

TEST(KeyRoad, SecureInputHidesTheCompositionAndTheNextKeyShowsItAgain) {
  ControllerHarness h;
  h.controller();
  h.type("ka");
  ASSERT_EQ(h.client->marked().text, "か");
  // Switched on in the middle of a composition, so there is marked text to hide.
  h.fake.secure_input.set(true);
  EXPECT_FALSE(h.press(keys::kA, "n"));
  // Hiding is done by setting an empty marked text, which leaves nothing of the composition in the
  // field.
  EXPECT_EQ(h.client->calls.back(), "marked  sel=0,0 repl=nf,nf");
  EXPECT_TRUE(h.client->marked().text.empty());
  EXPECT_FALSE(h.candidates.panel().is_visible());
  // Only the display is cleared. The session keeps か, which is why it can come back below.
  EXPECT_TRUE(h.controller().session().has_preedit());
  h.fake.secure_input.set(false);
  h.type("na");
  // か was kept and the "n" pressed under secure input never reached the session, so adding "na"
  // gives かな.
  EXPECT_EQ(h.client->marked().text, "かな");
}

TEST(KeyRoad, ExcludedAndCodeSafeApplications) {
  struct Case {
    const char* bundle;
    bool passes_untouched;
    // nullptr means that no engine call at all is expected, not just no code-safe call.
    const char* code_safe_arg;
  };
  const Case cases[] = {
      {"com.example.vault", true, nullptr},
      {"com.example.terminal", false, "true"},
      {"com.example.editor", false, "false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bundle);
    ScriptedEngine engine;
    // The lists reach the controller through the scripted engine's configuration answer, so it is
    // prepared before the harness is built on that engine.
    EngineConfigModel config = EngineConfigModel::fallback();
    config.excluded_bundle_ids = {"com.example.vault"};
    config.code_safe_bundle_ids = {"com.example.terminal"};
    engine.answer("engine_get_config", *encode_json(config));
    engine.answer_bool("session_will_consume_macos_key", true);
    engine.answer("session_process_key", testing::reply_json(true, "a"));
    ControllerHarness h(&engine);
    h.client->set_bundle_identifier(c.bundle);
    h.controller();
    // Drops the calls made during setup, leaving only those caused by the key press.
    engine.clear_calls();
    const bool consumed = h.press(keys::kA, "a");
    EXPECT_EQ(consumed, !c.passes_untouched);
    // Arguments are recorded as JSON text, hence "true" and "false" as strings. An application on
    // neither list is told false explicitly, and the flag is sent once for the key.
    std::vector<std::string> code_safe;
    for (const auto& call : engine.calls())
      if (call.name == "session_set_code_safe") code_safe.push_back(*call.args.at(0));
    if (c.code_safe_arg) {
      EXPECT_EQ(code_safe, std::vector<std::string>{c.code_safe_arg});
    } else {
      // The script would claim this key if asked, so an empty call list shows that the exclusion
      // is decided before the engine is consulted. The client is not even asked for context.
      EXPECT_TRUE(engine.calls().empty());
      EXPECT_TRUE(h.client->calls.empty());
    }
  }
}

TEST(KeyRoad, CommandCommitsAPendingCompositionThenPasses) {
  ControllerHarness h;
  h.controller();
  EXPECT_FALSE(h.press(keys::kC, "c", kCommand));  // nothing composed: nothing committed
  EXPECT_TRUE(h.client->calls.empty());
  h.type("kyou");
  // The result is false although text was committed: the shortcut still belongs to the
  // application, which by then has 今日 as ordinary text.
  EXPECT_FALSE(h.press(keys::kC, "c", kCommand));
  EXPECT_EQ(h.client->text(), "今日");
  EXPECT_TRUE(h.client->marked().text.empty());
  EXPECT_FALSE(h.controller().session().has_preedit());
}

TEST(KeyRoad, ControlThatIsNotConsumedCommitsButOptionKeepsTheComposition) {
  ControllerHarness h;
  h.controller();
  h.type("kyou");
  // The same composition serves both halves of the test, so the Option key has to come first; the
  // Control key ends it.
  EXPECT_FALSE(h.press(6, "z", kOption));  // Option+Z is the application's
  EXPECT_EQ(h.client->marked().text, "今日");
  EXPECT_TRUE(h.client->text().empty());
  EXPECT_FALSE(h.press(keys::kA, "a", kControl));  // Control+A is not a session key
  EXPECT_EQ(h.client->text(), "今日");
  EXPECT_FALSE(h.controller().session().has_preedit());
  EXPECT_FALSE(h.candidates.panel().is_visible());
}

TEST(KeyRoad, AConsumedKeyWhoseReplyIsUnhandledPassesAndChangesNothing) {
  ScriptedEngine engine;
  // The two answers disagree on purpose: the prediction says the key will be consumed, the
  // processing then says it was not. The second one decides what handle returns.
  engine.answer_bool("session_will_consume_macos_key", true);  // process_key answers unhandled
  ControllerHarness h(&engine);
  h.controller();
  EXPECT_FALSE(h.press(keys::kA, "a"));
  // The prefix "substring " is 10 characters long. Reading the surrounding text is allowed, while
  // a marked or insert call would fail here.
  for (const std::string& call : h.client->calls) EXPECT_EQ(call.substr(0, 10), "substring ");  // context only
  // One attempt per key: an unhandled reply is not retried.
  EXPECT_EQ(count_calls(engine, "session_process_key"), 1u);
}

TEST(KeyRoad, NoEventPasses) {
  ControllerHarness h;
  // A null event returns false, so it counts as not consumed and is not dereferenced.
  EXPECT_FALSE(h.controller().handle(nullptr, h.client));
  EXPECT_EQ(h.controller().recognized_events(), 5120u);
}

EngineResponseModel reply_with(std::string preedit, std::vector<ClauseDisplayModel> clauses,
                               std::string committed = "") {
  // Starting from the unhandled reply gives the fields not set here their neutral values; handled
  // must then be turned on for the reply to count.
  EngineResponseModel r = EngineResponseModel::unhandled();
  r.handled = true;
  r.preedit = std::move(preedit);
  r.clauses = std::move(clauses);
  r.committed = std::move(committed);
  return r;
}

TEST(Replies, UnderlineRuns) {
  struct Case {
    const char* name;
    std::vector<ClauseDisplayModel> clauses;
    // Lists only the thick runs; the loop puts the thin run over the whole preedit in front of
    // them.
    std::vector<UnderlineRun> thick;
  };
  // The preedit きょうは is 4 units long. A clause {3, 9} would end at 12 and is cut to 4 - 3 = 1
  // unit, while one starting at 9 has nothing left to underline and gives no run.
  const std::vector<Case> cases = {
      {"no focused clause", {{0, 2, false}, {2, 2, false}}, {}},
      {"focused second clause", {{0, 2, false}, {2, 2, true}}, {{2, 2, UnderlineStyle::Thick}}},
      {"clause beyond the preedit clamped", {{3, 9, true}}, {{3, 1, UnderlineStyle::Thick}}},
      {"start past the end skipped", {{9, 2, true}}, {}},
      {"zero length skipped", {{1, 0, true}}, {}},
      {"several focused", {{0, 1, true}, {2, 2, true}}, {{0, 1, UnderlineStyle::Thick}, {2, 2, UnderlineStyle::Thick}}},
  };
  ScriptedEngine engine;
  ControllerHarness h(&engine);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h.controller().apply_engine_response(reply_with("きょうは", c.clauses), h.client);
    // Order matters in the comparison: the base run over all 4 units comes first, then the thick
    // ones in clause order.
    std::vector<UnderlineRun> expected{{0, 4, UnderlineStyle::Single}};
    expected.insert(expected.end(), c.thick.begin(), c.thick.end());
    EXPECT_EQ(h.client->marked().underlines, expected);
    // The rectangle is asked for after the text is set, since a position taken earlier would
    // describe the previous text.
    EXPECT_EQ(h.client->calls.back().substr(0, 4), "rect");
  }
  // The caret is put at the end of the marked text, nothing replaced.
  EXPECT_NE(std::find(h.client->calls.begin(), h.client->calls.end(), "marked きょうは sel=4,0 repl=nf,nf"),
            h.client->calls.end());
}

TEST(Replies, InsertedTextVersusClearedMarkedText) {
  ScriptedEngine engine;
  ControllerHarness h(&engine);
  h.controller().apply_engine_response(reply_with("", {}, "今日"), h.client);
  // A commit with no preedit needs no separate clearing call, because inserting text replaces the
  // marked text.
  EXPECT_EQ(h.client->calls, (std::vector<std::string>{"insert 今日 repl=nf,nf", "rect 0"}));
  h.client->calls.clear();
  h.controller().apply_engine_response(reply_with("", {}), h.client);
  // With nothing to insert, the old marked text has to be emptied explicitly or it would stay on
  // screen.
  EXPECT_EQ(h.client->calls.front(), "marked  sel=0,0 repl=nf,nf");
  h.client->calls.clear();
  h.controller().apply_engine_response(reply_with("は", {}, "今日"), h.client);
  // The commit goes first. In the opposite order, the insertion would replace the newly marked は.
  EXPECT_EQ(h.client->calls.at(0), "insert 今日 repl=nf,nf");
  EXPECT_EQ(h.client->calls.at(1).substr(0, 10), "marked は");
}

TEST(Replies, AClientWithoutTheProtocolGetsNoTextButMetricsAreRecorded) {
  ScriptedEngine engine;
  ControllerHarness h(&engine);
  EngineResponseModel r = reply_with("", {}, "今日");
  r.commit_metrics = CommitMetricsModel{};
  r.commit_metrics->char_count = 2;
  // A null client stops the text calls but not the statistics. The harness's own client is
  // untouched, and its empty call list shows that it is not used as a substitute.
  h.controller().apply_engine_response(r, nullptr);
  EXPECT_EQ(h.journal.entries(), std::vector<std::string>{"statistics metrics 2"});
  EXPECT_TRUE(h.client->calls.empty());
}

// Takes the reply by value and adds one page of three candidates, so the caller's reply stays as
// it was and can be used again without a page.
EngineResponseModel with_page(EngineResponseModel r) {
  r.show_panel = true;
  r.mode_badge = "あ 逐次";
  r.candidates = {{"今日", "dict", ""}, {"京", "dict", ""}, {"教", "dict", ""}};
  r.total_pages = 1;
  r.total_candidates = 3;
  return r;
}

TEST(Replies, CaretRectangleFallbacksAndTheBadge) {
  ScriptedEngine engine;
  ControllerHarness h(&engine);
  const platform::Rect at2{300, 400, 2, 18}, at0{200, 400, 2, 18};
  // The focused clause starts at 2, so index 2 is the first one whose rectangle is asked for.
  EngineResponseModel noticed = reply_with("きょうは", {{0, 2, false}, {2, 2, true}});
  noticed.correction_notice = CorrectionNoticeModel{"typo", "kyuo", "きょう", "きゅお"};
  struct Case {
    const char* name;
    // Keyed by character index. An index that is not listed yields an empty rectangle, which sets
    // off the next fallback.
    std::map<std::int64_t, platform::Rect> rects;
    std::vector<std::string> asked;
    platform::Rect used;
    bool badge;
  };
  // Index 2 is tried, then 0, then the mouse. In the last case the only rectangle is at index 7,
  // which is never asked for, so both lookups come back empty. A mouse position is good enough for
  // the window but not for the badge.
  const std::vector<Case> cases = {
      {"focused clause's rectangle", {{2, at2}}, {"rect 2"}, at2, true},
      {"index 0 when the clause's is empty", {{0, at0}}, {"rect 2", "rect 0"}, at0, true},
      {"the mouse when both are empty", {{7, at0}}, {"rect 2", "rect 0"}, {500, 480, 1, 20}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h.client->rects = c.rects;
    h.client->calls.clear();
    h.controller().apply_engine_response(noticed, h.client);
    // Skips the first call, which marks the text. The rest must match exactly, so index 0 may not
    // be queried once the clause's own rectangle was found.
    EXPECT_EQ(std::vector<std::string>(h.client->calls.begin() + 1, h.client->calls.end()), c.asked);
    EXPECT_EQ(h.badge.panel().is_visible(), c.badge);
    // The badge sits above the rectangle that was used.
    if (c.badge) {
      // For both badge cases this is 400 + 18 + 6 = 424: the top edge of the rectangle plus a gap
      // of 6.
      EXPECT_EQ(h.badge.panel().frame().y, c.used.max_y() + 6);
    }
    // Same notice, now with a page. The window opens in the mouse case too, with its left edge at
    // 500.
    h.controller().apply_engine_response(with_page(noticed), h.client);
    EXPECT_TRUE(h.candidates.panel().is_visible());
    EXPECT_FALSE(h.badge.panel().is_visible());  // never together with the window
    EXPECT_EQ(h.candidates.panel().frame().x, c.used.x);
  }
  // A notice without a preedit shows nothing.
  EngineResponseModel empty = reply_with("", {});
  empty.correction_notice = noticed.correction_notice;
  // Index 0 has a usable rectangle, so only the missing preedit can keep the badge hidden.
  h.client->rects = {{0, at0}};
  h.controller().apply_engine_response(empty, h.client);
  EXPECT_FALSE(h.badge.panel().is_visible());
  EXPECT_FALSE(h.candidates.panel().is_visible());
}

// A scripted engine whose model is ready and whose keys leave a composition.
struct IdleRig {
  // The answers cover a ready model, a key that is consumed and a composition that remains. The
  // idle reply's text differs from the key's, so the marked text tells which of them was applied
  // last.
  IdleRig() {
    engine.answer(
        "engine_get_reranker_info",
        R"({"layers":2,"model_name":"m","model_path":"/m.gguf","quant_type":"Q8_0","ready":true,"vocab_size":9})");
    engine.answer_bool("session_will_consume_macos_key", true);
    engine.answer_bool("session_has_preedit", true);
    engine.answer("session_process_key", testing::reply_json(true, "きょう"));
    engine.answer("session_apply_idle_rerank", testing::reply_json(true, "今日"));
  }
  // Harnesses are given its address, so the rig is declared before the harness and outlives it.
  ScriptedEngine engine;
};

TEST(IdleRerank, RunsOnceAfterTheLastKeyOfAQuietPause) {
  IdleRig rig;
  ControllerHarness h(&rig.engine);
  h.press(keys::kA, "a");
  // Started by a reply that leaves a composition and opens no window.
  EXPECT_TRUE(h.controller().idle_rerank_timer_pending());
  h.advance(0.1);
  h.press(keys::kA, "a");  // within 0.18 s: the timer starts again
  h.advance(0.1);
  // 0.2 s have passed since the first key but only 0.1 s since the second, so a timer that had not
  // been restarted would have fired by now.
  EXPECT_EQ(rig.engine.count("session_apply_idle_rerank"), 0u);
  // Brings the pause after the second key to 0.1 + 0.08 = 0.18 s, when the timer is due.
  h.advance(0.08);
  EXPECT_EQ(rig.engine.count("session_apply_idle_rerank"), 1u);
  // The re-rank reply takes the same road as a key's reply and replaces the marked text.
  EXPECT_EQ(h.client->marked().text, "今日");
  EXPECT_FALSE(h.controller().idle_rerank_timer_pending());
  h.advance(1);
  EXPECT_EQ(rig.engine.count("session_apply_idle_rerank"), 1u);  // a fired timer schedules no other
}

TEST(IdleRerank, NotStartedWithoutAReadyModelOrWithAWindowOrAfterAClick) {
  {
    ScriptedEngine engine;  // reranker not ready
    engine.answer_bool("session_will_consume_macos_key", true);
    engine.answer("session_process_key", testing::reply_json(true, "きょう"));
    ControllerHarness h(&engine);
    h.press(keys::kA, "a");
    EXPECT_FALSE(h.controller().idle_rerank_timer_pending());
  }
  {
    // The model is ready here, so the configuration switch alone has to prevent the timer.
    IdleRig rig;
    EngineConfigModel off = EngineConfigModel::fallback();
    off.neural_reranker_enabled = false;
    rig.engine.answer("engine_get_config", *encode_json(off));
    ControllerHarness h(&rig.engine);
    h.press(keys::kA, "a");
    EXPECT_FALSE(h.controller().idle_rerank_timer_pending());
  }
  IdleRig rig;
  // The rig's usual reply with a page added, so the open window is the only difference from the
  // case that starts the timer.
  EngineResponseModel paged = with_page(*decode_engine_response(testing::reply_json(true, "きょう")));
  rig.engine.answer("session_process_key", *encode_json(paged));
  rig.engine.answer("session_select_candidate", testing::reply_json(true, "京"));
  ControllerHarness h(&rig.engine);
  h.press(keys::kSpace, " ");
  EXPECT_FALSE(h.controller().idle_rerank_timer_pending());  // the window is open
  h.candidates.click_row(1);
  EXPECT_EQ(h.client->marked().text, "京");
  // The click's reply leaves a composition without a page, just as a key's reply could, yet no
  // timer starts: a candidate the user has just chosen must not be re-ranked away.
  EXPECT_FALSE(h.controller().idle_rerank_timer_pending());
  h.advance(1);
  EXPECT_EQ(rig.engine.count("session_apply_idle_rerank"), 0u);
}

TEST(IdleRerank, AReplyThatArrivesAfterANewerKeyIsDropped) {
  IdleRig rig;
  ControllerHarness h(&rig.engine);
  h.press(keys::kA, "a");
  // Kept for the comparison at the end; the idle reply would change it to 今日.
  const std::string before = h.client->marked().text;
  // Holds the engine call until the gate opens, so the cancellation can be placed between the
  // request and its reply.
  auto gate = rig.engine.hold_next("session_apply_idle_rerank");
  std::thread newer_key([&] {
    // Waiting for the call to begin matters: a cancellation before that would merely stop the
    // timer, and no late reply would exist to test.
    gate->wait_entered();
    h.controller().cancel_idle_rerank_timer();  // what the next key does first
    gate->open();
  });
  h.advance(0.2);
  // The lambda captures by reference, so the thread has to end before those locals do, and before
  // the results are read.
  newer_key.join();
  // The engine was really called, so the unchanged text below means that the reply was discarded,
  // not that it was never requested.
  EXPECT_EQ(rig.engine.count("session_apply_idle_rerank"), 1u);
  EXPECT_EQ(h.client->marked().text, before);
}

TEST(CandidateClick, SelectsThePageLocalRowAndIgnoresAnUnhandledReply) {
  ScriptedEngine engine;
  engine.answer_bool("session_will_consume_macos_key", true);
  engine.answer("session_process_key", *encode_json(with_page(reply_with("きょう", {{0, 3, true}}))));
  ControllerHarness h(&engine);
  h.press(keys::kSpace, " ");
  ASSERT_TRUE(h.candidates.panel().is_visible());
  // select_candidate answers unhandled by default: the session kept its composition,
  // so the marked text and the window stay.
  h.candidates.click_row(2);
  // Row 2 is the third candidate: the index is zero-based and sent as JSON text. It is also the
  // last engine call, so the unhandled reply triggers nothing more.
  EXPECT_EQ(engine.calls().back().args.at(0), "2");
  EXPECT_EQ(h.client->marked().text, "きょう");
  EXPECT_TRUE(h.candidates.panel().is_visible());
  // Now the reply is handled, with an empty preedit and 教 as the committed text, so the same click
  // inserts it and closes the window.
  engine.answer("session_select_candidate", testing::reply_json(true, "", "教"));
  h.candidates.click_row(2);
  EXPECT_EQ(h.client->text(), "教");
  EXPECT_FALSE(h.candidates.panel().is_visible());
}

TEST(CandidateClick, AfterTheControllerIsGoneDoesNothing) {
  ScriptedEngine engine;
  engine.answer_bool("session_will_consume_macos_key", true);
  engine.answer("session_process_key", *encode_json(with_page(reply_with("きょう", {{0, 3, true}}))));
  auto h = std::make_unique<ControllerHarness>(&engine);
  h->controller();
  // Fills the window, so that the later click lands on a real row.
  h->press(keys::kSpace, " ");
  h->destroy_controller();  // the panels outlive it, with its click handler
  // Separates the calls of setup and teardown from those of the click.
  engine.clear_calls();
  h->candidates.click_row(0);
  // The handler has to notice that its controller is gone; going through it would touch freed
  // memory.
  EXPECT_EQ(engine.count("session_select_candidate"), 0u);
}

}  // namespace
}  // namespace kiroe::frontend
