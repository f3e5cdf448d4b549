// A clause's full candidate list, built lazily once per rebuild, and clause resizing
// (Shift+Left / Shift+Right), which moves the focused clause's end by rewriting the
// user's forced clause starts and converting again.
#include <algorithm>

#include "kiroe/core/engine.hpp"
#include "kiroe/core/session.hpp"
#include "kiroe/core/session_rerank.hpp"
#include "kiroe/lattice/lattice.hpp"
#include "kiroe/lattice/romaji.hpp"
#include "session_internal.hpp"

namespace kiroe::core {

void KiroeSession::ensure_clause_candidates_loaded(std::size_t index, const SurroundingContext& ctx) {
  if (index >= clauses_.size() || clauses_[index].candidates_loaded) return;
  const auto config = engine_->get_config();
  const auto options = make_conv_options(config, ctx, true);
  auto clause_options = options.clone();
  clause_options.context = {};
  clause_options.pad_right_context = false;

  auto& clause = clauses_[index];
  const std::string_view span = std::string_view(raw_).substr(clause.start, clause.end - clause.start);
  const auto dict = engine_->active_dict();

  engine_->user_store().read([&](const dict::UserStore& store) {
    auto list = lattice::candidates_for_clause(span, *dict, store, clause_options, SurroundingContext{});
    if (!clause.candidates.empty() && !clause.candidates.front().surface.empty() && config.live_conversion)
      keep_shown_surface_first(list, clause.candidates.front(), clause.correction.has_value());

    if (config.neural_reranker_enabled) {
      if (auto model = engine_->active_reranker()) {
        std::string left = options.full_before.value_or(std::string{});
        std::string right;
        for (std::size_t j = 0; j < clauses_.size(); ++j) {
          const auto* shown = clauses_[j].shown();
          if (!shown || j == index) continue;
          (j < index ? left : right) += shown->surface;
        }
        right += options.full_after.value_or(std::string{});
        rerank_clause_tail_candidates(list, left, right, config.reranker_style, store, scorer_for(*model));
      }
    }
    clause.candidates = std::move(list);
    clause.candidates_loaded = true;
    if (clause.selected >= clause.candidates.size()) clause.selected = 0;
  });
}

void KiroeSession::resize_focused_clause(int direction, const SurroundingContext& ctx) {
  if (clauses_.empty() || raw_.empty()) return;
  const auto i = std::min(focused_, clauses_.size() - 1);
  const auto s = clauses_[i].start;
  const auto e = clauses_[i].end;
  const std::uint64_t len = raw_.size();

  // Clause ends may only fall between kana units ("kya" is one unit) or beside a space;
  // the buffer is read as final so a trailing n counts as ん.
  std::vector<std::uint64_t> stops{0, len};
  for (const auto& unit : lattice::parse_romaji_span(raw_, 0, true).units) stops.push_back(unit.end);
  for (std::uint64_t j = 0; j < len; ++j) {
    if (raw_[j] == ' ') {
      stops.push_back(j);
      stops.push_back(j + 1);
    }
  }
  std::sort(stops.begin(), stops.end());
  stops.erase(std::unique(stops.begin(), stops.end()), stops.end());

  std::optional<std::uint64_t> b;
  if (direction < 0) {
    for (auto it = stops.rbegin(); it != stops.rend(); ++it)
      if (*it > s && *it < e) {
        b = *it;
        break;
      }
  } else {
    for (auto stop : stops)
      if (stop > e && stop <= len) {
        b = stop;
        break;
      }
  }
  if (!b) return;

  std::erase_if(user_boundaries_, [&](std::uint64_t x) { return x > s; });
  if (*b < len) user_boundaries_.push_back(*b);
  std::sort(user_boundaries_.begin(), user_boundaries_.end());
  user_boundaries_.erase(std::unique(user_boundaries_.begin(), user_boundaries_.end()), user_boundaries_.end());

  resized_clause_.emplace(s, *b);
  rebuild_clauses_with_rerank(ctx, state_ == SessionState::Selecting, false);
  focused_ = clauses_.empty() ? 0 : std::min(i, clauses_.size() - 1);
}

void KiroeSession::keep_resized_clause_whole(std::vector<lattice::BunsetsuClause>& bunsetsu,
                                             const lattice::ConvertOptions& clause_options) const {
  if (!resized_clause_) return;
  const auto [s, b] = *resized_clause_;
  // The span holds while its end is still where the user put it: a Backspace that
  // removed that forced start, or shortened the text below it, ends it.
  const bool end_holds =
      b == raw_.size() || (b < raw_.size() && std::binary_search(user_boundaries_.begin(), user_boundaries_.end(), b));
  if (s >= b || !end_holds) return;
  auto first =
      std::find_if(bunsetsu.begin(), bunsetsu.end(), [&](const lattice::BunsetsuClause& c) { return c.start >= s; });
  auto last = std::find_if(first, bunsetsu.end(), [&](const lattice::BunsetsuClause& c) { return c.end > b; });
  if (std::distance(first, last) < 2) return;

  lattice::BunsetsuClause joined;
  for (auto it = first; it != last; ++it) {
    for (auto& n : it->nodes) {
      joined.reading += n.reading;
      if (!joined.note && n.note) joined.note = n.note;
      joined.nodes.push_back(std::move(n));
    }
  }
  // The tokens borrow the surfaces, so they are taken once the nodes have stopped moving.
  std::vector<spacing::RenderedToken> tokens;
  tokens.reserve(joined.nodes.size());
  for (const auto& n : joined.nodes) tokens.push_back({n.surface, n.kind});
  // Grouping formats each clause on its own with the clause options' (empty) context;
  // the joined clause is formatted the same way.
  auto formatted = spacing::format_tokens(tokens, clause_options.context, clause_options.cjk_latin_spacing,
                                          clause_options.space_around_digits, false);
  joined.surface = std::move(formatted.spaced);
  joined.plain = std::move(formatted.plain);
  joined.start = first->start;
  joined.end = std::prev(last)->end;
  const auto at = bunsetsu.erase(first, last);
  bunsetsu.insert(at, std::move(joined));
}

}  // namespace kiroe::core
