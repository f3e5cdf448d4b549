// The reply of every session call: the composition as it is to be drawn, the candidate
// page of the focused clause, the mode badge, committed text with its usage metrics,
// and an optional notice about an automatic typo correction. The C interface hands it
// out as compact JSON with the keys in declaration order.
//
// Plain values; to_json is pure and thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiroe::core {

struct ClauseDisplay {
  std::uint64_t start_utf16 = 0;
  std::uint64_t len_utf16 = 0;
  bool focused = false;
  bool operator==(const ClauseDisplay&) const = default;
};

struct CandidateDisplay {
  std::string surface;
  std::string source;
  std::string annotation;
  bool operator==(const CandidateDisplay&) const = default;
};

struct CommitMetrics {
  std::uint64_t clause_count = 0;
  std::uint64_t char_count = 0;
  bool has_japanese = false;
  bool has_english = false;
  bool used_live_conversion = false;
  bool candidate_changed = false;
  std::uint64_t max_selected_rank = 0;
  bool used_typo_correction = false;
  std::uint64_t latency_us = 0;
  bool operator==(const CommitMetrics&) const = default;
};

struct CorrectionNotice {
  std::string kind;  // "kana_typo" or "en_spell"
  std::string raw_fragment;
  std::string corrected_surface;
  std::string original_surface;
  bool operator==(const CorrectionNotice&) const = default;
};

struct EngineResponse {
  bool handled = false;
  std::string preedit;
  std::vector<ClauseDisplay> clauses;
  std::string raw_romaji;
  std::string committed;
  std::string mode_badge;
  std::vector<CandidateDisplay> candidates;
  std::uint64_t selected_index = 0;
  std::uint64_t page = 0;
  std::uint64_t total_pages = 0;
  std::uint64_t total_candidates = 0;
  bool show_panel = false;
  std::uint64_t latency_us = 0;
  std::optional<CommitMetrics> commit_metrics;
  std::optional<CorrectionNotice> correction_notice;

  static EngineResponse unhandled() { return {}; }

  // Compact JSON; "{\"handled\":false}" when a text is not UTF-8 and cannot be written.
  std::string to_json() const;
};

// Mode badges.
inline constexpr const char* kBadgeAuto = "あ 自動";
inline constexpr const char* kBadgeDirectEnglish = "A 直接英数";
inline constexpr const char* kBadgeSelecting = "あ 候補選択";
inline constexpr const char* kBadgeLive = "あ 逐次";
inline constexpr const char* kBadgeKana = "あ かな";
inline constexpr const char* kBadgeTypo = "✨ 誤字補正";
inline constexpr const char* kBadgeMixedTypo = "✨ あ+A 補正";
inline constexpr const char* kBadgeAutoEnglish = "A 自動英字";
inline constexpr const char* kBadgeMixed = "あ+A 日英自動";

}  // namespace kiroe::core
