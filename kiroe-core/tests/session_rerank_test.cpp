// Close-alternative re-ranking with a scripted scorer in place of the model: the cost
// gap, the protections of the best path, the per-alternative guards and the tail order.
#include <gtest/gtest.h>

#include "kiroe/core/session_rerank.hpp"

namespace kiroe::core {
namespace {

using lattice::ClauseCandidate;
using lattice::ConvertOptions;
using lattice::LatticeNode;
using lattice::PathCandidate;

// Builds a path of a single node that covers the whole text. The surface is copied into the path
// before it is moved into the node. The reading matters only where a user dictionary entry has to
// match, so other callers leave it empty.
PathCandidate path(std::string surface, std::int64_t cost, std::string reading = "") {
  PathCandidate p;
  p.surface = surface;
  p.plain = surface;
  p.cost = cost;
  LatticeNode n;
  n.surface = std::move(surface);
  n.reading = std::move(reading);
  p.nodes.push_back(std::move(n));
  return p;
}

// Scores the candidates from a table by text; records what it was asked.
struct Scripted {
  // Texts missing from the table score -10, so a test lists only the candidates it wants to stand
  // out.
  explicit Scripted(std::vector<std::pair<std::string, float>> scores) : table(std::move(scores)) {}

  std::vector<std::pair<std::string, float>> table;
  // Mutable because scorer() is const and its lambda records into these fields, which lets a const
  // Scripted be used as well.
  mutable std::vector<std::string> asked;
  mutable std::string left, right;
  bool refuse = false;

  // The lambda keeps a pointer to this object, so the Scripted must outlive the scorer it returns.
  RerankScorer scorer() const {
    return [this](std::string_view l, std::string_view r, reranker::RerankStyle,
                  std::span<const std::string> cands) -> std::optional<std::vector<float>> {
      left = l, right = r;
      // The span only views the caller's strings, so they are copied for checks made after the
      // call. Recording comes before the refusal, so a refused request is still visible.
      asked.assign(cands.begin(), cands.end());
      if (refuse) return std::nullopt;
      std::vector<float> out;
      // Scores are returned in the order of the candidates, one for each, whatever the order of
      // the table.
      for (const auto& c : cands) {
        float s = -10.0f;
        for (const auto& [text, score] : table)
          if (text == c) s = score;
        out.push_back(s);
      }
      return out;
    };
  }
};

// Text on the left alone is enough context for re-ranking; the right side stays empty.
ConvertOptions options_with_context() {
  ConvertOptions o;
  o.full_before = "前の文。";
  o.full_after = "";
  return o;
}

std::vector<std::string> surfaces(const std::vector<PathCandidate>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.surface);
  return out;
}

// The gap limit is inclusive: 950 is still considered and 951 is not. The score lead of 1800 would
// outweigh both, so only the limit separates the two cases.
TEST(RerankBestPath, TheModelSeesOnlyTheMiddlesAndDecidesWithinTheCostGap) {
  struct Case {
    std::int64_t gap;
    bool moved;
  };
  for (const auto& c : {Case{950, true}, Case{951, false}}) {
    std::vector<PathCandidate> paths{path("今日は雨", 1000), path("今日は飴", 1000 + c.gap)};
    // 飴 beats 雨 by 10 points, worth 1800 of cost.
    Scripted model{{{"雨", -12.0f}, {"飴", -2.0f}}};
    const bool moved =
        rerank_best_path(paths, "kyouhaame", options_with_context(), "standard", dict::UserStore{}, model.scorer());
    EXPECT_EQ(moved, c.moved) << "gap " << c.gap;
    EXPECT_EQ(paths[0].surface, c.moved ? "今日は飴" : "今日は雨") << "gap " << c.gap;
    if (c.moved) {
      // The shared start 今日は is cut from the candidates and appended to the left context, so the
      // model compares just 雨 and 飴.
      EXPECT_EQ(model.asked, (std::vector<std::string>{"雨", "飴"}));
      EXPECT_EQ(model.left, "前の文。今日は");
      EXPECT_EQ(model.right, "");
    }
  }
}

// 天 is inside the gap at 900 but scores the same as 雨, so its extra cost decides against it. 飴
// comes to 1180 - 180 = 1000, equal to 雨, and a tie must not move anything.
TEST(RerankBestPath, CostStillCountsAndTiesKeepTheEarlierPath) {
  std::vector<PathCandidate> paths{path("今日は雨", 1000), path("今日は飴", 1180), path("今日は天", 1900)};
  // 飴 scores exactly 1 point (180 of cost) better: adjusted costs tie, 雨 stays.
  Scripted model{{{"雨", -3.0f}, {"飴", -2.0f}, {"天", -3.0f}}};
  EXPECT_FALSE(
      rerank_best_path(paths, "kyouhaame", options_with_context(), "standard", dict::UserStore{}, model.scorer()));
  EXPECT_EQ(surfaces(paths), (std::vector<std::string>{"今日は雨", "今日は飴", "今日は天"}));
}

TEST(RerankBestPath, WinnerMovesToTheFrontAndTheOthersKeepTheirOrder) {
  std::vector<PathCandidate> paths{path("今日は雨", 1000), path("今日は飴", 1100), path("今日は天", 1200),
                                   path("今日は亜", 1300)};
  // 天 leads the unlisted texts by 15 points, worth 2700 of cost, against the 200 it costs more
  // than 雨.
  Scripted model{{{"天", 5.0f}}};
  EXPECT_TRUE(
      rerank_best_path(paths, "kyouhaame", options_with_context(), "standard", dict::UserStore{}, model.scorer()));
  // The winner is taken out and put in front. Swapping it with the first path would give 天, 飴, 雨,
  // 亜 instead.
  EXPECT_EQ(surfaces(paths), (std::vector<std::string>{"今日は天", "今日は雨", "今日は飴", "今日は亜"}));
}

TEST(RerankBestPath, RefusesWhereTheUserOrTheTextAlreadyDecides) {
  // A listed middle leads an unlisted one by 60 points, worth 10800 of cost against a gap of 10,
  // so there a guard has to keep the first path. The empty entry is for 降って against 降, whose
  // middles are って and nothing.
  const Scripted favour_second{{{"飴", 50.0f}, {"gut飴", 50.0f}, {"御願い致", 50.0f}, {"", 50.0f}, {"出", 50.0f}}};
  struct Case {
    const char* name;
    std::vector<PathCandidate> paths;
    std::string style;
    bool user_word = false;
    bool context = true;
  };
  const Case cases[] = {
      {"no Japanese in the best path", {path("git push", 0), path("今日は飴", 10)}, "standard"},
      {"English spelling differs", {path("今日はgit", 0), path("今日はgut飴", 10)}, "standard"},
      {"kana spelling of the standard style", {path("お願いいたします", 0), path("御願い致します", 10)}, "standard"},
      {"user dictionary word in the best path",
       {path("今日は雨", 0, "きょうはあめ"), path("今日は飴", 10)},
       "standard",
       true},
      {"no context at all", {path("雨", 0), path("飴", 10)}, "standard", false, false},
      // Under the hard style, so the kana-middle guard does not decide first.
      {"dropped okurigana after a kanji", {path("降って", 0), path("降", 10)}, "hard"},
      {"kana collapsed before the sentence end", {path("雨ですね。", 0), path("雨出。", 10)}, "hard"},
  };
  for (const auto& c : cases) {
    // Re-ranking reorders the vector in place, so it works on a copy and the case keeps the
    // original order for the comparison below.
    auto paths = c.paths;
    dict::UserStore store;
    // The entry has the same reading and surface as the node of the best path, which is what makes
    // that path the user's own word.
    if (c.user_word) store.add_user_entry("きょうはあめ", "今日は雨", std::nullopt);
    auto options = c.context ? options_with_context() : ConvertOptions{};
    if (!c.context) options.full_before = "", options.full_after = "";
    EXPECT_FALSE(rerank_best_path(paths, "x", options, c.style, store, favour_second.scorer())) << c.name;
    EXPECT_EQ(paths[0].surface, c.paths[0].surface) << c.name;
  }

  // The hard style accepts the kanji spelling.
  std::vector<PathCandidate> paths{path("お願いいたします", 0), path("御願い致します", 10)};
  // The standard style refused this same pair in the table above, so the style alone changes the
  // result.
  EXPECT_TRUE(rerank_best_path(paths, "x", options_with_context(), "hard", dict::UserStore{}, favour_second.scorer()));
}

// The middles are かんじ and 漢字. The kanji leads by 100 points, worth 18000 of cost against a gap of
// 10, so under the standard style only the kana rule can hold it back.
TEST(RerankBestPath, KanaMiddlesOnlyGiveWayToKanaUnlessTheStyleIsHard) {
  const Scripted model{{{"漢字", 50.0f}, {"かんじ", -50.0f}, {"かな", 0.0f}}};
  for (const std::string style : {"standard", "hard"}) {
    std::vector<PathCandidate> paths{path("これはかんじです", 0), path("これは漢字です", 10)};
    const bool moved = rerank_best_path(paths, "x", options_with_context(), style, dict::UserStore{}, model.scorer());
    EXPECT_EQ(moved, style == "hard") << style;
  }
}

TEST(RerankBestPath, AScorerThatCannotScoreChangesNothing) {
  std::vector<PathCandidate> paths{path("今日は雨", 0), path("今日は飴", 10)};
  Scripted model{{{"飴", 50.0f}}};
  // The table would favour 飴 by 60 points, but the scorer returns no scores at all, and the order
  // must then stay as it was.
  model.refuse = true;
  EXPECT_FALSE(rerank_best_path(paths, "x", options_with_context(), "standard", dict::UserStore{}, model.scorer()));
  EXPECT_EQ(paths[0].surface, "今日は雨");
}

// All candidates share the reading かみ, so the user entry added below matches just the one with the
// same surface.
ClauseCandidate cand(std::string surface, SpanKind kind = SpanKind::JaWord) {
  ClauseCandidate c;
  c.reading = "かみ";
  c.surface = std::move(surface);
  c.kind = kind;
  return c;
}

// The first candidate, the English word and the user's word 上 keep their places, even though 上 has
// the highest score. The other three are sorted by score into the places they held: 神 (3), 加味 (2),
// 髪 (1) go to the second, fourth and fifth.
TEST(RerankTail, ReordersEligibleJapaneseCandidatesAroundTheFixedOnes) {
  std::vector<ClauseCandidate> list{cand("紙"), cand("髪"),   cand("kami", SpanKind::EnWord),
                                    cand("神"), cand("加味"), cand("上")};
  dict::UserStore store;
  store.add_user_entry("かみ", "上", std::nullopt);
  Scripted model{{{"髪", 1.0f}, {"神", 3.0f}, {"加味", 2.0f}, {"上", 9.0f}}};
  rerank_clause_tail_candidates(list, "left", "right", "standard", store, model.scorer());
  // Fixed candidates are not sent to the model, and the rest are sent in list order.
  EXPECT_EQ(model.asked, (std::vector<std::string>{"髪", "神", "加味"}));
  std::vector<std::string> got;
  for (const auto& c : list) got.push_back(c.surface);
  EXPECT_EQ(got, (std::vector<std::string>{"紙", "神", "kami", "加味", "髪", "上"}));
}

// With two candidates, or with one movable candidate among three, there is nothing to reorder, so
// the scorer must not be called. An empty record of questions proves that, where an unchanged list
// would not.
TEST(RerankTail, ShortListsAndSingleEligibleCandidatesAreLeftAlone) {
  Scripted model{{{"髪", 9.0f}}};
  std::vector<ClauseCandidate> two{cand("紙"), cand("髪")};
  rerank_clause_tail_candidates(two, "", "", "standard", dict::UserStore{}, model.scorer());
  EXPECT_TRUE(model.asked.empty());
  std::vector<ClauseCandidate> one_eligible{cand("紙"), cand("髪"), cand("kami", SpanKind::EnWord)};
  rerank_clause_tail_candidates(one_eligible, "", "", "standard", dict::UserStore{}, model.scorer());
  EXPECT_TRUE(model.asked.empty());
}

// The prefix is taken first and the suffix only from what remains, so identical texts end up
// wholly in the prefix with empty middles. Cutting has to follow characters: 🙂 and 😀 share their
// first two UTF-8 bytes, and a bytewise prefix would split them.
TEST(DivergentParts, PrefixMiddlesSuffixInCharacters) {
  struct Case {
    std::vector<std::string> texts;
    std::string prefix;
    std::vector<std::string> middles;
    std::string suffix;
  };
  const Case cases[] = {
      {{}, "", {}, ""},
      {{"今日は雨です", "今日は飴です"}, "今日は", {"雨", "飴"}, "です"},
      {{"同じ", "同じ"}, "同じ", {"", ""}, ""},
      {{"あい", "あいう"}, "あい", {"", "う"}, ""},
      {{"かきく", "かく"}, "か", {"き", ""}, "く"},
      {{"x🙂y", "x😀y"}, "x", {"🙂", "😀"}, "y"},
  };
  for (const auto& c : cases) {
    const auto got = extract_divergent_parts(c.texts);
    EXPECT_EQ(got.prefix, c.prefix);
    EXPECT_EQ(got.middles, c.middles);
    EXPECT_EQ(got.suffix, c.suffix);
  }
}

TEST(RerankHelpers, SignatureAndScriptTests) {
  // Letters are lowercased and digits kept, while the space, the hyphen and the Japanese text are
  // dropped, so spellings that differ only in these compare equal.
  EXPECT_EQ(ascii_alnum_signature("Git Hub-2 日本"), "github2");
  // The long vowel mark ー is accepted within hiragana, but an empty string does not count as
  // hiragana.
  EXPECT_TRUE(is_pure_hiragana_str("らーめん"));
  EXPECT_FALSE(is_pure_hiragana_str(""));
  EXPECT_FALSE(is_pure_hiragana_str("ラーメン"));
  EXPECT_TRUE(contains_japanese("abc々"));
  // Punctuation and half-width katakana do not count as Japanese here, whereas the repeat mark 々
  // does.
  EXPECT_FALSE(contains_japanese("、。・ｱ"));
}

}  // namespace
}  // namespace kiroe::core
