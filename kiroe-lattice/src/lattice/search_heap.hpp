// The priority queue of the N-best search. Which of two equally cheap renderings the
// user sees depends on the order in which states of equal (f, g) leave the queue, so
// the mechanics are fixed rather than left to std::priority_queue: a push sifts up
// while strictly smaller than the parent; a pop sinks the moved last element all the
// way to a leaf (preferring the right child on ties) and then lifts it back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kiroe::lattice::detail {

// One state of the backward search. `trail` indexes the search's trail arena: the
// chain of nodes collected from the end back to this state (kNoTrail when empty), so
// a state is a few words however long its path is.
struct SearchState {
  std::int64_t f = 0;  // estimated total cost: g + cheapest cost from BOS to `node`
  std::int64_t g = 0;  // cost from the end node back to `node`
  std::uint32_t node = 0;
  std::uint32_t trail = 0;
};

inline constexpr std::uint32_t kNoTrail = 0xFFFFFFFFu;

// One link of the trail arena: a node and the link collected before it.
struct TrailLink {
  std::uint32_t node;
  std::uint32_t parent;
};

// The backward search's storage, kept by a session between key presses so that a
// search reuses it instead of growing fresh lists on every key. Nothing carries over.
struct SearchScratch {
  std::vector<SearchState> heap;
  std::vector<TrailLink> trail;
};

class SearchHeap {
 public:
  SearchHeap() = default;
  // Starts empty in the memory of `storage`; release() hands it back.
  explicit SearchHeap(std::vector<SearchState>&& storage) : items_(std::move(storage)) { items_.clear(); }
  std::vector<SearchState> release() { return std::move(items_); }

  bool empty() const { return items_.empty(); }
  std::size_t size() const { return items_.size(); }

  void push(const SearchState& s) {
    items_.push_back(s);
    std::size_t i = items_.size() - 1;
    while (i > 0) {
      const std::size_t parent = (i - 1) / 2;
      if (!less(items_[i], items_[parent])) break;
      std::swap(items_[i], items_[parent]);
      i = parent;
    }
  }

  SearchState pop() {
    SearchState top = items_.front();
    SearchState last = items_.back();
    items_.pop_back();
    if (items_.empty()) return top;
    // Sink the hole at the root to a leaf, pulling up the smaller child each time.
    std::size_t hole = 0;
    const std::size_t n = items_.size();
    for (;;) {
      const std::size_t left = 2 * hole + 1;
      if (left >= n) break;
      const std::size_t right = left + 1;
      std::size_t child = left;
      if (right < n && !less(items_[left], items_[right])) child = right;  // right on ties
      items_[hole] = items_[child];
      hole = child;
    }
    items_[hole] = last;
    while (hole > 0) {
      const std::size_t parent = (hole - 1) / 2;
      if (!less(items_[hole], items_[parent])) break;
      std::swap(items_[hole], items_[parent]);
      hole = parent;
    }
    return top;
  }

 private:
  static bool less(const SearchState& a, const SearchState& b) { return a.f != b.f ? a.f < b.f : a.g < b.g; }
  std::vector<SearchState> items_;
};

}  // namespace kiroe::lattice::detail
