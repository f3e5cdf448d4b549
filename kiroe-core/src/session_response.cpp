// The reply of a session call: the displayed (or committed) clause text with each
// clause's UTF-16 span, the focused clause's candidate page, the mode badge, the panel
// flag and the correction notice.
#include <algorithm>

#include "kiroe/core/engine.hpp"
#include "kiroe/core/session.hpp"
#include "kiroe/util/text.hpp"
#include "kiroe/util/utf8.hpp"
#include "session_internal.hpp"

namespace kiroe::core {
namespace {

bool is_english_kind(SpanKind k) {
  return k == SpanKind::EnWord || k == SpanKind::LatinLiteral || k == SpanKind::EnPhrase;
}
bool is_japanese_kind(SpanKind k) {
  return k == SpanKind::JaWord || k == SpanKind::KanaFallback || k == SpanKind::PendingTail;
}

std::string spaced_single(std::string_view text, SpanKind kind, const SurroundingContext& ctx, const EngineConfig& cfg,
                          bool pad_right) {
  const spacing::RenderedToken token{text, kind};
  return spacing::format_tokens(std::span(&token, 1), ctx, cfg.cjk_latin_spacing, cfg.space_around_digits, pad_right)
      .spaced;
}

}  // namespace

KiroeSession::Assembled KiroeSession::assemble_clauses(const SurroundingContext& ctx, bool for_commit) const {
  if (clauses_.empty()) return {};
  return assemble_clauses(ctx, for_commit, engine_->get_config());
}

// The reply reads the configuration once for both the text and the badge: a copy per
// key press is enough.
KiroeSession::Assembled KiroeSession::assemble_clauses(const SurroundingContext& ctx, bool for_commit,
                                                       const EngineConfig& config) const {
  Assembled out;
  if (clauses_.empty()) return out;
  const std::string_view left = ctx.left ? std::string_view(*ctx.left) : std::string_view(fallback_context_);

  auto token_of = [](const ClauseState& c) -> std::pair<std::string_view, SpanKind> {
    if (const auto* shown = c.shown()) return {shown->surface, shown->kind};
    return {{}, c.first_kind};
  };

  out.clauses.reserve(clauses_.size());
  std::size_t total = 0;
  for (const auto& clause : clauses_) total += token_of(clause).first.size() + 1;
  out.text.reserve(total);
  // A piece spaces only against the last character before it (the right side matters
  // only for the commit's padding below), so each piece is spaced against that
  // character and appended in place, and the UTF-16 offset runs along instead of being
  // counted again from the start for every clause.
  std::size_t offset16 = 0;
  for (std::size_t i = 0; i < clauses_.size(); ++i) {
    const auto& clause = clauses_[i];
    const auto [text, kind] = token_of(clause);
    const bool last = i + 1 == clauses_.size();
    const char32_t before = util::last_char(i == 0 ? left : std::string_view(out.text)).value_or(U'\0');
    const bool alnum_before = !out.text.empty() && util::is_ascii_alnum(out.text.back());
    const std::size_t at = out.text.size();
    spacing::append_spaced_token(out.text, {text, kind}, before, config.cjk_latin_spacing, config.space_around_digits);

    // "Git" "Hub" shown as two English clauses read as two words.
    if (i > 0 && config.cjk_latin_spacing) {
      const auto& prev = clauses_[i - 1];
      const SpanKind prev_kind = prev.selected != 0 ? token_of(prev).second : prev.last_kind;
      if (prev_kind == SpanKind::EnWord && kind == SpanKind::EnWord && alnum_before && out.text.size() > at &&
          util::is_ascii_alnum(out.text[at]))
        out.text.insert(at, 1, ' ');
    }
    if (for_commit && last) {
      const SpanKind pad_kind = clause.selected == 0 ? clause.last_kind : kind;
      SurroundingContext pad_ctx;
      pad_ctx.right = ctx.right;
      const std::string piece = out.text.substr(at);
      out.text.resize(at);
      out.text += spaced_single(piece, pad_kind, pad_ctx, config, true);
    }
    const std::size_t length16 = util::utf16_length(std::string_view(out.text).substr(at));
    out.clauses.push_back(ClauseDisplay{offset16, length16, i == focused_});
    offset16 += length16;
  }
  return out;
}

EngineResponse KiroeSession::build_response(Clock::time_point start, std::string committed,
                                            std::optional<CommitMetrics> metrics, const SurroundingContext& ctx) const {
  EngineResponse r;
  const auto config = engine_->get_config();
  auto assembled = assemble_clauses(ctx, false, config);

  std::size_t focused_count = 0;
  if (focused_ < clauses_.size()) {
    const auto& list = clauses_[focused_].candidates;
    const std::size_t n = list.size();
    focused_count = n;
    if (n > 0) {
      const std::size_t s = std::min(clauses_[focused_].selected, n - 1);
      const std::size_t page = s / kPageSize;
      const std::size_t first = page * kPageSize;
      const std::size_t end = std::min(first + kPageSize, n);
      r.candidates.reserve(end - first);
      for (std::size_t k = first; k < end; ++k)
        r.candidates.push_back(CandidateDisplay{list[k].surface, list[k].source, list[k].annotation});
      r.page = page;
      r.total_pages = (n + kPageSize - 1) / kPageSize;
      r.selected_index = s - first;
      r.total_candidates = n;
    }
  }

  bool any_correction = false, has_english = false, has_japanese = false;
  for (const auto& c : clauses_) {
    any_correction |= c.correction.has_value();
    has_english |= is_english_kind(c.first_kind) || is_english_kind(c.last_kind);
    // Both ends, as for English: "gitnopush" groups Git with its particle の, so a
    // clause that starts English may still show Japanese.
    has_japanese |= is_japanese_kind(c.first_kind) || is_japanese_kind(c.last_kind);
  }

  if (state_ == SessionState::Selecting) {
    r.mode_badge = kBadgeSelecting;
    r.show_panel = !raw_.empty();
  } else {
    if (any_correction) {
      r.mode_badge = has_english ? kBadgeMixedTypo : kBadgeTypo;
    } else if (!has_english) {
      r.mode_badge = config.live_conversion ? kBadgeLive : kBadgeKana;
    } else {
      r.mode_badge = has_japanese ? kBadgeMixed : kBadgeAutoEnglish;
    }
    r.show_panel = !raw_.empty() && focused_count > 1 && config.show_candidates_while_composing;
  }

  if (state_ == SessionState::Composing && config.show_correction_badge && config.typo_correction &&
      config.live_conversion && !code_safe_ && !direct_english_ && pending_correction_)
    r.correction_notice = pending_correction_;

  r.handled = true;
  r.preedit = std::move(assembled.text);
  r.clauses = std::move(assembled.clauses);
  r.raw_romaji = raw_;
  r.committed = std::move(committed);
  r.commit_metrics = std::move(metrics);
  r.latency_us = micros_since(start);
  return r;
}

}  // namespace kiroe::core
