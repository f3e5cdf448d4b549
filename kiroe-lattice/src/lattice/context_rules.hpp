// Word context: the dictionary's bonus for a noun, a case particle and a word in a row
// (ドアを閉める over ドアを占める, 写真を撮る over 写真を取る), which the edge costs, a
// bigram of classes and frequent words, cannot see; and for a noun and the word right
// after it, for words too rare to have classes of their own (公示送達 over 工事送達).
//
// The side-by-side bonus is part of the edge cost the search sees and needs nothing
// more. The one across a particle spans two edges: the forward pass and the N-best
// search ask, for a content node v and a particle x ending where v starts, whether
// (x, v) closes any pair, and then for each node u ending where x starts what the pair
// (u, x, v) is worth. The dictionary's bit filters turn down almost every (x, v) and u
// before its pairs are searched, so a lattice pays a hash of a few bytes per such edge.
// The bonus only ever ends at a non-particle, so a particle's best cost stays that of
// its best predecessor: the forward pass stays exact with one extra choice per content
// node (reach it through a particle from a noun that is not the particle's own best
// predecessor). Read-only; one per conversion.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <kiroe/dict/dictionary.hpp>
#include <kiroe/lattice/types.hpp>
#include <kiroe/util/utf8.hpp>

#include "lattice/dict_access.hpp"

namespace kiroe::lattice::detail {

// The part of a word that tells homophones apart, the right half of a pair's key: the
// surface up to its first hiragana (閉め, 閉める and 閉めて all give 閉, so the pairs count
// every form of a verb together and favour no spelling of its ending), or the whole
// surface when it starts with hiragana. The corpus counts key their pairs the same way.
inline std::string_view context_stem(std::string_view surface) {
  for (std::size_t i = 0; i < surface.size();) {
    const auto lead = static_cast<unsigned char>(surface[i]);
    // Hiragana U+3041..U+309F is E3 81 81 .. E3 82 9F in UTF-8.
    if (lead == 0xE3 && i + 2 < surface.size()) {
      const auto b1 = static_cast<unsigned char>(surface[i + 1]);
      const auto b2 = static_cast<unsigned char>(surface[i + 2]);
      if ((b1 == 0x81 && b2 >= 0x81) || (b1 == 0x82 && b2 <= 0x9F)) return i == 0 ? surface : surface.substr(0, i);
    }
    i += util::utf8_seq_len(lead);
  }
  return surface;
}

class ContextRules {
 public:
  // The particle of the pairs of a noun and the word right after it.
  static constexpr std::string_view kAdjacent = "-";

  explicit ContextRules(const dict::Dictionary& dict)
      : dict_(dict), classes_(dict.pos_is_content()), max_bonus_(dict.base().context_max_bonus()) {}

  // Every stored bonus is at least 1, so the largest is 0 only without pairs.
  bool enabled() const { return max_bonus_ > 0; }
  std::int64_t max_bonus() const { return max_bonus_; }

  // Whether a pair may run across x as its particle, and whether one may end at v: what
  // right_key asks of each node before it hashes the two.
  bool may_join_pair(const LatticeNode& x) const { return x.kind == SpanKind::JaWord && is_particle(x); }
  bool may_end_pair(const LatticeNode& v) const { return v.kind == SpanKind::JaWord && !is_particle(v); }

  // The right key of the pairs that x -> v can close, or none when no pair can.
  std::optional<std::uint64_t> right_key(const LatticeNode& x, const LatticeNode& v) const {
    if (!may_join_pair(x) || !may_end_pair(v)) return std::nullopt;
    const std::uint64_t key = dict::context_right_key(x.surface, context_stem(v.surface));
    if (!dict_.may_have_context_right(key)) return std::nullopt;
    return key;
  }

  // The right key of the side-by-side pairs (a noun followed at once by v, 公示送達 over
  // 工事送達) that end at v, or none when no pair can: the pairs whose particle is
  // kAdjacent. A particle neither starts nor ends one.
  std::optional<std::uint64_t> adjacent_key(const LatticeNode& v) const {
    if (v.kind != SpanKind::JaWord || is_particle(v)) return std::nullopt;
    const std::uint64_t key = dict::context_right_key(kAdjacent, context_stem(v.surface));
    if (!dict_.may_have_context_right(key)) return std::nullopt;
    return key;
  }

  // The left key of the pairs u may start, or none when no pair can: what bonus reads of
  // u, for callers that take it once per node rather than once per pair.
  std::optional<std::uint64_t> left_key(const LatticeNode& u) const {
    if (u.kind != SpanKind::JaWord || is_particle(u)) return std::nullopt;
    const std::uint64_t left = dict::context_left_key(u.surface);
    if (!dict_.may_have_context_left(left)) return std::nullopt;
    return left;
  }

  // What the pair of a left key (left_key) and a right key (right_key or adjacent_key)
  // takes off the path.
  std::int32_t pair_bonus(std::uint64_t left, std::uint64_t right) const {
    if (!dict_.may_have_context_pair(left, right)) return 0;
    return dict_.context_bonus(left, right);
  }

  // What the pair of u and a right key takes off the path.
  std::int32_t bonus(const LatticeNode& u, std::uint64_t right) const {
    const auto left = left_key(u);
    return left ? pair_bonus(*left, right) : 0;
  }

 private:
  bool is_particle(const LatticeNode& n) const { return pos_class(classes_, n.lid) == dict::PosClass::Particle; }

  const dict::Dictionary& dict_;
  std::span<const std::uint8_t> classes_;  // read once: is_particle runs for every candidate pair
  std::int64_t max_bonus_ = 0;
};

}  // namespace kiroe::lattice::detail
