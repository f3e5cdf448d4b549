// Conversion of one typed romaji buffer: build the word lattice, search it, group the
// best path into clauses.
//
//   convert_nbest   the whole pipeline for a composition (or a clause's reading):
//                   build_lattice -> avoid list -> Viterbi -> N-best A* -> rendering
//   group_bunsetsu  the clauses of the path the engine keeps
//
// Contract: pure functions on the caller's thread. The caller holds the user store's
// read lock and one Dictionary for the whole call; nothing here locks, and nothing
// keeps state between calls except a ConversionCache the caller passes in (its
// contents never change a result). Offsets are byte offsets into the typed text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <kiroe/lattice/types.hpp>

namespace kiroe::dict {
class Dictionary;
class UserStore;
}  // namespace kiroe::dict

namespace kiroe::lattice {

class ConversionCache;

// At most `n` renderings of `input`, cheapest first, no two with the same spaced text.
// `boundaries` are byte offsets where the user fixed a clause start; no node crosses one.
std::vector<PathCandidate> convert_nbest(std::string_view input, const dict::Dictionary& dict,
                                         const dict::UserStore& store, const ConvertOptions& options,
                                         std::size_t n, std::span<const std::uint64_t> boundaries = {});
// The same, continuing from what `cache` kept of the previous call (see incremental.hpp);
// the result is the one without a cache. The caller binds the cache first.
std::vector<PathCandidate> convert_nbest(std::string_view input, const dict::Dictionary& dict,
                                         const dict::UserStore& store, const ConvertOptions& options,
                                         std::size_t n, std::span<const std::uint64_t> boundaries,
                                         ConversionCache* cache);

// Splits a path's nodes (without BOS/EOS) into clauses; a clause always starts at a
// forced clause start.
std::vector<BunsetsuClause> group_bunsetsu(std::span<const LatticeNode> nodes, const dict::Dictionary& dict,
                                           const ConvertOptions& options,
                                           std::span<const std::uint64_t> forced_starts = {});

// The candidate list of one clause, in display order, no surface twice. `reading` is
// the typed text of the clause; `clause_context` the text left and right of it. Runs
// its own 16-best conversion of the clause.
std::vector<ClauseCandidate> candidates_for_clause(std::string_view reading, const dict::Dictionary& dict,
                                                   const dict::UserStore& store, const ConvertOptions& options,
                                                   const spacing::SurroundingContext& clause_context);
// The same with the clock fixed (Unix seconds), for today's date under きょう.
std::vector<ClauseCandidate> candidates_for_clause_at(std::string_view reading, const dict::Dictionary& dict,
                                                      const dict::UserStore& store, const ConvertOptions& options,
                                                      const spacing::SurroundingContext& clause_context,
                                                      std::uint64_t now_unix);

// One text rendered alone against a context, as a candidate shows it.
std::string format_single_surface(std::string_view text, SpanKind kind, const spacing::SurroundingContext& ctx,
                                  bool cjk_latin_spacing, bool space_around_digits);

// ---- the stages, exposed for the engine's tools and for tests -----------------------

// The sorted, de-duplicated node list: BOS first, EOS last. `input` must not be empty.
std::vector<LatticeNode> build_lattice(std::string_view input, const dict::Dictionary& dict,
                                       const dict::UserStore& store, const ConvertOptions& options,
                                       std::span<const std::uint64_t> boundaries = {});

// Edge cost of placing `next` right after `prev`; kInf forbids the edge.
std::int64_t transition_cost(const LatticeNode& prev, const LatticeNode& next, const dict::Dictionary& dict,
                             const dict::UserStore& store, bool sentence_start, bool is_final,
                             std::uint64_t now);

// "✨ 誤字補正", "逐次", "日英自動" or "自動英字" for a path's nodes.
std::string classify_path_source(std::span<const LatticeNode> nodes, bool has_note);

// Katakana U+30A1..U+30F6, ・ and ー only; false for the empty text.
bool is_pure_katakana(std::string_view text);

// 2600 for a kana-only "よろしくおねがいします" / "よろしくおねがいいたします", else 0.
std::int32_t polite_kana_penalty(std::string_view reading, std::string_view surface);

// Whether romaji after an English word reads as a Japanese particle or suffix
// ("desu", "kara", "ga" + more).
bool is_strong_ja_particle_or_suffix_tail(std::string_view tail);

// Whether a spelling suggestion for a short typed word is a plausible slip.
bool is_safe_short_symspell_match(std::string_view typed, std::string_view candidate);

// Whether a kana text reads as a particle (or a known word) followed by a known word
// written with ー, so the katakana fallback should not claim it.
bool has_known_ja_choonpu_after_leading_particle(std::string_view kana, const dict::Dictionary& dict);

// One morpheme per node of kinds JaWord..CodeSpan, in order.
std::vector<Morpheme> extract_morphemes(std::span<const LatticeNode> nodes);

}  // namespace kiroe::lattice
