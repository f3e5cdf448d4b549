// The forward pass costs an edge from what it took of each node beforehand (its side),
// and lets two plain Japanese words skip the word rules. Every edge of real lattices
// must cost what the whole rule list says, so a node taken for plain while a rule names
// it, or a rule added without its side, shows here as the edge it misprices.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lattice/edge_rules.hpp"
#include "lattice_test_support.hpp"

namespace kiroe::lattice {
namespace {

using test_support::full_dict;
using test_support::mini_dict;

constexpr std::uint64_t kNow = 1'800'000'000;

// Lines whose lattices hold the words the rules name (によって before a verb, の before
// 県, が before わ, a particle before a suffix, katakana before 表, numbers and code
// before counters and に, English before suffixes, quotes and brackets, spaces) next to
// plain ones, kana of no word and a pending consonant at the end.
constexpr std::string_view kLines[] = {
    "kareniyottekimatta",         "chibanokennnohito",
    "sugoigawakarimasu",          "tomodachinotachigakita",
    "tarentohyouwomiru",          "fanhyoutokorehyou",
    "10ijouno3jikanni",           "10:00nikimasu",
    "Reactnoyouniikanai",         "React appkadouka?",
    "\"hello\" (world) toiimasu", "kyouhaamegafutteimasukedoashitahaharerudeshou",
    "sorehazuzupongadek",         "niyottezuzuponhyouw",
};

// How many edges were compared; each mismatch fails with the pair and both costs.
std::size_t compare_every_edge(const dict::Dictionary& d, const dict::UserStore& store) {
  std::size_t edges = 0;
  for (const bool is_final : {false, true}) {
    const detail::EdgeContext cx(d, store, true, is_final, kNow);
    for (const std::string_view line : kLines) {
      ConvertOptions options;
      options.is_final = is_final;
      options.now_unix = kNow;
      const std::vector<LatticeNode> nodes = build_lattice(line, d, store, options);
      std::vector<detail::EdgeSide> sides;
      for (const auto& n : nodes) sides.push_back(detail::edge_side(n, cx));
      for (std::size_t u = 0; u < nodes.size(); ++u) {
        for (std::size_t v = 0; v < nodes.size(); ++v) {
          if (nodes[v].kind == SpanKind::Bos || nodes[u].kind == SpanKind::Eos) continue;
          if (nodes[u].end != nodes[v].start) continue;
          ++edges;
          EXPECT_EQ(detail::edge_cost(nodes[u], sides[u], nodes[v], sides[v], cx),
                    detail::edge_cost(nodes[u], nodes[v], cx))
              << line << ": " << nodes[u].surface << " -> " << nodes[v].surface;
        }
      }
    }
  }
  return edges;
}

// A store that learned the best path of every line, words and neighbours, so that the
// edges take pair bonuses too.
dict::UserStore learned_store(const dict::Dictionary& d) {
  dict::UserStore store;
  for (const std::string_view line : kLines) {
    const auto paths = convert_nbest(line, d, store, ConvertOptions{}, 1);
    if (paths.empty()) continue;
    const auto& nodes = paths.front().nodes;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (nodes[i].reading.empty()) continue;
      const std::string left = i > 0 ? nodes[i - 1].surface : std::string{};
      const std::string right = i + 1 < nodes.size() ? nodes[i + 1].surface : std::string{};
      store.record_contextual_commit_at(left, nodes[i].reading, nodes[i].surface, right, kNow - 3600);
    }
  }
  return store;
}

TEST(LatticeEdgeSides, EveryEdgeCostsWhatTheRulesSay) {
  std::vector<const dict::Dictionary*> dicts = {&mini_dict()};
  if (full_dict()) dicts.push_back(full_dict());
  for (const dict::Dictionary* d : dicts) {
    const dict::UserStore empty;
    const dict::UserStore learned = learned_store(*d);
    ASSERT_FALSE(learned.bi_index().empty());
    for (const dict::UserStore* store : {&empty, &learned}) {
      EXPECT_GT(compare_every_edge(*d, *store), 1000u);
    }
  }
}

}  // namespace
}  // namespace kiroe::lattice
