// Close-alternative re-ranking. The lattice ranks by cost alone; where a loaded model
// can tell two close renderings apart it may decide, but only between paths whose cost
// gap is small and never against the user's own dictionary or learning, strong
// context, the ASCII content of the text, the standard writing convention, or the
// punctuation shape of the sentence. The model sees only the differing middles, with
// the shared text moved into its context, so it scores few tokens and its cache hits.
#include "kiroe/core/session_rerank.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include "kiroe/lattice/context.hpp"
#include "kiroe/util/char_class.hpp"
#include "kiroe/util/text.hpp"
#include "kiroe/util/utf8.hpp"

namespace kiroe::core {
namespace {

// Largest cost gap between the first two paths at which re-ranking still runs: 950 goes on, 951
// leaves the order alone.
constexpr std::int64_t kCostGap = 950;
constexpr std::int32_t kLearningBonusLimit = 799;
// Counted before paths without Japanese are dropped, so the model may see fewer than four.
constexpr std::size_t kMaxPaths = 4;
constexpr std::size_t kMaxTail = 6;
// The first entry never moves, so it takes three entries to have two that can trade places.
constexpr std::size_t kMinTailList = 3;
// Cost units per point of score. A path 950 dearer needs a score lead of about 5.3 to win.
constexpr float kScoreWeight = 180.0f;
constexpr std::int32_t kStrongContextBonus = 1200;

std::vector<char32_t> chars_of(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) out.push_back(util::next_code_point(s, pos));
  return out;
}

std::string encode(std::span<const char32_t> cps) {
  std::string out;
  for (char32_t c : cps) util::append_utf8(out, c);
  return out;
}

bool is_all_kana(std::string_view s) { return util::all_chars(s, util::is_hiragana_or_choonpu); }

// Score times weight as a cost, truncated toward zero; out-of-range values saturate and
// NaN counts as nothing (a plain cast of either would be undefined behaviour).
std::int64_t weighted_score(float score) {
  const float v = score * kScoreWeight;
  if (std::isnan(v)) return 0;
  constexpr float kMax = 9223372036854775807.0f;  // 2^63, the first value out of range
  if (v >= kMax) return std::numeric_limits<std::int64_t>::max();
  // -2^63 itself fits in 64 bits, so including equality here gives the same value the cast would.
  if (v <= -kMax) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

// Overflow direction follows from b alone: taking away a positive number can only fall below the
// minimum, a negative one only rise above the maximum. So 500 minus the saturated minimum score
// gives the maximum cost, which can never win.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_sub_overflow(a, b, &r))
    return b > 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  return r;
}

// IEEE 754 totalOrder as a signed integer key.
std::int32_t total_order_key(float f) {
  auto bits = std::bit_cast<std::int32_t>(f);
  // Negative floats have bit patterns that grow with magnitude, so flipping the lower 31 bits puts
  // -2.0 below -1.0. -0.0 becomes -1, just under +0.0 at 0.
  return bits < 0 ? bits ^ 0x7FFFFFFF : bits;
}

// A surface is the user's own if it is listed under exactly this reading in the user dictionary,
// or if its learning bonus is 800 or more.
bool protected_by_user(const dict::UserStore& store, std::string_view reading, std::string_view surface) {
  for (const auto& e : store.lookup_user_dict(reading))
    if (e.surface == surface) return true;
  return store.learning_cost_bonus(reading, surface) > kLearningBonusLimit;
}

// Finds the words of a path that the surrounding text strongly supports. The full text before and
// after is preferred; the shorter context fields serve only when it is absent.
std::vector<std::string> strong_context_surfaces(std::span<const lattice::LatticeNode> nodes,
                                                 const lattice::ConvertOptions& o, std::string_view raw) {
  const std::string_view left = o.full_before    ? std::string_view(*o.full_before)
                                : o.context.left ? std::string_view(*o.context.left)
                                                 : std::string_view{};
  const std::string_view right = o.full_after      ? std::string_view(*o.full_after)
                                 : o.context.right ? std::string_view(*o.context.right)
                                                   : std::string_view{};
  // The readings of the Japanese words are joined into one string, and the loop below walks the
  // same nodes to find each word's place in it. Both loops must skip the same kinds of node or the
  // offsets drift.
  std::string kana;
  for (const auto& n : nodes)
    if (n.kind == SpanKind::JaWord) kana += n.reading;
  const auto profile = lattice::ContextProfile::analyze_with_buffer(left, right, raw, kana);
  std::vector<std::string> out;
  std::size_t offset = 0;
  for (const auto& n : nodes) {
    if (n.kind != SpanKind::JaWord) continue;
    if (!n.reading.empty() && profile.ja_surface_bonus(kana, offset, left, n.surface) >= kStrongContextBonus)
      out.push_back(n.surface);
    // Offsets are in bytes and advance even for words without a strong bonus: after きょう the next
    // word starts at 9.
    offset += n.reading.size();
  }
  return out;
}

// The first spelling of each pair is the one to keep. The check runs one way, so a move from the
// second to the first is not blocked.
constexpr std::pair<std::string_view, std::string_view> kKanaSpellings[] = {
    {"いたします", "致します"}, {"ありがとう", "有難う"}, {"いただきます", "頂きます"},
    {"打ち合わせ", "打合せ"},   {"ください", "下さい"},
};

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

// Compares just these two surfaces. The split shared by all paths may have a shorter prefix or
// suffix, which would hide the characters that sit right beside the change.
bool breaks_sentence_shape(const std::string& best, const std::string& alt) {
  const std::string pair[2] = {best, alt};
  const auto parts = extract_divergent_parts(pair);
  const auto mb = util::trim(parts.middles[0]);
  const auto mc = util::trim(parts.middles[1]);
  const auto pre_last = util::last_char(parts.prefix);
  const auto suf_first = util::first_char(parts.suffix);
  const bool pre_kanji = pre_last && util::is_unified_ideograph(*pre_last);
  const bool pre_hiragana = pre_last && util::is_hiragana(*pre_last);
  // Stays false when nothing follows the change, so the end of the text counts as a sentence end
  // just like a closing mark.
  bool open_end = false;
  if (suf_first) {
    constexpr char32_t kEnds[] = {U'！', U'？', U'!', U'?', U'、', U'。'};
    open_end = std::find(std::begin(kEnds), std::end(kEnds), *suf_first) == std::end(kEnds);
  }
  // 降って -> 降: the okurigana after a kanji dropped.
  if (pre_kanji && !mb.empty() && is_all_kana(mb) && mc.empty()) return true;
  // ですね。 -> 出す。: several kana collapsed into one character at a sentence end.
  if (!pre_hiragana && !open_end && !mb.empty() && is_all_kana(mb) && util::count_chars(mb) >= 2 &&
      util::count_chars(mc) == 1)
    return true;
  return false;
}

}  // namespace

// The scorer holds the model by reference, so the model must outlive it.
RerankScorer scorer_for(const reranker::NeuralReranker& model) {
  return [&model](std::string_view left, std::string_view right, reranker::RerankStyle style,
                  std::span<const std::string> candidates) {
    return model.score_candidates(left, right, style, candidates);
  };
}

bool contains_japanese(std::string_view text) {
  return !util::all_chars(text, [](char32_t c) { return !util::is_japanese_char(c); });
}

// The explicit empty check keeps a path whose differing part vanished from passing as hiragana.
bool is_pure_hiragana_str(std::string_view text) { return !text.empty() && is_all_kana(text); }

// "Web 会議 2" gives "web2", so two texts with equal signatures may differ in case or spacing but
// not in their ASCII letters and digits.
std::string ascii_alnum_signature(std::string_view text) {
  std::string out;
  for (char c : text)
    if (util::is_ascii_alnum(c)) out.push_back(util::ascii_lower(c));
  return out;
}

// Splits the texts into a shared prefix, a shared suffix and one middle per text, in input order.
// 雨が降る and 飴が降る give an empty prefix, the middles 雨 and 飴, and the suffix が降る. Working on code
// points matters here: both kanji begin with the same UTF-8 byte, and a bytewise split would cut
// them apart.
DivergentParts extract_divergent_parts(std::span<const std::string> texts) {
  DivergentParts out;
  if (texts.empty()) return out;
  std::vector<std::vector<char32_t>> cps;
  cps.reserve(texts.size());
  for (const auto& t : texts) cps.push_back(chars_of(t));
  std::size_t shortest = cps.front().size();
  for (const auto& c : cps) shortest = std::min(shortest, c.size());
  std::size_t h = 0;
  while (h < shortest && std::all_of(cps.begin(), cps.end(), [&](const auto& c) { return c[h] == cps[0][h]; })) ++h;
  std::size_t k = 0;
  if (h < shortest) {
    // The limit keeps the suffix from running into the prefix. For いう and いいう the prefix takes い
    // and the suffix う, then the scan stops, leaving an empty middle and い.
    while (k < shortest - h && std::all_of(cps.begin(), cps.end(), [&](const auto& c) {
             return c[c.size() - 1 - k] == cps[0][cps[0].size() - 1 - k];
           }))
      ++k;
  }
  const auto& first = cps.front();
  out.prefix = encode(std::span(first).first(h));
  out.suffix = encode(std::span(first).last(k));
  // h + k never exceeds the shortest length, so this subtraction cannot wrap.
  for (const auto& c : cps) out.middles.push_back(encode(std::span(c).subspan(h, c.size() - h - k)));
  return out;
}

// Expects the current best path at index 0. Returns true only when another path has been moved to
// the front; each false return leaves the order as it was.
bool rerank_best_path(std::vector<lattice::PathCandidate>& paths, std::string_view raw,
                      const lattice::ConvertOptions& options, std::string_view reranker_style,
                      const dict::UserStore& store, const RerankScorer& scorer) {
  if (raw.empty() || paths.size() < 2) return false;
  // Only the second path is measured; the third and fourth may lie further behind and then need a
  // larger score lead.
  if (paths[1].cost - paths[0].cost > kCostGap) return false;
  // One protected word anywhere in the leading path is enough to keep that path.
  for (const auto& n : paths[0].nodes)
    if (!n.reading.empty() && protected_by_user(store, n.reading, n.surface)) return false;

  std::vector<std::size_t> idx;
  for (std::size_t p = 0; p < std::min(paths.size(), kMaxPaths); ++p)
    if (contains_japanese(paths[p].surface)) idx.push_back(p);
  // Everything below treats slot 0 of idx, surfaces and middles as the leading path, so re-ranking
  // stops if that path was filtered out.
  if (idx.size() < 2 || idx[0] != 0) return false;

  std::vector<std::string> surfaces;
  for (auto p : idx) surfaces.push_back(paths[p].surface);
  const auto parts = extract_divergent_parts(surfaces);
  // Empty middles throughout mean the surfaces are identical and there is nothing to score.
  if (std::all_of(parts.middles.begin(), parts.middles.end(), [](const std::string& m) { return m.empty(); }))
    return false;
  const std::string left = options.full_before.value_or(std::string{}) + parts.prefix;
  const std::string right = parts.suffix + options.full_after.value_or(std::string{});
  if (util::trim(left).empty() && util::trim(right).empty()) return false;

  const auto style = reranker::RerankStyle::from_config_str(reranker_style);
  const auto scores = scorer(left, right, style, parts.middles);
  // Scores are read by position below, so a missing or short result must end here.
  if (!scores || scores->size() != parts.middles.size()) return false;

  // Outside the Hard style, a leading middle of two or more hiragana yields only to another
  // hiragana middle: こと cannot become 事. A single kana is not held this way.
  const bool kana_guard = style != reranker::RerankStyle::Hard && util::count_chars(parts.middles[0]) >= 2 &&
                          is_pure_hiragana_str(parts.middles[0]);
  const auto strong = strong_context_surfaces(paths[0].nodes, options, raw);
  const auto& best_surface = paths[0].surface;
  const auto best_signature = ascii_alnum_signature(best_surface);

  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  std::size_t winner = 0;
  for (std::size_t pos = 0; pos < idx.size(); ++pos) {
    const auto p = idx[pos];
    const auto& mid = parts.middles[pos];
    const auto& surface = paths[p].surface;
    // The leading path skips these vetoes and is always costed, so there is always a baseline to
    // beat.
    if (pos > 0) {
      // Only strong words inside the differing part count. One that lies in the shared text is not
      // in the leading middle and blocks nothing.
      if (std::any_of(strong.begin(), strong.end(),
                      [&](const std::string& s) { return contains(parts.middles[0], s) && !contains(mid, s); }))
        continue;
      if (kana_guard && !is_pure_hiragana_str(mid)) continue;
      if (ascii_alnum_signature(surface) != best_signature) continue;
      if (style == reranker::RerankStyle::Standard &&
          std::any_of(std::begin(kKanaSpellings), std::end(kKanaSpellings), [&](const auto& pair) {
            return contains(best_surface, pair.first) && contains(surface, pair.second) &&
                   !contains(best_surface, pair.second);
          }))
        continue;
      if (breaks_sentence_shape(best_surface, surface)) continue;
    }
    // Higher scores lower the cost. A leader at 5000 scoring -4.0 becomes 5720, and an alternative
    // at 5600 scoring 0.5 becomes 5510 and wins.
    const auto adjusted = saturating_sub(paths[p].cost, weighted_score((*scores)[pos]));
    // The strict comparison lets the earlier path win a tie.
    if (adjusted < best) {
      best = adjusted;
      winner = p;
    }
  }
  if (winner == 0) return false;
  // Rotating instead of swapping keeps the others in order: with the third path winning, A B C D
  // becomes C A B D.
  std::rotate(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(winner),
              paths.begin() + static_cast<std::ptrdiff_t>(winner) + 1);
  return true;
}

// Reorders a clause's alternatives by model score alone, without their costs. Entries that do not
// take part keep their exact positions, and the first is never touched.
void rerank_clause_tail_candidates(std::vector<lattice::ClauseCandidate>& list, std::string_view left,
                                   std::string_view right, std::string_view reranker_style,
                                   const dict::UserStore& store, const RerankScorer& scorer) {
  if (list.size() < kMinTailList) return;
  std::vector<std::size_t> eligible;
  for (std::size_t k = 1; k < list.size() && eligible.size() < kMaxTail; ++k) {
    const auto& c = list[k];
    if (c.kind != SpanKind::JaWord || !contains_japanese(c.surface)) continue;
    // A protected entry stays in its slot while the others are sorted around it.
    if (protected_by_user(store, c.reading, c.surface)) continue;
    eligible.push_back(k);
  }
  if (eligible.size() < 2) return;
  std::vector<std::string> surfaces;
  for (auto k : eligible) surfaces.push_back(list[k].surface);
  const auto scores = scorer(left, right, reranker::RerankStyle::from_config_str(reranker_style), surfaces);
  if (!scores || scores->size() != eligible.size()) return;

  // Holds positions within eligible, not within list, to match the scores.
  std::vector<std::size_t> order(eligible.size());
  std::iota(order.begin(), order.end(), 0);
  // The integer key gives even NaN a fixed place; comparing raw floats would break the ordering
  // the sort requires. Equal scores keep their earlier order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return total_order_key((*scores)[a]) > total_order_key((*scores)[b]);
  });
  std::vector<lattice::ClauseCandidate> sorted;
  sorted.reserve(order.size());
  // All entries are moved out before any is written back, since the slots overlap. If slots 1, 3
  // and 4 score 0.2, 0.9 and 0.5, they receive the old entries 3, 4 and 1.
  for (auto o : order) sorted.push_back(std::move(list[eligible[o]]));
  for (std::size_t k = 0; k < eligible.size(); ++k) list[eligible[k]] = std::move(sorted[k]);
}

}  // namespace kiroe::core
