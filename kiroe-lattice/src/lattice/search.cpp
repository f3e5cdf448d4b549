// The conversion pipeline: build the lattice, apply the profile's avoid list, find the
// cheapest path with a forward Viterbi pass, and, when more than one rendering is
// wanted, enumerate further paths cheapest first with an exact A* search backwards
// from the end node (the forward costs are the exact remaining-cost estimate).
//
// Runs once per key press over the whole composition; with a session's ConversionCache
// the forward pass carries over the costs of the nodes that end before the first
// position where the lattice changed. When the build kept the front of the previous
// list in place, the pass takes the previous index and costs over in place and only
// indexes, compares and searches the nodes after it, so its work follows the change,
// not the buffer. What the edge rules and the word-context pairs read of a node (its
// side) is taken once per node and carried over with its cost, so an edge reads the
// two sides rather than the two nodes' texts. The backward search keeps each
// state as (f, g, node, trail) with the path shared through a parent-linked trail
// arena, so a state costs a few words however long its path; nodes are copied only
// for a complete path that is rendered. A session's cache lends it its storage.
#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <unordered_set>

#include <kiroe/dict/dictionary.hpp>
#include <kiroe/dict/user_store.hpp>
#include <kiroe/lattice/lattice.hpp>
#include <kiroe/spacing/spacing.hpp>
#include <kiroe/util/text.hpp>

#include "lattice/context_rules.hpp"
#include "lattice/edge_rules.hpp"
#include "lattice/incremental_state.hpp"
#include "lattice/search_heap.hpp"
#include "lattice/stages.hpp"

namespace kiroe::lattice {
namespace {

// Bounds the backward search: a huge lattice returns fewer results rather than
// stalling a key press.
constexpr std::size_t kMaxPops = 4096;
using detail::kAvoidPenalty;

// Whether the text before the caret ends a sentence or clause, which makes a particle
// at the start of the input unlikely.
bool compute_sentence_start(const ConvertOptions& options) {
  if (!options.context.left) return true;
  const std::string_view rest = util::trim_end(*options.context.left);
  if (rest.empty()) return true;
  for (std::string_view mark : {"。", "、", "？", "！", ".", "!", "?"}) {
    if (rest.ends_with(mark)) return true;
  }
  return false;
}

// Whether the list may have changed.
bool apply_avoid_list(std::vector<LatticeNode>& nodes, const ConvertOptions& options) {
  if (!options.profile_hints || options.profile_hints->avoid.empty()) return false;
  const auto& avoid = options.profile_hints->avoid;
  const auto is_avoided = [&](const LatticeNode& n) {
    return static_cast<std::uint8_t>(n.kind) > 1 && avoid.contains(std::string_view(n.surface));
  };
  // A correction the user would never want is not offered at all; an ordinary word is
  // only made unlikely, so an input that has nothing else still converts.
  std::erase_if(nodes, [&](const LatticeNode& n) { return n.correction_kind && is_avoided(n); });
  for (auto& n : nodes) {
    if (!is_avoided(n)) continue;
    n.cost = n.cost > std::numeric_limits<std::int32_t>::max() - kAvoidPenalty
                 ? std::numeric_limits<std::int32_t>::max()
                 : n.cost + kAvoidPenalty;
  }
  return true;
}

// Viterbi over the node list; node indices refer to it.
struct Lattice {
  const std::vector<LatticeNode>& nodes;
  // The nodes ending at each byte position, in list order, as one flat array: those
  // ending at p are ends_index[ends_begin[p], ends_begin[p + 1]).
  std::vector<std::uint32_t> ends_begin;
  std::vector<std::uint32_t> ends_index;
  std::vector<std::int64_t> best;
  std::vector<std::uint32_t> back;
  // When the best path to a node comes through a particle (back) from a noun that is
  // not the particle's own best predecessor, because of their context bonus: that noun.
  std::vector<std::uint32_t> via;
  std::vector<std::int64_t> edge_costs;  // the forward pass's, for one node's predecessors
  std::vector<std::uint32_t> fill;       // where the index puts the next node of each end
  std::vector<detail::EdgeSide> sides;   // each node's, for the edge rules
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

  explicit Lattice(const std::vector<LatticeNode>& n) : nodes(n) {}

  // The whole index, and no cost known but BOS's.
  void index_all(std::size_t input_len) {
    ends_begin.assign(input_len + 2, 0);
    for (const auto& node : nodes) {
      if (static_cast<std::uint8_t>(node.kind) > 1) ++ends_begin[node.end + 1];
    }
    ++ends_begin[1];  // BOS ends at 0
    for (std::size_t p = 1; p < ends_begin.size(); ++p) ends_begin[p] += ends_begin[p - 1];
    ends_index.resize(ends_begin.back());
    fill.assign(ends_begin.begin(), ends_begin.end() - 1);
    for (std::uint32_t i = 0; i < nodes.size(); ++i) {
      if (static_cast<std::uint8_t>(nodes[i].kind) > 1) ends_index[fill[nodes[i].end]++] = i;
    }
    ends_index[fill[0]++] = 0;  // BOS, after anything else at 0
    best.assign(nodes.size(), kInf);
    back.assign(nodes.size(), kNone);
    via.assign(nodes.size(), kNone);
    best[0] = 0;
  }

  std::span<const std::uint32_t> ends_at(std::uint64_t p) const {
    return std::span<const std::uint32_t>(ends_index).subspan(ends_begin[p], ends_begin[p + 1] - ends_begin[p]);
  }
};
struct SearchEnv {
  detail::EdgeContext edges;
  detail::ContextRules context;

  // The edge u -> v of the lattice; `adjacent` is v's side-by-side right key
  // (adjacent_key(v)), which the callers take once per node rather than once per edge.
  std::int64_t edge(const Lattice& lat, std::uint32_t u, std::uint32_t v, std::optional<std::uint64_t> adjacent) const {
    const detail::EdgeSide& us = lat.sides[u];
    const std::int64_t t = detail::edge_cost(lat.nodes[u], us, lat.nodes[v], lat.sides[v], edges);
    if (!adjacent || !is_usable_cost(t)) return t;
    return t - bonus(us, *adjacent);
  }
  // What the pair of the node of side `u` and a right key takes off the path.
  std::int32_t bonus(const detail::EdgeSide& u, std::uint64_t right) const {
    return u.as_left & detail::EdgeSide::kContextLeft ? context.pair_bonus(u.context_left, right) : 0;
  }
  detail::EdgeSide side(const LatticeNode& n) const {
    detail::EdgeSide s = detail::edge_side(n, edges);
    if (context.enabled()) {
      if (const auto left = context.left_key(n)) {
        s.context_left = *left;
        s.as_left |= detail::EdgeSide::kContextLeft;
      }
      if (context.may_join_pair(n)) s.as_left |= detail::EdgeSide::kJoinsPair;
      if (context.may_end_pair(n)) s.as_right |= detail::EdgeSide::kEndsPair;
    }
    return s;
  }
  std::optional<std::uint64_t> adjacent_key(const LatticeNode& v) const {
    return context.enabled() ? context.adjacent_key(v) : std::nullopt;
  }

  // Whether a word-context pair may run from x to v: the sides rule out most pairs
  // before their key is hashed.
  static bool may_pass(const Lattice& lat, std::uint32_t x, std::uint32_t v) {
    return (lat.sides[x].as_left & detail::EdgeSide::kJoinsPair) &&
           (lat.sides[v].as_right & detail::EdgeSide::kEndsPair);
  }
  struct ViaNoun {
    std::int64_t cost = kInf;
    std::uint32_t noun = std::numeric_limits<std::uint32_t>::max();
  };
  // The cheapest way to reach v through the particle x from a noun whose pair with
  // (x, v) has a bonus: the prefix cost up to and including x, and that noun; kInf when
  // there is none. Only a prefix cheaper than `limit` matters to the caller, so a noun
  // that cannot get under it even with the largest bonus is not looked up.
  ViaNoun via_noun(const Lattice& lat, std::uint32_t x, std::uint32_t v, std::int64_t limit = kInf) const {
    ViaNoun out;
    if (!context.enabled() || !may_pass(lat, x, v)) return out;
    const auto& nodes = lat.nodes;
    const auto& best = lat.best;
    const LatticeNode& xn = nodes[x];
    const auto right = context.right_key(xn, nodes[v]);
    if (!right) return out;
    for (std::uint32_t u : lat.ends_at(xn.start)) {
      if (!is_usable_cost(best[u])) continue;
      // A particle has no side-by-side pairs.
      const std::int64_t t = edge(lat, u, x, std::nullopt);
      if (!is_usable_cost(t)) continue;
      const std::int64_t plain = best[u] + t + xn.cost;
      if (plain - context.max_bonus() >= std::min(limit, out.cost)) continue;
      const std::int32_t b = bonus(lat.sides[u], *right);
      if (b == 0) continue;
      if (plain - b < out.cost) out = {plain - b, u};
    }
    return out;
  }
};

// Every node's side, taken afresh.
void take_sides(Lattice& lat, const SearchEnv& env) {
  lat.sides.resize(lat.nodes.size());
  for (std::size_t i = 0; i < lat.nodes.size(); ++i) lat.sides[i] = env.side(lat.nodes[i]);
}

// Nodes other than BOS and EOS ending at or before `done`, and the nodes before
// `first`, already hold their costs; the pass ends before `last`.
void forward_pass(Lattice& lat, const SearchEnv& env, std::uint64_t done = 0, std::uint32_t first = 1,
                  std::uint32_t last = Lattice::kNone) {
  const auto& nodes = lat.nodes;
  const auto& sides = lat.sides;
  // The list is sorted by start and every node but BOS and EOS is at least a byte wide,
  // so each predecessor (ending where a node starts) comes earlier in it: list order
  // is a topological order, and the result does not depend on which one is used, since
  // ties are broken by the order of ends_at.
  const std::uint32_t end = std::min<std::size_t>(last, nodes.size());
  for (std::uint32_t v = std::max<std::uint32_t>(first, 1); v < end; ++v) {  // 0 is BOS
    const LatticeNode& node = nodes[v];
    if (node.end <= done && static_cast<std::uint8_t>(node.kind) > 1) continue;
    const detail::EdgeSide& side = sides[v];
    std::int64_t best_cost = kInf;
    std::uint32_t best_prev = Lattice::kNone;
    std::uint32_t best_via = Lattice::kNone;
    const auto preds = lat.ends_at(node.start);
    auto& edge_costs = lat.edge_costs;
    if (edge_costs.size() < preds.size()) edge_costs.resize(preds.size());
    for (std::size_t k = 0; k < preds.size(); ++k) {
      const std::uint32_t u = preds[k];
      const std::int64_t t =
          is_usable_cost(lat.best[u]) ? detail::edge_cost(nodes[u], sides[u], node, side, env.edges) : kInf;
      edge_costs[k] = t;
      if (!is_usable_cost(t)) continue;
      const std::int64_t c = lat.best[u] + t + node.cost;
      if (c < best_cost) {  // strictly: the earliest predecessor wins ties
        best_cost = c;
        best_prev = u;
      }
    }
    // The word-context bonuses, once the plain best is known: no bonus takes more than
    // max_bonus off, so a predecessor that loses by more than that needs no lookup.
    if (env.context.enabled()) {
      const auto adjacent = env.adjacent_key(node);
      for (std::size_t k = 0; k < preds.size(); ++k) {
        const std::uint32_t u = preds[k];
        const std::int64_t t = edge_costs[k];
        if (!is_usable_cost(t)) continue;
        const std::int64_t plain = lat.best[u] + t + node.cost;
        if (plain - env.context.max_bonus() >= best_cost) continue;
        if (adjacent) {
          const std::int32_t b = env.bonus(sides[u], *adjacent);
          if (b != 0 && plain - b < best_cost) {
            best_cost = plain - b;
            best_prev = u;
            best_via = Lattice::kNone;
          }
        }
        if (!env.may_pass(lat, u, v)) continue;
        const auto via = env.via_noun(lat, u, v, best_cost - t - node.cost);
        if (is_usable_cost(via.cost) && via.cost + t + node.cost < best_cost) {
          best_cost = via.cost + t + node.cost;
          best_prev = u;
          best_via = via.noun;
        }
      }
    }
    lat.best[v] = best_cost;
    lat.back[v] = best_prev;
    lat.via[v] = best_via;
  }
}

// Whether a node ending at `p` has learned right neighbours.
bool learned_right_at(const Lattice& lat, const util::StringSet& rb, std::uint64_t p) {
  for (const std::uint32_t u : lat.ends_at(p)) {
    if (rb.contains(std::string_view(lat.nodes[u].reading))) return true;
  }
  return false;
}

// The first start, among the nodes from index `from` on (the list is sorted by start),
// of a node an edge with a learned pair bonus may lead into: its reading has learned
// left neighbours, or a node ending where it starts has learned right ones (as the
// comparison under a new clock reading tells them apart). `rb_at` is scratch.
std::uint64_t first_learned_edge(const Lattice& lat, const detail::EdgeContext& edges, std::uint32_t from,
                                 std::vector<std::uint8_t>& rb_at) {
  constexpr std::uint8_t kUnknown = 2;
  const auto& bi = edges.store.bi_index();
  const auto& rb = edges.store.rb_index();
  rb_at.assign(lat.ends_begin.size(), kUnknown);
  for (std::uint32_t i = from; i < lat.nodes.size(); ++i) {
    const LatticeNode& v = lat.nodes[i];
    if (bi.contains(std::string_view(v.reading))) return v.start;
    std::uint8_t& learned_right = rb_at[v.start];
    if (learned_right == kUnknown) learned_right = learned_right_at(lat, rb, v.start) ? 1 : 0;
    if (learned_right) return v.start;
  }
  return ConversionCache::State::kNoLearnedEdge;
}

// After a build that kept the previous list's first nodes in place (every node of a
// start before `kept_until`, the same `kept` nodes at the same indices), the nodes ending
// at or before kept_until are kept ones, and so are their predecessors and the nouns a
// pair bonus reaches through: their index entries, costs, back links and nouns are the
// previous pass's, taken over in place without comparing. Only the nodes of the later
// starts are indexed, compared with the previous list's other nodes (old_tail) and
// searched, so the work follows what the key changed, not the length of the buffer.
void forward_pass_after_kept(Lattice& lat, const SearchEnv& env, ConversionCache::State& old,
                             ConversionCache::Stats& stats, std::size_t input_len, bool clock_moved) {
  const auto& nodes = lat.nodes;
  const std::size_t kept = old.kept;
  const std::size_t count = nodes.size();
  const std::size_t old_len = old.ends_begin.size() - 2;
  const std::size_t old_count = kept + old.old_tail.size();
  const std::uint64_t until = std::min<std::uint64_t>({old.kept_until, old_len, input_len});

  // What the previous pass holds past the kept front, set aside before its lists are
  // taken over: its index entries past kept_until and its other nodes' costs and sides.
  // The kept nodes' sides are the previous pass's, at the same indices.
  const bool sides_kept = lat.sides.size() == old_count;
  if (!sides_kept) take_sides(lat, env);
  const std::uint32_t old_from = old.ends_begin[until + 1];
  const std::uint32_t old_to = old.ends_begin[old_len + 1];
  auto& tail_index = old.tail_index;
  tail_index.assign(old.ends_index.begin() + old_from, old.ends_index.begin() + old_to);
  auto& tail_costs = old.tail_costs;
  tail_costs.resize(old_count - kept);
  for (std::size_t i = kept; i < old_count; ++i) {
    tail_costs[i - kept] = {old.best[i], old.back[i], old.via[i], sides_kept ? lat.sides[i] : detail::EdgeSide{}};
  }
  lat.sides.resize(count);
  for (std::size_t i = kept; i < count; ++i) lat.sides[i].as_left = detail::EdgeSide::kUntaken;
  lat.ends_index.swap(old.ends_index);
  lat.best.swap(old.best);
  lat.back.swap(old.back);
  lat.via.swap(old.via);

  auto& begin = lat.ends_begin;
  auto& index = lat.ends_index;
  begin.resize(input_len + 2);
  std::copy_n(old.ends_begin.begin(), until + 2, begin.begin());
  std::fill(begin.begin() + static_cast<std::ptrdiff_t>(until + 2), begin.end(), 0);
  // Kept nodes ending later sit among the previous index's later entries, in list order;
  // a restated one sits there at the previous end and goes to the new end.
  const auto& restated = old.restated;
  const auto unmoved = [&](std::uint32_t o) {
    return o < kept && std::none_of(restated.begin(), restated.end(), [o](const auto& r) { return r.first == o; });
  };
  for (const std::uint32_t o : tail_index) {
    if (unmoved(o)) ++begin[nodes[o].end + 1];
  }
  for (const auto& r : restated) ++begin[nodes[r.first].end + 1];
  for (std::size_t i = kept; i < count; ++i) {
    if (static_cast<std::uint8_t>(nodes[i].kind) > 1) ++begin[nodes[i].end + 1];
  }
  for (std::size_t p = until + 2; p < begin.size(); ++p) begin[p] += begin[p - 1];
  index.resize(begin.back());
  lat.fill.assign(begin.begin(), begin.end() - 1);
  // Within an end, the kept nodes come first: their indices are the smaller ones.
  for (const std::uint32_t o : tail_index) {
    if (unmoved(o)) index[lat.fill[nodes[o].end]++] = o;
  }
  for (const auto& r : restated) index[lat.fill[nodes[r.first].end]++] = r.first;
  for (std::uint32_t i = static_cast<std::uint32_t>(kept); i < count; ++i) {
    if (static_cast<std::uint8_t>(nodes[i].kind) > 1) index[lat.fill[nodes[i].end]++] = i;
  }
  if (!restated.empty()) {
    // After a deletion kept nodes end at the new end too: the restated ones go among
    // them in list order, as everywhere else in the index.
    const std::uint64_t e = nodes[restated.front().first].end;
    std::sort(index.begin() + begin[e], index.begin() + begin[e + 1]);
  }
  lat.best.resize(count);
  lat.back.resize(count);
  lat.via.resize(count);
  std::fill(lat.best.begin() + static_cast<std::ptrdiff_t>(kept), lat.best.end(), kInf);
  std::fill(lat.back.begin() + static_cast<std::ptrdiff_t>(kept), lat.back.end(), Lattice::kNone);
  std::fill(lat.via.begin() + static_cast<std::ptrdiff_t>(kept), lat.via.end(), Lattice::kNone);

  // Past kept_until, the costs carry over while the nodes ending at each position are the
  // previous ones, field for field and in the same order. The kept ones lead each end in
  // both indices, at the same slots. Under a new clock reading a learned pair may have
  // moved there: those nodes are searched again.
  std::uint64_t done = until;
  const std::size_t positions = clock_moved ? 0 : std::min<std::size_t>(old_len, input_len);
  for (std::size_t p = until + 1; p <= positions; ++p) {
    const std::uint32_t a = old.ends_begin[p] - old_from, a_end = old.ends_begin[p + 1] - old_from;
    const std::uint32_t b = begin[p], b_end = begin[p + 1];
    if (a_end - a != b_end - b) break;
    bool same = true;
    for (std::uint32_t k = 0; k < a_end - a && same; ++k) {
      const std::uint32_t o = tail_index[a + k];
      const std::uint32_t v = index[b + k];
      same = o < kept || v < kept ? o == v : old.old_tail[o - kept] == nodes[v];
    }
    if (!same) break;
    done = p;
  }
  // Up to `done` both indices hold as many entries at each end, so a slot is one node in
  // both. A carried node's back link and noun end before it: kept, or carried too.
  const std::uint32_t last = begin[done + 1];
  old.old_to_new.resize(old_count);
  for (std::uint32_t k = old_from; k < last; ++k) {
    const std::uint32_t o = tail_index[k - old_from];
    if (o >= kept) old.old_to_new[o] = index[k];
  }
  const auto to_new = [&](std::uint32_t o) { return o == Lattice::kNone || o < kept ? o : old.old_to_new[o]; };
  std::size_t carried = kept;
  for (std::uint32_t k = old_from; k < last; ++k) {
    const std::uint32_t o = tail_index[k - old_from];
    if (o < kept) continue;
    const std::uint32_t v = index[k];
    const auto& c = tail_costs[o - kept];
    lat.best[v] = c.best;
    lat.back[v] = to_new(c.back);
    lat.via[v] = to_new(c.via);
    if (sides_kept) lat.sides[v] = c.side;
    ++carried;
  }
  for (std::size_t i = kept; i < count; ++i) {
    if (lat.sides[i].as_left & detail::EdgeSide::kUntaken) lat.sides[i] = env.side(nodes[i]);
  }
  if (sides_kept) {
    for (const auto& r : restated) lat.sides[r.first] = env.side(nodes[r.first]);
  }
  stats.reused_nodes += carried - restated.size();
  ++stats.conversions;
  stats.nodes += count;
  // A restated node follows kept nodes only, and only EOS follows it.
  for (const auto& r : restated) forward_pass(lat, env, 0, r.first, r.first + 1);
  forward_pass(lat, env, done, static_cast<std::uint32_t>(kept));
}

// The forward pass with what the previous key's pass left in `old`. A node's cost
// depends only on the nodes ending at or before its start and on the edge costs, so
// while the nodes ending at each position 0, 1, ... p are the previous ones, equal
// field for field and in the same order, their costs and back links carry over; the
// pass then runs from there. Node equality is checked, never assumed, except for the
// nodes the build kept in place (see forward_pass_after_kept).
void forward_pass_reusing(Lattice& lat, const SearchEnv& env, ConversionCache::State& old,
                          ConversionCache::Stats& stats, std::size_t input_len, bool list_changed) {
  const auto& nodes = lat.nodes;
  const bool same_flags =
      old.filled && old.sentence_start == env.edges.sentence_start && old.is_final == env.edges.is_final;
  // The clock enters an edge only through a learned pair. Under a new clock reading
  // the costs carry over up to the first node with an edge into it whose pair bonus
  // is not what it was at the old reading.
  const bool clock_moved = old.now != env.edges.now && env.edges.pair_learning;
  const bool indexed = old.ends_begin.size() >= 2;
  const std::uint64_t until =
      indexed ? std::min<std::uint64_t>({old.kept_until, old.ends_begin.size() - 2, input_len}) : 0;
  // The kept nodes start before `until`, and so do all the edges their costs took: with
  // no learned pair on those, a new clock reading leaves their costs as they were.
  const bool front_clock_free = !clock_moved || (old.learned_valid && old.learned_from >= until);
  if (same_flags && front_clock_free && !list_changed && old.spliced && old.kept > 1 && indexed) {
    forward_pass_after_kept(lat, env, old, stats, input_len, clock_moved);
    if (!env.edges.pair_learning) {
      old.learned_valid = false;
    } else if (!old.learned_valid || old.learned_from >= until) {
      // A learned edge before `until` leads into a kept node: the same one as before,
      // unless the build restated it. The restated nodes start before the later ones.
      const std::uint32_t from = old.learned_valid ? static_cast<std::uint32_t>(old.kept) : 0;
      old.learned_from = first_learned_edge(lat, env.edges, from, old.pair_from);
      if (old.learned_valid) {
        for (const auto& [slot, was] : old.restated) {
          const LatticeNode& v = lat.nodes[slot];
          if (env.edges.store.bi_index().contains(std::string_view(v.reading)) ||
              learned_right_at(lat, env.edges.store.rb_index(), v.start)) {
            old.learned_from = v.start;
            break;
          }
        }
      }
      old.learned_valid = true;
    }
    return;
  }
  lat.index_all(input_len);
  take_sides(lat, env);
  // A build that kept the previous list's first nodes in place left the rest of the
  // previous list in `old_tail`: old index i is new index i below `kept`.
  const bool spliced = old.spliced;
  const std::size_t kept = spliced ? old.kept : 0;
  const std::size_t old_count = spliced ? kept + old.old_tail.size() : old.nodes.size();
  const auto old_node = [&](std::uint32_t i) -> const LatticeNode& {
    if (!spliced) return old.nodes[i];
    if (i >= kept) return old.old_tail[i - kept];
    for (const auto& [slot, was] : old.restated) {
      if (slot == i) return was;
    }
    return nodes[i];
  };
  std::uint64_t done = 0;
  bool any = false;
  if (same_flags) {
    const auto& store = env.edges.store;
    const auto& bi = store.bi_index();
    const auto& rb = store.rb_index();
    if (clock_moved) old.pair_from.assign(lat.ends_begin.size(), 0);
    const auto bonus_moved = [&](const LatticeNode& v) {
      const bool left_learned = bi.contains(std::string_view(v.reading));
      if (!left_learned && !old.pair_from[v.start]) return false;
      for (const std::uint32_t u : lat.ends_at(v.start)) {
        const LatticeNode& prev = nodes[u];
        if (!left_learned && !rb.contains(std::string_view(prev.reading))) continue;
        if (detail::pair_bonus(prev, v, store, old.now) != detail::pair_bonus(prev, v, store, env.edges.now)) {
          return true;
        }
      }
      return false;
    };
    // The nodes ending at or before the first start the build did not keep all start
    // before it: they are the kept ones, equal without comparing.
    const std::uint64_t equal_through = spliced ? old.kept_until : 0;
    const std::size_t positions = std::min(old.ends_begin.size(), lat.ends_begin.size()) - 1;
    for (std::size_t p = 0; p < positions; ++p) {
      const std::uint32_t a = old.ends_begin[p], a_end = old.ends_begin[p + 1];
      const std::uint32_t b = lat.ends_begin[p], b_end = lat.ends_begin[p + 1];
      if (a_end - a != b_end - b) break;
      bool same = true;
      if (!spliced || p > equal_through) {
        for (std::uint32_t k = 0; k < a_end - a && same; ++k) {
          same = old_node(old.ends_index[a + k]) == nodes[lat.ends_index[b + k]];
        }
      }
      if (same && clock_moved) {
        for (std::uint32_t k = b; k < b_end && same; ++k) {
          const LatticeNode& v = nodes[lat.ends_index[k]];
          if (bonus_moved(v)) same = false;
          if (rb.contains(std::string_view(v.reading))) old.pair_from[p] = 1;
        }
      }
      if (!same) break;
      done = p;
      any = true;
    }
  }
  std::size_t carried = 0;
  if (any) {
    old.old_to_new.assign(old_count, Lattice::kNone);
    const std::uint32_t last = lat.ends_begin[done + 1];
    for (std::uint32_t k = 0; k < last; ++k) old.old_to_new[old.ends_index[k]] = lat.ends_index[k];
    for (std::uint32_t k = 0; k < last; ++k) {
      const std::uint32_t o = old.ends_index[k];
      const std::uint32_t v = lat.ends_index[k];
      lat.best[v] = old.best[o];
      lat.back[v] = old.back[o] == Lattice::kNone ? Lattice::kNone : old.old_to_new[old.back[o]];
      lat.via[v] = old.via[o] == Lattice::kNone ? Lattice::kNone : old.old_to_new[old.via[o]];
    }
    carried = last;
  }
  stats.reused_nodes += carried;
  ++stats.conversions;
  stats.nodes += nodes.size();
  // Position 0 holds only BOS, whose cost is fixed: with nothing reused the pass
  // starts from scratch.
  forward_pass(lat, env, any ? done : 0);
  old.learned_valid = env.edges.pair_learning;
  if (old.learned_valid) old.learned_from = first_learned_edge(lat, env.edges, 0, old.pair_from);
}

// Hands the pass the memory of its position index and scratch lists. The rest of its
// lists are the previous pass's own, taken over in place after a kept front; a pass
// that does not start from one allocates them.
void take_lists(Lattice& lat, ConversionCache::State& st) {
  lat.ends_begin.swap(st.spare_ends_begin);
  lat.fill.swap(st.fill);
  lat.edge_costs.swap(st.edge_costs);
  lat.sides.swap(st.edge_sides);
}

// Keeps this pass's lattice for the next key.
void remember(ConversionCache::State& st, std::vector<LatticeNode>&& nodes, Lattice&& lat, const SearchEnv& env) {
  st.buffers.sorted = std::move(st.nodes);
  st.buffers.sorted.clear();
  st.nodes = std::move(nodes);
  st.old_tail.clear();
  st.restated.clear();
  st.spare_ends_begin.swap(st.ends_begin);
  st.ends_begin.swap(lat.ends_begin);
  st.ends_index = std::move(lat.ends_index);
  st.best = std::move(lat.best);
  st.back = std::move(lat.back);
  st.via = std::move(lat.via);
  st.fill.swap(lat.fill);
  st.edge_costs.swap(lat.edge_costs);
  st.edge_sides.swap(lat.sides);
  st.sentence_start = env.edges.sentence_start;
  st.is_final = env.edges.is_final;
  st.now = env.edges.now;
  st.filled = true;
}

PathCandidate render_path(const std::vector<LatticeNode>& all, std::span<const std::uint32_t> indices,
                          std::int64_t cost, const ConvertOptions& options, bool with_text = true) {
  PathCandidate out;
  out.nodes.reserve(indices.size());
  for (std::uint32_t i : indices) {
    const LatticeNode& n = all[i];
    if (n.kind == SpanKind::Bos || n.kind == SpanKind::Eos) continue;
    out.nodes.push_back(n);
  }
  for (const auto& n : out.nodes) {
    if (n.note) {
      out.note = n.note;
      break;
    }
  }
  out.source = classify_path_source(out.nodes, out.note.has_value());
  out.cost = cost;
  if (!with_text) return out;
  std::vector<spacing::RenderedToken> tokens;
  tokens.reserve(out.nodes.size());
  for (const auto& n : out.nodes) tokens.push_back({n.surface, n.kind});
  auto formatted = spacing::format_tokens(tokens, options.context, options.cjk_latin_spacing,
                                          options.space_around_digits, options.pad_right_context);
  out.surface = std::move(formatted.spaced);
  out.plain = std::move(formatted.plain);
  out.spacing_changed = formatted.spacing_changed;
  return out;
}

std::vector<PathCandidate> best_path(const Lattice& lat, const ConvertOptions& options) {
  const std::uint32_t eos = static_cast<std::uint32_t>(lat.nodes.size() - 1);
  std::vector<std::uint32_t> indices;
  for (std::uint32_t v = lat.back[eos]; v != Lattice::kNone && v != 0;) {
    indices.push_back(v);
    if (lat.via[v] != Lattice::kNone) {
      indices.push_back(lat.back[v]);
      v = lat.via[v];
    } else {
      v = lat.back[v];
    }
  }
  std::reverse(indices.begin(), indices.end());
  std::vector<PathCandidate> out;
  out.push_back(render_path(lat.nodes, indices, lat.best[eos], options, options.best_path_text));
  return out;
}

// A session keeps the search's storage up to this many states and links; a search
// that needed more gives the excess back rather than holding it for the composition.
constexpr std::size_t kKeptSearchStates = std::size_t{1} << 16;

std::vector<PathCandidate> n_best_paths(const Lattice& lat, const SearchEnv& env, const ConvertOptions& options,
                                        std::size_t n, detail::SearchScratch& scratch) {
  const auto& nodes = lat.nodes;
  const std::uint32_t eos = static_cast<std::uint32_t>(nodes.size() - 1);
  std::vector<detail::TrailLink>& trail = scratch.trail;
  trail.clear();
  detail::SearchHeap heap(std::move(scratch.heap));
  heap.push({lat.best[eos], 0, eos, detail::kNoTrail});
  std::unordered_set<std::string> seen;
  // Paths that differ only in how the same tokens were found (one word split two
  // ways into identical fallbacks) render identically; their (surface, kind) sequence
  // identifies them without formatting and copying the nodes again.
  std::unordered_set<std::string> seen_tokens;
  std::string token_key;
  std::vector<PathCandidate> results;
  std::vector<std::uint32_t> indices;
  std::size_t pops = 0;
  while (!heap.empty() && pops < kMaxPops && results.size() < n) {
    const detail::SearchState s = heap.pop();
    ++pops;
    if (s.node == 0) {
      // The trail runs from the first node of the input to the last.
      indices.clear();
      token_key.clear();
      for (std::uint32_t t = s.trail; t != detail::kNoTrail; t = trail[t].parent) {
        indices.push_back(trail[t].node);
        const LatticeNode& n = nodes[trail[t].node];
        token_key += n.surface;
        token_key.push_back('\0');
        token_key.push_back(static_cast<char>(n.kind));
      }
      if (!seen_tokens.insert(token_key).second) continue;
      PathCandidate cand = render_path(nodes, indices, s.g, options);
      if (seen.insert(cand.surface).second) results.push_back(std::move(cand));
      continue;
    }
    const LatticeNode& x = nodes[s.node];
    std::uint32_t trail_here = s.trail;
    bool linked = s.node == eos;
    // A particle followed by a content word takes the pair bonus of the noun before it;
    // the heuristic of a particle state already counted the best such noun, so it stays
    // exact (see ViaNoun).
    std::optional<std::uint64_t> right;
    if (env.context.enabled() && s.trail != detail::kNoTrail)
      right = env.context.right_key(x, nodes[trail[s.trail].node]);
    const auto adjacent = env.adjacent_key(x);
    for (std::uint32_t u : lat.ends_at(x.start)) {
      if (!is_usable_cost(lat.best[u])) continue;
      const std::int64_t t = env.edge(lat, u, s.node, adjacent);
      if (!is_usable_cost(t)) continue;
      if (!linked) {
        trail.push_back({s.node, s.trail});
        trail_here = static_cast<std::uint32_t>(trail.size() - 1);
        linked = true;
      }
      const std::int64_t g = t + s.g + x.cost - (right ? env.bonus(lat.sides[u], *right) : 0);
      std::int64_t h = lat.best[u];
      if (env.context.enabled() && s.node != eos) h = std::min(h, env.via_noun(lat, u, s.node).cost);
      heap.push({g + h, g, u, trail_here});
    }
  }
  scratch.heap = heap.release();
  if (scratch.heap.capacity() > kKeptSearchStates) scratch.heap = {};
  if (trail.capacity() > kKeptSearchStates) trail = {};
  return results;
}

}  // namespace

std::string classify_path_source(std::span<const LatticeNode> nodes, bool has_note) {
  if (has_note) return std::string(kSourceTypoFixed);
  bool english = false;
  bool japanese = false;
  for (const auto& n : nodes) {
    english |= n.kind == SpanKind::EnWord || n.kind == SpanKind::LatinLiteral || n.kind == SpanKind::EnPhrase;
    japanese |= is_ja_kind(n.kind);
  }
  if (!english) return std::string(kSourceSequential);
  return std::string(japanese ? kSourceMixed : kSourceAutoEnglish);
}

namespace {

// Every node kind that renders text of the path: all but BOS, EOS and a space.
bool is_morpheme(const LatticeNode& n) {
  const auto k = static_cast<std::uint8_t>(n.kind);
  return k >= static_cast<std::uint8_t>(SpanKind::JaWord) && k <= static_cast<std::uint8_t>(SpanKind::CodeSpan);
}

}  // namespace

std::vector<Morpheme> extract_morphemes(std::span<const LatticeNode> nodes) {
  std::vector<Morpheme> out;
  out.reserve(nodes.size());
  for (const auto& n : nodes) {
    if (is_morpheme(n)) {
      out.push_back({n.surface, n.reading, n.kind});
    }
  }
  return out;
}

std::vector<Morpheme> take_morphemes(std::span<LatticeNode> nodes) {
  std::vector<Morpheme> out;
  take_morphemes(nodes, out);
  return out;
}

void take_morphemes(std::span<LatticeNode> nodes, std::vector<Morpheme>& out) {
  out.clear();
  out.reserve(nodes.size());
  for (auto& n : nodes) {
    if (is_morpheme(n)) out.emplace_back(std::move(n.surface), std::move(n.reading), n.kind);
  }
}

std::vector<PathCandidate> convert_nbest(std::string_view input, const dict::Dictionary& dict,
                                         const dict::UserStore& store, const ConvertOptions& options, std::size_t n,
                                         std::span<const std::uint64_t> boundaries) {
  return convert_nbest(input, dict, store, options, n, boundaries, nullptr);
}

std::vector<PathCandidate> convert_nbest(std::string_view input, const dict::Dictionary& dict,
                                         const dict::UserStore& store, const ConvertOptions& options, std::size_t n,
                                         std::span<const std::uint64_t> boundaries, ConversionCache* cache) {
  if (input.empty() || n == 0) return {};
  // One clock reading for the whole conversion: the nodes' learning bonuses and the
  // edges' must be taken at the same time.
  const std::uint64_t now = conversion_now(options, store);
  const SearchEnv env{detail::EdgeContext(dict, store, compute_sentence_start(options), options.is_final, now),
                      detail::ContextRules(dict)};

  std::vector<LatticeNode> nodes =
      build_lattice_cached(input, dict, store, options, boundaries, now, cache ? &cache->state() : nullptr);
  const bool avoided = apply_avoid_list(nodes, options);

  Lattice lat(nodes);
  if (cache) {
    take_lists(lat, cache->state());
    forward_pass_reusing(lat, env, cache->state(), cache->mutable_stats(), input.size(), avoided);
  } else {
    lat.index_all(input.size());
    take_sides(lat, env);
    forward_pass(lat, env);
  }
  std::vector<PathCandidate> out;
  if (is_usable_cost(lat.best.back())) {
    if (n == 1) {
      out = best_path(lat, options);
    } else {
      detail::SearchScratch own;
      out = n_best_paths(lat, env, options, n, cache ? cache->state().search : own);
    }
  }
  if (cache) remember(cache->state(), std::move(nodes), std::move(lat), env);
  return out;
}

ConversionCache::ConversionCache() : state_(std::make_unique<State>()) {}
ConversionCache::~ConversionCache() = default;

void ConversionCache::clear() {
  state_->forget();
  state_->dict = nullptr;
}

void ConversionCache::bind(const void* dict, std::uint64_t store_generation) {
  if (state_->dict == dict && state_->store_generation == store_generation) return;
  state_->forget();
  state_->dict = dict;
  state_->store_generation = store_generation;
}

std::size_t ConversionCache::memory_bytes() const {
  const auto heap = [](const std::string& t) { return t.capacity() > 15 ? t.capacity() + 1 : 0; };
  const auto nodes_bytes = [&](const std::vector<LatticeNode>& list) {
    std::size_t bytes = list.capacity() * sizeof(LatticeNode);
    for (const auto& n : list) {
      bytes += heap(n.surface) + heap(n.reading);
      if (n.note) bytes += heap(*n.note);
      if (n.raw_fragment) bytes += heap(*n.raw_fragment);
    }
    return bytes;
  };
  const State& st = *state_;
  std::size_t bytes =
      sizeof(State) + nodes_bytes(st.nodes) + nodes_bytes(st.old_tail) +
      (st.ends_begin.capacity() + st.ends_index.capacity() + st.back.capacity() + st.via.capacity() +
       st.old_to_new.capacity() + st.spare_ends_begin.capacity() + st.fill.capacity() + st.tail_index.capacity()) *
          sizeof(std::uint32_t) +
      (st.best.capacity() + st.edge_costs.capacity()) * sizeof(std::int64_t) +
      st.edge_sides.capacity() * sizeof(detail::EdgeSide);
  bytes += st.tail_costs.capacity() * sizeof(State::TailCost) +
           st.search.heap.capacity() * sizeof(detail::SearchState) +
           st.search.trail.capacity() * sizeof(detail::TrailLink);
  const BuildBuffers& buf = st.buffers;
  bytes += nodes_bytes(buf.prev_unsorted) + (buf.prev_seq.capacity() + buf.next_seq.capacity()) * sizeof(std::uint32_t);
  bytes += (buf.unsorted.capacity() + buf.sorted.capacity()) * sizeof(LatticeNode) +
           (buf.start_of.capacity() + buf.run_begin.capacity() + buf.fill.capacity() + buf.order.capacity()) *
               sizeof(std::uint32_t) +
           buf.head.capacity() * sizeof(std::uint64_t) + st.pair_from.capacity() +
           (buf.perm.capacity() + buf.prev_perm.capacity() + buf.prev_run_begin.capacity()) * sizeof(std::uint32_t);
  const auto learned_bytes = [&](const std::vector<detail::UnitMemo::LearnedUse>& list) {
    std::size_t n = list.capacity() * sizeof(detail::UnitMemo::LearnedUse);
    for (const auto& u : list) n += heap(u.reading) + heap(u.surface);
    return n;
  };
  for (const auto& e : st.ja_spans.entries)
    bytes += sizeof(e) + heap(e.text) + heap(e.left_context) + nodes_bytes(e.nodes) + learned_bytes(e.learned);
  bytes += learned_bytes(st.ja_spans.units.uses);
  bytes +=
      st.ja_spans.units.copies.capacity() * sizeof(detail::CopiedNodes) + buf.origin.capacity() * sizeof(std::uint32_t);
  for (const auto& [word, found] : st.english.spellings) {
    bytes += sizeof(word) + sizeof(found) + heap(word) + found.capacity() * sizeof(dict::EnEntry);
    for (const auto& e : found) bytes += heap(e.key) + heap(e.surface);
  }
  // A table of plain answers by word: each entry's key, its text and its value.
  const auto answers_bytes = [&](const auto& table) {
    std::size_t n = 0;
    for (const auto& [word, answer] : table) n += sizeof(word) + sizeof(answer) + heap(word);
    return n;
  };
  bytes += answers_bytes(st.english.compound_or_derived) + answers_bytes(st.english.clean_romaji_runs) +
           answers_bytes(st.english.ja_front_costs);
  bytes += st.english.chunk_bytes();
  for (const auto& [text, hits] : st.english.prefixes) {
    bytes += sizeof(text) + sizeof(hits) + heap(text) + hits.capacity() * sizeof(detail::EnglishMemo::PrefixHit);
    for (const auto& h : hits) bytes += heap(h.entry.key) + heap(h.entry.surface);
  }
  for (const auto& sp : st.ja_spans.units.spans) {
    bytes += sizeof(sp) + sp.units.capacity() * sizeof(KanaUnit) + heap(sp.left_context);
    for (const auto& u : sp.units) bytes += heap(u.kana);
    for (const auto& b : sp.blocks) {
      bytes += sizeof(b) + nodes_bytes(b.nodes) + learned_bytes(b.learned) +
               (b.words.capacity() + b.runs.capacity()) * sizeof(detail::UnitMemo::Group) +
               b.matches.capacity() * sizeof(detail::UnitMemo::PrefixMatch) +
               b.found.capacity() * sizeof(dict::JaEntry);
      for (const auto& e : b.found) bytes += heap(e.surface);
    }
  }
  bytes += st.context.heap_bytes();
  const auto reading_bytes = [&](const KeptReading& r) {
    std::size_t n = heap(r.text) + r.span.units.capacity() * sizeof(KanaUnit) + heap(r.span.hiragana) +
                    heap(r.span.pending) + r.span.raw_letter_offsets.capacity() * sizeof(std::uint64_t);
    for (const auto& u : r.span.units) n += heap(u.kana);
    return n;
  };
  bytes += reading_bytes(st.whole);
  for (const auto* list : {&st.chunk_readings, &st.next_chunk_readings}) {
    bytes += list->capacity() * sizeof(KeptReading);
    for (const auto& r : *list) bytes += reading_bytes(r);
  }
  bytes += answers_bytes(st.phrase_words.verdicts) + heap(st.phrase_words.key);
  return bytes;
}

}  // namespace kiroe::lattice
