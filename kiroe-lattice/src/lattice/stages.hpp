// The conversion's stages and the rules shared between its files, private to the
// lattice library; its tests include this header directly. Same contract as
// lattice.hpp: pure functions, byte offsets into the typed text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <kiroe/dict/user_store.hpp>
#include <kiroe/lattice/lattice.hpp>
#include <kiroe/lattice/types.hpp>

namespace kiroe::lattice {

// The one clock of a conversion: the options' time when the caller fixed one, else the
// user store's.
inline std::uint64_t conversion_now(const ConvertOptions& options, const dict::UserStore& store) {
  return options.now_unix ? *options.now_unix : store.now();
}

// One text rendered alone against a context, as a candidate shows it.
std::string format_single_surface(std::string_view text, SpanKind kind, const spacing::SurroundingContext& ctx,
                                  bool cjk_latin_spacing, bool space_around_digits);

// The sorted, de-duplicated node list: BOS first, EOS last. `input` must not be empty.
std::vector<LatticeNode> build_lattice(std::string_view input, const dict::Dictionary& dict,
                                       const dict::UserStore& store, const ConvertOptions& options,
                                       std::span<const std::uint64_t> boundaries = {});

// Edge cost of placing `next` right after `prev`; kInf forbids the edge.
std::int64_t transition_cost(const LatticeNode& prev, const LatticeNode& next, const dict::Dictionary& dict,
                             const dict::UserStore& store, bool sentence_start, bool is_final, std::uint64_t now);

// "✨ 誤字補正", "逐次", "日英自動" or "自動英字" for a path's nodes.
std::string classify_path_source(std::span<const LatticeNode> nodes, bool has_note);

// Katakana U+30A1..U+30F6, ・ and ー only; false for the empty text.
bool is_pure_katakana(std::string_view text);

// 2600 for a kana-only "よろしくおねがいします" / "よろしくおねがいいたします", else 0.
std::int32_t polite_kana_penalty(std::string_view reading, std::string_view surface);

// Whether romaji after an English word reads as a Japanese particle or suffix
// ("desu", "kara", "ga" + more).
bool is_strong_ja_particle_or_suffix_tail(std::string_view tail);
// The same, with the romaji test already answered for every offset k of `tail`:
// `clean_from[k]` is is_clean_romaji_syllables(tail.substr(k)) (clean_romaji_suffixes).
bool is_strong_ja_particle_or_suffix_tail(std::string_view tail, std::span<const std::int8_t> clean_from);

// Whether a spelling suggestion for a short typed word is a plausible slip.
bool is_safe_short_symspell_match(std::string_view typed, std::string_view candidate);

// Whether a kana text reads as a particle (or a known word) followed by a known word
// written with ー, so the katakana fallback should not claim it.
bool has_known_ja_choonpu_after_leading_particle(std::string_view kana, const dict::Dictionary& dict);

// "don't", "I'M", "we'll": ASCII letters, one apostrophe, then d/m/s/t/re/ve/ll.
bool is_ascii_contraction(std::string_view text);

// A one-byte English punctuation surface: ! " ' ( ) , . : ; ? [ ] { }
bool is_ascii_en_punct_surface(std::string_view surface);

}  // namespace kiroe::lattice
