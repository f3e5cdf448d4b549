// The engine's replies to session calls, decoded: EngineResponseModel with its clauses,
// candidate page, commit metrics and correction notice. Members are named exactly as
// the JSON keys the engine writes.
//
// Decoding is strict: every required key must be present with a value of its JSON
// type (null counts as absent), integers must be written without a fraction and the
// unsigned ones must not be negative; keys the model does not know are ignored; one
// violation anywhere fails the whole reply, and the session client then answers
// EngineResponseModel::unhandled(). Plain values; the decoders are pure and
// thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiroe::frontend {

struct ClauseDisplayModel {
  std::int64_t start_utf16 = 0;  // in UTF-16 code units of the preedit
  std::int64_t len_utf16 = 0;
  bool focused = false;
  friend bool operator==(const ClauseDisplayModel&, const ClauseDisplayModel&) = default;
};

struct CandidateDisplayModel {
  std::string surface;
  std::string source;
  std::string annotation;
  // The candidate window's row identity: surface "|" source.
  std::string id() const { return surface + "|" + source; }
  friend bool operator==(const CandidateDisplayModel&, const CandidateDisplayModel&) = default;
};

struct CommitMetricsModel {
  std::int64_t clause_count = 0;
  std::int64_t char_count = 0;
  bool has_japanese = false;
  bool has_english = false;
  bool used_live_conversion = false;
  bool candidate_changed = false;
  std::int64_t max_selected_rank = 0;
  bool used_typo_correction = false;
  std::uint64_t latency_us = 0;
};

struct CorrectionNoticeModel {
  std::string kind;
  std::string raw_fragment;
  std::string corrected_surface;
  std::string original_surface;
  friend bool operator==(const CorrectionNoticeModel&, const CorrectionNoticeModel&) = default;
};

struct EngineResponseModel {
  bool handled = false;
  std::string preedit;
  std::vector<ClauseDisplayModel> clauses;
  std::string raw_romaji;
  std::string committed;
  std::string mode_badge;
  std::vector<CandidateDisplayModel> candidates;
  std::int64_t selected_index = 0;
  std::int64_t page = 0;
  std::int64_t total_pages = 0;
  std::int64_t total_candidates = 0;
  bool show_panel = false;
  std::uint64_t latency_us = 0;
  std::optional<CommitMetricsModel> commit_metrics;
  std::optional<CorrectionNoticeModel> correction_notice;

  // The neutral reply: not handled, empty texts and lists, zero numbers, no panel.
  static const EngineResponseModel& unhandled();
};

std::expected<EngineResponseModel, std::string> decode_engine_response(std::string_view json);

// Compact JSON under the same keys, optional members left out when absent.
std::expected<std::string, std::string> encode_json(const EngineResponseModel& m);

}  // namespace kiroe::frontend
