// Conversion of one typed romaji buffer: build the word lattice, search it, group the
// best path into clauses.
//
//   convert_nbest   the whole pipeline for a composition (or a clause's reading):
//                   build_lattice -> avoid list -> Viterbi -> N-best A* -> rendering
//   group_bunsetsu  the clauses of the path the engine keeps
//
// The stages and the rules inside them are private to the library (src/lattice/stages.hpp).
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
                                         const dict::UserStore& store, const ConvertOptions& options, std::size_t n,
                                         std::span<const std::uint64_t> boundaries = {});
// The same, continuing from what `cache` kept of the previous call (see incremental.hpp);
// the result is the one without a cache. The caller binds the cache first.
std::vector<PathCandidate> convert_nbest(std::string_view input, const dict::Dictionary& dict,
                                         const dict::UserStore& store, const ConvertOptions& options, std::size_t n,
                                         std::span<const std::uint64_t> boundaries, ConversionCache* cache);

// Splits a path's nodes (without BOS/EOS) into clauses; a clause always starts at a
// forced clause start.
std::vector<BunsetsuClause> group_bunsetsu(std::span<const LatticeNode> nodes, const dict::Dictionary& dict,
                                           const ConvertOptions& options,
                                           std::span<const std::uint64_t> forced_starts = {});
// group_bunsetsu, moving the nodes into the clauses; `nodes` is left empty.
std::vector<BunsetsuClause> take_bunsetsu(std::vector<LatticeNode>&& nodes, const dict::Dictionary& dict,
                                          const ConvertOptions& options,
                                          std::span<const std::uint64_t> forced_starts = {});

// The candidate list of one clause, in display order, no surface twice. `reading` is
// the typed text of the clause; `clause_context` the text left and right of it. Runs
// its own 16-best conversion of the clause, at the same time as the date it offers.
std::vector<ClauseCandidate> candidates_for_clause(std::string_view reading, const dict::Dictionary& dict,
                                                   const dict::UserStore& store, const ConvertOptions& options,
                                                   const spacing::SurroundingContext& clause_context);

// One morpheme per node of kinds JaWord..CodeSpan, in order.
std::vector<Morpheme> extract_morphemes(std::span<const LatticeNode> nodes);
// The same, moving the surfaces and readings out of `nodes`.
std::vector<Morpheme> take_morphemes(std::span<LatticeNode> nodes);
// The same into `out`, which is cleared first: a caller that rebuilds its clauses on
// every key keeps the vector's storage from the last one.
void take_morphemes(std::span<LatticeNode> nodes, std::vector<Morpheme>& out);

}  // namespace kiroe::lattice
