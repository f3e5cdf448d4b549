// Converting a session's whole buffer: the options of one conversion, the rebuild that
// replaces the clause list, the correction notice, and the idle re-rank entry point.
//
// Lock order (see engine.hpp): configuration copy, profile hints, dictionary snapshot,
// then the user store's read lock held to the end, with the reranker snapshot and the
// model's own mutex inside it.
#include <algorithm>

#include "kiroe/core/engine.hpp"
#include "kiroe/core/session.hpp"
#include "kiroe/core/session_rerank.hpp"
#include "kiroe/lattice/incremental.hpp"
#include "kiroe/lattice/lattice.hpp"
#include "kiroe/lattice/romaji.hpp"
#include "session_internal.hpp"

namespace kiroe::core {
namespace {

constexpr std::string_view kSourceKana = "かな";
constexpr std::string_view kSourceAsTyped = "入力通り";

bool latin_first(SpanKind k) { return lattice::is_latin_kind(k); }

}  // namespace

// Keeps the surface the user already sees at the top of a freshly listed clause: the
// live preview showed it, so Space must not jump away from it. A corrected clause keeps
// the lattice's order so the uncorrected reading can stay ahead.
void keep_shown_surface_first(std::vector<lattice::ClauseCandidate>& list, const lattice::ClauseCandidate& current,
                              bool has_note) {
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const lattice::ClauseCandidate& c) { return c.surface == current.surface; });
  if (it == list.end()) {
    list.insert(list.begin(), current);
  } else if (it != list.begin() && !has_note) {
    std::rotate(list.begin(), it, it + 1);
  }
}

lattice::ConvertOptions KiroeSession::make_conv_options(const EngineConfig& config, const SurroundingContext& ctx,
                                                        bool is_final) const {
  lattice::ConvertOptions o;
  o.context.left = ctx.left ? *ctx.left : fallback_context_;
  o.context.right = ctx.right;
  if (config.use_full_field_context) {
    o.full_before = *o.context.left;
    o.full_after = ctx.right;
  } else {
    o.full_before.emplace();
    o.full_after.emplace();
  }
  if (!code_safe_) o.profile_hints = engine_->active_profile_hints();
  o.cjk_latin_spacing = config.cjk_latin_spacing;
  o.space_around_digits = config.space_around_digits;
  o.auto_english = config.auto_english;
  o.live_conversion = config.live_conversion;
  o.agent_notation = config.agent_notation;
  o.typo_correction = config.typo_correction && !code_safe_;
  o.is_final = is_final || state_ == SessionState::Selecting;
  o.code_safe = code_safe_;
  o.pad_right_context = false;
  return o;
}

void KiroeSession::rebuild_clauses_with_rerank(const SurroundingContext& ctx, bool is_final, bool rerank) {
  if (raw_.empty()) {
    clauses_.clear();
    focused_ = 0;
    converted_as_final_ = false;
    used_reranker_ = false;
    return;
  }
  const auto config = engine_->get_config();
  auto options = make_conv_options(config, ctx, is_final);
  // Only the nodes of the best path are read below; the re-ranker's n-best list keeps
  // its texts regardless.
  options.best_path_text = false;
  const auto dict = engine_->active_dict();

  lattice::ConversionCache* cache = nullptr;
  if (incremental_) {
    if (cache_dict_ != dict) {
      cache_dict_ = dict;
      conv_cache_.reset();
    }
    if (!conv_cache_) conv_cache_ = std::make_unique<lattice::ConversionCache>();
    cache = conv_cache_.get();
  }

  engine_->user_store().read([&](const dict::UserStore& store) {
    // Any write to the store (a commit of another session, an edit of the user
    // dictionary) may change costs the cache remembers.
    if (cache) cache->bind(dict.get(), engine_->user_store().generation());
    std::shared_ptr<const reranker::NeuralReranker> model;
    if (rerank && config.neural_reranker_enabled) model = engine_->active_reranker();
    auto paths = lattice::convert_nbest(raw_, *dict, store, options, model ? 6 : 1, user_boundaries_, cache);
    bool moved = false;
    if (model) moved = rerank_best_path(paths, raw_, options, config.reranker_style, store, scorer_for(*model));
    used_reranker_ = moved;
    converted_as_final_ = is_final;
    if (paths.empty()) {
      clauses_.clear();
      pending_correction_.reset();
      return;
    }
    auto& best = paths.front();

    // The notice shows the last automatic correction of the best path.
    pending_correction_.reset();
    if (config.live_conversion && config.typo_correction && config.show_correction_badge && !code_safe_ &&
        !direct_english_) {
      auto node = std::find_if(best.nodes.rbegin(), best.nodes.rend(),
                               [](const lattice::LatticeNode& n) { return n.correction_kind.has_value(); });
      if (node != best.nodes.rend() && node->start <= node->end && node->end <= raw_.size()) {
        const std::string fragment = raw_.substr(node->start, node->end - node->start);
        std::string original;
        if (*node->correction_kind == lattice::kCorrectionEnSpell) {
          original = node->raw_fragment ? *node->raw_fragment : fragment;
        } else {
          original = lattice::parse_romaji_span(fragment, 0, false).hiragana;
          if (original.empty()) original = fragment;
        }
        if (original != node->surface)
          pending_correction_ =
              CorrectionNotice{std::string(*node->correction_kind), fragment, node->surface, std::move(original)};
      }
    }

    auto clause_options = options.clone();
    clause_options.context = {};
    clause_options.pad_right_context = false;
    clause_options.best_path_text = true;  // the candidate lists read their paths' texts
    // The path is not read again: its nodes move into the clauses, and their texts on
    // into the clause states.
    auto bunsetsu = lattice::take_bunsetsu(std::move(best.nodes), *dict, clause_options, user_boundaries_);
    keep_resized_clause_whole(bunsetsu, clause_options);
    build_clause_states(bunsetsu, clause_options, config, *dict, store);
  });
}

void KiroeSession::build_clause_states(std::vector<lattice::BunsetsuClause>& bunsetsu,
                                       const lattice::ConvertOptions& clause_options, const EngineConfig& config,
                                       const dict::Dictionary& dict, const dict::UserStore& store) {
  const bool eager = state_ == SessionState::Selecting || config.show_candidates_while_composing;
  const std::size_t last = bunsetsu.empty() ? 0 : bunsetsu.size() - 1;
  const std::size_t focus_limit = std::min(focused_, last);
  const bool kana_mode_state = state_ == SessionState::Composing && !config.live_conversion;

  // The last key's states lend their storage to the new ones: a key press keeps most
  // clauses, and their candidate and morpheme vectors fit again. Each state starts over
  // from a fresh one but for that storage.
  std::vector<ClauseState> out = std::move(clauses_);
  out.resize(bunsetsu.size());
  for (std::size_t i = 0; i < bunsetsu.size(); ++i) {
    auto& c = bunsetsu[i];
    const std::string_view span = std::string_view(raw_).substr(c.start, c.end - c.start);
    ClauseState& st = out[i];
    std::vector<lattice::ClauseCandidate> candidates = std::move(st.candidates);
    std::vector<lattice::Morpheme> morphemes;
    if (!candidates.empty()) morphemes = std::move(candidates.front().morphemes);
    candidates.clear();
    st = ClauseState{};
    st.candidates = std::move(candidates);
    st.start = c.start;
    st.end = c.end;
    if (!c.nodes.empty()) {
      st.first_kind = c.nodes.front().kind;
      st.last_kind = c.nodes.back().kind;
    }

    if (kana_mode_state && !latin_first(st.first_kind)) {
      const auto romaji = lattice::parse_romaji_span(span, 0, false);
      lattice::ClauseCandidate kana;
      kana.surface = romaji.display_hiragana();
      kana.source = kSourceKana;
      kana.reading = romaji.hiragana;
      kana.is_ja = false;
      kana.kind = SpanKind::KanaFallback;
      st.candidates.push_back(std::move(kana));
      continue;
    }

    // A clause that is not listed shows only its own conversion, which is built in place.
    const bool listed = eager && (bunsetsu.size() <= 3 || i == focus_limit);
    lattice::ClauseCandidate own_for_list;
    lattice::ClauseCandidate& own = listed ? own_for_list : st.candidates.emplace_back();
    own.surface = std::move(c.surface);
    own.source = c.note ? lattice::kSourceTypoFixed : lattice::kSourceSequential;
    if (c.note) own.annotation = *c.note;
    own.reading = std::move(c.reading);
    lattice::take_morphemes(c.nodes, morphemes);
    own.morphemes = std::move(morphemes);
    own.is_ja = !latin_first(st.first_kind);
    own.kind = st.first_kind;
    st.correction = std::move(c.note);

    if (listed) {
      auto list = lattice::candidates_for_clause(span, dict, store, clause_options, SurroundingContext{});
      if (!own.surface.empty() && config.live_conversion)
        keep_shown_surface_first(list, own, st.correction.has_value());
      if (list.empty()) {
        lattice::ClauseCandidate typed;
        typed.surface = std::string(span);
        typed.source = kSourceAsTyped;
        typed.reading = std::string(span);
        typed.is_ja = false;
        typed.kind = st.first_kind;
        list.push_back(std::move(typed));
      }
      st.candidates = std::move(list);
      st.candidates_loaded = true;
    }
  }
  clauses_ = std::move(out);
  if (focused_ >= clauses_.size()) focused_ = clauses_.empty() ? 0 : clauses_.size() - 1;
}

EngineResponse KiroeSession::apply_idle_rerank(const SurroundingContext& ctx) {
  const auto start = Clock::now();
  if (state_ != SessionState::Composing || raw_.size() < 2 || direct_english_ || code_safe_)
    return EngineResponse::unhandled();
  const auto config = engine_->get_config();
  if (!config.neural_reranker_enabled) return EngineResponse::unhandled();
  if (!engine_->active_reranker()) return EngineResponse::unhandled();
  const bool final = raw_.back() == 'n' || raw_.back() == 'N';
  if (!final) {
    // A half-typed syllable is still changing; re-ranking it now would only flicker.
    for (const auto& c : clauses_) {
      const auto* shown = c.shown();
      if (c.last_kind == SpanKind::PendingTail || (shown && shown->kind == SpanKind::PendingTail))
        return EngineResponse::unhandled();
    }
  }
  rebuild_clauses_with_rerank(ctx, final, true);
  return build_response(start, {}, std::nullopt, ctx);
}

}  // namespace kiroe::core
