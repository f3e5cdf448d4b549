// Clause candidate lists on the mini dictionary with an empty user store and a fixed
// clock: the groups, their order and labels, and that no surface appears twice.
#include <set>

#include "lattice_test_support.hpp"

namespace kiroe::lattice {
namespace {

using test_support::mini_dict;

// 2026-01-01 00:00:00 UTC, which is 09:00 in Japan.
constexpr std::uint64_t kNewYear2026 = 1767225600;

std::vector<ClauseCandidate> candidates(std::string_view reading, std::uint64_t now = kNewYear2026) {
  static const dict::UserStore store;
  ConvertOptions options;
  options.now_unix = now;
  return candidates_for_clause(reading, mini_dict(), store, options, {});
}

std::vector<std::pair<std::string, std::string>> rows(const std::vector<ClauseCandidate>& list) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& c : list) out.emplace_back(c.surface, c.source);
  return out;
}

using Rows = std::vector<std::pair<std::string, std::string>>;

TEST(LatticeCandidates, HomophonesThenScriptForms) {
  const auto list = candidates("henkan");
  EXPECT_EQ(
      rows(list),
      (Rows{
          {"変換", "逐次"}, {"返還", "逐次"}, {"へんかん", "逐次"}, {"ヘンカン", "カタカナ"}, {"henkan", "半角英数"}}));
  EXPECT_EQ(list[0].reading, "へんかん");
  ASSERT_EQ(list[0].morphemes.size(), 1u);
  EXPECT_EQ(list[0].morphemes[0].surface, "変換");
  EXPECT_TRUE(list[0].is_ja);
  EXPECT_EQ(list[3].annotation, "F7");
  EXPECT_EQ(list[4].annotation, "F10");
  EXPECT_FALSE(list[4].is_ja);
}

TEST(LatticeCandidates, TodayIsTheDateInJapan) {
  struct Case {
    std::uint64_t now;
    std::string iso, ja, slash;
  };
  const Case cases[] = {
      {kNewYear2026, "2026-01-01", "2026年1月1日", "2026/01/01"},
      {kNewYear2026 - 9 * 3600 - 1, "2025-12-31", "2025年12月31日", "2025/12/31"},  // 14:59:59 UTC
      {kNewYear2026 - 9 * 3600, "2026-01-01", "2026年1月1日", "2026/01/01"},        // 15:00 UTC
      {0, "1970-01-01", "1970年1月1日", "1970/01/01"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.now);
    const auto list = candidates("kyou", tc.now);
    std::vector<ClauseCandidate> dates;
    for (const auto& c : list) {
      if (c.source == "日付") dates.push_back(c);
    }
    ASSERT_EQ(dates.size(), 3u);
    EXPECT_EQ(dates[0].surface, tc.iso);
    EXPECT_EQ(dates[0].annotation, "今日の日付 (ISO)");
    EXPECT_EQ(dates[1].surface, tc.ja);
    EXPECT_EQ(dates[1].annotation, "今日の日付");
    EXPECT_EQ(dates[2].surface, tc.slash);
    EXPECT_FALSE(dates[0].is_ja);
    EXPECT_EQ(list[0].surface, "今日");  // the conversion stays first
  }
}

// A conversion has one clock: without a time of its own it takes the user store's, so a
// test that fixes the store's clock fixes the date as well as the learning.
TEST(LatticeCandidates, TheDateFollowsTheStoreClockUnlessTheOptionsFixATime) {
  dict::UserStore store;
  store.set_clock([] { return kNewYear2026 - 9 * 3600 - 1; });
  const auto iso_date = [&](const ConvertOptions& options) {
    for (const auto& c : candidates_for_clause("kyou", mini_dict(), store, options, {}))
      if (c.source == "日付") return c.surface;
    return std::string("<none>");
  };
  ConvertOptions options;
  EXPECT_EQ(iso_date(options), "2025-12-31");
  options.now_unix = kNewYear2026;
  EXPECT_EQ(iso_date(options), "2026-01-01");
}

TEST(LatticeCandidates, SymbolVariants) {
  const auto kakko = candidates("kakko");
  std::vector<std::string> symbols;
  for (const auto& c : kakko) {
    if (c.source == "記号") symbols.push_back(c.surface);
  }
  EXPECT_EQ(symbols,
            (std::vector<std::string>{"「」", "（）", "【】", "『』", "［］", "〔〕", "《》", "〈〉", "[]", "()"}));

  const auto paren = candidates("(");
  ASSERT_GE(paren.size(), 2u);
  EXPECT_EQ(paren[0].surface, "(");
  EXPECT_EQ(paren[1].surface, "（");
  EXPECT_EQ(paren[1].source, "記号");
  EXPECT_EQ(paren[1].annotation, "全角丸括弧・開");
}

TEST(LatticeCandidates, EnglishFormOnlyForLowerCaseTyping) {
  const auto has = [](const std::vector<ClauseCandidate>& list, std::string_view surface, std::string_view source) {
    for (const auto& c : list) {
      if (c.surface == surface && c.source == source) return true;
    }
    return false;
  };
  EXPECT_TRUE(has(candidates("github"), "GitHub", "英語表記"));
  EXPECT_FALSE(has(candidates("GitHub"), "GitHub", "英語表記"));
}

TEST(LatticeCandidates, CorrectedBestIsFollowedByWhatWasTyped) {
  struct Case {
    std::string reading;
    Rows first_two;
    std::string annotation;
  };
  const Case cases[] = {
      {"fuinki", {{"雰囲気", "✨ 誤字補正"}, {"ふいんき", "入力通り"}}, "補正前の読み"},
      {"dokcer", {{"Docker", "✨ 誤字補正"}, {"dokcer", "入力通り"}}, "補正なし"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.reading);
    const auto list = candidates(tc.reading);
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(rows({list[0], list[1]}), tc.first_two);
    EXPECT_EQ(list[1].annotation, tc.annotation);
    EXPECT_FALSE(list[1].is_ja);
  }
}

// Every connection costs 1000, so a one-word conversion of てすと costs its word + 2000
// and ranks where the word itself does: a person name (id 9) 2800 later, a katakana
// word typed in plain small letters 1800 later unless the best conversion is katakana.
TEST(LatticeCandidates, RankedWordsPayForNamesAndUnaskedKatakana) {
  static const dict::Dictionary d = test_support::SmallDict{
      .classes = {0, 1, 1, 1, 1, 0, 0, 0, 0, 8},
      .words = {{"てすと", "手巣戸", 2, 2, 4000},
                {"てすと", "テスト", 2, 2, 5000},
                {"てすと", "出須人", 9, 9, 5200},
                {"てすと", "手数と", 2, 2, 5600}},
      .corrections = {{"てすと", "てすとう", "テスト王", "言い換え",
                       false}}}.build();
  static const dict::UserStore store;
  const auto words_in_order = [&](std::string_view reading) {
    std::vector<std::pair<std::string, std::string>> out;
    ConvertOptions options;
    options.now_unix = kNewYear2026;
    for (const auto& c : candidates_for_clause(reading, d, store, options, {})) {
      if (c.surface == "手巣戸" || c.surface == "テスト" || c.surface == "出須人" || c.surface == "手数と" ||
          c.surface == "テスト王") {
        out.emplace_back(c.surface, c.source);
      }
    }
    return out;
  };
  // 手数と 7600, テスト 7000 + 1800, 出須人 7200 + 2800; a weak correction comes before them.
  EXPECT_EQ(
      words_in_order("tesuto"),
      (Rows{{"手巣戸", "逐次"}, {"テスト王", "読み訂正"}, {"手数と", "逐次"}, {"テスト", "逐次"}, {"出須人", "逐次"}}));
  // A capital is asking for something other than romaji: the katakana word keeps its cost.
  EXPECT_EQ(
      words_in_order("Tesuto"),
      (Rows{{"手巣戸", "逐次"}, {"テスト王", "読み訂正"}, {"テスト", "逐次"}, {"手数と", "逐次"}, {"出須人", "逐次"}}));
}

TEST(LatticeCandidates, NoSurfaceTwiceAndEmptyReadingGivesNothing) {
  EXPECT_TRUE(candidates("").empty());
  for (std::string_view r : {"henkan", "kyou", "kakko", "github", "fuinki", "sukosidutu", "kyouha", ".", "-"}) {
    SCOPED_TRACE(r);
    std::set<std::string> seen;
    const auto list = candidates(r);
    EXPECT_FALSE(list.empty());
    for (const auto& c : list) {
      EXPECT_FALSE(c.surface.empty());
      EXPECT_TRUE(seen.insert(c.surface).second) << c.surface;
    }
  }
}

}  // namespace
}  // namespace kiroe::lattice
