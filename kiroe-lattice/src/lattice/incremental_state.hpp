// The previous lattice a ConversionCache remembers: the node list after the avoid list,
// its nodes-by-end index and the forward pass's costs, with what the edge costs were
// computed from. Private to the lattice; search.cpp fills and reads it.
#pragma once

#include <cstdint>
#include <vector>

#include <kiroe/lattice/incremental.hpp>
#include <kiroe/lattice/types.hpp>

namespace kiroe::lattice {

struct ConversionCache::State {
  // What the costs were computed under; a pass under anything else starts over.
  const void* dict = nullptr;
  std::uint64_t store_generation = 0;
  bool sentence_start = false;
  bool is_final = false;
  std::uint64_t now = 0;
  bool filled = false;

  std::vector<LatticeNode> nodes;
  std::vector<std::uint32_t> ends_begin;
  std::vector<std::uint32_t> ends_index;
  std::vector<std::int64_t> best;
  std::vector<std::uint32_t> back;
  // Scratch of the next pass: old node index to new, kept to avoid reallocating.
  std::vector<std::uint32_t> old_to_new;

  void forget() {
    filled = false;
    nodes = {};
    ends_begin = {};
    ends_index = {};
    best = {};
    back = {};
    old_to_new = {};
  }
};

}  // namespace kiroe::lattice
