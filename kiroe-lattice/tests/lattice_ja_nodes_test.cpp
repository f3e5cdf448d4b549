// Japanese nodes of one span, on a small dictionary built for the spelling rules:
// the re-split of an ambiguous "n", fallback prices, punctuation, the pending tail, and
// the long-vowel, small-っ, ち/ぢ, づつ and katakana variants.
#include <set>

#include <kiroe/lattice/context.hpp>

#include "lattice/builders.hpp"
#include "lattice/costs.hpp"
#include "lattice_test_support.hpp"

namespace kiroe::lattice {
namespace {

using namespace detail;  // the named costs

// Ids: 0 bos, 1 サ変, 2 noun, 3 proper, 4 number, 5-8 punctuation, 9 person name.
const dict::Dictionary& ja_dict() {
  static const dict::Dictionary d = test_support::SmallDict{
      .classes = {0, 1, 1, 1, 1, 0, 0, 0, 0, 8},
      .words = {
          {"きんよう", "金曜", 2, 2, 3000},
          {"き", "木", 2, 2, 3500},
          {"こんにちは", "こんにちは", 2, 2, 2000},
          {"すーぱー", "スーパー", 2, 2, 3000},
          {"こんぴゅーた", "コンピュータ", 2, 2, 3000},
          {"ぱーてぃー", "パーティー", 2, 2, 3000},
          {"きっさてん", "喫茶店", 2, 2, 3000},
          {"ひとつ", "一つ", 2, 2, 3000},
          {"よろしくおねがいします", "よろしくおねがいします", 2, 2, 3000},
          {"よろしくおねがいします", "宜しくお願いします", 2, 2, 3100},
          {"まーじ", "マージ", 1, 1, 3000},
          {"まじ", "マジ", 2, 2, 3000},
          {"を", "を", 2, 2, 1000}}}.build();
  return d;
}

std::vector<LatticeNode> ja_nodes(std::string_view input, bool typo = true, bool is_final = true,
                                  std::uint32_t topics = 0) {
  static const dict::UserStore store;
  ContextProfile profile;
  profile.topics = topics;
  detail::JaSpanRequest req;
  req.dict = &ja_dict();
  req.store = &store;
  req.typo_correction = typo;
  req.profile = &profile;
  return test_support::ja_span_nodes(req, input, is_final, nullptr);
}

std::optional<LatticeNode> find(const std::vector<LatticeNode>& nodes, std::string_view surface, std::uint64_t start,
                                std::uint64_t end) {
  std::optional<LatticeNode> cheapest;
  for (const auto& n : nodes) {
    if (n.surface == surface && n.start == start && n.end == end && (!cheapest || n.cost < cheapest->cost)) {
      cheapest = n;
    }
  }
  return cheapest;
}

TEST(LatticeJaNodes, AmbiguousNIsReadBothWays) {
  // kinyou reads きにょう; split before the y it is kin'you = きんよう, at the ny price.
  const auto kinyou = ja_nodes("kinyou");
  const auto kinyoubi = find(kinyou, "金曜", 0, 6);
  ASSERT_TRUE(kinyoubi);
  EXPECT_EQ(kinyoubi->cost, 3000 + kNySplitCost);
  // 木 alone does not touch the split: it comes from the plain reading and from the
  // left half, never at the split price.
  std::set<std::int32_t> ki_costs;
  for (const auto& n : kinyou) {
    if (n.surface == "木") ki_costs.insert(n.cost);
  }
  EXPECT_EQ(ki_costs, (std::set<std::int32_t>{3500, 3500 + kNySplitHalfExtra}));

  // konnichiha: split between the two n reads こん + にちは.
  const auto hello = find(ja_nodes("konnichiha"), "こんにちは", 0, 10);
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->cost, 2000 + kSplitCost);
  // Three n in a row are not ambiguous: no split, and こんにちは is read directly.
  EXPECT_EQ(find(ja_nodes("konnnichiha"), "こんにちは", 0, 11)->cost, 2000);
}

TEST(LatticeJaNodes, FallbackPrices) {
  struct Case {
    std::string input, surface;
    std::uint64_t start, end;
    std::int32_t cost;
    SpanKind kind;
    bool is_final;
  };
  const Case cases[] = {
      {"xa", "ぁ", 0, 2, kLeadingSmallKanaCost, SpanKind::KanaFallback, true},  // a leading small kana, no word
      {"axa", "ぁ", 1, 3, kKanaFallbackCost, SpanKind::KanaFallback, true},
      {"ne", "ね", 0, 2, kKanaFallbackCost, SpanKind::KanaFallback, true},
      {"nek", "k", 2, 3, kPendingTailCost, SpanKind::PendingTail, false},
      {"nek", "k", 2, 3, kPendingTailFinalCost, SpanKind::PendingTail, true},
      {"/", "・", 0, 1, kNakaguroCost, SpanKind::PunctClose, true},
      {".", "。", 0, 1, kPeriodCommaCost, SpanKind::PunctClose, true},
      {"[", "「", 0, 1, kBracketCost, SpanKind::PunctOpen, true},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.input + " " + tc.surface);
    const auto n = find(ja_nodes(tc.input, true, tc.is_final), tc.surface, tc.start, tc.end);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->cost, tc.cost);
    EXPECT_EQ(n->kind, tc.kind);
  }
  // A letter the reader passes through is a raw letter and starts no word.
  const auto nodes = ja_nodes("sakrua", false);
  const auto k = find(nodes, "k", 2, 3);
  ASSERT_TRUE(k);
  EXPECT_EQ(k->cost, kRawLetterCost);
  EXPECT_EQ(k->kind, SpanKind::KanaFallback);
  for (const auto& n : nodes) EXPECT_FALSE(n.start == 2 && n.end > 3) << n.surface;
}

// A run in which no common word starts becomes one word in kana, so that it is never
// cut into single-kana words of mixed script; a run into which a common word of two
// or more characters reaches, or one shorter than four kana, gets no such node.
TEST(LatticeJaNodes, UnknownRunsAreOneKanaWord) {
  const auto hoge = ja_nodes("hogehoge");
  const auto whole = find(hoge, "ほげほげ", 0, 8);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->cost, kUnknownRunBase + 4 * kUnknownRunPerChar);
  EXPECT_EQ(whole->kind, SpanKind::KanaFallback);

  const auto before_word = ja_nodes("hogehogekissaten");
  ASSERT_TRUE(find(before_word, "ほげほげ", 0, 8));
  for (const auto& n : before_word) {
    EXPECT_FALSE(n.kind == SpanKind::KanaFallback && n.end > 8 && n.surface.starts_with("ほげ")) << n.surface;
  }
  // Three kana are left to the words and the typo repairs.
  for (const auto& n : ja_nodes("hogeho")) EXPECT_NE(n.surface, "ほげほ");
}

TEST(LatticeJaNodes, SpellingVariants) {
  struct Case {
    std::string input, surface;
    std::int32_t cost;
    std::optional<std::string> note;
  };
  const Case cases[] = {
      {"suupaa", "スーパー", 3000 + 220, std::nullopt},        // doubled vowels as ー
      {"konpyuta", "コンピュータ", 3000 + 350, std::nullopt},  // a ー the user left out
      {"pa-chi-", "パーティー", 3000 + 100, std::nullopt},     // ち for てぃ in a loanword
      {"kisaten", "喫茶店", 3000 + 1500, "促音補正: きさてん → きっさてん"},
      {"hitotudutu", "一つずつ", 3000 + 1200, "表記補正: 〜づつ → 〜ずつ"},
      {"buro-do", "ブロード", 4100 + 700 * 4, std::nullopt},  // unknown ー word as katakana
      {"yorosikuonegaisimasu", "よろしくおねがいします", 3000 + 2600, std::nullopt},
      {"yorosikuonegaisimasu", "宜しくお願いします", 3100, std::nullopt},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.input);
    const auto n = find(ja_nodes(tc.input), tc.surface, 0, tc.input.size());
    ASSERT_TRUE(n);
    EXPECT_EQ(n->cost, tc.cost);
    EXPECT_EQ(n->note, tc.note);
    EXPECT_FALSE(n->correction_kind);
  }
  // Without typo correction the small-っ and づつ repairs are not made; the others are.
  EXPECT_FALSE(find(ja_nodes("kisaten", false), "喫茶店", 0, 7));
  EXPECT_FALSE(find(ja_nodes("hitotudutu", false), "一つずつ", 0, 10));
  EXPECT_TRUE(find(ja_nodes("suupaa", false), "スーパー", 0, 6));
}

// An unknown word with ー renders as katakana only as a word: a run that takes in a
// particle before the ー (ないぞめの + じーんず) is no loanword, and as one katakana
// node it beat the words on both sides (ナイゾメノジーンズヅクリ).
TEST(LatticeJaNodes, UnknownChoonpuWordHoldsNoParticle) {
  struct Case {
    const char* input;
    const char* katakana;
    bool offered;
  } cases[] = {
      {"buro-do", "ブロード", true},
      {"naizomenoji-nzu", "ナイゾメノジーンズ", false},
      {"buro-donoji-nzu", "ブロードノジーンズ", false},
      {"hogewoburo-do", "ホゲヲブロード", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const std::string input = c.input;
    EXPECT_EQ(find(ja_nodes(input), c.katakana, 0, input.size()).has_value(), c.offered);
  }
}

TEST(LatticeJaNodes, KnownChoonpuWordAfterALeadingParticle) {
  const auto& d = ja_dict();
  EXPECT_TRUE(has_known_ja_choonpu_after_leading_particle("のすーぱー", d));
  EXPECT_TRUE(has_known_ja_choonpu_after_leading_particle("をまーじ", d));
  EXPECT_FALSE(has_known_ja_choonpu_after_leading_particle("あすーぱー", d));  // あ leads nothing
  EXPECT_FALSE(has_known_ja_choonpu_after_leading_particle("すーぱー", d));    // nothing before the word
  EXPECT_FALSE(has_known_ja_choonpu_after_leading_particle("の", d));
  EXPECT_FALSE(has_known_ja_choonpu_after_leading_particle("のきんよう", d));  // no ー
  // A word before the ー word counts when it is at least two kana and common.
  EXPECT_TRUE(has_known_ja_choonpu_after_leading_particle("ひとつすーぱー", d));
}

TEST(LatticeJaNodes, MajiIsMergeOnlyInTechnicalText) {
  const auto merge = [](std::string_view input, std::uint32_t topics, std::uint64_t start) {
    return find(ja_nodes(input, true, true, topics), "マージ", start, start + 4);
  };
  const auto after_wo = merge("womaji", 1, 2);
  ASSERT_TRUE(after_wo);
  EXPECT_EQ(after_wo->cost, kMajiMergeCost);
  EXPECT_EQ(after_wo->note, "長音補正: まじ → マージ");
  EXPECT_FALSE(merge("womaji", 0, 2));    // not a technical text
  EXPECT_FALSE(merge("majidesu", 1, 0));  // まじで… stays まじ
  EXPECT_TRUE(merge("maji", 1, 0));
}

}  // namespace
}  // namespace kiroe::lattice
