#include "kiroe/lattice/romaji.hpp"

namespace kiroe::lattice {

std::string RomajiSpan::display_hiragana() const { return hiragana + pending; }

RomajiSpan parse_romaji_span(std::string_view text, std::uint64_t base, bool) {
  RomajiSpan out;
  out.pending = std::string(text);
  out.end = base;
  return out;
}

bool is_clean_romaji_syllables(std::string_view) { return false; }

}  // namespace kiroe::lattice
