// Clause grouping on hand-made paths over the mini dictionary's POS ids (1 noun,
// 2 サ変 noun, 6 particle, 8 する, 9 auxiliary, 10/11 brackets), plus prefixes on a
// small dictionary, and the spacing context each clause sees.
#include <kiroe/spacing/spacing.hpp>

#include "lattice_test_support.hpp"

namespace kiroe::lattice {
namespace {

using test_support::mini_dict;

struct Piece {
  std::string surface;
  SpanKind kind;
  std::uint16_t pos;
};

// Lays the pieces end to end, one byte per character of their surface, so forced
// starts can be given as offsets.
std::vector<LatticeNode> path(std::initializer_list<Piece> pieces) {
  std::vector<LatticeNode> out;
  std::uint64_t at = 0;
  for (const auto& p : pieces) {
    LatticeNode n;
    n.surface = p.surface;
    n.reading = p.surface;
    n.kind = p.kind;
    n.lid = n.rid = p.pos;
    n.start = at;
    at += p.surface.size();
    n.end = at;
    out.push_back(n);
  }
  return out;
}

// Everything a clause carries, as one comparable string.
std::string described(const std::vector<BunsetsuClause>& clauses) {
  std::string out;
  for (const auto& c : clauses) {
    out += c.surface + "/" + c.plain + "/" + c.reading + "/" + c.note.value_or("-") + "/" + std::to_string(c.start) +
           "-" + std::to_string(c.end) + ":";
    for (const auto& n : c.nodes) out += n.surface + "," + n.reading + ";";
    out += "\n";
  }
  return out;
}

// The clauses' plain texts joined by "|". The moving form must group the same way and
// leave every text intact.
std::string grouping(const std::vector<LatticeNode>& nodes, const dict::Dictionary& d = mini_dict(),
                     std::vector<std::uint64_t> forced = {}) {
  const auto copied = group_bunsetsu(nodes, d, ConvertOptions{}, forced);
  std::vector<LatticeNode> owned = nodes;
  const auto moved = take_bunsetsu(std::move(owned), d, ConvertOptions{}, forced);
  EXPECT_EQ(described(moved), described(copied));
  std::string out;
  for (const auto& c : copied) {
    if (!out.empty()) out += "|";
    out += c.plain;
  }
  return out;
}

constexpr auto J = SpanKind::JaWord;
constexpr auto K = SpanKind::KanaFallback;
constexpr auto E = SpanKind::EnWord;
constexpr auto S = SpanKind::Space;

TEST(LatticeBunsetsu, GroupingRules) {
  struct Case {
    const char* name;
    std::vector<LatticeNode> nodes;
    std::string want;
  };
  const Case cases[] = {
      {"content word takes its particle", path({{"今日", J, 1}, {"は", J, 6}, {"雨", J, 1}, {"が", J, 6}}),
       "今日は|雨が"},
      {"verb takes its auxiliaries", path({{"降っ", J, 7}, {"て", J, 9}, {"い", J, 9}, {"ます", J, 9}}),
       "降っています"},
      {"spaces attach, the next word opens", path({{"git", E, 2}, {" ", S, 0}, {" ", S, 0}, {"commit", E, 2}}),
       "git  |commit"},
      {"English opens, its particle stays", path({{"今日", J, 1}, {"React", E, 2}, {"で", J, 6}}), "今日|Reactで"},
      {"English after an opening bracket stays",
       path({{"「", SpanKind::PunctOpen, 10}, {"React", E, 2}, {"」", SpanKind::PunctClose, 11}}), "「React」"},
      {"word after a bracket stays, closing punctuation attaches",
       path({{"「", SpanKind::PunctOpen, 10},
             {"猫", J, 1},
             {"」", SpanKind::PunctClose, 11},
             {"。", SpanKind::PunctClose, 12}}),
       "「猫」。"},
      {"する after a サ変 noun", path({{"変換", J, 2}, {"する", J, 8}}), "変換する"},
      {"する after English", path({{"commit", E, 2}, {"する", J, 8}}), "commitする"},
      {"する after a plain noun opens", path({{"今日", J, 1}, {"する", J, 8}}), "今日|する"},
      {"kana fallbacks stay together", path({{"ふ", K, 1}, {"い", K, 1}}), "ふい"},
      {"content after content opens", path({{"猫", J, 1}, {"本", J, 1}}), "猫|本"},
      {"pending tail attaches", path({{"猫", J, 1}, {"k", SpanKind::PendingTail, 1}}), "猫k"},
      // Texts past the short-string buffer, which a move hands over rather than copies.
      {"long surfaces keep their text",
       path({{"Internationalization", E, 2}, {"を", J, 6}, {"国際化対応の作業", J, 1}, {"は", J, 6}}),
       "Internationalizationを|国際化対応の作業は"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(grouping(tc.nodes), tc.want);
  }
}

TEST(LatticeBunsetsu, ForcedStartsAlwaysOpenAClause) {
  const auto nodes = path({{"今日", J, 1}, {"は", J, 6}, {" ", S, 0}, {"。", SpanKind::PunctClose, 12}});
  // After a space even punctuation opens a clause; a forced start splits off a particle.
  EXPECT_EQ(grouping(nodes), "今日は |。");
  EXPECT_EQ(grouping(nodes, mini_dict(), {6}), "今日|は |。");
  EXPECT_EQ(grouping(nodes, mini_dict(), {9, 10}), "今日は| |。");
}

TEST(LatticeBunsetsu, PrefixesJoinWhatFollows) {
  // 0 bos, 1-4 nouns, 5-8 punctuation, 9 prefix.
  const auto d = test_support::SmallDict{.classes = {0, 1, 1, 1, 1, 0, 0, 0, 0, 2}}.build();
  EXPECT_EQ(grouping(path({{"猫", J, 1}, {"お", J, 9}, {"茶", J, 1}}), d), "猫|お茶");
  EXPECT_EQ(grouping(path({{"ご", J, 9}, {"ご", J, 9}, {"茶", J, 1}}), d), "ごご茶");
}

TEST(LatticeBunsetsu, ClausesCarryReadingRangeAndFirstNote) {
  auto nodes = path({{"今日", J, 1}, {"は", J, 6}, {"雨", J, 1}});
  nodes[0].reading = "きょう";
  nodes[1].note = "first";
  nodes[2].note = "other";
  const auto clauses = group_bunsetsu(nodes, mini_dict(), ConvertOptions{});
  ASSERT_EQ(clauses.size(), 2u);
  EXPECT_EQ(clauses[0].reading, "きょうは");
  EXPECT_EQ(clauses[0].note, "first");
  EXPECT_EQ(clauses[0].start, 0u);
  EXPECT_EQ(clauses[0].end, 9u);
  EXPECT_EQ(clauses[1].nodes.size(), 1u);
  EXPECT_EQ(clauses[1].note, "other");
  EXPECT_TRUE(group_bunsetsu({}, mini_dict(), ConvertOptions{}).empty());
}

TEST(LatticeBunsetsu, OnlyOuterClausesSeeTheContext) {
  // Latin context on both sides: a Japanese clause touching it gets a space.
  ConvertOptions options;
  options.context.left = "see";
  options.context.right = "ok";
  options.pad_right_context = true;
  const auto one = group_bunsetsu(path({{"今日", J, 1}}), mini_dict(), options);
  ASSERT_EQ(one.size(), 1u);
  const std::vector<spacing::RenderedToken> kyou{{"今日", J}};
  EXPECT_EQ(one[0].surface, spacing::format_tokens(kyou, options.context, true, true, true).spaced);

  const auto three = group_bunsetsu(path({{"猫", J, 1}, {"本", J, 1}, {"雨", J, 1}}), mini_dict(), options);
  ASSERT_EQ(three.size(), 3u);
  const std::vector<spacing::RenderedToken> neko{{"猫", J}}, hon{{"本", J}}, ame{{"雨", J}};
  spacing::SurroundingContext left_only{options.context.left, std::nullopt};
  spacing::SurroundingContext right_only{std::nullopt, options.context.right};
  EXPECT_EQ(three[0].surface, spacing::format_tokens(neko, left_only, true, true, false).spaced);
  EXPECT_EQ(three[1].surface, "本");
  EXPECT_EQ(three[2].surface, spacing::format_tokens(ame, right_only, true, true, true).spaced);
}

}  // namespace
}  // namespace kiroe::lattice
