// What a commit teaches the user store: only explicit choices that differ from the
// typed text, the pending language of F6/F10 only with a learning commit, and the
// metrics that describe the commit.
#include "session_test_support.hpp"

namespace kiroe::core::test {
namespace {

using Commit = SessionFixture;

std::optional<dict::LanguageOverride> override_of(KiroeEngine& e, std::string_view word) {
  return e.user_store().read([&](const dict::UserStore& s) { return s.get_lang_override(word); });
}
std::size_t learned_keys(KiroeEngine& e) {
  return e.user_store().read([](const dict::UserStore& s) { return s.learning().size(); });
}

TEST_F(Commit, TheLanguageOfF10IsRecordedOnlyByALearningCommit) {
  type("ka");
  key(LogicalKey::F10);
  s.force_commit(ctx);
  EXPECT_FALSE(override_of(*engine, "ka"));

  type("ka");
  key(LogicalKey::F10);
  s.set_direct_english(true, ctx);
  s.set_direct_english(false, ctx);
  EXPECT_FALSE(override_of(*engine, "ka"));

  s.set_code_safe(true);
  type("ka");
  key(LogicalKey::F10);
  key(LogicalKey::Enter);
  EXPECT_FALSE(override_of(*engine, "ka"));
  s.set_code_safe(false);

  type("ka");
  key(LogicalKey::F10);
  const auto r = key(LogicalKey::Enter);
  EXPECT_EQ(r.committed, "ka");
  EXPECT_EQ(override_of(*engine, "ka"), dict::LanguageOverride::En);
  EXPECT_FALSE(s.pending_lang_override());
}

// Steps the focused clause to `surface`; false when it is not listed.
bool step_to(SessionFixture& f, std::string_view surface) {
  for (std::size_t i = 0; i <= f.focused_clause().candidates.size(); ++i) {
    if (f.shown() == surface) return true;
    f.key(LogicalKey::Down);
  }
  return false;
}

TEST_F(Commit, ChoosingTheTypedTextTeachesNothing) {
  type("git");
  key(LogicalKey::Tab);
  ASSERT_TRUE(step_to(*this, "git"));
  ASSERT_TRUE(focused_clause().user_chose);
  EXPECT_EQ(key(LogicalKey::Enter).committed, "git");
  EXPECT_EQ(learned_keys(*engine), 0u);
}

TEST_F(Commit, KanaShownAsTypedKanaTeachesNothing) {
  type("kyouha");
  key(LogicalKey::Tab);
  ASSERT_TRUE(step_to(*this, "きょうは"));
  key(LogicalKey::Enter);
  EXPECT_EQ(learned_keys(*engine), 0u) << "each morpheme's reading equals its surface";
}

TEST_F(Commit, AChosenCandidateIsLearnedUnderItsReading) {
  type("kyouhaame");
  key(LogicalKey::Left);  // selection on the first clause, nothing chosen yet
  ASSERT_EQ(s.focused(), 0u);
  ASSERT_TRUE(step_to(*this, "キョウハ"));
  EXPECT_EQ(key(LogicalKey::Enter).committed, "キョウハ雨");
  const auto rows = engine->list_learning_json();
  EXPECT_NE(rows.find("\"surface\":\"キョウハ\""), std::string::npos) << rows;
  // The clause left as it was is learned only as the chosen word's right neighbour.
  EXPECT_NE(rows.find("\"contexts\":[\"後: 雨\"]"), std::string::npos) << rows;
  EXPECT_EQ(rows.find("\"surface\":\"雨\""), std::string::npos) << rows;
}

TEST_F(Commit, MetricsOfAChangedCandidate) {
  type("kyouhaame");
  key(LogicalKey::Left);
  key(LogicalKey::Right);
  ASSERT_EQ(s.focused(), s.clauses().size() - 1);
  ASSERT_GE(focused_clause().candidates.size(), 4u);
  for (int i = 0; i < 3; ++i) key(LogicalKey::Down);
  const auto r = key(LogicalKey::Enter);
  ASSERT_TRUE(r.commit_metrics);
  EXPECT_TRUE(r.commit_metrics->candidate_changed);
  EXPECT_EQ(r.commit_metrics->max_selected_rank, 3u);
  EXPECT_EQ(r.commit_metrics->clause_count, 2u);
}

TEST_F(Commit, ATrailingNIsConvertedAsFinalBeforeTheCommit) {
  type("kan");
  EXPECT_FALSE(s.converted_as_final());
  const auto r = key(LogicalKey::Enter);
  EXPECT_EQ(r.committed.find('n'), std::string::npos) << r.committed;
  EXPECT_FALSE(r.committed.empty());
}

TEST_F(Commit, TheCommittedTextBecomesTheRememberedContext) {
  type("kyouha");
  key(LogicalKey::Enter);
  EXPECT_EQ(s.fallback_context(), "今日は");
  type("ame");
  key(LogicalKey::Enter);
  EXPECT_EQ(s.fallback_context(), "今日は雨");
}

}  // namespace
}  // namespace kiroe::core::test
