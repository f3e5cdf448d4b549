// Conversion learning: what a commit records, how records become scores and cost
// bonuses, the settings window's list, removal, pruning and language overrides.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "kiroe/dict/user_store.hpp"
#include "kiroe/util/file_io.hpp"

namespace kiroe::dict {
namespace {

namespace fs = std::filesystem;

// A fixed present time, so ages are exact differences and the expected scores do not depend on
// when the tests run.
constexpr std::uint64_t kNow = 1'750'000'000;
// 604,800 seconds. The expected scores halve the count part for each such span.
constexpr std::uint64_t kWeek = 7 * 24 * 3600;

UserStore store_at(std::uint64_t now) {
  UserStore store;
  store.set_clock([now] { return now; });
  return store;
}

// Sorts the keys by bytes so that expected lists do not depend on the map's iteration order. ASCII
// prefixes therefore come before kana: bi:, rb:, solo:, then plain readings.
std::vector<std::string> keys_of(const UserStore& store) {
  std::vector<std::string> keys;
  for (const auto& entry : store.learning()) keys.push_back(entry.first);
  std::sort(keys.begin(), keys.end());
  return keys;
}

// The plain reading is recorded in each of these cases. A left neighbour adds bi:left|reading, a
// right one adds rb:reading|right, and solo:reading is used only when both are empty after
// cleaning. Bars and tabs are removed from the context, since they separate the parts of a key and
// the fields of a line. The long context has 18 characters after trimming, and the first 16 are
// kept.
TEST(UserStoreLearningRecord, CommitKeysDependOnNeighbours) {
  struct Case {
    const char* name;
    std::string left, right;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      {"one clause", "", "", {"solo:きょう", "きょう"}},
      {"first of two", "", "は", {"rb:きょう|は", "きょう"}},
      {"last of two", "明日", "", {"bi:明日|きょう", "きょう"}},
      {"middle of three", "明日", "は", {"bi:明日|きょう", "rb:きょう|は", "きょう"}},
      {"blank left counts as empty", " \u3000\t", "", {"solo:きょう", "きょう"}},
      {"bars only count as empty", "|||", "", {"solo:きょう", "きょう"}},
      {"context is trimmed and cleaned", " a|b\tc ", "", {"bi:abc|きょう", "きょう"}},
      {"context keeps 16 characters",
       "  一二三四五六七八九十壱弐参四伍六漆捌",
       "",
       {"bi:一二三四五六七八九十壱弐参四伍六|きょう", "きょう"}},
  };
  for (const auto& c : cases) {
    UserStore store = store_at(kNow);
    store.record_contextual_commit(c.left, "きょう", " 今日 ", c.right);
    EXPECT_EQ(keys_of(store), c.keys) << c.name;
    for (const auto& entry : store.learning()) {
      // The surface is passed with spaces around it and stored without them, under all keys alike.
      EXPECT_EQ(entry.second, (std::vector<LearningRecord>{{"今日", kNow, 1}})) << c.name << " " << entry.first;
    }
    EXPECT_TRUE(store.learning_dirty()) << c.name;
  }
}

TEST(UserStoreLearningRecord, NothingIsRecordedForEmptyInputOrOverlongKeys) {
  UserStore store = store_at(kNow);
  store.record_contextual_commit("", "", "今日", "");
  store.record_contextual_commit("", "きょう", " \u3000", "");
  EXPECT_TRUE(store.learning().empty());
  EXPECT_FALSE(store.learning_dirty());

  // 41 characters: too long for a plain key (40), fine for the solo key (46 <= 64).
  std::string reading;
  // The limits count characters, not bytes: 41 kana take 123 bytes, yet the solo key still fits.
  // Each key is judged on its own, so one commit can be recorded under one key and skipped under
  // another.
  for (int i = 0; i < 41; ++i) reading += "あ";
  store.record_contextual_commit("", reading, "亜", "");
  EXPECT_EQ(keys_of(store), (std::vector<std::string>{"solo:" + reading}));

  std::string forty(40, 'k');
  store.record_commit(forty, "x");
  EXPECT_TRUE(store.learning().contains(forty));
  std::string long_context = "bi:" + std::string(62, 'k');  // 65 characters
  store.record_commit(long_context, "x");
  EXPECT_FALSE(store.learning().contains(long_context));
}

TEST(UserStoreLearningRecord, RepeatedCommitCountsAndNeverMovesBack) {
  UserStore store;
  store.record_commit_at("きょう", "今日", 500);
  // The trailing space is trimmed, so this counts as the same surface and raises the count to 2.
  // The time keeps the larger of 500 and 400.
  store.record_commit_at("きょう", "今日 ", 400);  // earlier clock: last_ts stays
  store.record_commit_at("きょう", "京", 450);
  EXPECT_EQ(store.learning().at("きょう"), (std::vector<LearningRecord>{{"今日", 500, 2}, {"京", 450, 1}}));
}

TEST(UserStoreLearningRecord, CountSaturates) {
  char templ[] = "/tmp/kiroe-learning-XXXXXX";
  const fs::path dir = ::mkdtemp(templ);
  // The count is already at its 32-bit maximum, a value practical to reach only through a file.
  // One more commit must leave it there, since wrapping to 0 would turn the most used word into an
  // unused one. The time still moves on to 2.
  ASSERT_TRUE(util::write_file_atomic(dir / "learning.tsv", "k\tv\t4294967295\t1").has_value());
  UserStore store = UserStore::load_from_dir(dir);
  store.record_commit_at("k", "v", 2);
  EXPECT_EQ(store.learning().at("k")[0].count, std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(store.learning().at("k")[0].last_ts, 2u);
  fs::remove_all(dir);
}

TEST(UserStoreLearningScore, DecaysWeeklyWithSmallRecencyTerm) {
  struct Case {
    std::uint32_t count;
    std::uint64_t age;
    double score;
  };
  // The figures fit count × 0.5^weeks + 0.05 / (1 + days). For one commit a week old that is 0.5 +
  // 0.05 / 8 = 0.50625, and for two commits two weeks old it is 2 × 0.25 + 0.05 / 15.
  const Case cases[] = {
      {1, 0, 1.05},
      {1, kWeek, 0.50625},
      {3, 0, 3.05},
      {2, 2 * kWeek, 0.5 + 0.05 / 15},
  };
  for (const auto& c : cases) {
    LearningRecord record{"今日", kNow - c.age, c.count};
    EXPECT_DOUBLE_EQ(user_store::learning_score(record, kNow), c.score) << c.count << " " << c.age;
  }
  // A record stamped later than now (clock moved back) scores as brand new.
  EXPECT_DOUBLE_EQ(user_store::learning_score({"x", kNow + 3600, 1}, kNow), 1.05);

  UserStore store;
  store.record_commit_at("きょう", "今日", kNow);
  EXPECT_DOUBLE_EQ(store.learning_score_at("きょう", "今日", kNow), 1.05);
  EXPECT_EQ(store.learning_score_at("きょう", "京", kNow), 0.0);
  EXPECT_EQ(store.learning_score_at("あす", "今日", kNow), 0.0);
}

TEST(UserStoreLearningBonus, PlainSoloAndPairFigures) {
  struct Case {
    std::uint64_t age;
    std::int32_t plain, solo, pair_part;
  };
  // The figures fit a factor times ln(1 + score), cut to a whole number, with factors 550, 1900
  // and 1750. A fresh commit scores 1.05 and ln 2.05 is about 0.7178, which gives 394, 1363 and
  // 1256. After a week the score is 0.50625, giving 225, 778 and 716. Rounding to nearest would
  // turn 394.8 into 395.
  const Case cases[] = {{0, 394, 1363, 1256}, {kWeek, 225, 778, 716}};
  for (const auto& c : cases) {
    UserStore store = store_at(kNow);
    store.record_contextual_commit_at("", "きょう", "今日", "", kNow - c.age);
    store.record_contextual_commit_at("今日", "は", "は", "", kNow - c.age);
    EXPECT_EQ(store.learning_cost_bonus("きょう", "今日"), c.plain);
    EXPECT_EQ(store.solo_learning_cost_bonus("きょう", " 今日 "), c.solo);
    // Only the left key bi:今日|は exists here, as きょう was committed without a right neighbour. The
    // result is therefore a single part, not a sum.
    EXPECT_EQ(store.pair_learning_cost_bonus_at("今日", "きょう", "は", "は", kNow), c.pair_part);
    EXPECT_EQ(store.pair_learning_cost_bonus("今日", "きょう", "は", "は"), c.pair_part);
  }
}

TEST(UserStoreLearningBonus, CapsAndThePairSum) {
  UserStore store = store_at(kNow);
  // Twelve fresh commits score 12.05, which by the logarithm would give about 1412 and 4880. Both
  // results are held at their caps, 1400 and 3600.
  for (int i = 0; i < 12; ++i) store.record_contextual_commit("", "きょう", "今日", "");
  EXPECT_EQ(store.learning_cost_bonus("きょう", "今日"), 1400);
  EXPECT_EQ(store.solo_learning_cost_bonus("きょう", "今日"), 3600);

  UserStore pairs = store_at(kNow);
  for (int i = 0; i < 6; ++i) pairs.record_contextual_commit("今日", "は", "は", "晴れ");
  // This fills rb:きょう|は, the right-context half of the edge, while the loop above filled bi:今日|は.
  // Six commits score 6.05, or about 3417 before the 3400 cap. The two capped halves would add up
  // to 6800, and the sum has its own cap of 3800.
  for (int i = 0; i < 6; ++i) pairs.record_contextual_commit("", "きょう", "今日", "は");
  // Edge 今日 -> は: both the left key of は and the right key of きょう are capped (3400 each).
  EXPECT_EQ(pairs.pair_learning_cost_bonus_at("今日", "きょう", "は", "は", kNow), 3800);
  // Only the left part applies when the previous reading has no right-context key.
  EXPECT_EQ(pairs.pair_learning_cost_bonus_at("今日", "あす", "は", "は", kNow), 3400);
}

TEST(UserStoreLearningBonus, NoRecordsNoBonusAndNoClockRead) {
  int clock_reads = 0;
  UserStore store;
  // The clock counts its own calls, so the test can tell whether a lookup asked for the time.
  // Readings with no records must return early without doing so.
  store.set_clock([&] {
    ++clock_reads;
    return kNow;
  });
  EXPECT_EQ(store.learning_cost_bonus("きょう", "今日"), 0);
  EXPECT_EQ(store.solo_learning_cost_bonus("きょう", "今日"), 0);
  EXPECT_EQ(store.pair_learning_cost_bonus("今日", "きょう", "は", "は"), 0);
  EXPECT_TRUE(store.ranked_learned_surfaces("きょう").empty());
  store.record_commit_at("きょう", "今日", kNow);
  EXPECT_EQ(store.learning_cost_bonus("あした", "明日"), 0);
  EXPECT_EQ(clock_reads, 0);
  // Placed after the check on clock reads because this reading does have records, so the lookup
  // may need the time before it finds that the surface differs.
  EXPECT_EQ(store.learning_cost_bonus("きょう", "京"), 0);
  EXPECT_EQ(store.learning_cost_bonus("きょう", "今日"), 394);
  // The plain bonus compares the surface as given; only solo and pair bonuses trim it.
  EXPECT_EQ(store.learning_cost_bonus("きょう", " 今日"), 0);
}

// 考 has two commits and scores 2.05. 工 and 校 tie at 1.05 and stay in the order they were recorded.
// 高 is a week old and comes last although it was recorded second.
TEST(UserStoreLearningRank, BestFirstWithStableTies) {
  UserStore store;
  store.record_commit_at("こう", "工", kNow);
  store.record_commit_at("こう", "高", kNow - kWeek);
  store.record_commit_at("こう", "校", kNow);
  store.record_commit_at("こう", "考", kNow);
  store.record_commit_at("こう", "考", kNow);
  auto ranked = store.ranked_learned_surfaces_at("こう", kNow);
  ASSERT_EQ(ranked.size(), 4u);
  std::vector<std::string> order;
  for (const auto& [surface, score] : ranked) order.push_back(surface);
  EXPECT_EQ(order, (std::vector<std::string>{"考", "工", "校", "高"}));
  EXPECT_DOUBLE_EQ(ranked[0].second, 2.05);
  EXPECT_TRUE(store.ranked_learned_surfaces_at("ない", kNow).empty());
}

TEST(UserStoreLearningList, RowsLabelsAndOrder) {
  UserStore store;
  store.record_contextual_commit_at("", "きょう", "今日", "", 100);        // plain + solo
  store.record_contextual_commit_at("明日", "きょう", "今日", "は", 200);  // plain + bi + rb
  store.record_contextual_commit_at("", "きょう", "今日", "", 150);
  // A pair learned only under context keys (as a hand-edited file or pruning leaves it).
  store.record_commit_at("bi:雨|ふる", "降る", 300);
  store.record_commit_at("bi:雨|ふる", "降る", 300);
  // Malformed keys are left out.
  store.record_commit_at("bi:no-bar", "x", 400);
  store.record_commit_at("solo:", "x", 400);
  store.record_commit_at("rb:|x", "y", 400);

  auto rows = store.list_learning_rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (LearningSummaryRow{"ふる", "降る", {"前: 雨"}, 300, 2}));
  // One row gathers all keys of the same reading and surface. The count is 3, one for each commit;
  // adding up the plain, solo, bi: and rb: records would give 7. The time is the latest, 200, even
  // though a commit stamped 150 was recorded after it. The ふる row was used at 300 and so comes
  // first.
  EXPECT_EQ(rows[1], (LearningSummaryRow{"きょう", "今日", {"前: 明日", "単体", "後: は"}, 200, 3}));
}

TEST(UserStoreLearningList, AtMostSixSmallestLabelsAndTieOrder) {
  UserStore store;
  // Eight contexts from a to h are recorded for one pair, and the row may show only six of them.
  // The labels come in byte order, so g and h are the ones left out.
  for (char c = 'a'; c <= 'h'; ++c) store.record_commit_at(std::string("bi:") + c + "|よみ", "読み", 10);
  store.record_commit_at("あ", "亜", 10);
  store.record_commit_at("あ", "阿", 10);
  store.record_commit_at("い", "伊", 10);
  auto rows = store.list_learning_rows();
  ASSERT_EQ(rows.size(), 4u);
  // Same last use and frequency: reading, then surface, byte order.
  EXPECT_EQ(rows[0].reading + rows[0].surface, "あ亜");
  EXPECT_EQ(rows[1].reading + rows[1].surface, "あ阿");
  EXPECT_EQ(rows[2].reading + rows[2].surface, "い伊");
  EXPECT_EQ(rows[3].contexts, (std::vector<std::string>{"前: a", "前: b", "前: c", "前: d", "前: e", "前: f"}));
}

// Three rules are checked together: all key kinds of the reading lose the surface, other surfaces
// of that reading stay, and the same surface under another reading stays. Keys left without
// records disappear, and the two indexes must follow.
TEST(UserStoreLearningRemove, RemovesEveryKeyOfTheReadingOnly) {
  char templ[] = "/tmp/kiroe-learning-XXXXXX";
  const fs::path dir = ::mkdtemp(templ);
  UserStore store = store_at(kNow);
  store.record_contextual_commit("", "きょう", "今日", "");
  store.record_contextual_commit("明日", "きょう", "今日", "は");
  store.record_contextual_commit("", "きょう", "京", "");
  store.record_contextual_commit("", "こんにち", "今日", "");
  ASSERT_TRUE(store.save_if_dirty(dir).has_value());

  EXPECT_EQ(store.remove_and_save_learning_entry("きょう", "なし", dir), false);
  EXPECT_FALSE(store.learning_dirty());  // nothing removed, nothing saved

  // Both arguments are trimmed before matching. The call also saves, so the change mark is clear
  // afterwards and a fresh load gives the same learning.
  EXPECT_EQ(store.remove_and_save_learning_entry(" きょう ", " 今日 ", dir), true);
  EXPECT_EQ(keys_of(store), (std::vector<std::string>{"solo:きょう", "solo:こんにち", "きょう", "こんにち"}));
  EXPECT_EQ(store.learning().at("きょう"), (std::vector<LearningRecord>{{"京", kNow, 1}}));
  EXPECT_TRUE(store.bi_index().empty());
  EXPECT_TRUE(store.rb_index().empty());
  EXPECT_FALSE(store.learning_dirty());
  EXPECT_EQ(UserStore::load_from_dir(dir).learning(), store.learning());

  EXPECT_EQ(store.remove_and_save_learning_entry("", "京", dir), false);
  fs::remove_all(dir);
}

TEST(UserStoreLearningRemove, FailedSaveIsReportedAndStaysDirty) {
  char templ[] = "/tmp/kiroe-learning-XXXXXX";
  const fs::path dir = ::mkdtemp(templ);
  const fs::path not_dir = dir / "file";
  ASSERT_TRUE(util::write_file_atomic(not_dir, "x").has_value());
  UserStore store = store_at(kNow);
  store.record_commit("きょう", "今日");
  // The removal takes effect in memory before the save fails. The error and the remaining change
  // mark tell the caller that the disk still has to catch up.
  auto removed = store.remove_and_save_learning_entry("きょう", "今日", not_dir);
  ASSERT_FALSE(removed.has_value());
  EXPECT_FALSE(removed.error().empty());
  EXPECT_TRUE(store.learning().empty());
  EXPECT_TRUE(store.learning_dirty());
  fs::remove_all(dir);
}

// Saving is what prunes, and it changes the store in memory as well. With exactly 5000 records
// nothing is lost, and with 5001 only the lowest score goes. Surfaces are unique, so no commits
// merge, and they are spread over 97 readings to show that the limit covers the whole store rather
// than one reading.
TEST(UserStoreLearningPrune, KeepsTheBestFiveThousand) {
  for (std::size_t total : {5000u, 5001u}) {
    char templ[] = "/tmp/kiroe-learning-XXXXXX";
    const fs::path dir = ::mkdtemp(templ);
    UserStore store = store_at(kNow);
    // Record i is i hours old, so the oldest ones score lowest.
    for (std::size_t i = 0; i < total; ++i)
      store.record_commit_at("k" + std::to_string(i % 97), "s" + std::to_string(i), kNow - i * 3600);
    ASSERT_TRUE(store.save_if_dirty(dir).has_value());
    std::size_t kept = 0;
    for (const auto& entry : store.learning()) {
      kept += entry.second.size();
      for (std::size_t j = 1; j < entry.second.size(); ++j)  // each list now ordered by score
        EXPECT_GE(entry.second[j - 1].last_ts, entry.second[j].last_ts);
    }
    EXPECT_EQ(kept, 5000u) << total;
    // The oldest record is the one at risk. For 5001 it is s5000 under k53 (5000 % 97), and its
    // score of 0 shows that it is gone. For 5000 it is s4999 under k52 and must still score above
    // 0.
    EXPECT_EQ(
        store.learning_score_at("k" + std::to_string((total - 1) % 97), "s" + std::to_string(total - 1), kNow) > 0,
        total == 5000)
        << total;
    fs::remove_all(dir);
  }
}

TEST(UserStoreLanguageOverride, TrimmedLowerCaseWords) {
  UserStore store;
  // A single ASCII letter is ignored altogether and does not even mark the overrides as changed,
  // while a single kana is accepted below.
  store.record_lang_override("a", LanguageOverride::En);
  EXPECT_FALSE(store.lang_dirty());
  store.record_lang_override("  GitHub ", LanguageOverride::En);
  store.record_lang_override("あ", LanguageOverride::Ja);
  EXPECT_TRUE(store.lang_dirty());
  EXPECT_EQ(store.get_lang_override(" GITHUB\u3000"), LanguageOverride::En);
  EXPECT_EQ(store.get_lang_override("あ"), LanguageOverride::Ja);
  EXPECT_EQ(store.get_lang_override("a"), std::nullopt);
  // Words are compared trimmed and in lower case, so this replaces the value stored for "  GitHub
  // " instead of adding a third entry.
  store.record_lang_override("github", LanguageOverride::Ja);
  EXPECT_EQ(store.get_lang_override("GitHub"), LanguageOverride::Ja);
  EXPECT_EQ(store.lang_overrides().size(), 2u);
}

// Each index holds the reading of a context key: は from bi:今日|は and きょう from rb:きょう|は. Keys
// without a bar or with an empty reading add nothing.
TEST(UserStorePairIndex, IndexesOnlyWellFormedContextKeys) {
  UserStore store;
  for (auto key : {"bi:今日|は", "rb:きょう|は", "bi:x|", "rb:|x", "bi:nobar", "ab", "solo:きょう", "きょう"})
    store.record_commit_at(key, "v", 1);
  EXPECT_EQ(store.bi_index(), (StringSet{"は"}));
  EXPECT_EQ(store.rb_index(), (StringSet{"きょう"}));
  UserStore copy = store;
  // Commits update the indexes one at a time, while this builds them from scratch. Both ways must
  // agree, or bonuses could differ between a running store and a reloaded one.
  copy.rebuild_pair_index();
  EXPECT_EQ(copy.bi_index(), store.bi_index());
  EXPECT_EQ(copy.rb_index(), store.rb_index());
}

}  // namespace
}  // namespace kiroe::dict
