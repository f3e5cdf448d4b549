// Small tests of the English side of the lattice: does romaji after an English word
// read as a Japanese particle or suffix, is a spelling suggestion for a short word a
// plausible slip, and does a letter run begin with English or carry a Japanese tail.
#include <array>
#include <string_view>

#include <kiroe/dict/dictionary.hpp>
#include <kiroe/lattice/lattice.hpp>
#include <kiroe/lattice/romaji.hpp>
#include <kiroe/util/text.hpp>

#include "lattice/builders.hpp"

namespace kiroe::lattice {

using namespace std::string_view_literals;

bool is_strong_ja_particle_or_suffix_tail(std::string_view t) {
  static constexpr std::array kEndings = {
      "kara"sv, "made"sv, "mada"sv, "desu"sv, "nado"sv, "deha"sv, "toha"sv, "nimo"sv, "demo"sv,
      "node"sv, "noni"sv, "kedo"sv, "nara"sv, "tame"sv, "tte"sv,  "yori"sv, "dake"sv, "muke"sv,
      "goto"sv, "ppoi"sv, "suru"sv, "sita"sv, "shita"sv, "naku"sv, "de"sv,  "wo"sv,   "ni"sv,
      "ha"sv,   "wa"sv,   "ga"sv,   "no"sv,   "to"sv,   "mo"sv,   "ka"sv};
  // Particles that commonly take a longer Japanese run after them ("gaarimasu").
  static constexpr std::array kOpenEndings = {"yori"sv, "ga"sv, "wo"sv, "ni"sv, "de"sv,
                                              "no"sv,   "to"sv, "ha"sv, "mo"sv};
  for (auto ending : kEndings) {
    if (!t.starts_with(ending)) continue;
    const std::string_view rest = t.substr(ending.size());
    if (rest.empty() || is_clean_romaji_syllables(rest)) return true;
    if (rest.size() > 2 && std::find(kOpenEndings.begin(), kOpenEndings.end(), ending) != kOpenEndings.end()) {
      return true;
    }
  }
  return false;
}

bool is_safe_short_symspell_match(std::string_view typed, std::string_view candidate) {
  if (typed.size() != candidate.size() || typed.size() > 6) return true;
  if (!typed.empty() && typed[0] == candidate[0]) return true;
  // Same short length, different first letter: only a slip of two neighbouring keys
  // ("hte" for "the") is safe; "xyz" -> "abc" is another word.
  std::size_t first = std::string_view::npos;
  std::size_t diffs = 0;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    if (typed[i] != candidate[i]) {
      if (first == std::string_view::npos) first = i;
      ++diffs;
    }
  }
  return diffs == 2 && first + 1 < typed.size() && typed[first] == candidate[first + 1] &&
         typed[first + 1] == candidate[first];
}

namespace detail {

bool has_embedded_en_or_ja_tail(std::string_view s, const dict::Dictionary& dict) {
  bool found = false;
  dict.common_prefix_search_en(s, [&](std::size_t l, const dict::EnEntry& e) {
    if (!e.upper_only() && l >= (e.dev_glossary() ? 3u : 4u)) found = true;
  });
  if (found) return true;
  if (s.size() <= 2) return false;
  static constexpr std::array kTails = {"wo"sv,   "kara"sv, "yori"sv, "made"sv, "desu"sv, "suru"sv, "sita"sv,
                                        "shita"sv, "ga"sv,  "ni"sv,   "de"sv,   "no"sv,   "to"sv,   "mo"sv};
  for (std::size_t i = 2; i < s.size(); ++i) {
    if (!util::is_ascii_alpha(s[i])) continue;
    const std::string_view at = s.substr(i);
    for (auto tail : kTails) {
      if (!at.starts_with(tail)) continue;
      const std::size_t after = at.size() - tail.size();
      std::size_t need = 5;
      if (tail == "wo" || tail == "kara" || tail == "yori" || tail == "made" || tail == "desu") need = 3;
      if (tail == "suru" || tail == "sita" || tail == "shita") need = 0;
      if (after < need) continue;
      if (after == 0 || is_clean_romaji_syllables(at.substr(tail.size()))) return true;
    }
  }
  return false;
}

}  // namespace detail
}  // namespace kiroe::lattice
