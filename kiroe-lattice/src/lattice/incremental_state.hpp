// The previous lattice a ConversionCache remembers: the node list after the avoid list,
// its nodes-by-end index and the forward pass's costs, with what the edge costs were
// computed from. Private to the lattice; search.cpp fills and reads it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <kiroe/lattice/context.hpp>
#include <kiroe/lattice/incremental.hpp>
#include <kiroe/lattice/romaji.hpp>
#include <kiroe/lattice/types.hpp>
#include <kiroe/util/string_hash.hpp>

#include "lattice/builders.hpp"
#include "lattice/edge_rules.hpp"
#include "lattice/search_heap.hpp"

namespace kiroe::lattice {

// The Japanese nodes the previous build made for each span it converted, to be appended
// again when the same span is converted under the same conditions. A span's nodes
// depend on its typed bytes and offsets, its final flag and left context, and on what
// every span of one build shares (the context profile, the profile hints, the typo
// setting, the dictionary and the store, and the conversion's clock through the learning
// bonuses its words took); a span reaching the end of the input is never kept, since a
// word covering the whole input is costed apart.
struct JaSpanMemo {
  struct Entry {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool is_final = false;
    std::string text;
    std::string left_context;
    std::vector<LatticeNode> nodes;
    std::vector<detail::UnitMemo::LearnedUse> learned;
    // Where `nodes` begin in the input list of the build that last read them (see
    // BuildBuffers::list).
    std::uint32_t at = detail::kNotInList;
    bool taken = false;  // moved into `next` by this build
  };
  bool valid = false;
  ContextProfile profile;
  std::shared_ptr<const ProfileHints> hints;
  bool typo_correction = false;
  std::uint64_t store_now = 0;
  std::vector<Entry> entries;  // from the previous build
  std::vector<Entry> next;     // this build's, replacing `entries` at its end
  // Within the spans converted again (those reaching the end of the input among
  // them), the nodes of each kana unit, under the same shared conditions.
  detail::UnitMemo units;
};

// The builder's working lists, kept between key presses so that a build reuses their
// memory instead of faulting in fresh pages for a list of thousands of nodes. Apart from
// the previous build's lists named below, nothing in them carries over: each build
// clears what it uses.
struct BuildBuffers {
  // A kept span's or kana unit's nodes are read where the memo holds them rather than
  // copied into `unsorted`.
  using BorrowedRun = detail::BorrowedRun;
  std::vector<LatticeNode> unsorted;  // the nodes the builders made
  std::vector<BorrowedRun> borrowed;
  // The input list: `unsorted` with the borrowed runs in their places, in the order
  // the builders asked for the nodes. Its positions are the ones the sort and the
  // copy records speak of.
  std::vector<LatticeNode*> list;
  // Copy records of the span memo, already in positions of the input lists.
  std::vector<detail::CopiedNodes> span_copies;
  std::vector<LatticeNode> sorted;      // the list before the previous one, for this build's result
  std::vector<std::uint32_t> start_of;  // by position in `list`
  std::vector<std::uint32_t> run_begin;
  std::vector<std::uint32_t> fill;
  std::vector<std::uint32_t> order;
  std::vector<std::uint64_t> head;
  std::vector<std::uint32_t> perm;
  // How the previous build arranged each start's run: positions into the run's input
  // order, by start as `prev_run_begin` delimits them.
  std::vector<std::uint32_t> prev_perm;
  std::vector<std::uint32_t> prev_run_begin;
  // The previous build's input list and its nodes by start in input order (positions
  // into it, delimited by `prev_run_begin`), usable while intact; this build's order.
  std::vector<LatticeNode> prev_unsorted;
  std::vector<BorrowedRun> prev_borrowed;
  // The previous build's input list; its borrowed nodes stay where the memos hold them
  // while `prev_list_readable`, which a span entry or lent block dropped before this
  // build's run comparisons clears.
  std::vector<LatticeNode*> prev_list;
  bool prev_list_readable = false;
  std::vector<std::uint32_t> prev_seq;
  std::vector<std::uint32_t> next_seq;
  bool prev_unsorted_intact = false;
  // By node of this build's input list, the position in the previous input list of the
  // node it is a kept copy of, or kNotInList (filled from the memos' copy records).
  std::vector<std::uint32_t> origin;
  // `origin` in the order the nodes are dealt out by start (`next_seq`).
  std::vector<std::uint32_t> order_origin;
  // By start, where its run ends in the previous build's result, while that result
  // still holds `prev_out_size` nodes; this build's, traded for it at the end.
  std::vector<std::uint32_t> prev_out_end;
  std::vector<std::uint32_t> out_end;
  std::size_t prev_out_size = 0;
  // The kept slots (previous list positions) whose node this build restates, and the
  // node of this build's input list that takes each one's place.
  std::vector<std::pair<std::uint32_t, const LatticeNode*>> restate;
};

// A reading the previous build made of typed text (the whole input, or one of its
// space-separated chunks), read again from where the new text differs.
struct KeptReading {
  bool valid = false;
  bool is_final = false;
  std::uint64_t base = 0;
  std::string text;
  RomajiSpan span;

  void read(std::string_view input, std::uint64_t at, bool final) {
    if (valid && final == is_final && at == base) {
      reparse_romaji_span(span, text, input, at, final);
    } else {
      span = parse_romaji_span(input, at, final);
    }
    text.assign(input);
    is_final = final;
    base = at;
    valid = true;
  }
};

// What each word of a spaced input says about the whole being English or code, by the
// word and whether the input holds a code marker, as the builder's test worked it out
// from the word and the dictionary.
struct PhraseWordMemo {
  static constexpr std::size_t kMaxWords = 1024;  // then it starts over
  util::StringMap<std::uint8_t> verdicts;
  std::string key;  // scratch

  template <class Verdict>
  std::uint8_t verdict(std::string_view word, bool code_marker, Verdict&& compute) {
    key.assign(word);
    key.push_back(code_marker ? '\1' : '\0');
    if (auto it = verdicts.find(key); it != verdicts.end()) return it->second;
    if (verdicts.size() >= kMaxWords) verdicts.clear();
    const std::uint8_t v = compute();
    verdicts.emplace(key, v);
    return v;
  }
};

struct ConversionCache::State {
  // What the costs were computed under; a pass under anything else starts over.
  const void* dict = nullptr;
  std::uint64_t store_generation = 0;
  bool sentence_start = false;
  bool is_final = false;
  std::uint64_t now = 0;
  bool filled = false;

  std::vector<LatticeNode> nodes;
  // A build whose list begins with the previous list's nodes of every start before
  // `kept_until` (equal but for the `restated` slots, in the same order: `kept` nodes)
  // keeps those nodes in place and sets the previous list's other nodes aside in
  // `old_tail`, for the forward pass to compare against; `nodes` is then empty until
  // the pass remembers the new list.
  bool spliced = false;
  bool list_avoided = false;  // the avoid list changed `nodes` after the build
  std::size_t kept = 0;
  std::uint64_t kept_until = 0;
  std::vector<LatticeNode> old_tail;
  // Kept slots whose node reached the end of an input that grew or shrank and moved
  // with it, as a Latin run being typed or deleted does: the slot and the previous
  // list's node there. Their costs are taken again; every other kept slot holds the
  // previous node.
  std::vector<std::pair<std::uint32_t, LatticeNode>> restated;
  std::vector<std::uint32_t> ends_begin;
  std::vector<std::uint32_t> ends_index;
  std::vector<std::int64_t> best;
  std::vector<std::uint32_t> back;
  std::vector<std::uint32_t> via;
  std::vector<detail::EdgeSide> edge_sides;  // what the edge rules read of each node
  // Scratch of the next pass: old node index to new, kept to avoid reallocating.
  std::vector<std::uint32_t> old_to_new;
  // Scratch of a pass under a new clock reading: by position, whether a node ending
  // there has learned right neighbours.
  std::vector<std::uint8_t> pair_from;
  // The position index of the pass before the previous one, kept for its memory: a
  // pass fills it while it still reads the previous pass's, then the two trade places.
  std::vector<std::uint32_t> spare_ends_begin;
  // Scratch of a pass: the index's insertion points and one node's edge costs.
  std::vector<std::uint32_t> fill;
  std::vector<std::int64_t> edge_costs;
  // Scratch of a pass after a kept front: the previous index's entries past the kept
  // starts, and the costs of the previous list's other nodes (by index past `kept`).
  struct TailCost {
    std::int64_t best = 0;
    std::uint32_t back = 0;
    std::uint32_t via = 0;
    detail::EdgeSide side{};
  };
  std::vector<std::uint32_t> tail_index;
  std::vector<TailCost> tail_costs;
  detail::SearchScratch search;  // the N-best search's storage
  // When anything is learned about neighbours (learned_valid): the first start of a node
  // of the remembered list that an edge with a learned pair bonus may lead into. The
  // costs of the nodes starting before it do not depend on the clock.
  static constexpr std::uint64_t kNoLearnedEdge = ~std::uint64_t{0};
  bool learned_valid = false;
  std::uint64_t learned_from = kNoLearnedEdge;
  JaSpanMemo ja_spans;
  detail::EnglishMemo english;
  BuildBuffers buffers;
  ContextProfileCache context;  // the profile of the previous build, updated per key
  KeptReading whole;
  // The chunks' readings: the previous build's, and this build's, taken over from them.
  std::vector<KeptReading> chunk_readings;
  std::vector<KeptReading> next_chunk_readings;
  PhraseWordMemo phrase_words;

  void forget() {
    filled = false;
    nodes = {};
    spliced = false;
    list_avoided = false;
    kept = 0;
    kept_until = 0;
    old_tail = {};
    restated = {};
    ends_begin = {};
    ends_index = {};
    best = {};
    back = {};
    via = {};
    edge_sides = {};
    old_to_new = {};
    pair_from = {};
    spare_ends_begin = {};
    fill = {};
    edge_costs = {};
    tail_index = {};
    tail_costs = {};
    search = {};
    learned_valid = false;
    learned_from = kNoLearnedEdge;
    ja_spans = {};
    english = {};
    buffers = {};
    context = {};
    whole = {};
    chunk_readings = {};
    next_chunk_readings = {};
    phrase_words = {};
  }
};

// build_lattice at the conversion's time `now` (conversion_now, read once by the caller
// so that the nodes' and the edges' learning bonuses agree), reusing and refilling
// `state`'s span memo when it is given.
std::vector<LatticeNode> build_lattice_cached(std::string_view input, const dict::Dictionary& dict,
                                              const dict::UserStore& store, const ConvertOptions& options,
                                              std::span<const std::uint64_t> boundaries, std::uint64_t now,
                                              ConversionCache::State* state);

}  // namespace kiroe::lattice
