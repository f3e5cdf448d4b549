// KiroeSession: the composition of one text field. It holds the romaji typed so far,
// its conversion split into clauses, the focused clause, the candidate each clause
// shows, and a three-state machine (idle, composing, selecting). Every change of the
// typed text converts the whole buffer again, with the same result as from scratch;
// the composition's ConversionCache lets that conversion carry over the work of the
// previous key for the part of the lattice that did not change, and is freed when the
// composition ends.
//
// Threads: a session is used by one thread at a time (the C interface's caller
// serialises the calls on a session); different sessions of one engine may run at
// once. The session reaches the engine's shared state only through the engine's own
// accessors, which take its locks.
//
// Ownership: the session holds its own reference to the engine, so it keeps working
// after the engine handle is released.
//
// The work is split by concern: key dispatch (session_keys.cpp), conversion and
// clause candidates (session_convert.cpp, session_candidates.cpp), the reply
// (session_response.cpp), commit and learning (session_commit.cpp), function keys and
// the Space-continues-English test (session_fkeys.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <kiroe/core/config.hpp>
#include <kiroe/core/keymap.hpp>
#include <kiroe/core/response.hpp>
#include <kiroe/dict/user_store.hpp>
#include <kiroe/lattice/incremental.hpp>
#include <kiroe/lattice/types.hpp>
#include <kiroe/spacing/spacing.hpp>

namespace kiroe::dict {
class Dictionary;
}  // namespace kiroe::dict

namespace kiroe::core {

class KiroeEngine;

using spacing::SurroundingContext;
using Clock = std::chrono::steady_clock;

enum class SessionState : std::uint8_t { Idle = 0, Composing = 1, Selecting = 2 };

struct ClauseState {
  // Until the full list is loaded, a single entry: the clause's current conversion.
  std::vector<lattice::ClauseCandidate> candidates;
  std::optional<std::string> correction;  // the typo-correction note of the conversion
  std::uint64_t start = 0;                // byte range in `raw`, end exclusive
  std::uint64_t end = 0;
  std::size_t selected = 0;  // readers check it against the list length
  bool user_chose = false;
  bool candidates_loaded = false;
  SpanKind first_kind = SpanKind::JaWord;
  SpanKind last_kind = SpanKind::JaWord;

  // The shown candidate, or null when `selected` is outside the list.
  const lattice::ClauseCandidate* shown() const {
    return selected < candidates.size() ? &candidates[selected] : nullptr;
  }
};

class KiroeSession {
 public:
  static constexpr std::size_t kPageSize = 9;
  static constexpr std::size_t kFallbackContextChars = 512;
  // Typing into a composition of this many characters first commits part of it.
  static constexpr std::size_t kOverflowChars = 160;

  explicit KiroeSession(std::shared_ptr<KiroeEngine> engine);

  // ---- keys ---------------------------------------------------------------------
  EngineResponse process_macos_key(std::uint16_t key_code, std::string_view chars, std::uint32_t modifiers,
                                   const SurroundingContext& ctx);
  EngineResponse process_win32_key(std::uint16_t vk, std::string_view chars, std::uint32_t modifiers,
                                   const SurroundingContext& ctx);
  EngineResponse process_logical_key(LogicalKey key, std::uint32_t modifiers, const SurroundingContext& ctx);
  bool will_consume_macos_key(std::uint16_t key_code, std::string_view chars, std::uint32_t modifiers) const;
  bool will_consume_win32_key(std::uint16_t vk, std::string_view chars, std::uint32_t modifiers) const;
  bool will_consume_logical_key(LogicalKey key, std::uint32_t modifiers) const;

  // ---- calls of the front end -----------------------------------------------------
  EngineResponse set_direct_english(bool on, const SurroundingContext& ctx);
  EngineResponse select_candidate_at(std::size_t index, const SurroundingContext& ctx);
  EngineResponse force_commit(const SurroundingContext& ctx);
  EngineResponse apply_idle_rerank(const SurroundingContext& ctx);
  void set_code_safe(bool on) { code_safe_ = on; }
  // Off, every key converts the whole buffer from scratch; the equivalence test and
  // the benchmark compare the two ways.
  void set_incremental(bool on) { incremental_ = on; }
  bool has_preedit() const { return !raw_.empty(); }
  void reset_context() { fallback_context_.clear(); }
  // Discards the composition; the C interface calls it after a caught failure.
  void clear_preedit() { clear_composition(); }

  // ---- state, read by tests and tools ---------------------------------------------
  const std::string& raw() const { return raw_; }
  const std::vector<ClauseState>& clauses() const { return clauses_; }
  std::size_t focused() const { return focused_; }
  SessionState state() const { return state_; }
  const std::vector<std::uint64_t>& user_boundaries() const { return user_boundaries_; }
  const std::string& fallback_context() const { return fallback_context_; }
  const std::optional<std::pair<std::string, dict::LanguageOverride>>& pending_lang_override() const {
    return pending_lang_override_;
  }
  const std::optional<CorrectionNotice>& pending_correction() const { return pending_correction_; }
  bool direct_english() const { return direct_english_; }
  bool code_safe() const { return code_safe_; }
  bool converted_as_final() const { return converted_as_final_; }
  bool used_reranker() const { return used_reranker_; }
  // Bytes the composition's conversion cache holds; 0 when there is none.
  std::size_t conversion_cache_bytes() const { return conv_cache_ ? conv_cache_->memory_bytes() : 0; }

 private:
  // Tests reach the steps below through session_internal.hpp.
  friend struct SessionInternals;

  // ---- steps shared between the parts of the session ------------------------------
  lattice::ConvertOptions make_conv_options(const EngineConfig& config, const SurroundingContext& ctx,
                                            bool is_final) const;
  void rebuild_clauses_with_rerank(const SurroundingContext& ctx, bool is_final, bool rerank);
  void ensure_clause_candidates_loaded(std::size_t index, const SurroundingContext& ctx);
  void resize_focused_clause(int direction, const SurroundingContext& ctx);
  void apply_function_conversion(LogicalKey key, const SurroundingContext& ctx);
  bool should_space_continue_english() const;
  void enter_selecting(const SurroundingContext& ctx, bool reverse, bool advance);
  void step_candidate(int delta);

  struct CommitResult {
    std::string text;
    std::optional<CommitMetrics> metrics;
  };
  CommitResult commit_all(bool learn, const SurroundingContext& ctx, std::optional<Clock::time_point> start);
  std::string commit_overflow_prefix(const SurroundingContext& ctx);

  void clear_composition();
  void push_fallback_context(std::string_view text);
  EngineResponse empty_handled_response(bool direct_english, std::string committed,
                                        std::optional<CommitMetrics> metrics) const;
  EngineResponse build_response(Clock::time_point start, std::string committed, std::optional<CommitMetrics> metrics,
                                const SurroundingContext& ctx) const;
  struct Assembled {
    std::string text;
    std::vector<ClauseDisplay> clauses;
  };
  Assembled assemble_clauses(const SurroundingContext& ctx, bool for_commit) const;
  Assembled assemble_clauses(const SurroundingContext& ctx, bool for_commit, const EngineConfig& config) const;

  EngineResponse respond(Clock::time_point start, const SurroundingContext& ctx) const;
  EngineResponse character_path(char c, Clock::time_point start, const SurroundingContext& ctx);
  EngineResponse composing_key(LogicalKey key, std::uint32_t modifiers, Clock::time_point start,
                               const SurroundingContext& ctx, bool& fall_through);
  void load_focused_clause(const SurroundingContext& ctx);
  void learn_from_commit();
  void keep_resized_clause_whole(std::vector<lattice::BunsetsuClause>& bunsetsu,
                                 const lattice::ConvertOptions& clause_options) const;
  // Consumes the clauses' texts and nodes.
  void build_clause_states(std::vector<lattice::BunsetsuClause>& bunsetsu,
                           const lattice::ConvertOptions& clause_options, const EngineConfig& config,
                           const dict::Dictionary& dict, const dict::UserStore& store);

  std::shared_ptr<KiroeEngine> engine_;
  std::string raw_;
  std::vector<ClauseState> clauses_;
  std::size_t focused_ = 0;
  SessionState state_ = SessionState::Idle;
  std::vector<std::uint64_t> user_boundaries_;
  std::string fallback_context_;
  std::optional<std::pair<std::string, dict::LanguageOverride>> pending_lang_override_;
  std::optional<CorrectionNotice> pending_correction_;
  // The span [start, end) the user last resized a clause to. A forced start only
  // marks where the next clause begins; grouping may still split inside the span
  // (kyouha|a after growing 今日は by one kana), so rebuilds join it back.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> resized_clause_;
  bool direct_english_ = false;
  bool code_safe_ = false;
  bool converted_as_final_ = false;
  bool used_reranker_ = false;
  bool incremental_ = true;
  // The previous key's lattice, for the composition in progress; with the dictionary
  // it was built on, kept alive so that the cache never compares against a reused
  // address.
  std::unique_ptr<lattice::ConversionCache> conv_cache_;
  std::shared_ptr<const dict::Dictionary> cache_dict_;
};

}  // namespace kiroe::core
