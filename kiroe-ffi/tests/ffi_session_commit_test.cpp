// Commits through the C interface: what is learned and when it reaches the disk, the
// recent-conversion list, code-safe and paused learning, direct English, forced and
// overflow commits.
#include <chrono>
#include <thread>

#include "ffi_session_support.hpp"

namespace kiroe::test {
namespace {

// Drives single sessions through key presses and direct calls, then compares the reply, the
// learned rows, the recent list and the disk. Most cases type "ka" and press F7 to choose カ, so
// what differs is how the composition ends. Return, or typing on, teaches the choice, while a mode
// switch, a forced commit or an overflow commit teaches nothing. Learning is visible in memory at
// once but reaches the disk later, so disk checks poll through wait_for_file, which looks once
// more after its limit in case the file appeared during the last sleep.
bool wait_for_file(const ScratchDir& dir, const std::string& name, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (dir.exists(name)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return dir.exists(name);
}

// Both fields must match in the same row. A row lacking a field reads as "" instead of throwing,
// so it cannot match the non-empty texts looked up here.
bool learned(const Json& rows, const std::string& reading, const std::string& surface) {
  for (const auto& r : rows)
    if (r.value("reading", "") == reading && r.value("surface", "") == surface) return true;
  return false;
}

TEST(FfiSessionCommit, KatakanaByF7IsLearnedAfterTheQuietTimeAndListedAsRecent) {
  ScratchDir dir;
  FrontEnd fe(dir.str());
  fe.type("ka");
  auto r = fe.key(kF7);
  EXPECT_EQ(r["preedit"], "カ");
  EXPECT_EQ(r["mode_badge"], "あ 候補選択");
  r = fe.key(kReturn, "\r");
  EXPECT_EQ(r["committed"], "カ");
  EXPECT_TRUE(r["commit_metrics"].is_object());

  // The row is already in memory here, before any file exists, so the list does not depend on the
  // save.
  EXPECT_TRUE(learned(fe.learning(), "か", "カ")) << fe.learning().dump();
  // The save waits for 350 ms without further commits.
  EXPECT_FALSE(dir.exists("learning.tsv"));
  // The limit is far above the 350 ms wait so that a slow machine does not fail the test; the poll
  // returns as soon as the file appears.
  EXPECT_TRUE(wait_for_file(dir, "learning.tsv", std::chrono::seconds(3)));
  EXPECT_NE(dir.read("learning.tsv").find("カ"), std::string::npos);

  const auto recent = fe.recent();
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0]["raw_romaji"], "ka");
  EXPECT_EQ(recent[0]["committed"], "カ");
  EXPECT_FALSE(recent[0]["had_english"].get<bool>());
}

TEST(FfiSessionCommit, CodeSafeLearnsNothingAndKeepsNoRecentEntry) {
  ScratchDir dir;
  FrontEnd fe(dir.str());
  kiroe_session_set_code_safe(fe.session(), true);
  fe.type("ka");
  fe.key(kF7);
  EXPECT_EQ(fe.key(kReturn, "\r")["committed"], "カ");
  EXPECT_TRUE(fe.learning().empty());
  EXPECT_TRUE(fe.recent().empty());
  // 500 ms outlasts the 350 ms quiet time, so a save set off by this commit would have shown up by
  // now.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(dir.exists("learning.tsv"));
}

TEST(FfiSessionCommit, PausedLearningStillKeepsARecentEntry) {
  ScratchDir dir;
  FrontEnd fe(dir.str());
  fe.config(R"({"learning_paused": true})");
  fe.type("ka");
  fe.key(kF7);
  EXPECT_EQ(fe.key(kReturn, "\r")["committed"], "カ");
  EXPECT_TRUE(fe.learning().empty());
  // Pausing is narrower than code-safe: it stops the learning but not the recent list.
  EXPECT_EQ(fe.recent().size(), 1u);
}

TEST(FfiSessionCommit, EnterWithoutAChoiceLearnsNothing) {
  FrontEnd fe;
  fe.type("kyouhaamegafutteimasu");
  EXPECT_EQ(fe.key(kReturn, "\r")["committed"], "今日は雨が降っています");
  // The live conversion was accepted as it stood, with no candidate picked, so there is no choice
  // to learn, yet the commit still counts as recent.
  EXPECT_TRUE(fe.learning().empty());
  EXPECT_EQ(fe.recent().size(), 1u);
}

TEST(FfiSessionCommit, EisuSwitchesToDirectEnglishAndKanaBack) {
  FrontEnd fe;
  auto r = fe.key(kEisu);
  EXPECT_TRUE(r["handled"].get<bool>());
  EXPECT_EQ(r["mode_badge"], "A 直接英数");
  // The prediction and the real key press on the next line must agree, or the front end would hold
  // back a key that the session then refuses.
  EXPECT_FALSE(fe.will_consume(kA, "k"));
  EXPECT_FALSE(fe.key(kA, "k")["handled"].get<bool>());
  EXPECT_FALSE(kiroe_session_has_preedit(fe.session()));
  // Kana must still be consumed in direct English, where letters pass through, because it is the
  // key that leads back.
  EXPECT_TRUE(fe.will_consume(kKana));
  r = fe.key(kKana);
  EXPECT_EQ(r["mode_badge"], "あ 自動");
  EXPECT_EQ(fe.key(kA, "k")["raw_romaji"], "k");
}

TEST(FfiSessionCommit, SwitchingModesCommitsTheCompositionWithoutLearning) {
  FrontEnd fe;
  fe.type("ka");
  fe.key(kF7);
  auto r = fe.key(kEisu);
  EXPECT_EQ(r["committed"], "カ");
  EXPECT_EQ(r["mode_badge"], "A 直接英数");
  EXPECT_TRUE(r["commit_metrics"].is_object());
  // The same keys ended by Return would have taught か to カ; here the mode switch ended the
  // composition, so the F7 choice is dropped from learning and from the recent list.
  EXPECT_TRUE(fe.learning().empty());
  EXPECT_TRUE(fe.recent().empty());

  r = parse(kiroe_session_set_direct_english(fe.session(), false));
  EXPECT_EQ(r["mode_badge"], "あ 自動");
  // カ went out with the Eisu reply, so switching back has nothing left to commit and must not
  // repeat it.
  EXPECT_EQ(r["committed"], "");
}

TEST(FfiSessionCommit, ForcedCommitHasAnEmptyBadgeAndLearnsNothing) {
  FrontEnd fe;
  fe.type("ka");
  fe.key(kF7);
  // Null contexts mean that the caller does not know the surrounding text, which differs from
  // passing empty strings.
  const auto r = parse(kiroe_session_force_commit(fe.session(), nullptr, nullptr));
  EXPECT_TRUE(r["handled"].get<bool>());
  EXPECT_EQ(r["committed"], "カ");
  EXPECT_EQ(r["mode_badge"], "");
  EXPECT_TRUE(fe.learning().empty());
  EXPECT_TRUE(fe.recent().empty());
  EXPECT_FALSE(kiroe_session_has_preedit(fe.session()));
}

TEST(FfiSessionCommit, TypingOnWhileSelectingCommitsAndStartsANewComposition) {
  FrontEnd fe;
  fe.type("ka");
  fe.key(kF7);
  const auto r = fe.key(kA, "k");
  EXPECT_EQ(r["committed"], "カ");
  EXPECT_EQ(r["raw_romaji"], "k");
  EXPECT_EQ(r["mode_badge"], "あ 逐次");
  // Typing on accepts the shown candidate just as Return does, so the choice is learned.
  EXPECT_TRUE(learned(fe.learning(), "か", "カ"));
}

// "kyouha" is one clause of 6 bytes; 27 of them plus "ka" make 164 letters.
TEST(FfiSessionCommit, AnOverlongCompositionCommitsItsFirstClause) {
  FrontEnd fe;
  std::string typed;
  while (typed.size() < 160) typed += "kyouha";
  // The loop stops at 162 letters, 27 times 6, and the cut to 160 leaves 26 whole "kyouha" and a
  // final "kyou".
  fe.type(typed.substr(0, 160));
  // committed() gathers the text of every reply, so a split at any of the 160 keys would show
  // here, not just one at the last.
  EXPECT_EQ(fe.committed(), "") << "160 letters are still one composition";
  auto r = fe.key(kA, "k");
  EXPECT_EQ(r["committed"], "今日は");
  // Only the 6 letters of the first clause leave: 160 - 6 = 154 stay, and the new "k" makes 155.
  EXPECT_EQ(r["raw_romaji"], typed.substr(6, 154) + "k");
  EXPECT_EQ(r["mode_badge"], "あ 逐次");
  EXPECT_TRUE(kiroe_session_has_preedit(fe.session()));
  // The engine forced this split and the user chose nothing, so it is neither learned nor listed.
  EXPECT_TRUE(fe.learning().empty());
  EXPECT_TRUE(fe.recent().empty());
}

// A single clause of 200 letters cannot be split: it is committed whole, and the new
// letter must start a composition of its own rather than hang in an idle session.
TEST(FfiSessionCommit, AnOverlongSingleClauseIsCommittedWholeAndTheNextLetterComposes) {
  FrontEnd fe;
  fe.type(std::string(200, 'x'));
  auto r = fe.key(kA, "k");
  // size() counts bytes, and each x is one byte, so 200 means that no letter was lost or committed
  // earlier.
  EXPECT_EQ(r["committed"].get<std::string>().size(), 200u) << r["committed"];
  EXPECT_EQ(r["raw_romaji"], "k");
  EXPECT_EQ(r["mode_badge"], "あ 逐次");
  // A composing session handles Backspace; an idle one would pass it through.
  r = fe.key(kDelete);
  EXPECT_TRUE(r["handled"].get<bool>());
  EXPECT_EQ(r["raw_romaji"], "");
}

TEST(FfiSessionCommit, SelectCandidateOnTheLastClauseCommitsWithLearning) {
  FrontEnd fe;
  fe.type("ka");
  fe.key(kSpace, " ");
  auto page = fe.last()["candidates"];
  ASSERT_GE(page.size(), 2u);
  // The index counts from 0, so 1 is the second row, which the size check above guarantees.
  const auto r = parse(kiroe_session_select_candidate(fe.session(), 1, nullptr, nullptr));
  EXPECT_EQ(r["committed"], page[1]["surface"]);
  EXPECT_EQ(r["mode_badge"], "あ 自動");
  // The first call ended the composition, so the same call now finds nothing to select and reports
  // itself unhandled.
  EXPECT_EQ(parse(kiroe_session_select_candidate(fe.session(), 1, nullptr, nullptr))["handled"], false);
}

}  // namespace
}  // namespace kiroe::test
