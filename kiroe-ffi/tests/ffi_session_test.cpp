// Sessions through the C interface: neutral replies, the will-consume rules, typing
// with live conversion, selection with paging, clause moves and resizes, kana mode.
#include "ffi_session_support.hpp"

namespace kiroe::test {
namespace {

constexpr std::string_view kUnhandled =
    "{\"handled\":false,\"preedit\":\"\",\"clauses\":[],\"raw_romaji\":\"\",\"committed\":\"\","
    "\"mode_badge\":\"\",\"candidates\":[],\"selected_index\":0,\"page\":0,\"total_pages\":0,"
    "\"total_candidates\":0,\"show_panel\":false,\"latency_us\":0}";

TEST(FfiSession, NullSessionAndLoneEnterAnswerTheExactUnhandledText) {
  EXPECT_EQ(take(kiroe_session_process_key(nullptr, kReturn, "\r", 0, nullptr, nullptr)), kUnhandled);
  EXPECT_EQ(take(kiroe_session_select_candidate(nullptr, 0, nullptr, nullptr)), kUnhandled);
  EXPECT_EQ(take(kiroe_session_force_commit(nullptr, nullptr, nullptr)), kUnhandled);
  EXPECT_FALSE(kiroe_session_has_preedit(nullptr));
  kiroe_session_set_code_safe(nullptr, true);
  kiroe_session_reset_context(nullptr);

  FrontEnd fe;
  EXPECT_EQ(take(kiroe_session_process_key(fe.session(), kReturn, "\r", 0, nullptr, nullptr)), kUnhandled);
  EXPECT_EQ(take(kiroe_session_force_commit(fe.session(), nullptr, nullptr)), kUnhandled);
  EXPECT_EQ(take(kiroe_session_apply_idle_rerank(fe.session(), nullptr, nullptr)), kUnhandled);
}

struct ConsumeCase {
  const char* name;
  std::uint16_t code;
  const char* chars;
  std::uint32_t mods;
  bool idle;
  bool composing;
};

TEST(FfiSession, WillConsumeInIdleAndComposing) {
  const ConsumeCase cases[] = {
      {"letter", kA, "a", 0, true, true},
      {"shifted letter", kA, "A", kShift, true, true},
      {"digit", kA, "7", 0, true, true},
      {"Return", kReturn, "\r", 0, false, true},
      {"Control+J", 38, "j", kControl, false, true},
      {"Space", kSpace, " ", 0, false, true},
      {"Control+Space", kSpace, " ", kControl, false, false},
      {"Delete", kDelete, "", 0, false, true},
      {"Escape", kEscape, "", 0, false, true},
      {"Tab", kTab, "\t", 0, false, true},
      {"arrow", kLeft, "", 0, false, true},
      {"Control+arrow", kLeft, "", kControl, false, false},
      {"F7", kF7, "", 0, false, true},
      {"Eisu", kEisu, "", 0, true, true},
      {"Kana", kKana, "", 0, true, true},
      {"Option letter", kA, "a", kOption, false, false},
      {"Command letter", kA, "a", kCommand, false, false},
      {"Command Eisu", kEisu, "", kCommand, false, false},
      {"hiragana chars", kA, "あ", 0, false, false},
  };
  FrontEnd fe;
  for (const auto& c : cases) EXPECT_EQ(fe.will_consume(c.code, c.chars, c.mods), c.idle) << "idle: " << c.name;
  fe.type("ka");
  for (const auto& c : cases)
    EXPECT_EQ(fe.will_consume(c.code, c.chars, c.mods), c.composing) << "composing: " << c.name;
}

TEST(FfiSession, OptionOrCommandPassThroughWithoutTouchingTheComposition) {
  FrontEnd fe;
  fe.type("ka");
  for (std::uint32_t mods : {kOption, kCommand}) {
    EXPECT_FALSE(fe.key(kA, "a", mods)["handled"].get<bool>());
    EXPECT_FALSE(fe.key(kReturn, "\r", mods)["handled"].get<bool>());
  }
  EXPECT_TRUE(kiroe_session_has_preedit(fe.session()));
  EXPECT_EQ(fe.key(kA, "a")["raw_romaji"], "kaa");
}

TEST(FfiSession, TypingShowsALivePreeditWithClausesInUtf16Units) {
  FrontEnd fe;
  const auto r = fe.type("kyouhaamegafutteimasu");
  EXPECT_TRUE(r["handled"].get<bool>());
  EXPECT_EQ(r["preedit"], "今日は雨が降っています");
  EXPECT_EQ(r["raw_romaji"], "kyouhaamegafutteimasu");
  EXPECT_EQ(r["mode_badge"], "あ 逐次");
  EXPECT_EQ(r["committed"], "");
  ASSERT_EQ(r["clauses"].size(), 3u);
  const std::pair<int, int> spans[] = {{0, 3}, {3, 2}, {5, 6}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(r["clauses"][i]["start_utf16"], spans[i].first) << i;
    EXPECT_EQ(r["clauses"][i]["len_utf16"], spans[i].second) << i;
  }
  EXPECT_EQ(focused_index(r), 2) << "typing focuses the last clause";
  EXPECT_FALSE(r["show_panel"].get<bool>());
  EXPECT_TRUE(kiroe_session_has_preedit(fe.session()));
}

TEST(FfiSession, ClauseSpansCountUtf16UnitsBeyondTheBasicPlane) {
  FrontEnd fe;
  ASSERT_TRUE(kiroe_engine_add_user_dict_entry(fe.engine(), "あめ", "🌧", nullptr));
  const auto r = fe.type("amegafutteimasu");
  ASSERT_EQ(r["preedit"], "🌧が降っています");
  ASSERT_EQ(r["clauses"].size(), 2u);
  EXPECT_EQ(r["clauses"][0]["len_utf16"], 3);
  EXPECT_EQ(r["clauses"][1]["start_utf16"], 3);
}

TEST(FfiSession, SpaceEntersSelectionPagedByNine) {
  FrontEnd fe;
  // Enough words under the last clause's reading for two pages.
  for (int i = 1; i <= 10; ++i)
    ASSERT_TRUE(
        kiroe_engine_add_user_dict_entry(fe.engine(), "ふっています", ("候補" + std::to_string(i)).c_str(), nullptr));
  const auto typed = fe.type("kyouhaamegafutteimasu");
  const std::string shown = typed["preedit"].get<std::string>().substr(std::string("今日は雨が").size());
  auto r = fe.key(kSpace, " ");
  EXPECT_EQ(r["mode_badge"], "あ 候補選択");
  EXPECT_TRUE(r["show_panel"].get<bool>());
  EXPECT_EQ(focused_index(r), 2);
  // The live conversion stays first; the first Space shows the next candidate.
  EXPECT_EQ(r["candidates"][0]["surface"], shown);
  EXPECT_EQ(r["selected_index"], 1);
  const int total = r["total_candidates"].get<int>();
  ASSERT_GT(total, 9);
  EXPECT_EQ(r["candidates"].size(), 9u);
  EXPECT_EQ(r["total_pages"], (total + 8) / 9);

  // Up steps back to the first candidate and wraps to the last one on the last page.
  EXPECT_EQ(fe.key(kUp)["selected_index"], 0);
  r = fe.key(kUp);
  const int last_page = r["total_pages"].get<int>() - 1;
  EXPECT_EQ(r["page"], last_page);
  EXPECT_EQ(r["selected_index"].get<int>() + 9 * last_page, total - 1);
  EXPECT_EQ(r["candidates"].size(), static_cast<std::size_t>(total - 9 * last_page));
  // A digit picks from the page on show: 1 on the last page is its first row.
  const auto row = r["candidates"][0]["surface"].get<std::string>();
  r = fe.key(kA, "1");
  EXPECT_EQ(r["committed"], "今日は雨が" + row);
}

TEST(FfiSession, ArrowsMoveBetweenClausesShiftArrowsResizeDigitsChoose) {
  FrontEnd fe;
  fe.type("kyouhaamegafutteimasu");
  auto r = fe.key(kLeft);
  EXPECT_EQ(r["mode_badge"], "あ 候補選択");
  EXPECT_EQ(focused_index(r), 1);
  EXPECT_EQ(r["candidates"][0]["surface"], "雨が");
  EXPECT_EQ(r["selected_index"], 0) << "moving between clauses changes no choice";
  EXPECT_EQ(focused_index(fe.key(kLeft)), 0);
  EXPECT_EQ(focused_index(fe.key(kLeft)), 0) << "Left stops at the first clause";
  EXPECT_EQ(focused_index(fe.key(kRight)), 1);
  EXPECT_EQ(focused_index(fe.key(kLeft)), 0);

  // Shift+Left ends the first clause one kana unit earlier ("kyou|ha"), Shift+Right
  // moves the end to the next unit again.
  r = fe.key(kLeft, "", kShift);
  EXPECT_EQ(focused_index(r), 0);
  ASSERT_EQ(r["clauses"].size(), 4u) << r.dump();
  EXPECT_EQ(r["clauses"][0]["len_utf16"], 2) << r.dump();
  EXPECT_EQ(r["candidates"][0]["surface"], "今日");
  r = fe.key(kRight, "", kShift);
  EXPECT_EQ(r["clauses"][0]["len_utf16"], 3);
  EXPECT_EQ(r["preedit"], "今日は雨が降っています");

  // A digit on an earlier clause moves on; on the last clause it commits everything.
  r = fe.key(kA, "1");
  EXPECT_EQ(r["committed"], "");
  EXPECT_EQ(focused_index(r), 1);
  EXPECT_EQ(focused_index(fe.key(kA, "1")), 2);
  r = fe.key(kA, "1");
  EXPECT_EQ(r["committed"], "今日は雨が降っています");
  EXPECT_EQ(r["mode_badge"], "あ 自動");
  ASSERT_TRUE(r.contains("commit_metrics"));
  EXPECT_EQ(r["commit_metrics"]["clause_count"], 3);
  EXPECT_FALSE(kiroe_session_has_preedit(fe.session()));
}

// Shift+arrows move the focused clause's end, and the clause then shows exactly the
// new span: a forced start after it does not stop grouping from splitting inside it.
TEST(FfiSession, ShiftArrowsResizeTheFocusedClauseToTheNewEnd) {
  // 今日は|雨が|降っています; the focus starts on the last clause.
  struct Case {
    int focus_moves_left;
    const char* shifts;  // L = Shift+Left, R = Shift+Right
    const char* shown;   // what the focused clause shows afterwards
    int len_utf16;
  };
  const Case cases[] = {
      {2, "R", "今日はあ", 4},
      {2, "RR", "今日は雨", 4},
      {2, "RRL", "今日はあ", 4},
      {2, "L", "今日", 2},
      {2, "LR", "今日は", 3},
      {1, "R", "雨がふ", 3},
      // Grown to the end of the text: one clause to the end, however far Right goes.
      {1, "RRRRRRRR", "雨が降っています", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shifts);
    FrontEnd fe;
    fe.type("kyouhaamegafutteimasu");
    Json r;
    for (int i = 0; i < c.focus_moves_left; ++i) r = fe.key(kLeft);
    for (const char* k = c.shifts; *k; ++k) r = fe.key(*k == 'L' ? kLeft : kRight, "", kShift);
    const int f = focused_index(r);
    ASSERT_GE(f, 0) << r.dump();
    EXPECT_EQ(f, 2 - c.focus_moves_left) << "the focus stays on the resized clause";
    EXPECT_EQ(r["clauses"][f]["len_utf16"], c.len_utf16) << r.dump();
    EXPECT_EQ(r["candidates"][r["selected_index"].get<std::size_t>()]["surface"], c.shown) << r.dump();
  }

  // Leaving selection keeps the resized clause; deleting into it ends it for good, so
  // retyping the same letter groups freely again.
  FrontEnd fe;
  fe.type("kyouhaamegafutteimasu");
  fe.key(kLeft);
  for (int i = 0; i < 8; ++i) fe.key(kRight, "", kShift);
  EXPECT_EQ(fe.key(kEscape)["clauses"].size(), 2u);
  fe.key(kDelete);
  const auto r = fe.type("u");
  EXPECT_EQ(r["preedit"], "今日は雨が降っています");
  EXPECT_EQ(r["clauses"].size(), 3u) << r.dump();
}

TEST(FfiSession, EnterCommitsTheLiveConversionWithMetrics) {
  FrontEnd fe;
  fe.type("kyouhaamegafutteimasu");
  const auto r = fe.key(kReturn, "\r");
  EXPECT_EQ(r["committed"], "今日は雨が降っています");
  EXPECT_EQ(r["preedit"], "");
  EXPECT_EQ(r["mode_badge"], "あ 自動");
  const auto& m = r["commit_metrics"];
  EXPECT_EQ(m["clause_count"], 3);
  EXPECT_EQ(m["char_count"], 11);
  EXPECT_TRUE(m["has_japanese"].get<bool>());
  EXPECT_FALSE(m["has_english"].get<bool>());
  EXPECT_TRUE(m["used_live_conversion"].get<bool>());
  EXPECT_FALSE(m["candidate_changed"].get<bool>());
  EXPECT_EQ(m["max_selected_rank"], 0);
  EXPECT_FALSE(kiroe_session_has_preedit(fe.session()));
}

TEST(FfiSession, ControlChordsActAsEditingKeys) {
  FrontEnd fe;
  fe.type("kau");
  EXPECT_EQ(fe.key(4, "h", kControl)["raw_romaji"], "ka");  // Control+H deletes
  EXPECT_FALSE(fe.key(kSpace, " ", kControl)["handled"].get<bool>());
  EXPECT_EQ(fe.key(46, "m", kControl)["committed"], "か");  // Control+M commits
}

TEST(FfiSession, WithoutLiveConversionTheCompositionIsPlainKana) {
  FrontEnd fe;
  fe.config(R"({"live_conversion": false})");
  auto r = fe.type("ka");
  EXPECT_EQ(r["preedit"], "か");
  EXPECT_EQ(r["mode_badge"], "あ かな");
  r = fe.key(kA, "k");
  EXPECT_EQ(r["preedit"], "かk") << "the pending romaji stays visible";
  EXPECT_EQ(fe.key(kDelete)["preedit"], "か");
  EXPECT_EQ(fe.key(kDelete)["preedit"], "k");
  r = fe.key(kDelete);
  EXPECT_TRUE(r["handled"].get<bool>());
  EXPECT_EQ(r["preedit"], "");
  EXPECT_EQ(r["raw_romaji"], "");
  EXPECT_EQ(r["mode_badge"], "あ 自動");
  EXPECT_FALSE(kiroe_session_has_preedit(fe.session()));
}

TEST(FfiSession, BackspaceAndEscapeLeaveSelectionWithFreshChoices) {
  FrontEnd fe;
  fe.type("kyouhaamegafutteimasu");
  fe.key(kSpace, " ");
  auto r = fe.key(kDelete);
  EXPECT_EQ(r["mode_badge"], "あ 逐次");
  EXPECT_EQ(r["raw_romaji"], "kyouhaamegafutteimasu") << "leaving selection deletes nothing";
  EXPECT_EQ(r["preedit"], "今日は雨が降っています");
  r = fe.key(kEscape);
  EXPECT_EQ(r["preedit"], "");
  EXPECT_FALSE(kiroe_session_has_preedit(fe.session()));
}

TEST(FfiSession, IdleEditingKeysForgetTheCommittedContext) {
  FrontEnd fe;
  fe.type("kyouha");
  fe.key(kReturn, "\r");
  // Typing "API" right after the commit spaces it against the remembered 今日は...
  EXPECT_EQ(fe.type("API")["preedit"], " API");
  fe.key(kEscape);
  // ...but once an arrow key moved the caret, that text no longer stands before it.
  EXPECT_FALSE(fe.key(kLeft)["handled"].get<bool>());
  EXPECT_EQ(fe.type("API")["preedit"], "API");
}

TEST(FfiSession, ModeBadgesAndCorrectionNoticesWhileComposing) {
  struct Case {
    const char* typed;
    const char* badge;
    const char* notice_kind;  // nullptr: no notice
    const char* original;
  };
  const Case cases[] = {
      {"kyouha", "あ 逐次", nullptr, nullptr},
      {"gitpush", "A 自動英字", nullptr, nullptr},
      {"kyouhagithub", "あ+A 日英自動", nullptr, nullptr},
      {"gitnopush", "あ+A 日英自動", nullptr, nullptr},  // の ends the clause that Git starts
      {"fuinki", "✨ 誤字補正", nullptr, nullptr},        // a reading correction has a note only
      {"benkyuo", "✨ 誤字補正", "kana_typo", "きゅお"},
      {"docekr", "✨ あ+A 補正", "en_spell", "docekr"},
  };
  for (const auto& c : cases) {
    FrontEnd fe;
    const auto r = fe.type(c.typed);
    EXPECT_EQ(r["mode_badge"], c.badge) << c.typed;
    EXPECT_EQ(r.contains("correction_notice"), c.notice_kind != nullptr) << c.typed;
    if (c.notice_kind && r.contains("correction_notice")) {
      EXPECT_EQ(r["correction_notice"]["kind"], c.notice_kind);
      EXPECT_EQ(r["correction_notice"]["original_surface"], c.original);
    }
  }

  FrontEnd quiet;
  quiet.config(R"({"show_correction_badge": false})");
  EXPECT_FALSE(quiet.type("benkyuo").contains("correction_notice"));
  FrontEnd code;
  kiroe_session_set_code_safe(code.session(), true);
  const auto r = code.type("benkyuo");
  EXPECT_FALSE(r.contains("correction_notice"));
  EXPECT_EQ(r["mode_badge"], "あ 逐次") << "no typo correction in a code-safe session";
}

TEST(FfiSession, EmptyAndAbsentContextsDiffer) {
  FrontEnd fe;
  fe.type("kyouha");
  fe.key(kReturn, "\r");
  // Absent: the remembered 今日は stands before the caret, so API is spaced from it.
  EXPECT_EQ(fe.key(kA, "A", kShift, nullptr, nullptr)["preedit"], " A");
  fe.key(kEscape);
  // Present and empty: nothing stands before the caret.
  EXPECT_EQ(fe.key(kA, "A", kShift, "", nullptr)["preedit"], "A");
}

TEST(FfiSession, WindowsKeysDriveTheSameSession) {
  FrontEnd fe;
  auto win = [&](std::uint16_t vk, const char* chars, std::uint32_t mods = 0) {
    return parse(kiroe_session_process_win32_key(fe.session(), vk, chars, mods, nullptr, nullptr));
  };
  EXPECT_TRUE(kiroe_session_will_consume_win32_key(fe.session(), 'K', "k", 0));
  EXPECT_FALSE(kiroe_session_will_consume_win32_key(fe.session(), 0x0D, "\r", 0));
  win('K', "k");
  EXPECT_EQ(win('A', "a")["preedit"], "か");
  EXPECT_TRUE(kiroe_session_will_consume_win32_key(fe.session(), 0x0D, "\r", 0));
  EXPECT_EQ(win('J', "j", kControl)["committed"], "か");  // Control+J commits
  EXPECT_EQ(win(0x1D, "")["mode_badge"], "A 直接英数");   // Nonconvert
  EXPECT_FALSE(win('K', "k")["handled"].get<bool>());
  EXPECT_EQ(win(0x19, "")["mode_badge"], "あ 自動");  // Kanji toggles back
  EXPECT_EQ(take(kiroe_session_process_win32_key(nullptr, 'K', "k", 0, nullptr, nullptr)), kUnhandled);
}

}  // namespace
}  // namespace kiroe::test
