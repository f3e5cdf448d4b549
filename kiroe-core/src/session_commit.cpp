// Committing: the final conversion, the committed text and its usage metrics, what
// the user store learns from explicit choices, the recent-conversion entry, and the
// partial commit that keeps an overlong composition from growing without bound.
//
// Only commits made on the user's decision (Enter, typing on while selecting, choosing
// a candidate of the last clause) learn and add a recent entry; a forced commit, a mode
// switch and the overflow commit do neither.
#include <algorithm>

#include "kiroe/core/engine.hpp"
#include "kiroe/core/session.hpp"
#include "kiroe/util/text.hpp"
#include "kiroe/util/utf8.hpp"
#include "session_internal.hpp"

namespace kiroe::core {
namespace {

// Compared with the byte length of the typed buffer, inclusively: 200 bytes still get a recent
// entry, 201 do not.
constexpr std::size_t kRecentMaxRawBytes = 200;
constexpr std::size_t kOverflowCommitAllChars = 199;

bool is_japanese_kind(SpanKind k) {
  return k == SpanKind::JaWord || k == SpanKind::KanaFallback || k == SpanKind::PendingTail;
}
bool is_english_kind(SpanKind k) {
  return k == SpanKind::EnWord || k == SpanKind::LatinLiteral || k == SpanKind::EnPhrase;
}

// One piece of the committed text, kept in sentence order. Pieces with learn off are still listed,
// because they serve as the neighbours of a piece that does learn.
struct LearnItem {
  std::string reading;
  std::string surface;
  bool learn = false;
};

std::uint64_t unix_now() {
  const auto d = std::chrono::system_clock::now().time_since_epoch();
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

}  // namespace

KiroeSession::CommitResult KiroeSession::commit_all(bool learn, const SurroundingContext& ctx,
                                                    std::optional<Clock::time_point> start) {
  const auto config = engine_->get_config();
  // Only a composing buffer is converted again. A rebuild starts the clause states afresh, so
  // doing it while selecting would lose the chosen candidates, and conversions made in that state
  // already use the final options.
  if (state_ == SessionState::Composing && !raw_.empty()) {
    bool needs_final = clauses_.empty();
    if (!converted_as_final_) {
      // A last n can be ん on its own or the start of a syllable such as な, so a conversion made
      // while typing may not have settled it.
      needs_final |= raw_.back() == 'n' || raw_.back() == 'N';
      for (const auto& c : clauses_) {
        const auto* shown = c.shown();
        needs_final |= c.last_kind == SpanKind::PendingTail || (shown && shown->kind == SpanKind::PendingTail);
      }
    }
    if (needs_final) rebuild_clauses_with_rerank(ctx, true, false);
  }

  std::string text = assemble_clauses(ctx, true, config).text;
  // A buffer the lattice found no path for must not vanish on Enter: what was typed is
  // the best text there is.
  if (clauses_.empty() && !raw_.empty()) text = raw_;

  std::optional<CommitMetrics> metrics;
  if (!text.empty()) {
    CommitMetrics m;
    m.clause_count = std::max<std::size_t>(clauses_.size(), 1);
    m.char_count = util::count_chars(text);
    for (const auto& c : clauses_) {
      const auto* shown = c.shown();
      // Both the shown candidate and the clause's last node are tested, so one clause can set both
      // flags: an EnWord candidate whose clause ends in a JaWord node counts as English and
      // Japanese.
      const SpanKind kind = shown ? shown->kind : c.first_kind;
      m.has_japanese |= is_japanese_kind(kind) || is_japanese_kind(c.last_kind);
      m.has_english |= is_english_kind(kind) || is_english_kind(c.last_kind);
      m.candidate_changed |= c.selected != 0;
      m.max_selected_rank = std::max<std::uint64_t>(m.max_selected_rank, c.selected);
      m.used_typo_correction |= c.correction.has_value();
    }
    m.used_live_conversion = config.live_conversion;
    m.latency_us = start ? micros_since(*start) : 0;
    metrics = m;
  }

  if (learn) {
    if (!config.learning_paused && !code_safe_) learn_from_commit();
    // metrics is dereferenced below without a test; that holds because a non-empty text has set it
    // above.
    if (!code_safe_ && !direct_english_ && !raw_.empty() && !text.empty() && raw_.size() <= kRecentMaxRawBytes) {
      RecentConversionRecord rec;
      rec.raw_romaji = raw_;
      rec.committed = text;
      rec.timestamp_unix = unix_now();
      rec.used_typo_correction = metrics->used_typo_correction;
      rec.had_english = metrics->has_english;
      rec.used_reranker = used_reranker_;
      engine_->record_recent_conversion(std::move(rec));
    }
  }

  // Must come before text is moved into the result. clear_composition leaves fallback_context_
  // alone, so the next composition can use this text as its left context.
  push_fallback_context(text);
  clear_composition();
  return {std::move(text), metrics};
}

void KiroeSession::learn_from_commit() {
  std::vector<LearnItem> items;
  auto add_morphemes = [&](const lattice::ClauseCandidate& c, bool compute) {
    for (const auto& m : c.morphemes) {
      const auto surface = util::trim(m.surface);
      if (surface.empty()) continue;
      // Equal reading and surface carry no conversion to learn: reading かな with surface 仮名 is
      // learned, かな with かな is only kept as a neighbour.
      const bool on = compute && (m.kind == SpanKind::JaWord || m.kind == SpanKind::KanaFallback) &&
                      !m.reading.empty() && m.reading != surface;
      items.push_back({m.reading, std::string(surface), on});
    }
  };
  for (const auto& clause : clauses_) {
    const auto* c = clause.shown();
    if (!c) continue;
    const auto s = util::trim(c->surface);
    const std::string_view span = std::string_view(raw_).substr(clause.start, clause.end - clause.start);
    // Learning needs an explicit choice and a Japanese candidate. A candidate newly added by F8,
    // F9 or F10 has is_ja false, so it lands in the branches below with learning off.
    if (clause.user_chose && c->is_ja) {
      if (!c->morphemes.empty()) {
        // Choosing what was typed ("git" as git) teaches nothing about kana.
        add_morphemes(*c, s != span);
      } else if (!s.empty()) {
        const bool on = s != span && !c->reading.empty() && c->reading != s;
        items.push_back({c->reading, std::string(s), on});
      }
    } else if (!c->morphemes.empty()) {
      add_morphemes(*c, false);
    } else if (!s.empty()) {
      items.push_back({c->reading, std::string(s), false});
    }
  }

  const bool any = std::any_of(items.begin(), items.end(), [](const LearnItem& i) { return i.learn; });
  if (!any && !pending_lang_override_) return;
  bool recorded = false;
  engine_->user_store().write([&](dict::UserStore& store) {
    for (std::size_t k = 0; k < items.size(); ++k) {
      if (!items[k].learn) continue;
      // For items A, B, C with only B learning, B is recorded with A before it and C after it; at
      // either end of the list the missing neighbour is an empty string.
      const std::string_view prev = k > 0 ? std::string_view(items[k - 1].surface) : std::string_view{};
      const std::string_view next = k + 1 < items.size() ? std::string_view(items[k + 1].surface) : std::string_view{};
      store.record_contextual_commit(prev, items[k].reading, items[k].surface, next);
      recorded = true;
    }
    if (pending_lang_override_) {
      store.record_lang_override(pending_lang_override_->first, pending_lang_override_->second);
      recorded = true;
    }
  });
  if (recorded) engine_->schedule_persist();
}

EngineResponse KiroeSession::force_commit(const SurroundingContext& ctx) {
  if (raw_.empty()) return EngineResponse::unhandled();
  const auto start = Clock::now();
  auto done = commit_all(false, ctx, start);
  EngineResponse r;
  r.handled = true;
  r.committed = std::move(done.text);
  r.commit_metrics = std::move(done.metrics);
  r.latency_us = micros_since(start);
  return r;
}

// Returns the text cut from the front, or an empty string if nothing was committed. After a cut
// clauses_ is empty while raw_ still holds the rest, so the caller must rebuild.
std::string KiroeSession::commit_overflow_prefix(const SurroundingContext& ctx) {
  if (clauses_.size() >= 2) {
    const auto& c0 = clauses_.front();
    const auto* shown = c0.shown();
    const std::string s = shown ? shown->surface : std::string{};
    if (c0.end > 0 && c0.end < raw_.size() && !s.empty()) {
      const auto config = engine_->get_config();
      // What follows this clause is the rest of the composition, not the text right of the caret,
      // so no right context is passed.
      SurroundingContext left_only;
      left_only.left = ctx.left ? *ctx.left : fallback_context_;
      const spacing::RenderedToken token{s, c0.first_kind};
      std::string text = spacing::format_tokens(std::span(&token, 1), left_only, config.cjk_latin_spacing,
                                                config.space_around_digits, false)
                             .spaced;
      const auto cut = c0.end;
      raw_.erase(0, cut);
      std::vector<std::uint64_t> kept;
      // Boundaries count from the start of raw_, so they move with the cut: with cut 6, boundaries
      // 4 and 6 go and 9 becomes 3.
      for (auto b : user_boundaries_)
        if (b > cut) kept.push_back(b - cut);
      user_boundaries_ = std::move(kept);
      resized_clause_.reset();
      clauses_.clear();
      focused_ = 0;
      push_fallback_context(text);
      return text;
    }
  }
  // Reached when no first clause could be split off. 199 characters or fewer stay in the buffer;
  // from 200 on the whole composition is committed.
  if (util::count_chars(raw_) > kOverflowCommitAllChars) return commit_all(false, ctx, std::nullopt).text;
  return {};
}

}  // namespace kiroe::core
