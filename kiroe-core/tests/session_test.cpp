// Session internals the C interface cannot see: the reply's JSON, conversion options,
// the remembered context, paging arithmetic, and the idle re-rank's refusals.
#include <unistd.h>

#include <filesystem>

#include "kiroe/reranker/test_model.hpp"
#include "kiroe/util/utf8.hpp"
#include "session_internal.hpp"
#include "session_test_support.hpp"

namespace kiroe::core::test {
namespace {

using Session = SessionFixture;

// The optional commit_metrics and correction_notice records are unset here and leave no key at
// all, not a null, so a reader must treat them as possibly absent.
TEST(EngineResponseJson, UnhandledIsTheThirteenNeutralKeys) {
  EXPECT_EQ(EngineResponse::unhandled().to_json(),
            "{\"handled\":false,\"preedit\":\"\",\"clauses\":[],\"raw_romaji\":\"\",\"committed\":\"\","
            "\"mode_badge\":\"\",\"candidates\":[],\"selected_index\":0,\"page\":0,\"total_pages\":0,"
            "\"total_candidates\":0,\"show_panel\":false,\"latency_us\":0}");
}

TEST(EngineResponseJson, NestedRecordsInKeyOrderAndEscapes) {
  EngineResponse r;
  r.handled = true;
  r.preedit = "今日は\"a\\b\"\n\x01\x1f\t";
  // The spans cover five of the preedit's twelve UTF-16 units; they are written as given, with no
  // check against the text.
  r.clauses = {{0, 3, true}, {3, 2, false}};
  r.candidates = {{"雨", "逐次", ""}, {"飴", "", "F7"}};
  // The 42 at the end is the commit's own latency_us. The reply has a separate field of the same
  // name, which stays 0 in the expected text.
  r.commit_metrics = CommitMetrics{2, 5, true, false, true, true, 3, false, 42};
  r.correction_notice = CorrectionNotice{"kana_typo", "kyuo", "今日", "きゅお"};
  EXPECT_EQ(r.to_json(),
            "{\"handled\":true,\"preedit\":\"今日は\\\"a\\\\b\\\"\\n\\u0001\\u001f\\t\","
            "\"clauses\":[{\"start_utf16\":0,\"len_utf16\":3,\"focused\":true},"
            "{\"start_utf16\":3,\"len_utf16\":2,\"focused\":false}],"
            "\"raw_romaji\":\"\",\"committed\":\"\",\"mode_badge\":\"\","
            "\"candidates\":[{\"surface\":\"雨\",\"source\":\"逐次\",\"annotation\":\"\"},"
            "{\"surface\":\"飴\",\"source\":\"\",\"annotation\":\"F7\"}],"
            "\"selected_index\":0,\"page\":0,\"total_pages\":0,\"total_candidates\":0,\"show_panel\":false,"
            "\"latency_us\":0,"
            "\"commit_metrics\":{\"clause_count\":2,\"char_count\":5,\"has_japanese\":true,\"has_english\":false,"
            "\"used_live_conversion\":true,\"candidate_changed\":true,\"max_selected_rank\":3,"
            "\"used_typo_correction\":false,\"latency_us\":42},"
            "\"correction_notice\":{\"kind\":\"kana_typo\",\"raw_fragment\":\"kyuo\",\"corrected_surface\":\"今日\","
            "\"original_surface\":\"きゅお\"}}");
}

TEST(EngineResponseJson, TextThatIsNotUtf8GivesTheShortFallback) {
  EngineResponse r;
  // The byte 0xff occurs in no UTF-8 text. The fallback is still well-formed JSON, but it carries
  // only one of the usual keys.
  r.committed = "\xff";
  EXPECT_EQ(r.to_json(), "{\"handled\":false}");
}

TEST(EngineResponseJson, BadSequenceAnywhereInAnyTextGivesTheShortFallback) {
  // Cut, overlong (of two and three bytes), surrogate, out-of-range and broken
  // three-byte sequences, after valid multibyte text.
  for (const char* bad : {"今\xe6\x97", "今\xc0\xaf", "今\xe0\x80\xaf", "今\xed\xa0\x80", "今\xf4\x90\x80\x80",
                          "\x80今", "今\xe3\x81\x41"}) {
    EngineResponse in_preedit;
    // The quote before the bad bytes makes the writer escape something first, so output already
    // produced must be thrown away and not returned half done.
    in_preedit.preedit = std::string("a\"b") + bad;
    EngineResponse in_candidate;
    // Here the bad bytes sit in the annotation of a nested record, which shows that the check is
    // not limited to the top-level strings.
    in_candidate.candidates = {{"雨", "逐次", bad}};
    EXPECT_EQ(in_preedit.to_json(), "{\"handled\":false}") << bad;
    EXPECT_EQ(in_candidate.to_json(), "{\"handled\":false}") << bad;
  }
}

TEST(EngineResponseJson, ThreeByteCharactersAtTheEdgesOfTheValidRangesAreWritten) {
  // U+0800, U+D7FF, U+E000 and U+FFFF: just inside the overlong and surrogate limits.
  const std::string text = "\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf";
  EngineResponse r;
  r.preedit = text;
  // The fallback also begins with handled:false, so the match has to run on through the preedit to
  // tell the two replies apart.
  EXPECT_TRUE(r.to_json().starts_with("{\"handled\":false,\"preedit\":\"" + text + "\","));
}

TEST(EngineResponseJson, ReplyLongerThanItsFirstEstimateIsWrittenWhole) {
  // Control characters escape to six bytes each: the reply outgrows the room sized
  // from the text lengths.
  EngineResponse r;
  // The 400 control bytes grow to 2400 bytes of escapes. The kanji behind them show that text
  // following the growth is neither lost nor split.
  r.preedit = std::string(400, '\x01') + "今日";
  std::string escaped;
  for (int i = 0; i < 400; ++i) escaped += "\\u0001";
  EXPECT_EQ(r.to_json(), "{\"handled\":false,\"preedit\":\"" + escaped +
                             "今日\",\"clauses\":[],\"raw_romaji\":\"\",\"committed\":\"\",\"mode_badge\":\"\","
                             "\"candidates\":[],\"selected_index\":0,\"page\":0,\"total_pages\":0,"
                             "\"total_candidates\":0,\"show_panel\":false,\"latency_us\":0}");
}

TEST_F(Session, OptionsFollowTheSettingsAndTheCodeSafeFlag) {
  auto cfg = engine->get_config();
  SurroundingContext none;
  auto o = SessionInternals::make_conv_options(s, cfg, none, false);
  EXPECT_EQ(o.context.left, "") << "the remembered context stands in for a missing left text";
  // An absent right text stays absent, unlike the left one, which becomes an empty string because
  // a new session remembers nothing yet.
  EXPECT_FALSE(o.context.right);
  EXPECT_EQ(o.full_before, "");
  EXPECT_FALSE(o.full_after);
  EXPECT_TRUE(o.typo_correction);

  cfg.use_full_field_context = false;
  SurroundingContext both{std::string("左"), std::string("右")};
  o = SessionInternals::make_conv_options(s, cfg, both, true);
  EXPECT_EQ(o.context.left, "左");
  EXPECT_EQ(o.context.right, "右");
  EXPECT_EQ(o.full_before, "") << "off means present and empty, not absent";
  EXPECT_EQ(o.full_after, "");
  EXPECT_TRUE(o.is_final);

  s.set_code_safe(true);
  o = SessionInternals::make_conv_options(s, cfg, both, false);
  // The settings still allow typo correction, as the first check showed, so the session's flag
  // alone turns it off.
  EXPECT_FALSE(o.typo_correction);
  EXPECT_TRUE(o.code_safe);
  EXPECT_EQ(o.profile_hints, nullptr);
}

TEST_F(Session, SelectingConvertsAsFinal) {
  type("kan");
  EXPECT_FALSE(s.converted_as_final());
  key(LogicalKey::Space);
  EXPECT_TRUE(s.converted_as_final());
  // The caller passes false for final, yet the result is true: the session remembers that it
  // converted as final, and later options must agree with the clauses on show.
  EXPECT_TRUE(SessionInternals::make_conv_options(s, engine->get_config(), ctx, false).is_final);
}

TEST_F(Session, RememberedContextKeepsTheLast512Characters) {
  std::string long_text;
  for (int i = 0; i < 600; ++i) long_text += "あ";
  SessionInternals::push_fallback_context(s, long_text);
  SessionInternals::push_fallback_context(s, "終");
  // 601 characters went in, so the oldest 89 are dropped and 511 of the first text remain before
  // the last one. The limit counts characters, not bytes: 512 of these take 1536 bytes.
  EXPECT_EQ(util::count_chars(s.fallback_context()), 512u);
  EXPECT_TRUE(s.fallback_context().ends_with("あ終"));
  s.reset_context();
  EXPECT_EQ(s.fallback_context(), "");
}

TEST_F(Session, PagingShowsTheSelectedCandidatesPage) {
  // Twelve user words for one reading guarantee more candidates than the nine that fit on a page.
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(engine->add_user_dict_entry("か", "候" + std::to_string(i), std::nullopt));
  type("ka");
  key(LogicalKey::Space);
  const auto n = focused_clause().candidates.size();
  // Index 9 must exist, or the loop below would never see it selected and would not end.
  ASSERT_GE(n, 10u);
  EngineResponse r;
  while (focused_clause().selected != 9) r = key(LogicalKey::Down);
  // Index 9 is the first entry of the second page: 9 / 9 gives page 1 and 9 % 9 gives position 0,
  // both counted from zero.
  EXPECT_EQ(r.page, 1u);
  EXPECT_EQ(r.selected_index, 0u);
  // Rounds up: 12 candidates give 20 / 9 = 2 pages, and 19 would give 27 / 9 = 3.
  EXPECT_EQ(r.total_pages, (n + 8) / 9);
  EXPECT_EQ(r.total_candidates, n);
  EXPECT_EQ(r.candidates.size(), std::min<std::size_t>(n - 9, 9));
  // Position 2 of the page on show is candidate 11.
  const auto want = focused_clause().candidates.at(11).surface;
  // The position counts from zero within the page, not from the selected candidate, so it resolves
  // to 9 + 2.
  r = s.select_candidate_at(2, ctx);
  EXPECT_EQ(r.committed, want);
}

// Every field of the clause states, candidate lists and morphemes included.
std::string clause_states(const KiroeSession& session) {
  std::string out;
  for (const auto& c : session.clauses()) {
    // Each clause becomes one line of text, so a failed comparison shows which field differs. A
    // missing correction prints as "-".
    out += std::to_string(c.start) + "-" + std::to_string(c.end) + " sel" + std::to_string(c.selected) +
           (c.user_chose ? " chose" : "") + (c.candidates_loaded ? " loaded" : "") + " " + c.correction.value_or("-") +
           " k" + std::to_string(static_cast<int>(c.first_kind)) + std::to_string(static_cast<int>(c.last_kind)) + ":";
    for (const auto& cand : c.candidates) {
      out += " [" + cand.surface + "|" + cand.source + "|" + cand.annotation + "|" + cand.reading + "|";
      for (const auto& m : cand.morphemes) out += m.surface + "/" + m.reading + " ";
      out += "]";
    }
    out += "\n";
  }
  return out;
}

TEST_F(Session, ClauseStatesRebuiltAfterAChosenListMatchAFreshSession) {
  // The rebuilt states reuse the storage of the last ones: nothing of the chosen
  // candidate or the loaded list may survive into them.
  type("kyouhaamegafutteimasu");
  key(LogicalKey::Space);
  key(LogicalKey::Space);
  // Without a loaded list and a moved selection there would be nothing stale to carry over, and
  // the comparison below would prove nothing.
  ASSERT_EQ(s.state(), SessionState::Selecting);
  key(LogicalKey::Escape);
  // Two letters typed and two deleted force rebuilds while bringing the romaji back to what the
  // fresh session gets.
  type("yo");
  key(LogicalKey::Backspace);
  key(LogicalKey::Backspace);

  // Shares the engine, so both sessions convert with the same dictionary and settings; the
  // fixture's key helpers drive only its own session.
  KiroeSession fresh(engine);
  for (char c : std::string_view("kyouhaamegafutteimasu")) fresh.process_logical_key(LogicalKey::character(c), 0, ctx);
  EXPECT_EQ(clause_states(s), clause_states(fresh));
  // Rules out a match between two empty lists.
  EXPECT_EQ(s.clauses().size(), 3u);
}

TEST_F(Session, DigitsAreTypedWhileComposing) {
  type("ka12");
  EXPECT_EQ(s.raw(), "ka12");
  EXPECT_EQ(s.state(), SessionState::Composing);
}

TEST_F(Session, ADigitBeyondThePageCommitsAndStartsANewComposition) {
  type("ka");
  key(LogicalKey::Space);
  // With fewer than nine candidates the digit 9 points at none of them, so it commits the selected
  // one and then becomes input itself.
  ASSERT_LT(focused_clause().candidates.size(), 9u);
  const auto r = key(LogicalKey::character('9'));
  EXPECT_FALSE(r.committed.empty());
  EXPECT_EQ(s.raw(), "9");
  EXPECT_EQ(s.state(), SessionState::Composing);
}

TEST_F(Session, CandidatesWhileComposingAreListedEagerlyOnlyForFewClauses) {
  config([](EngineConfig& c) { c.show_candidates_while_composing = true; });
  auto r = type("kyouha");
  EXPECT_TRUE(focused_clause().candidates_loaded);
  EXPECT_GT(r.total_candidates, 1u);
  EXPECT_TRUE(r.show_panel);

  // Three clauses are still few enough for every list to be loaded.
  type("amegafutteimasu");
  ASSERT_EQ(s.clauses().size(), 3u);
  for (const auto& c : s.clauses()) EXPECT_TRUE(c.candidates_loaded);

  // With four or more clauses only the clause at the focus the rebuild found is listed.
  type("kyouha");
  ASSERT_GE(s.clauses().size(), 4u);
  std::size_t loaded = 0;
  for (const auto& c : s.clauses()) loaded += c.candidates_loaded ? 1 : 0;
  EXPECT_EQ(loaded, 1u);
}

TEST_F(Session, WithoutTheSettingTheTypingPathListsNothing) {
  const auto r = type("kyouhaamegafutteimasu");
  for (const auto& c : s.clauses()) {
    EXPECT_FALSE(c.candidates_loaded);
    // Each clause keeps the one converted candidate that the preedit shows; only the full list is
    // missing.
    EXPECT_EQ(c.candidates.size(), 1u);
  }
  EXPECT_FALSE(r.show_panel);
}

class IdleRerank : public SessionFixture {
 protected:
  // A failed ASSERT returns from this helper only, and the calling test runs on.
  void load_model() {
    const auto path =
        std::filesystem::temp_directory_path() / ("kiroe-session-model-" + std::to_string(::getpid()) + ".gguf");
    ASSERT_TRUE(reranker::write_test_model(path, {}).has_value());
    ASSERT_TRUE(engine->load_reranker(path));
    // The reranker has to work without its file from here on, since the tests rerank after this
    // removal.
    std::filesystem::remove(path);
  }
};

TEST_F(IdleRerank, RefusesUnlessComposingWithAModelAndTheSettingOn) {
  type("kyouhaame");
  EXPECT_FALSE(s.apply_idle_rerank(ctx).handled) << "no model";
  load_model();
  // Shows that the conditions are met, so each refusal below comes from the one thing changed
  // before it. Each change is undone before the next check.
  EXPECT_TRUE(s.apply_idle_rerank(ctx).handled);

  config([](EngineConfig& c) { c.neural_reranker_enabled = false; });
  EXPECT_FALSE(s.apply_idle_rerank(ctx).handled) << "setting off";
  config([](EngineConfig& c) { c.neural_reranker_enabled = true; });

  s.set_code_safe(true);
  EXPECT_FALSE(s.apply_idle_rerank(ctx).handled) << "code-safe";
  s.set_code_safe(false);

  key(LogicalKey::Space);
  EXPECT_FALSE(s.apply_idle_rerank(ctx).handled) << "selecting";
  s.clear_preedit();

  type("k");
  EXPECT_FALSE(s.apply_idle_rerank(ctx).handled) << "one byte";
  // Now two bytes long, but "ky" is still an unfinished syllable with no kana to rerank.
  type("y");
  EXPECT_FALSE(s.apply_idle_rerank(ctx).handled) << "pending romaji";
  s.clear_preedit();

  s.set_direct_english(true, ctx);
  EXPECT_FALSE(s.apply_idle_rerank(ctx).handled) << "direct English";
}

TEST_F(IdleRerank, ATrailingNIsConvertedAsFinal) {
  load_model();
  type("kan");
  const auto r = s.apply_idle_rerank(ctx);
  // Must stop the test here: an unhandled reply has an empty preedit, which would pass the search
  // for "n" below.
  ASSERT_TRUE(r.handled);
  EXPECT_TRUE(s.converted_as_final());
  EXPECT_EQ(r.preedit.find('n'), std::string::npos) << r.preedit;
}

}  // namespace
}  // namespace kiroe::core::test
