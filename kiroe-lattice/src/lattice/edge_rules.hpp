// The edge rules of the lattice, inline so that the forward pass and the N-best search,
// which ask for tens of thousands of edges per key press, pay no call per edge and
// read the POS classes and the user store's state once per conversion rather than once
// per edge; the pass also takes what they read of each node once (EdgeSide).
// transition_cost is the same rules for one edge.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

#include <kiroe/dict/dictionary.hpp>
#include <kiroe/dict/user_store.hpp>
#include <kiroe/lattice/lattice.hpp>
#include <kiroe/util/text.hpp>
#include <kiroe/util/utf8.hpp>

#include "lattice/costs.hpp"
#include "lattice/dict_access.hpp"
#include "lattice/stages.hpp"

namespace kiroe::lattice::detail::edge {

using namespace std::string_view_literals;

using dict::PosClass;

inline constexpr std::array kSuffixWords = {"向け"sv, "内"sv, "外"sv, "上"sv, "下"sv, "側"sv, "版"sv, "化"sv,
                                            "用"sv,   "別"sv, "製"sv, "系"sv, "風"sv, "型"sv, "歴"sv};
inline constexpr std::array kCounterWords = {"以内"sv, "以上"sv, "以下"sv, "未満"sv,   "前後"sv,  "程度"sv,
                                             "ほど"sv, "ぶり"sv, "おき"sv, "ぐらい"sv, "くらい"sv};
inline constexpr std::array kCaseParticles = {"の"sv, "を"sv, "が"sv, "に"sv, "は"sv, "で"sv, "と"sv, "も"sv, "へ"sv};
// Katakana words that are rarely followed by the suffix 表 ("ファン表" is not a thing).
inline constexpr std::array kKatakanaNoHyou = {"コア"sv,   "タレント"sv, "アンチ"sv, "ファン"sv,
                                               "ネット"sv, "ライト"sv,   "リアル"sv};
inline constexpr std::array kVerbReadingsAfterNiyotte = {"いき"sv, "いく"sv, "きま"sv, "きた"sv};

// Equality with a literal of known length, compared byte by byte so that it unrolls
// in place: a memcmp call for every three-byte surface on every edge costs more than
// the rest of the rules. Forced inline: left to itself the compiler calls it, and the
// call costs more than the comparison.
template <std::size_t N>
[[gnu::always_inline]] inline bool is(std::string_view s, const char (&lit)[N]) {
  if (s.size() != N - 1) return false;
  for (std::size_t i = 0; i + 1 < N; ++i) {
    if (s[i] != lit[i]) return false;
  }
  return true;
}

template <std::size_t N>
[[gnu::always_inline]] inline bool in_list(const std::array<std::string_view, N>& list, std::string_view s) {
  for (auto w : list) {
    if (w == s) return true;
  }
  return false;
}

constexpr bool is_en_kind(SpanKind k) {
  return k == SpanKind::EnWord || k == SpanKind::LatinLiteral || k == SpanKind::EnPhrase;
}
constexpr bool is_ja_or_tail_kind(SpanKind k) { return is_ja_kind(k) || k == SpanKind::PendingTail; }
constexpr bool is_bracket_kind(SpanKind k) { return k == SpanKind::PunctOpen || k == SpanKind::PunctClose; }

inline bool is_ascii_punct_literal(const LatticeNode& n) {
  return n.kind == SpanKind::LatinLiteral && is_ascii_en_punct_surface(n.surface);
}

}  // namespace kiroe::lattice::detail::edge

namespace kiroe::lattice::detail {

// What every edge of one conversion shares.
struct EdgeContext {
  EdgeContext(const dict::Dictionary& d, const dict::UserStore& s, bool start, bool final, std::uint64_t t)
      : dict(d),
        store(s),
        classes(d.pos_is_content()),
        conn(d.conn_matrix()),
        bos(d.pos_bos_eos()),
        sentence_start(start),
        is_final(final),
        pair_learning(!(s.bi_index().empty() && s.rb_index().empty())),
        now(t) {}

  dict::PosClass pos_class(std::uint16_t id) const { return detail::pos_class(classes, id); }

  const dict::Dictionary& dict;
  const dict::UserStore& store;
  std::span<const std::uint8_t> classes;
  dict::ConnMatrixView conn;
  std::uint16_t bos;
  bool sentence_start;
  bool is_final;
  bool pair_learning;  // anything learned about neighbours
  std::uint64_t now;
};

// What the rules read of one node on every edge it takes part in, worked out once per
// node. The forward pass keeps one for each node of its list (the kept front's carry
// over from the previous key), so that the common edge, two Japanese words with no word
// rule between them, costs its matrix cell and a few compares instead of the whole rule
// list.
struct EdgeSide {
  static constexpr std::int32_t kNoCell = std::numeric_limits<std::int32_t>::min();
  static constexpr std::uint8_t kPlain = 1;          // a Japanese word no word rule names
  static constexpr std::uint8_t kParticle = 2;       // as a left word: its right id is a particle's
  static constexpr std::uint8_t kAfterParticle = 2;  // as a right word: a particle before it has a rule
  static constexpr std::uint8_t kContextLeft = 4;    // as a left word: context_left is set
  static constexpr std::uint8_t kJoinsPair = 8;      // as a left word: ContextRules::may_join_pair
  static constexpr std::uint8_t kEndsPair = 4;       // as a right word: ContextRules::may_end_pair
  static constexpr std::uint8_t kKana = 16;          // any Japanese or pending kana no word rule names
  static constexpr std::uint8_t kUntaken = 0x80;     // as_left of a side still to be taken

  std::int32_t to_bos = kNoCell;    // the cell of this word before a sentence break
  std::int32_t from_bos = kNoCell;  // the cell of a sentence break before this word
  std::uint8_t as_left = 0;
  std::uint8_t as_right = 0;
  // Not an edge rule: the left key of the word-context pairs the node may start
  // (ContextRules::left_key), which the forward pass keeps beside the rest.
  std::uint64_t context_left = 0;
};

inline EdgeSide edge_side(const LatticeNode& n, const EdgeContext& cx) {
  using namespace edge;
  EdgeSide s;
  if (const auto c = cx.conn(n.rid, cx.bos)) s.to_bos = *c;
  if (const auto c = cx.conn(cx.bos, n.lid)) s.from_bos = *c;
  const bool ja = n.kind == SpanKind::JaWord && !n.en_space_flag;
  const PosClass left_class = cx.pos_class(n.lid);
  const PosClass right_class = cx.pos_class(n.rid);
  // As the left word: によって and the の of a pair of words have rules of their own.
  const bool kana = is_ja_or_tail_kind(n.kind) && !n.en_space_flag;
  const bool niyotte = is(n.surface, "によって");
  if (ja && !niyotte && !is(n.surface, "の")) s.as_left |= EdgeSide::kPlain;
  if (kana && !niyotte) s.as_left |= EdgeSide::kKana;
  if (right_class == PosClass::Particle) s.as_left |= EdgeSide::kParticle;
  // As the right word: the suffix 表 has rules of its own; a suffix or final particle
  // after a particle has one too.
  const bool hyou = left_class == PosClass::Suffix && is(n.surface, "表") && is(n.reading, "ひょう");
  if (ja && !hyou) s.as_right |= EdgeSide::kPlain;
  if (kana && !hyou) s.as_right |= EdgeSide::kKana;
  if (left_class == PosClass::Suffix || left_class == PosClass::FinalParticle) s.as_right |= EdgeSide::kAfterParticle;
  return s;
}

// What the learning adds to the edge prev -> next at time `now`; nothing unless the
// store indexes next's reading as having learned left neighbours or prev's as having
// learned right ones.
inline std::int32_t pair_bonus(const LatticeNode& prev, const LatticeNode& next, const dict::UserStore& store,
                               std::uint64_t now) {
  return store.pair_learning_cost_bonus_at(util::trim(prev.surface), prev.reading, next.reading,
                                           util::trim(next.surface), now);
}

inline std::int64_t edge_cost(const LatticeNode& prev, const LatticeNode& next, const EdgeContext& cx) {
  using namespace edge;
  const SpanKind pk = prev.kind;
  const SpanKind nk = next.kind;

  // The English-separator copy of a space may only glue English or code tokens, or
  // close the input after one.
  if (next.en_space_flag && !is_latin_kind(pk)) return kInf;
  if (prev.en_space_flag && nk != SpanKind::Eos && !is_latin_kind(nk)) return kInf;

  if (pk == SpanKind::Space || nk == SpanKind::Space) {
    if (!prev.en_space_flag && !next.en_space_flag) return kSpaceEdge;
    if (is_ascii_punct_literal(prev) || is_ascii_punct_literal(next)) return kSpaceGlueAsciiPunct;
    return nk == SpanKind::Eos ? kSpaceGlueAtEnd : 0;
  }

  const auto cell = cx.conn(prev.rid, next.lid);
  std::int64_t cost = cell ? static_cast<std::int64_t>(*cell) : kMissingConnection;
  // Only dear cells pay the two extra lookups, so the common edge costs nothing more.
  if (cost > kSentenceBreakCheckAbove && pk == SpanKind::JaWord && nk == SpanKind::JaWord) {
    const auto ends = cx.conn(prev.rid, cx.bos);
    const auto opens = cx.conn(cx.bos, next.lid);
    if (ends && opens) cost = std::min<std::int64_t>(cost, std::int64_t{*ends} + *opens + kSentenceBreakExtra);
  }
  const PosClass prev_class = cx.pos_class(prev.rid);
  const PosClass next_class = cx.pos_class(next.lid);

  // A particle, dependent word or suffix rarely opens a sentence; a particle right
  // after "。" even less than after a kana the user committed earlier.
  if (pk == SpanKind::Bos && is_ja_kind(nk)) {
    if (next_class == PosClass::Particle && cx.sentence_start) cost += kParticleOpensSentence;
    if (next_class == PosClass::Dependent) cost += kDependentOpensSentence;
    if (next_class == PosClass::Suffix) cost += kSuffixOpensSentence;
    return cost;
  }

  if (is_ja_kind(pk) && nk == SpanKind::Eos) {
    const bool suffix_word = in_list(kSuffixWords, prev.surface);
    if (prev_class == PosClass::Suffix && !suffix_word) cost += kSuffixEndsInput;
    if (prev_class == PosClass::Dependent) {
      if (!suffix_word) cost += kDependentEndsInput;
      // A lone trailing い of a finished input is almost always a typo, not "…てい".
      if (cx.is_final && is(prev.surface, "い") && is(prev.reading, "い")) cost += kLoneTrailingI;
    }
    if (prev_class == PosClass::FinalParticle) cost += kFinalParticleEndsInput;
    return cost;
  }

  // Most edges join two Japanese words; the rules below about numbers, code, English,
  // punctuation literals and the two ends never apply to those.
  const bool ja_pair = pk == SpanKind::JaWord && nk == SpanKind::JaWord;

  // Numbers and code before Japanese: "10以上" wants the counter word, "10:00に" wants に.
  const bool number_or_code_before =
      !ja_pair && nk == SpanKind::JaWord &&
      (pk == SpanKind::CodeSpan ||
       (pk == SpanKind::LatinLiteral && !prev.surface.empty() && util::is_ascii_digit(prev.surface[0])));
  if (number_or_code_before) {
    if (in_list(kCounterWords, next.surface)) {
      cost += kCounterAfterNumber;
    } else if (next_class == PosClass::Dependent) {
      cost += kDependentAfterNumber;
    }
    if (is(next.reading, "いない") && !is(next.surface, "以内")) cost += kInaiAfterNumber;
    if (prev.surface.find(':') != std::string::npos && is(next.reading, "に") && is(next.surface, "二"))
      cost += kDigitNiAfterTime;
    if (pk == SpanKind::CodeSpan && !prev.surface.empty() && util::is_ascii_digit(prev.surface.back()) &&
        (next.surface.starts_with("万"sv) || next.surface.starts_with("億"sv))) {
      cost += kUnitWordAfterDigits;
    }
  } else if (!ja_pair && is_ja_kind(nk) && is_en_kind(pk)) {
    if (in_list(kSuffixWords, next.surface) || is(next.surface, "表")) {
      if (next_class == PosClass::Suffix || next_class == PosClass::Dependent) cost += kSuffixWordAfterEnglish;
    } else {
      if (next_class == PosClass::Suffix) cost += kSuffixAfterEnglish;
      if (next_class == PosClass::Dependent) cost += kDependentAfterEnglish;
    }
    if (is(next.reading, "ない") && is(next.surface, "ない")) {
      cost += kNaiAfterEnglish;
    } else if (is(next.surface, "化") && is(next.reading, "か")) {
      cost += kKaSuffixAfterEnglish;
    } else if (is(next.surface, "か") && is(next.reading, "か")) {
      if (!prev.surface.ends_with('?')) cost += kKaParticleAfterEnglish;
    }
  }

  if (is(prev.surface, "によって")) {
    for (auto r : kVerbReadingsAfterNiyotte) {
      if (next.reading.starts_with(r)) {
        cost += kVerbAfterNiyotte;
        break;
      }
    }
  }

  if (ja_pair) {
    if (prev_class == PosClass::Particle && next_class == PosClass::Suffix) {
      cost += in_list(kCaseParticles, prev.surface) ? kSuffixAfterCaseParticle : kSuffixAfterParticle;
    }
    if (prev_class == PosClass::Particle && next_class == PosClass::FinalParticle && is(prev.surface, "が") &&
        is(next.surface, "わ")) {
      cost += kGaWa;
    }
    if (is(prev.surface, "の") && is(next.surface, "県") && is(next.reading, "けん")) cost += kNoKen;
  }

  if (nk == SpanKind::JaWord && next_class == PosClass::Suffix && is(next.surface, "表") &&
      is(next.reading, "ひょう")) {
    if (is_ja_kind(pk) && is_pure_katakana(prev.surface) && util::count_chars(prev.surface) >= 2 &&
        !in_list(kKatakanaNoHyou, prev.surface)) {
      cost += kHyouAfterName;
    }
    if (is_en_kind(pk)) cost += kHyouAfterName;
  }

  if (!ja_pair) {
    if (is_ascii_punct_literal(next)) {
      const char c = next.surface[0];
      const bool opening = c == '"' || c == '(' || c == '[' || c == '{';
      if (opening) {
        if (pk != SpanKind::Bos && pk != SpanKind::EnWord && pk != SpanKind::LatinLiteral && pk != SpanKind::CodeSpan) {
          return kInf;
        }
      } else if (!is_latin_kind(pk)) {
        return kInf;
      }
      cost += kAsciiPunctLiteral;
    }

    if (pk == SpanKind::LatinLiteral && prev.surface.size() == 1 && static_cast<std::uint8_t>(nk) > 6) {
      const char c = prev.surface[0];
      if (c == '"' || c == '\'' || c == '(' || c == '[' || c == '{') cost += kAfterOpeningQuote;
    }

    if (pk == SpanKind::Bos || nk == SpanKind::Eos) return cost;

    if (!is_bracket_kind(pk) && !is_bracket_kind(nk) &&
        ((is_latin_kind(pk) && is_ja_or_tail_kind(nk)) || (is_ja_or_tail_kind(pk) && is_latin_kind(nk)))) {
      cost += kScriptChange;
    }
  }

  // Nothing learned about neighbours: skip trimming the two surfaces on every edge.
  if (!cx.pair_learning) return cost;
  cost -= pair_bonus(prev, next, cx.store, cx.now);
  return cost;
}

// The same rules with both nodes' sides taken beforehand (edge_side): two plain Japanese
// words take only the cells and the learning, and so does a word next to a kana
// fallback or the pending tail (the sentence break is only between two words); any
// other edge goes through every rule.
[[gnu::always_inline]] inline std::int64_t edge_cost(const LatticeNode& prev, const EdgeSide& ps,
                                                     const LatticeNode& next, const EdgeSide& ns,
                                                     const EdgeContext& cx) {
  const std::uint8_t both = ps.as_left & ns.as_right;
  const bool words = prev.kind == SpanKind::JaWord && next.kind == SpanKind::JaWord;
  const bool plain = words ? (both & EdgeSide::kPlain) &&
                                 !((ps.as_left & EdgeSide::kParticle) && (ns.as_right & EdgeSide::kAfterParticle))
                           : (both & EdgeSide::kKana) != 0;
  if (!plain) return edge_cost(prev, next, cx);
  const auto cell = cx.conn(prev.rid, next.lid);
  std::int64_t cost = cell ? static_cast<std::int64_t>(*cell) : kMissingConnection;
  if (words && cost > kSentenceBreakCheckAbove && ps.to_bos != EdgeSide::kNoCell && ns.from_bos != EdgeSide::kNoCell)
    cost = std::min<std::int64_t>(cost, std::int64_t{ps.to_bos} + ns.from_bos + kSentenceBreakExtra);
  if (cx.pair_learning) cost -= pair_bonus(prev, next, cx.store, cx.now);
  return cost;
}

}  // namespace kiroe::lattice::detail
