#include "kiroe/lattice/kana.hpp"

namespace kiroe::lattice {

std::string hiragana_to_katakana(std::string_view text) { return std::string(text); }
std::string hiragana_to_half_katakana(std::string_view text) { return std::string(text); }
std::string ascii_to_fullwidth(std::string_view text) { return std::string(text); }

}  // namespace kiroe::lattice
