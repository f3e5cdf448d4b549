// The N-best queue's order of equal states, which decides which of two equally cheap
// renderings the user sees, and the labels of rendered paths.
#include <gtest/gtest.h>

#include <kiroe/lattice/lattice.hpp>

#include "lattice/search_heap.hpp"
#include "lattice/stages.hpp"

namespace kiroe::lattice {
namespace {

using detail::SearchHeap;
using detail::SearchState;

// Empties the caller's heap and keeps only each state's node field. The cases therefore give every
// state its own node number, or two tied states could not be told apart in the result.
std::vector<std::uint32_t> pop_all(SearchHeap& heap) {
  std::vector<std::uint32_t> out;
  while (!heap.empty()) out.push_back(heap.pop().node);
  return out;
}

TEST(LatticeSearchHeap, EqualStatesLeaveInTheFixedOrder) {
  struct Case {
    std::vector<SearchState> pushed;
    std::vector<std::uint32_t> popped;
  };
  // The first three values of a state are f, g and node, and node is the state's place in the push
  // order. In the first case f is 5 throughout and g is 3, 1, 2, so the nodes leave as 1, 2, 0.
  const Case cases[] = {
      // Ties on f are broken by g.
      {{{5, 3, 0, 0}, {5, 1, 1, 0}, {5, 2, 2, 0}}, {1, 2, 0}},
      // Equal in both: three come out as pushed, four as A, C, B, D.
      {{{5, 1, 0, 0}, {5, 1, 1, 0}, {5, 1, 2, 0}}, {0, 1, 2}},
      {{{5, 1, 0, 0}, {5, 1, 1, 0}, {5, 1, 2, 0}, {5, 1, 3, 0}}, {0, 2, 1, 3}},
      // Smaller f always first, however it was pushed.
      {{{9, 0, 0, 0}, {3, 0, 1, 0}, {7, 0, 2, 0}, {1, 0, 3, 0}, {5, 0, 4, 0}}, {3, 1, 4, 2, 0}},
  };
  for (const auto& tc : cases) {
    // A new heap for each case, since the order of ties depends on the pushes and pops that came
    // before.
    SearchHeap heap;
    for (const auto& s : tc.pushed) heap.push(s);
    EXPECT_EQ(pop_all(heap), tc.popped);
  }
}

TEST(LatticeSearchHeap, InterleavedPushesAndPopsStayOrdered) {
  SearchHeap heap;
  std::vector<std::int64_t> popped;
  std::int64_t seed = 7;
  // One push a round and one pop every third round make 66 pops, which leaves 134 states for the
  // check below. The generator is fixed, so every run sees the same states; the first has f 16 and
  // g 5. With f under 50 and g under 7, ties on f are frequent.
  for (int round = 0; round < 200; ++round) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    heap.push({seed % 50, seed % 7, static_cast<std::uint32_t>(round), 0});
    if (round % 3 == 2) heap.pop();
  }
  SearchState prev = heap.pop();
  while (!heap.empty()) {
    const SearchState s = heap.pop();
    // States equal in both f and g may leave in either order here; the test above pins that order.
    EXPECT_TRUE(prev.f < s.f || (prev.f == s.f && prev.g <= s.g));
    prev = s;
  }
}

LatticeNode of_kind(SpanKind k, std::optional<std::string> note = std::nullopt) {
  LatticeNode n;
  n.kind = k;
  n.note = std::move(note);
  return n;
}

TEST(LatticeSearch, PathSourceLabels) {
  struct Case {
    const char* name;
    std::vector<LatticeNode> nodes;
    std::string want;
  };
  const Case cases[] = {
      {"empty", {}, "逐次"},
      {"Japanese only", {of_kind(SpanKind::JaWord), of_kind(SpanKind::KanaFallback)}, "逐次"},
      {"code and spaces", {of_kind(SpanKind::CodeSpan), of_kind(SpanKind::Space)}, "逐次"},
      {"English word alone", {of_kind(SpanKind::EnWord)}, "自動英字"},
      {"English with code", {of_kind(SpanKind::EnPhrase), of_kind(SpanKind::CodeSpan)}, "自動英字"},
      {"English and Japanese", {of_kind(SpanKind::LatinLiteral), of_kind(SpanKind::JaWord)}, "日英自動"},
      {"a corrected node wins", {of_kind(SpanKind::EnWord), of_kind(SpanKind::JaWord, "n")}, "✨ 誤字補正"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    bool has_note = false;
    // The classifier is told whether a note exists rather than left to find it, so the flag is
    // gathered from the nodes first.
    for (const auto& n : tc.nodes) has_note |= n.note.has_value();
    EXPECT_EQ(classify_path_source(tc.nodes, has_note), tc.want);
  }
}

TEST(LatticeSearch, MorphemesSkipSpacesAndEnds) {
  std::vector<LatticeNode> nodes;
  // Each surface is the kind's numeric value, so the expected "2" below holds only while JaWord
  // has the value 2 in the enum.
  for (SpanKind k : {SpanKind::Bos, SpanKind::JaWord, SpanKind::Space, SpanKind::CodeSpan, SpanKind::Eos}) {
    LatticeNode n = of_kind(k);
    n.surface = std::to_string(static_cast<int>(k));
    n.reading = "r" + n.surface;
    nodes.push_back(n);
  }
  const auto m = extract_morphemes(nodes);
  // Stops the test on a wrong count, because the lines below index both elements.
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].surface, "2");
  EXPECT_EQ(m[0].reading, "r2");
  EXPECT_EQ(m[0].kind, SpanKind::JaWord);
  EXPECT_EQ(m[1].kind, SpanKind::CodeSpan);
}

}  // namespace
}  // namespace kiroe::lattice
