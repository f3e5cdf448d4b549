// What one composition's conversion keeps for the next key press. A session owns one
// ConversionCache and hands it to convert_nbest on every rebuild of its buffer. Three
// things carry over from the previous key: the Japanese nodes of every span the builder
// converts again unchanged (the re-reads around English pieces), the nodes of each kana
// unit of a span that did change but still starts with the same units (the span
// reaching the end of the input), and the Viterbi costs of the nodes ending before the
// first position where the lattice changed, from which the forward pass continues.
// Besides, it keeps dictionary answers about typed English (the words each position
// starts with, spelling suggestions, compound and derived words), each start's sorted
// order of nodes to try first, and the builder's lists for their memory. The answer is
// the same as without the cache.
//
// Reuse is decided by comparing, not by predicting: a span or unit is reused only when
// its typed text, offsets and request equal the old ones and the conditions every span
// shares (context profile, hints, typo setting) are unchanged, and under a new reading
// of the store's clock only while every learning bonus its words took is unchanged;
// Viterbi costs carry over only while every node ending at a position equals the
// previous one, field for field and in the same order, under the same dictionary,
// user-store state (its write count) and flags, and under a new clock reading only up
// to the first node whose learned pair bonus moved. A kept sorted order is taken only
// when it checks out as the stable sort's. Anything else is built anew.
//
// Ownership and threads: one cache per session, used by the session's thread only.
// Its size is bounded by one build of the composition (the composition is bounded by
// the session's overflow commit); clear() frees it, and the session drops it when the
// composition ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kiroe::lattice {

class ConversionCache {
 public:
  ConversionCache();
  ~ConversionCache();
  ConversionCache(const ConversionCache&) = delete;
  ConversionCache& operator=(const ConversionCache&) = delete;

  // Drops everything remembered and releases its memory.
  void clear();
  // Forgets the previous lattice unless `dict` and `store_generation` name the same
  // dictionary object and user-store state as the conversion that filled it. The
  // caller keeps the dictionary alive while the cache refers to it.
  void bind(const void* dict, std::uint64_t store_generation);
  // Bytes held, for the memory figures of the benchmark.
  std::size_t memory_bytes() const;

  struct Stats {
    std::uint64_t conversions = 0;   // forward passes run through the cache
    std::uint64_t nodes = 0;         // nodes those passes saw
    std::uint64_t reused_nodes = 0;  // of which the costs were carried over
  };
  const Stats& stats() const { return stats_; }

  // The remembered lattice; only the search reads and fills it.
  struct State;
  State& state() { return *state_; }
  Stats& mutable_stats() { return stats_; }

 private:
  std::unique_ptr<State> state_;
  Stats stats_;
};

}  // namespace kiroe::lattice
