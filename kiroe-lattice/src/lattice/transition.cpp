// Edge cost of the lattice: the connection-matrix cell for a pair of nodes, corrected by
// rules for what the matrix alone gets wrong in this input method (suffixes and
// counters after numbers or English words, particles before suffixes, the two ends of
// the input) and by the joining rules of mixed Japanese, English, code and spaces.
// The rules themselves live in edge_rules.hpp, inline for the searches; they allocate
// nothing themselves, only the pair-learning lookup of the user store may.
#include <string_view>

#include <kiroe/dict/user_store.hpp>
#include <kiroe/lattice/lattice.hpp>
#include <kiroe/util/char_class.hpp>
#include <kiroe/util/utf8.hpp>

#include "lattice/edge_rules.hpp"
#include "lattice/stages.hpp"

namespace kiroe::lattice {

bool is_pure_katakana(std::string_view text) {
  if (text.empty()) return false;
  // Every accepted character is encoded E3 82.. or E3 83..; kanji and Latin fail here
  // without decoding.
  if (static_cast<unsigned char>(text[0]) != 0xE3) return false;
  return util::all_chars(
      text, [](char32_t c) { return util::is_kana_katakana(c) || c == util::kNakaguro || c == util::kChoonpu; });
}

std::int64_t transition_cost(const LatticeNode& prev, const LatticeNode& next, const dict::Dictionary& dict,
                             const dict::UserStore& store, bool sentence_start, bool is_final, std::uint64_t now) {
  return detail::edge_cost(prev, next, detail::EdgeContext(dict, store, sentence_start, is_final, now));
}

}  // namespace kiroe::lattice
