// End-to-end conversions on the mini dictionary with an empty user store: the whole
// pipeline from typed romaji to ranked renderings and clauses.
#include <set>

#include "lattice_test_support.hpp"

namespace kiroe::lattice {
namespace {

using test_support::mini_dict;

// Clauses belong to the first path alone; when no path comes back they stay empty.
struct Converted {
  std::vector<PathCandidate> paths;
  std::vector<BunsetsuClause> clauses;
};

// The store is static and const, so the tests share one that never learns anything, and no learned
// bonus can shift a cost between them. Grouping reads paths[0], hence the guard: empty input or n
// = 0 returns no paths.
Converted convert(std::string_view input, const ConvertOptions& options = {}, std::size_t n = 1) {
  static const dict::UserStore store;
  Converted out;
  out.paths = convert_nbest(input, mini_dict(), store, options, n);
  if (!out.paths.empty()) out.clauses = group_bunsetsu(out.paths[0].nodes, mini_dict(), options);
  return out;
}

TEST(LatticeConvert, SentenceConvertsIntoThreeClauses) {
  const auto c = convert("kyouhaamegafutteimasu");
  ASSERT_EQ(c.paths.size(), 1u);
  EXPECT_EQ(c.paths[0].surface, "今日は雨が降っています");
  EXPECT_EQ(c.paths[0].source, "逐次");
  EXPECT_FALSE(c.paths[0].note);
  ASSERT_EQ(c.clauses.size(), 3u);
  struct Want {
    std::string surface, reading;
    std::uint64_t start, end;
  };
  // Offsets count typed romaji bytes, not kana, with an exclusive end: "kyouha" is 6 letters (0 to
  // 6), "amega" 5 more (6 to 11), "futteimasu" 10 more (11 to 21). Each clause starts where the
  // one before it ends, and the last end is the input's length.
  const Want want[] = {
      {"今日は", "きょうは", 0, 6}, {"雨が", "あめが", 6, 11}, {"降っています", "ふっています", 11, 21}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(c.clauses[i].surface, want[i].surface);
    // Plain and surface agree here because the sentence has no Latin word; beside one, the surface
    // can carry a space that plain leaves out.
    EXPECT_EQ(c.clauses[i].plain, want[i].surface);
    EXPECT_EQ(c.clauses[i].reading, want[i].reading);
    EXPECT_EQ(c.clauses[i].start, want[i].start);
    EXPECT_EQ(c.clauses[i].end, want[i].end);
  }
}

TEST(LatticeConvert, ReadingCorrectionsFollowTypoCorrectionSetting) {
  struct Case {
    std::string input;
    bool typo_correction;
    std::string surface;
    // Holds a value only when a correction was applied, so it also decides which source label is
    // expected below.
    std::optional<std::string> note;
  };
  const Case cases[] = {
      {"fuinki", true, "雰囲気", "誤読補正: ふいんき → 雰囲気"},
      {"fuinki", false, "ふいんき", std::nullopt},
      {"sukosidutu", true, "少しずつ", "表記補正: づつ → ずつ"},
      {"sukosidutu", false, "少しづつ", std::nullopt},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.input + (tc.typo_correction ? " on" : " off"));
    ConvertOptions options;
    options.typo_correction = tc.typo_correction;
    const auto c = convert(tc.input, options);
    ASSERT_EQ(c.paths.size(), 1u);
    EXPECT_EQ(c.paths[0].surface, tc.surface);
    EXPECT_EQ(c.paths[0].note, tc.note);
    EXPECT_EQ(c.paths[0].source, tc.note ? "✨ 誤字補正" : "逐次");
  }
}

TEST(LatticeConvert, EmptyInputAndZeroCountGiveNothing) {
  EXPECT_TRUE(convert("", {}, 1).paths.empty());
  EXPECT_TRUE(convert("", {}, 6).paths.empty());
  // The input is convertible, so only the count of zero can empty the result.
  EXPECT_TRUE(convert("kyouha", {}, 0).paths.empty());
}

// Asking for one path and asking for six must agree on the winner in both cost and surface, since
// the caller's choice of n may not change the best conversion.
TEST(LatticeConvert, NBestIsDistinctAndStartsWithTheViterbiPath) {
  for (std::string_view input : {"kyouhaamegafutteimasu", "henkan", "konnichiha", "sukosidutu"}) {
    SCOPED_TRACE(input);
    const auto one = convert(input, {}, 1);
    const auto six = convert(input, {}, 6);
    ASSERT_EQ(one.paths.size(), 1u);
    ASSERT_FALSE(six.paths.empty());
    // Six is an upper limit; an input with fewer distinct renderings may give a shorter list.
    EXPECT_LE(six.paths.size(), 6u);
    EXPECT_EQ(six.paths[0].cost, one.paths[0].cost);
    EXPECT_EQ(six.paths[0].surface, one.paths[0].surface);
    std::set<std::string> seen;
    // Starting from the first path's own cost makes the first comparison pass trivially; after
    // that costs may repeat but never fall.
    std::int64_t prev = six.paths[0].cost;
    for (const auto& p : six.paths) {
      // insert reports false for a surface already seen, so two paths that differ only in their
      // nodes but render alike fail here.
      EXPECT_TRUE(seen.insert(p.surface).second) << p.surface;
      EXPECT_GE(p.cost, prev);
      prev = p.cost;
    }
  }
}

TEST(LatticeConvert, BestPathWithoutTextKeepsItsNodesAndNBestKeepsItsTexts) {
  ConvertOptions no_text;
  no_text.best_path_text = false;
  // A typo-corrected path and an English one: the note and the source come from the
  // nodes, not from the text that is left out.
  for (std::string_view input : {"kyouhaamegafutteimasu", "sukosidutu", "gitnopush"}) {
    SCOPED_TRACE(input);
    const auto full = convert(input, {}, 1);
    const auto bare = convert(input, no_text, 1);
    ASSERT_EQ(full.paths.size(), 1u);
    ASSERT_EQ(bare.paths.size(), 1u);
    // Callers that skip the text can still group clauses from these nodes, so they must match in
    // full, not just in cost.
    EXPECT_EQ(bare.paths[0].nodes, full.paths[0].nodes);
    EXPECT_EQ(bare.paths[0].cost, full.paths[0].cost);
    EXPECT_EQ(bare.paths[0].source, full.paths[0].source);
    EXPECT_EQ(bare.paths[0].note, full.paths[0].note);
    EXPECT_EQ(bare.paths[0].surface, "");
    EXPECT_EQ(bare.paths[0].plain, "");
    // The n-best list tells its paths apart by their texts, so it keeps them.
    const auto six = convert(input, no_text, 6);
    const auto six_full = convert(input, {}, 6);
    // Must stop the test on a mismatch, because the loop indexes both lists with the same k.
    ASSERT_EQ(six.paths.size(), six_full.paths.size());
    for (std::size_t k = 0; k < six.paths.size(); ++k) {
      EXPECT_EQ(six.paths[k].surface, six_full.paths[k].surface);
      EXPECT_EQ(six.paths[k].plain, six_full.paths[k].plain);
    }
  }
}

// A last "n" may still become な or another kana of that row, so it stays a Latin letter and 変換
// cannot match yet. The final flag settles it as ん, which completes へんかん.
TEST(LatticeConvert, TrailingNWaitsUntilTheInputIsFinal) {
  EXPECT_EQ(convert("henkan").paths.at(0).surface, "へんかn");
  ConvertOptions final_options;
  final_options.is_final = true;
  EXPECT_EQ(convert("henkan", final_options).paths.at(0).surface, "変換");
}

TEST(LatticeConvert, NBestOffersTheSecondHomophone) {
  ConvertOptions options;
  options.is_final = true;
  const auto c = convert("henkan", options, 6);
  ASSERT_GE(c.paths.size(), 2u);
  EXPECT_EQ(c.paths[0].surface, "変換");
  // Both words read へんかん; 返還 costs 3400 against 2400 for 変換, so it comes second.
  EXPECT_EQ(c.paths[1].surface, "返還");
}

TEST(LatticeConvert, AvoidListDropsCorrectionsAndPenalisesWords) {
  // One hints object serves both conversions below, the misspelt English word and the Japanese
  // homophones.
  auto hints = std::make_shared<ProfileHints>();
  hints->avoid = {"Docker", "変換"};
  ConvertOptions options;
  options.is_final = true;
  options.profile_hints = hints;
  // The spelling correction to an avoided word is gone altogether.
  for (const auto& p : convert("dokcer", options, 6).paths) EXPECT_NE(p.surface, "Docker");
  // An avoided dictionary word costs 3000 more: 返還 (3400) now beats 変換 (2400 + 3000)
  // but 変換 is still offered.
  const auto henkan = convert("henkan", options, 6);
  ASSERT_GE(henkan.paths.size(), 2u);
  EXPECT_EQ(henkan.paths[0].surface, "返還");
  EXPECT_EQ(henkan.paths[1].surface, "変換");
  // 2400 + 3000 = 5400 for 変換, less 3400 for 返還, leaves 2000. The exact figure shows that the
  // penalty is charged once and that nothing else separates the two paths.
  EXPECT_EQ(henkan.paths[1].cost - henkan.paths[0].cost, 2000);
}

TEST(LatticeConvert, ParticleAfterASentenceEndCostsMore) {
  // Only the left context varies between calls, so subtracting two results cancels the cost of は
  // itself and leaves the sentence-start charge.
  const auto cost_after = [](std::optional<std::string> left) {
    ConvertOptions options;
    options.context.left = std::move(left);
    return convert("ha", options).paths.at(0).cost;
  };
  // は alone: BOS -> は is +1800 at a sentence start (absent, blank, or after 。 . ! ?).
  EXPECT_EQ(cost_after("今日。") - cost_after("今日"), 1800);
  EXPECT_EQ(cost_after(std::nullopt), cost_after("今日。"));
  EXPECT_EQ(cost_after("  "), cost_after("今日。"));
  // The space after the mark must not hide it: "ok! " still counts as a sentence end.
  EXPECT_EQ(cost_after("ok! "), cost_after("今日。"));
}

}  // namespace
}  // namespace kiroe::lattice
