// Helpers shared by the session's source files, and the tests' door to the session's
// internal steps; not part of the public header.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "kiroe/core/session.hpp"
#include "kiroe/lattice/types.hpp"

namespace kiroe::core {

// Microseconds since `start`.
std::uint64_t micros_since(Clock::time_point start);

// The internal steps a test drives on their own.
struct SessionInternals {
  static lattice::ConvertOptions make_conv_options(const KiroeSession& s, const EngineConfig& config,
                                                   const SurroundingContext& ctx, bool is_final) {
    return s.make_conv_options(config, ctx, is_final);
  }
  static void push_fallback_context(KiroeSession& s, std::string_view text) { s.push_fallback_context(text); }
  static void apply_function_conversion(KiroeSession& s, LogicalKey key, const SurroundingContext& ctx) {
    s.apply_function_conversion(key, ctx);
  }
  static bool should_space_continue_english(const KiroeSession& s) { return s.should_space_continue_english(); }
};

// Puts `current` (what the clause showed before its full list was built) at the top
// of `list`: inserted when missing, moved up unless the clause carries a correction
// note.
void keep_shown_surface_first(std::vector<lattice::ClauseCandidate>& list, const lattice::ClauseCandidate& current,
                              bool has_note);

}  // namespace kiroe::core
