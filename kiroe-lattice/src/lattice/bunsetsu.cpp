// Clause grouping of the chosen path: the units the user moves between, resizes and
// converts one at a time. A clause is a content word with the particles, suffixes and
// dependent words after it (今日 + は), or an English or code token with the spaces and
// punctuation after it. The decision is pairwise, from node kinds and POS classes of
// the current node and the last node of the open clause.
#include <algorithm>
#include <iterator>

#include <kiroe/dict/dictionary.hpp>
#include <kiroe/lattice/lattice.hpp>
#include <kiroe/spacing/spacing.hpp>

#include "lattice/dict_access.hpp"

namespace kiroe::lattice {
namespace {

bool opens_new_clause(const LatticeNode& prev, const LatticeNode& cur, const dict::Dictionary& dict,
                      std::span<const std::uint64_t> forced_starts) {
  if (std::find(forced_starts.begin(), forced_starts.end(), cur.start) != forced_starts.end()) return true;
  if (cur.kind == SpanKind::Space) return false;
  if (prev.kind == SpanKind::PunctOpen) return false;
  if (prev.kind == SpanKind::Space) return true;
  if (cur.kind == SpanKind::PunctOpen || cur.kind == SpanKind::PunctClose) return false;
  if (is_latin_kind(cur.kind)) return true;
  if (!is_ja_kind(cur.kind)) return false;  // a pending tail stays with what it follows

  using dict::PosClass;
  const PosClass cls = detail::pos_class(dict, cur.lid);
  const PosClass prev_cls = detail::pos_class(dict, prev.lid);
  switch (cls) {
    case PosClass::Other:
    case PosClass::Suffix:
    case PosClass::Dependent:
    case PosClass::FinalParticle:
    case PosClass::Particle:
    case PosClass::Counter: return false;
    case PosClass::Prefix:  // a run of prefixes stays together
      return prev_cls != PosClass::Prefix;
    case PosClass::SuruVerb: {  // する after a サ変 noun or an English word ("commit" + する)
      const bool english_prev =
          prev.kind == SpanKind::EnWord || prev.kind == SpanKind::LatinLiteral || prev.kind == SpanKind::EnPhrase;
      return !(english_prev || prev.rid == dict.special_pos().pos_noun_sahen);
    }
    default:
      return !(prev_cls == PosClass::Prefix ||
               (prev.kind == SpanKind::KanaFallback && cur.kind == SpanKind::KanaFallback));
  }
}

// `clause.nodes` already holds the group; the tokens borrow its surfaces. `tokens` is
// scratch shared by the clauses of one grouping.
void finish_clause(BunsetsuClause& clause, std::size_t index, std::size_t count, const ConvertOptions& options,
                   std::vector<spacing::RenderedToken>& tokens) {
  const auto& group = clause.nodes;
  tokens.clear();
  std::size_t reading_size = 0;
  for (const auto& n : group) reading_size += n.reading.size();
  clause.reading.reserve(reading_size);
  for (const auto& n : group) {
    tokens.push_back({n.surface, n.kind});
    clause.reading += n.reading;
    if (!clause.note && n.note) clause.note = n.note;
  }
  // Only the outer clauses touch the text around the caret.
  spacing::SurroundingContext ctx;
  const bool last = index + 1 == count;
  if (index == 0) ctx.left = options.context.left;
  if (last) ctx.right = options.context.right;
  auto formatted = spacing::format_tokens(tokens, ctx, options.cjk_latin_spacing, options.space_around_digits,
                                          last && options.pad_right_context);
  clause.surface = std::move(formatted.spaced);
  clause.plain = std::move(formatted.plain);
  if (!group.empty()) {
    clause.start = group.front().start;
    clause.end = group.back().end;
  }
}

// Splits `nodes` at the clause starts; `fill(clause, begin, end)` puts nodes[begin, end)
// into the clause, by copy or by move.
template <class Fill>
std::vector<BunsetsuClause> group_with(std::span<const LatticeNode> nodes, const dict::Dictionary& dict,
                                       const ConvertOptions& options, std::span<const std::uint64_t> forced_starts,
                                       Fill fill) {
  if (nodes.empty()) return {};
  // Group boundaries as [begin, end) index ranges into `nodes`.
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 1; i < nodes.size(); ++i) {
    if (opens_new_clause(nodes[i - 1], nodes[i], dict, forced_starts)) starts.push_back(i);
  }
  std::vector<BunsetsuClause> clauses(starts.size());
  std::vector<spacing::RenderedToken> tokens;
  tokens.reserve(nodes.size());
  for (std::size_t g = 0; g < starts.size(); ++g) {
    const std::size_t begin = starts[g];
    const std::size_t end = g + 1 < starts.size() ? starts[g + 1] : nodes.size();
    fill(clauses[g], begin, end);
    finish_clause(clauses[g], g, starts.size(), options, tokens);
  }
  return clauses;
}

}  // namespace

std::vector<BunsetsuClause> group_bunsetsu(std::span<const LatticeNode> nodes, const dict::Dictionary& dict,
                                           const ConvertOptions& options,
                                           std::span<const std::uint64_t> forced_starts) {
  return group_with(nodes, dict, options, forced_starts, [&](BunsetsuClause& c, std::size_t begin, std::size_t end) {
    c.nodes.assign(nodes.begin() + static_cast<std::ptrdiff_t>(begin),
                   nodes.begin() + static_cast<std::ptrdiff_t>(end));
  });
}

std::vector<BunsetsuClause> take_bunsetsu(std::vector<LatticeNode>&& nodes, const dict::Dictionary& dict,
                                          const ConvertOptions& options, std::span<const std::uint64_t> forced_starts) {
  // The grouping reads every node before the first is moved: the pairwise decisions
  // all come first.
  auto clauses =
      group_with(nodes, dict, options, forced_starts, [&](BunsetsuClause& c, std::size_t begin, std::size_t end) {
        c.nodes.assign(std::make_move_iterator(nodes.begin() + static_cast<std::ptrdiff_t>(begin)),
                       std::make_move_iterator(nodes.begin() + static_cast<std::ptrdiff_t>(end)));
      });
  nodes.clear();
  return clauses;
}

}  // namespace kiroe::lattice
