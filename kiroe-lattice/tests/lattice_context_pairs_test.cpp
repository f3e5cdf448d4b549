// The dictionary's word-context pairs in the search: a noun, a particle and a word in a
// row, and a noun with the word right after it, take their bonus off the path, also when
// the noun is not the particle's own best predecessor, and the N-best search ranks
// paths by the same costs as the forward pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lattice/context_rules.hpp"
#include "lattice_test_support.hpp"

namespace kiroe::lattice {
namespace {

using test_support::context_pairs_dict;

std::vector<std::string> converted(const dict::Dictionary& d, std::string_view input, std::size_t n) {
  static const dict::UserStore store;
  std::vector<std::string> out;
  for (const auto& p : convert_nbest(input, d, store, ConvertOptions{}, n, {})) out.push_back(p.surface);
  return out;
}

TEST(LatticeContextPairs, BonusChoosesTheWordThatGoesWithTheNoun) {
  struct Case {
    const char* name;
    std::vector<dict::RawContextPair> pairs;
    const char* input;
    const char* best;
  };
  const std::vector<Case> cases = {
      {"no pairs", {}, "どあをしめ", "土亜を占め"},
      // ドア is not を's best predecessor (土亜 is cheaper): the pair must still reach it.
      {"noun across the particle", {{"ドア", "を", "閉", 2000}}, "どあをしめ", "ドアを閉め"},
      {"too small to pay", {{"ドア", "を", "閉", 400}}, "どあをしめ", "土亜を占め"},
      {"another particle's pair", {{"ドア", "が", "閉", 2000}}, "どあをしめ", "土亜を占め"},
      {"the word's stem, not its surface", {{"ドア", "を", "閉め", 2000}}, "どあをしめ", "土亜を占め"},
      {"side by side", {{"公示", "-", "送達", 1000}}, "こうじそうたつ", "公示送達"},
      {"side by side needs the pair", {{"公示", "を", "送達", 1000}}, "こうじそうたつ", "工事送達"},
  };
  for (const auto& c : cases) {
    const auto d = context_pairs_dict(c.pairs);
    const auto one = converted(d, c.input, 1);
    ASSERT_EQ(one.size(), 1u) << c.name;
    EXPECT_EQ(one[0], c.best) << c.name;
    // The N-best search ranks by the same costs: its first path is the forward pass's.
    const auto many = converted(d, c.input, 8);
    ASSERT_FALSE(many.empty()) << c.name;
    EXPECT_EQ(many[0], c.best) << c.name;
  }
}

TEST(LatticeContextPairs, NBestCostsIncludeTheBonusInOrder) {
  static const dict::UserStore store;
  const auto d = context_pairs_dict({{"ドア", "を", "閉", 2000}});
  const auto paths = convert_nbest("どあをしめ", d, store, ConvertOptions{}, 8, {});
  ASSERT_GE(paths.size(), 4u);
  std::vector<std::string> surfaces;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i < 4) surfaces.push_back(paths[i].surface);
    if (i > 0) {
      EXPECT_LE(paths[i - 1].cost, paths[i].cost) << i;
    }
  }
  EXPECT_EQ(surfaces, (std::vector<std::string>{"ドアを閉め", "土亜を占め", "ドアを占め", "土亜を閉め"}));
  // The bonus is in the reported cost: the paired path costs 2000 less than its words.
  const auto plain = convert_nbest("どあをしめ", context_pairs_dict({}), store, ConvertOptions{}, 8, {});
  const auto same = std::find_if(plain.begin(), plain.end(), [](const auto& p) { return p.surface == "ドアを閉め"; });
  ASSERT_NE(same, plain.end());
  EXPECT_EQ(same->cost - 2000, paths[0].cost);
}

TEST(LatticeContextPairs, StemEndsAtTheFirstHiragana) {
  struct Case {
    const char* surface;
    const char* stem;
  };
  for (const auto& c : std::vector<Case>{{"閉め", "閉"},
                                         {"閉めて", "閉"},
                                         {"送達", "送達"},
                                         {"ノック", "ノック"},
                                         {"しめ", "しめ"},
                                         {"見ゝ", "見"},
                                         {"申し込み", "申"},
                                         {"", ""}}) {
    EXPECT_EQ(detail::context_stem(c.surface), c.stem) << c.surface;
  }
}

}  // namespace
}  // namespace kiroe::lattice
