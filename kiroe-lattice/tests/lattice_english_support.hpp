// The English memo tests' shared check: a chunk's English nodes built with the
// session's memo must be the ones built without it, as must where English starts
// and ends.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string_view>
#include <vector>

#include <kiroe/dict/dictionary.hpp>
#include <kiroe/dict/user_store.hpp>
#include <kiroe/lattice/context.hpp>

#include "lattice/builders.hpp"

namespace kiroe::lattice::test_support {

struct EnChunkNodes {
  std::vector<LatticeNode> nodes;
  std::set<std::uint64_t> ends, starts;
};

// The English nodes of the chunk [start, end of input), with no profile and an empty store.
inline EnChunkNodes en_chunk_nodes(const dict::Dictionary& d, std::string_view input, std::uint64_t start, bool typo,
                                   detail::EnglishMemo* memo) {
  static const dict::UserStore store;
  static const ContextProfile profile;
  detail::EnChunkRequest req;
  req.input = input;
  req.start = start;
  req.end = input.size();
  req.dict = &d;
  req.store = &store;
  req.profile = &profile;
  req.typo_correction = typo;
  req.memo = memo;
  EnChunkNodes b;
  detail::add_en_nodes_for_chunk(req, b.ends, b.starts, b.nodes);
  return b;
}

inline void expect_memo_changes_nothing(const dict::Dictionary& d, std::string_view input, std::uint64_t start,
                                        bool typo, detail::EnglishMemo& memo) {
  const EnChunkNodes with_memo = en_chunk_nodes(d, input, start, typo, &memo);
  const EnChunkNodes without = en_chunk_nodes(d, input, start, typo, nullptr);
  EXPECT_EQ(with_memo.ends, without.ends) << input;
  EXPECT_EQ(with_memo.starts, without.starts) << input;
  ASSERT_EQ(with_memo.nodes.size(), without.nodes.size()) << input << (typo ? " typo" : "");
  for (std::size_t k = 0; k < without.nodes.size(); ++k)
    ASSERT_EQ(with_memo.nodes[k], without.nodes[k]) << input << ": node " << k << " " << without.nodes[k].surface;
}

}  // namespace kiroe::lattice::test_support
