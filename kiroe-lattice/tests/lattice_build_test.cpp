// The node list of build_lattice: its fixed ends, the typed spaces, what automatic
// English off leaves out, forced clause boundaries, the sort and the duplicate rule.
// Tuned costs are checked as an order (which of two nodes is the cheaper), not as
// the values themselves.
#include <algorithm>
#include <limits>

#include <kiroe/util/utf8.hpp>

#include "lattice/costs.hpp"
#include "lattice_test_support.hpp"

namespace kiroe::lattice {
namespace {

using test_support::mini_dict;

std::vector<LatticeNode> build(std::string_view input, const ConvertOptions& options = {},
                               std::vector<std::uint64_t> boundaries = {}) {
  static const dict::UserStore store;
  return build_lattice(input, mini_dict(), store, options, boundaries);
}

TEST(LatticeBuild, LoneSpaceGivesItsNodesAndTheEnds) {
  struct Case {
    bool auto_english;
    std::vector<std::pair<SpanKind, bool>> want;  // kind, the English-separator copy
  };
  const Case cases[] = {
      {true, {{SpanKind::Bos, false}, {SpanKind::Space, false}, {SpanKind::Space, true}, {SpanKind::Eos, false}}},
      {false, {{SpanKind::Bos, false}, {SpanKind::Space, false}, {SpanKind::Eos, false}}},
  };
  for (const auto& tc : cases) {
    ConvertOptions options;
    options.auto_english = tc.auto_english;
    const auto nodes = build(" ", options);
    ASSERT_EQ(nodes.size(), tc.want.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(nodes[i].kind, tc.want[i].first);
      EXPECT_EQ(nodes[i].en_space_flag, tc.want[i].second);
    }
    EXPECT_EQ(nodes.front().cost, 0);
    EXPECT_EQ(nodes.back().cost, 0);
    EXPECT_GT(nodes[1].cost, 0);  // a space of its own costs something
    // The English-separator copy is cheaper than nothing.
    if (tc.auto_english) {
      EXPECT_LT(nodes[2].cost, 0);
    }
    EXPECT_EQ(nodes.back().start, 1u);
    EXPECT_EQ(nodes.back().end, 1u);
  }
}

TEST(LatticeBuild, InvariantsHoldOnMixedInput) {
  for (std::string_view input : {"kyouhaamegafutteimasu", "git commit -m fix", "Reactde hooks", "konnichiha。"}) {
    SCOPED_TRACE(input);
    const auto nodes = build(input);
    ASSERT_GE(nodes.size(), 2u);
    EXPECT_EQ(nodes.front().kind, SpanKind::Bos);
    EXPECT_EQ(nodes.back().kind, SpanKind::Eos);
    for (std::size_t i = 1; i + 1 < nodes.size(); ++i) {
      const auto& n = nodes[i];
      EXPECT_LT(n.start, n.end) << n.surface;  // nothing empty between the ends
      EXPECT_LE(n.end, input.size());
      if (i > 1) {
        const auto& p = nodes[i - 1];
        EXPECT_LE(std::tie(p.start, p.end), std::tie(n.start, n.end));
        EXPECT_FALSE(p.start == n.start && p.end == n.end && p.en_space_flag == n.en_space_flag &&
                     p.surface == n.surface && p.kind == n.kind && p.lid == n.lid && p.rid == n.rid)
            << "adjacent duplicate " << n.surface;
      }
    }
  }
}

TEST(LatticeBuild, ForcedBoundaryRemovesOnlyCrossingNodes) {
  // "kyouha": 今日 covers 0..4 and crosses 3; the kana fallbacks end and start at 3.
  const auto nodes = build("kyouha", {}, {3});
  bool kept_start = false, kept_end = false;
  for (std::size_t i = 1; i + 1 < nodes.size(); ++i) {
    EXPECT_FALSE(nodes[i].start < 3 && 3 < nodes[i].end) << nodes[i].surface;
    kept_start |= nodes[i].end == 3;
    kept_end |= nodes[i].start == 3;
  }
  EXPECT_TRUE(kept_start);
  EXPECT_TRUE(kept_end);
  EXPECT_EQ(nodes.front().kind, SpanKind::Bos);
  EXPECT_EQ(nodes.back().kind, SpanKind::Eos);
}

TEST(LatticeBuild, DuplicatesKeepTheCheapest) {
  // A profile keyword 今日 read きょう (general noun) and the dictionary's 今日 (same
  // ids, dearer) are the same node: only the cheaper one stays.
  auto hints = std::make_shared<ProfileHints>();
  hints->kana_keywords["きょう"] = {"今日"};
  ConvertOptions options;
  options.profile_hints = hints;
  const auto nodes = build("kyouha", options);
  std::vector<std::int32_t> costs;
  for (const auto& n : nodes) {
    if (n.surface == "今日" && n.start == 0 && n.end == 4) costs.push_back(n.cost);
  }
  std::int32_t fixture = 0;
  for (const auto& e : mini_dict().lookup_ja_exact("きょう")) {
    if (e.surface == "今日") fixture = e.cost;
  }
  ASSERT_LT(detail::kKeywordCost, fixture);
  EXPECT_EQ(costs, std::vector<std::int32_t>{detail::kKeywordCost});
}

TEST(LatticeBuild, AutoEnglishOffMakesNoEnglishNodes) {
  ConvertOptions options;
  options.auto_english = false;
  for (std::string_view input : {"git commit", "install", "Reactde", "hello world."}) {
    SCOPED_TRACE(input);
    for (const auto& n : build(input, options)) {
      EXPECT_NE(n.kind, SpanKind::EnWord) << n.surface;
      EXPECT_NE(n.kind, SpanKind::LatinLiteral) << n.surface;
      EXPECT_NE(n.kind, SpanKind::EnPhrase) << n.surface;
      EXPECT_FALSE(n.en_space_flag);
    }
  }
}

TEST(LatticeBuild, SingleLetterChunkIsAPhraseOnlyBesideASpace) {
  const auto cost_of_letter = [](std::string_view input) -> std::optional<std::int32_t> {
    for (const auto& n : build(input)) {
      if (n.kind == SpanKind::EnPhrase && n.surface == "x") return n.cost;
    }
    return std::nullopt;
  };
  const std::optional<std::int32_t> plain = cost_of_letter("x neko");
  const std::optional<std::int32_t> code = cost_of_letter("x = zv");  // reads as code: English mode
  ASSERT_TRUE(plain && code);
  EXPECT_LT(*code, *plain);  // a phrase piece in English mode, else rare
  EXPECT_EQ(cost_of_letter("x"), std::nullopt);
}

TEST(LatticeBuild, SentencePunctuationSplitsOffOutsideEnglishMode) {
  // Cheapest with a capital first letter or a space in the input, then a comma after
  // English-looking letters, dearest otherwise; the same within a tier.
  const std::vector<std::vector<std::string>> tiers = {{"Neko.", "neko. "}, {"xyz,"}, {"neko,", "neko!"}};
  std::optional<std::int32_t> tier_cost, last_tier_cost;
  for (const auto& tier : tiers) {
    tier_cost.reset();
    for (const auto& input : tier) {
      SCOPED_TRACE(input);
      const auto nodes = build(input);
      const auto it = std::find_if(nodes.begin(), nodes.end(), [&](const LatticeNode& n) {
        return n.kind == SpanKind::LatinLiteral && n.end == input.find_last_not_of(' ') + 1 && n.surface.size() == 1;
      });
      ASSERT_NE(it, nodes.end());
      if (tier_cost) {
        EXPECT_EQ(it->cost, *tier_cost);
      }
      tier_cost = it->cost;
      if (last_tier_cost) {
        EXPECT_LT(*last_tier_cost, it->cost);
      }
    }
    last_tier_cost = tier_cost;
  }
}

}  // namespace
}  // namespace kiroe::lattice

namespace kiroe::lattice {
namespace {

TEST(LatticeBuild, EnglishModeFollowsTheTextBeforeTheCaret) {
  // "the" as a whole English word is cheap in English mode and dear outside it.
  const auto cost_of_the = [](std::optional<std::string> left) {
    ConvertOptions options;
    options.context.left = std::move(left);
    std::int32_t best = std::numeric_limits<std::int32_t>::max();
    for (const auto& n : build("the", options)) {
      if (n.kind == SpanKind::EnWord && n.start == 0 && n.end == 3) best = std::min(best, n.cost);
    }
    return best;
  };
  const std::int32_t outside = cost_of_the(std::nullopt);
  EXPECT_LT(cost_of_the("I like "), outside);
  EXPECT_EQ(cost_of_the("I like"), outside);        // no space before the caret
  EXPECT_EQ(cost_of_the("I\nlike "), outside);      // the line feed ends the run: one word
  EXPECT_EQ(cost_of_the("今日は like "), outside);  // one ASCII word after the kanji
}

TEST(LatticeBuild, InputsWithSpacesThatReadAsEnglishOrCode) {
  // In English mode every chunk's core gets an English node as typed, at the phrase
  // core's cost (another for one byte); nothing else in these inputs costs exactly that.
  const auto english_mode = [](std::string_view input) {
    for (const auto& n : build(input)) {
      if (n.kind == SpanKind::EnWord &&
          (n.cost == detail::kPhraseCoreCost || n.cost == detail::kPhraseCoreLetterCost) &&
          n.surface == input.substr(n.start, n.end - n.start)) {
        return true;
      }
    }
    return false;
  };
  struct Case {
    std::string input;
    bool phrase;
  };
  const Case cases[] = {
      {"git commit", true},         // known words
      {"\"hello\" world", true},    // quotes are trimmed off the core
      {"kyou ha", false},           // romaji ends the test
      {"10 kyou", false},           // a number is strong, but the romaji still ends it
      {"xq zv", false},             // two words, neither strong, no code marker
      {"xq zv wb", true},           // three words that pass are a phrase
      {"xq zv;", true},             // ";" is a code marker
      {"#include <vector>", true},  // so are "#" and "<...>"
      {"a b", false},               // a lone letter other than a short word is not English
      {"xq = zv", true},            // "=" is code and strong
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.input);
    EXPECT_EQ(english_mode(tc.input), tc.phrase);
  }
}

TEST(LatticeBuild, LettersTheReaderCannotReadBeforeAParticle) {
  struct Want {
    SpanKind kind;
    std::uint64_t start, end;
    bool present;  // false: no node of that kind there
  };
  struct Case {
    std::string input;
    std::vector<Want> want;  // the present ones from the cheapest to the dearest
  };
  const Case cases[] = {
      // "xco" + で + を: the prefix splits off; "xcode" does not, since a particle
      // already starts inside it; the whole chunk stays possible, behind the prefix.
      {"xcodewo",
       {{SpanKind::EnPhrase, 0, 3, true}, {SpanKind::EnPhrase, 0, 5, false}, {SpanKind::EnPhrase, 0, 7, true}}},
      // Four consonants before a particle are an acronym, ahead of the same letters as
      // a phrase.
      {"xqzvwo", {{SpanKind::EnWord, 0, 4, true}, {SpanKind::EnPhrase, 0, 4, true}, {SpanKind::EnPhrase, 0, 6, true}}},
  };
  const auto cost_at = [](const std::vector<LatticeNode>& nodes, const Want& w) -> std::optional<std::int32_t> {
    std::optional<std::int32_t> cost;
    for (const auto& n : nodes) {
      if (n.kind == w.kind && n.start == w.start && n.end == w.end) cost = n.cost;
    }
    return cost;
  };
  for (const auto& tc : cases) {
    const auto nodes = build(tc.input);
    std::optional<std::int32_t> previous;
    for (const auto& w : tc.want) {
      SCOPED_TRACE(tc.input + " " + std::to_string(w.start) + ".." + std::to_string(w.end));
      const std::optional<std::int32_t> cost = cost_at(nodes, w);
      EXPECT_EQ(cost.has_value(), w.present);
      if (!cost) continue;
      if (previous) {
        EXPECT_LT(*previous, *cost);
      }
      previous = cost;
    }
  }
  // A capital makes the whole phrase cheaper.
  const Want whole{SpanKind::EnPhrase, 0, 6, true};
  const std::optional<std::int32_t> capital = cost_at(build("Xqzvwo"), whole);
  const std::optional<std::int32_t> small = cost_at(build("xqzvwo"), whole);
  ASSERT_TRUE(capital && small);
  EXPECT_LT(*capital, *small);
}

TEST(LatticeBuild, AsciiProfileKeywords) {
  auto hints = std::make_shared<ProfileHints>();
  hints->ascii_keywords["kiroe"] = "KIROE";
  ConvertOptions options;
  options.profile_hints = hints;
  const auto keyword_at = [&](std::string_view input, std::uint64_t end) -> std::optional<LatticeNode> {
    for (const auto& n : build(input, options)) {
      if (n.surface == "KIROE" && n.start == 0 && n.end == end) return n;
    }
    return std::nullopt;
  };
  const auto whole = keyword_at("Kiroe", 5);
  ASSERT_TRUE(whole);
  // Cheaper than any other reading of the same letters.
  for (const auto& n : build("Kiroe", options)) {
    if (n.start == 0 && n.end == 5 && n.surface != "KIROE") {
      EXPECT_LT(whole->cost, n.cost) << n.surface;
    }
  }
  EXPECT_EQ(whole->kind, SpanKind::LatinLiteral);
  EXPECT_EQ(whole->reading, "kiroe");
  // Followed by a particle the keyword still matches, and the rest reads as Japanese.
  EXPECT_TRUE(keyword_at("kiroewo", 5));
  EXPECT_FALSE(keyword_at("kiroexq", 5));
  static const dict::UserStore store;
  EXPECT_EQ(convert_nbest("kiroewo", mini_dict(), store, options, 1).at(0).plain, "KIROEを");
}

TEST(LatticeBuild, RereadWindowsNeverCutACharacter) {
  // Kana typed straight after English: the re-read windows around "react" and
  // "github" end 24 bytes after a kana unit, which may fall inside a 3-byte character.
  for (std::string_view head : {"reactde", "reactdex", "reactdexx", "githubni", "githubnix"}) {
    for (std::size_t kana = 6; kana <= 10; ++kana) {
      std::string input(head);
      for (std::size_t i = 0; i < kana; ++i) input += "あ";
      SCOPED_TRACE(input);
      for (const auto& n : build(input)) {
        EXPECT_TRUE(util::is_char_boundary(input, n.start)) << n.surface << " " << n.start;
        EXPECT_TRUE(util::is_char_boundary(input, n.end)) << n.surface << " " << n.end;
        EXPECT_TRUE(util::is_valid_utf8(n.surface)) << n.start << ".." << n.end;
      }
    }
  }
}

}  // namespace
}  // namespace kiroe::lattice
