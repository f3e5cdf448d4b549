// The candidate list of one clause, the rows the user pages through in the candidate
// window: the clause's best conversion with its unspaced and uncorrected forms, symbol
// variants ("kakko" → 「」（）…), learned and user words, reading corrections, today's
// date under きょう, the other conversions and dictionary words ranked by cost, the kana
// forms (F6, F7) and the English forms ("github" → GitHub, F10). Every row goes through
// one append that drops empty and repeated surfaces, so the first occurrence of a
// surface keeps its place and labels.
//
// Called by the engine when a clause's list is first needed, on its thread, with the
// user store's read lock held.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <initializer_list>

#include <kiroe/dict/dictionary.hpp>
#include <kiroe/dict/user_store.hpp>
#include <kiroe/lattice/kana.hpp>
#include <kiroe/lattice/lattice.hpp>
#include <kiroe/lattice/romaji.hpp>
#include <kiroe/spacing/spacing.hpp>
#include <kiroe/util/text.hpp>

#include "lattice/costs.hpp"
#include "lattice/dict_access.hpp"
#include "lattice/stages.hpp"

namespace kiroe::lattice {
namespace {

using namespace std::string_view_literals;

// Upper limit handed to convert_nbest. The first path becomes the top row and the others compete
// in the ranking.
constexpr std::size_t kClausePaths = 16;
// Cut made in the dictionary's own order, before any key is computed, so an entry past the 24th is
// not considered however cheap its connections would be.
constexpr std::size_t kDictionaryWords = 24;
using detail::kKatakanaPenalty;
using detail::kKatakanaPenaltyAbove;
using detail::kMissingConnection;
using detail::kPersonNamePenalty;

// Both views point at string literals, so a row can be kept or copied without owning its text.
struct Variant {
  std::string_view surface;
  std::string_view name;
};
using Variants = std::initializer_list<Variant>;

// Symbol rows matched against the typed text of the clause.
const Variants* symbol_variants_for_typed(std::string_view t, std::string_view kana) {
  // The lists are static because the function returns a pointer to one of them. An
  // initializer_list only refers to its backing array, and that array lives as long as the static
  // object; an automatic list would leave the caller with a dangling pointer.
  static const Variants open_paren = {{"(", "半角丸括弧・開"}, {"（", "全角丸括弧・開"}};
  static const Variants close_paren = {{")", "半角丸括弧・閉"}, {"）", "全角丸括弧・閉"}};
  static const Variants comma = {{"、", "読点"}, {",", "カンマ"}, {"，", "全角カンマ"}};
  static const Variants hyphen = {{"ー", "長音"},    {"-", "ハイフン"},    {"−", "マイナス"},
                                  {"―", "ダッシュ"}, {"〜", "波ダッシュ"}, {"－", "全角ハイフン"}};
  static const Variants period = {
      {"。", "句点"}, {".", "ピリオド"}, {"．", "全角ピリオド"}, {"…", "三点リーダー"}, {"・・・", "三連中黒"}};
  static const Variants slash = {
      {"・", "中黒"}, {"・・・", "三連中黒"}, {"…", "三点リーダー"}, {"/", "半角スラッシュ"}, {"／", "全角スラッシュ"}};
  static const Variants open_bracket = {{"「", "鉤括弧・開"},     {"[", "半角角括弧・開"},  {"【", "隅付き括弧・開"},
                                        {"『", "二重鉤括弧・開"}, {"［", "全角角括弧・開"}, {"〔", "亀甲括弧・開"},
                                        {"《", "二重山括弧・開"}, {"〈", "山括弧・開"}};
  static const Variants close_bracket = {{"」", "鉤括弧・閉"},     {"]", "半角角括弧・閉"},  {"】", "隅付き括弧・閉"},
                                         {"』", "二重鉤括弧・閉"}, {"］", "全角角括弧・閉"}, {"〕", "亀甲括弧・閉"},
                                         {"》", "二重山括弧・閉"}, {"〉", "山括弧・閉"}};
  static const Variants open_brace = {{"{", "半角波括弧・開"}, {"｛", "全角波括弧・開"}};
  static const Variants close_brace = {{"}", "半角波括弧・閉"}, {"｝", "全角波括弧・閉"}};
  static const Variants bracket_pairs = {{"【】", "隅付き括弧"}, {"「」", "鉤括弧"},   {"『』", "二重鉤括弧"},
                                         {"［］", "全角角括弧"}, {"[]", "半角角括弧"}, {"〔〕", "亀甲括弧"},
                                         {"《》", "二重山括弧"}, {"〈〉", "山括弧"}};
  static const Variants paren_pair = {{"（）", "全角丸括弧"}, {"()", "半角丸括弧"}};
  static const Variants brace_pair = {{"｛｝", "全角波括弧"}, {"{}", "半角波括弧"}};
  static const Variants z_open = {
      {"『", "二重鉤括弧・開"}, {"【", "隅付き括弧・開"}, {"「", "鉤括弧・開"}, {"［", "全角角括弧・開"}};
  static const Variants z_close = {
      {"』", "二重鉤括弧・閉"}, {"】", "隅付き括弧・閉"}, {"」", "鉤括弧・閉"}, {"］", "全角角括弧・閉"}};
  static const Variants z_ellipsis = {{"…", "三点リーダー"}, {"・・・", "三連中黒"}, {"……", "二倍三点リーダー"}};
  static const Variants z_other = {{"・", "中黒"}, {"・・・", "三連中黒"}, {"…", "三点リーダー"}};
  static const Variants triple_slash = {{"・・・", "三連中黒"}, {"…", "三点リーダー"}, {"……", "二倍三点リーダー"}};
  static const Variants dots = {
      {"…", "三点リーダー"}, {"・・・", "三連中黒"}, {"...", "半角三点"}, {"……", "二倍三点リーダー"}};

  // Each test compares the whole trimmed text, so "(" matches but "((" or "(a" does not.
  if (t == "(") return &open_paren;
  if (t == ")") return &close_paren;
  if (t == ",") return &comma;
  if (t == "-") return &hyphen;
  if (t == ".") return &period;
  if (t == "/") return &slash;
  if (t == "[") return &open_bracket;
  if (t == "]") return &close_bracket;
  if (t == "{") return &open_brace;
  if (t == "}") return &close_brace;
  if (t == "[]") return &bracket_pairs;
  if (t == "()") return &paren_pair;
  if (t == "{}") return &brace_pair;
  // For the z sequences the kana picks the list, not the second key. Any kana other than the three
  // tested here, or none, gets the middle dot list.
  if (t == "z[" || t == "z]" || t == "z." || t == "z/") {
    if (kana == "『") return &z_open;
    if (kana == "』") return &z_close;
    if (kana == "…") return &z_ellipsis;
    return &z_other;
  }
  if (t == "///") return &triple_slash;
  if (t == "...") return &dots;
  // Null tells the caller to try the clause's kana instead.
  return nullptr;
}

// Symbol rows matched against the clause's kana ("kakko" → かっこ).
const Variants* symbol_variants_for_kana(std::string_view k) {
  // Consulted only after the typed table found nothing. A typed "[" therefore gets the eight rows
  // of that table, and this shorter list serves a clause that reached 「 some other way.
  static const Variants open_bracket = {{"「", "鉤括弧・開"},
                                        {"[", "半角角括弧・開"},
                                        {"【", "隅付き括弧・開"},
                                        {"『", "二重鉤括弧・開"},
                                        {"［", "全角角括弧・開"}};
  static const Variants close_bracket = {{"」", "鉤括弧・閉"},
                                         {"]", "半角角括弧・閉"},
                                         {"】", "隅付き括弧・閉"},
                                         {"』", "二重鉤括弧・閉"},
                                         {"］", "全角角括弧・閉"}};
  static const Variants middle_dot = {
      {"・", "中黒"}, {"・・・", "三連中黒"}, {"…", "三点リーダー"}, {"/", "半角スラッシュ"}, {"／", "全角スラッシュ"}};
  static const Variants triple_dot = {{"・・・", "三連中黒"}, {"…", "三点リーダー"}, {"……", "二倍三点リーダー"}};
  static const Variants kakko = {{"「」", "鉤括弧"},     {"（）", "全角丸括弧"}, {"【】", "隅付き括弧"},
                                 {"『』", "二重鉤括弧"}, {"［］", "全角角括弧"}, {"〔〕", "亀甲括弧"},
                                 {"《》", "二重山括弧"}, {"〈〉", "山括弧"},     {"[]", "半角角括弧"},
                                 {"()", "半角丸括弧"}};
  static const Variants nakaguro = {
      {"・", "中黒"}, {"・・・", "三連中黒"}, {"…", "三点リーダー"}, {"……", "二倍三点リーダー"}};
  static const Variants santen = {
      {"・・・", "三連中黒"}, {"…", "三点リーダー"}, {"……", "二倍三点リーダー"}, {"...", "半角三点"}};
  static const Variants kaku = {
      {"［］", "全角角括弧"}, {"【】", "隅付き括弧"}, {"[]", "半角角括弧"}, {"〔〕", "亀甲括弧"}};
  static const Variants sumi = {{"【】", "隅付き括弧"}, {"〔〕", "亀甲括弧"}};

  // The whole kana must match: なかぐろ gets the middle dot rows, while なかぐろを gets none.
  if (k == "「") return &open_bracket;
  if (k == "」") return &close_bracket;
  if (k == "・") return &middle_dot;
  if (k == "・・・") return &triple_dot;
  if (k == "かっこ") return &kakko;
  if (k == "なかぐろ" || k == "なかてん") return &nakaguro;
  if (k == "さんてん" || k == "てんてんてん" || k == "てんりーだー" || k == "さんてんりーだー") return &santen;
  if (k == "だいかっこ" || k == "かくかっこ") return &kaku;
  if (k == "すみかっこ" || k == "すみつきかっこ") return &sumi;
  return nullptr;
}

// Rows stay in the order they were pushed and nothing sorts them later, so the sequence of push
// calls in candidates_for_clause is the order the user sees.
class CandidateList {
 public:
  void push(std::string surface, std::string_view source, std::string_view annotation, std::string reading,
            SpanKind kind, bool is_ja, std::vector<Morpheme> morphemes = {}) {
    if (surface.empty()) return;
    // Surfaces are compared byte for byte after formatting. Half-width "(" and full-width "（" are
    // different rows, and so are two spellings that differ only by a space.
    for (const auto& c : items_) {
      if (c.surface == surface) return;
    }
    ClauseCandidate c;
    c.surface = std::move(surface);
    c.source = std::string(source);
    c.annotation = std::string(annotation);
    c.reading = std::move(reading);
    c.morphemes = std::move(morphemes);
    c.is_ja = is_ja;
    c.kind = kind;
    items_.push_back(std::move(c));
  }
  // For rows that are already complete. A repeated surface drops the whole row, including its
  // reading and morphemes, and nothing is merged into the row that stays.
  void push(ClauseCandidate c) {
    if (c.surface.empty()) return;
    for (const auto& have : items_) {
      if (have.surface == c.surface) return;
    }
    items_.push_back(std::move(c));
  }
  // Hands over the storage and leaves the list empty, so it has to be the last call.
  std::vector<ClauseCandidate> take() { return std::move(items_); }

 private:
  std::vector<ClauseCandidate> items_;
};

// The row of a whole-clause conversion, with the fields taken from its nodes.
ClauseCandidate path_candidate(const PathCandidate& p) {
  ClauseCandidate c;
  c.surface = p.surface;
  c.source = p.source;
  c.annotation = p.note.value_or("");
  // The reading is rebuilt by joining the nodes' readings in order, not copied from the typed
  // text.
  for (const auto& n : p.nodes) c.reading += n.reading;
  c.morphemes = extract_morphemes(p.nodes);
  // The first node alone decides the kind, and is_ja follows from it: a clause such as commit + する
  // counts as Latin although it ends in Japanese. A path without nodes is filed as JaWord.
  c.kind = p.nodes.empty() ? SpanKind::JaWord : p.nodes.front().kind;
  c.is_ja = !is_latin_kind(c.kind);
  return c;
}

// Added before the division by whole days, which moves the change of date to 15:00 UTC. For 53999
// the sum is 86399 and gives day 0 (1 January 1970); for 54000 it is 86400 and gives day 1.
constexpr std::uint64_t kJapanUtcOffsetSecs = 9 * 3600;
constexpr std::uint64_t kSecondsPerDay = 86400;

// Style 0 gives 2024-03-05, style 1 gives 2024年3月5日 without zero padding, and any other value
// gives 2024/03/05.
std::string date_text(std::uint64_t now_unix, int style) {
  // The date the user sees is Japan's: nine hours ahead of UTC, no daylight saving.
  const auto days = static_cast<std::int64_t>((now_unix + kJapanUtcOffsetSecs) / kSecondsPerDay);
  // The calendar conversion of std::chrono turns the day count into year, month and day, leap
  // years included.
  const std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{days}}};
  const int y = static_cast<int>(ymd.year());
  const unsigned m = static_cast<unsigned>(ymd.month());
  const unsigned d = static_cast<unsigned>(ymd.day());
  // The kanji style is the longest: each kanji takes three bytes in UTF-8, so a four-digit year
  // needs at most 17 bytes and the terminator.
  char buf[48];
  if (style == 0) {
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", y, m, d);
  } else if (style == 1) {
    std::snprintf(buf, sizeof buf, "%d年%u月%u日", y, m, d);
  } else {
    std::snprintf(buf, sizeof buf, "%04d/%02u/%02u", y, m, d);
  }
  return buf;
}

}  // namespace

// Formats one surface as a token list of length one, so that a single word gets the same spacing
// rules against its neighbours as a whole clause does. The last argument is pad_right_context,
// which is off here.
std::string format_single_surface(std::string_view text, SpanKind kind, const spacing::SurroundingContext& ctx,
                                  bool cjk_latin_spacing, bool space_around_digits) {
  const spacing::RenderedToken token{text, kind};
  return spacing::format_tokens(std::span(&token, 1), ctx, cjk_latin_spacing, space_around_digits, false).spaced;
}

std::vector<ClauseCandidate> candidates_for_clause(std::string_view reading, const dict::Dictionary& dict,
                                                   const dict::UserStore& store, const ConvertOptions& options,
                                                   const spacing::SurroundingContext& clause_context) {
  // Only a truly empty reading stops here. One made of spaces goes on, and the English rows at the
  // end test the trimmed text for that case.
  if (reading.empty()) return {};
  // The time is read once and also stored in the clause options, so the search and the date rows
  // cannot fall on different days around midnight.
  const std::uint64_t now_unix = conversion_now(options, store);
  // Works on a clone because the clause needs its own context and flags, and the caller's options
  // must stay as they are.
  ConvertOptions clause_options = options.clone();
  clause_options.now_unix = now_unix;
  clause_options.context = clause_context;
  clause_options.is_final = true;
  // Matches the unpadded rows that format produces. If only the path rows were padded, the same
  // word could appear twice, since push compares exact surfaces.
  clause_options.pad_right_context = false;

  const auto format = [&](std::string_view text, SpanKind kind) {
    return format_single_surface(text, kind, clause_context, options.cjk_latin_spacing, options.space_around_digits);
  };
  // Treats the row as a single word. The reading is a parameter because a correction row passes
  // the corrected reading, not the typed kana.
  const auto word_morphemes = [](const std::string& surface, std::string_view r) {
    return std::vector<Morpheme>{{surface, std::string(r), SpanKind::JaWord}};
  };

  const std::string_view trimmed = util::trim(reading);
  const RomajiSpan read = parse_romaji_span(reading, 0, true);
  const std::string& kana = read.hiragana;
  // True when there is kana and no letter was left unread in it, so the kana can serve as a lookup
  // key. Letters in read.pending are not tested here; the lookups use the kana without them.
  const bool clean = !kana.empty() && read.raw_letter_offsets.empty();

  const std::vector<PathCandidate> paths = convert_nbest(reading, dict, store, clause_options, kClausePaths);
  CandidateList list;

  if (!paths.empty()) {
    const PathCandidate& best = paths.front();
    // Kept as a named copy because its reading and kind are used again for the unspaced row.
    const ClauseCandidate best_row = path_candidate(best);
    list.push(best_row);
    if (best.spacing_changed) {
      list.push(best.plain, "スペースなし", "密着表記", best_row.reading, best_row.kind, false);
    }
    // A note on the best path brings in a row with the input as it was typed. A clause that opens
    // with an English node shows the typed letters; any other shows the kana as read.
    if (best.note) {
      const SpanKind first = best.nodes.empty() ? SpanKind::JaWord : best.nodes.front().kind;
      if (first == SpanKind::EnWord || first == SpanKind::LatinLiteral || first == SpanKind::EnPhrase) {
        // The whole reading is used when no node carries a raw_fragment.
        std::string typed(reading);
        for (const auto& n : best.nodes) {
          if (n.raw_fragment) {
            typed = *n.raw_fragment;
            break;
          }
        }
        list.push(std::move(typed), "入力通り", "補正なし", std::string(reading), SpanKind::EnPhrase, false);
      } else {
        // An empty kana needs no test here, as push ignores it.
        list.push(kana, "入力通り", "補正前の読み", kana, SpanKind::KanaFallback, false);
      }
    }
  }

  // The typed text is tried before the kana because its lists are more specific. Trimming lets a
  // symbol with spaces around it match.
  const Variants* symbols = symbol_variants_for_typed(trimmed, kana);
  if (!symbols) symbols = symbol_variants_for_kana(kana);
  if (symbols) {
    for (const auto& v : *symbols) {
      // Symbols are not run through format, so no spacing is added to them. Each gets the kind
      // PunctClose, opening brackets and pairs included, so the kind of these rows does not tell
      // which side a bracket is.
      list.push(std::string(v.surface), "記号", v.name, std::string(trimmed), SpanKind::PunctClose, false);
    }
  }

  if (clean) {
    // Rows follow the order the store returns; the score itself is not used.
    for (const auto& [surface, score] : store.ranked_learned_surfaces(kana)) {
      std::string s = format(surface, SpanKind::JaWord);
      // Built in its own statement because s is moved in the next one. Inside the same call, the
      // order of evaluation could let this read an already moved string.
      auto m = word_morphemes(s, kana);
      list.push(std::move(s), "学習", "", kana, SpanKind::JaWord, true, std::move(m));
    }
    for (const auto& entry : store.lookup_user_dict(kana)) {
      std::string s = format(entry.surface, SpanKind::JaWord);
      auto m = word_morphemes(s, kana);
      list.push(std::move(s), "ユーザー辞書", entry.comment.value_or(""), kana, SpanKind::JaWord, true, std::move(m));
    }
    // The row carries the corrected reading k.right, so a choice made from it is tied to that
    // reading and not to the typed kana. Entries without a surface have nothing to show and are
    // skipped.
    for (const auto& k : dict.lookup_ja_corrections(kana)) {
      if (k.surface.empty()) continue;
      std::string s = format(k.surface, SpanKind::JaWord);
      auto m = word_morphemes(s, k.right);
      list.push(std::move(s), "読み訂正", k.reason, k.right, SpanKind::JaWord, true, std::move(m));
    }
    // Needs the clause to be exactly きょう; きょうは gets no dates.
    if (kana == "きょう") {
      list.push(date_text(now_unix, 0), "日付", "今日の日付 (ISO)", kana, SpanKind::JaWord, false);
      list.push(date_text(now_unix, 1), "日付", "今日の日付", kana, SpanKind::JaWord, false);
      list.push(date_text(now_unix, 2), "日付", "今日の日付", kana, SpanKind::JaWord, false);
    }
  }

  // Typed in plain letters ("tesuto"), a katakana word is rarely the intended one
  // unless the best conversion already is katakana.
  const bool katakana_gate =
      std::all_of(reading.begin(), reading.end(), [](char c) { return util::is_ascii_lower(c); }) &&
      !(!paths.empty() && is_pure_katakana(paths.front().surface));
  // Collects the remaining paths and the dictionary words under one cost key, so that the two
  // sources are interleaved by cost instead of listed one after the other. Path 0 is left out
  // because it already heads the list.
  std::vector<std::pair<std::int64_t, ClauseCandidate>> ranked;
  for (std::size_t i = 1; i < paths.size(); ++i) {
    const PathCandidate& p = paths[i];
    std::int64_t key = p.cost;
    // The penalty is added once, however many person names the path contains.
    if (std::any_of(p.nodes.begin(), p.nodes.end(), [&](const LatticeNode& n) {
          return detail::pos_class(dict, n.lid) == dict::PosClass::PersonName;
        })) {
      key += kPersonNamePenalty;
    }
    // Only a path of a single katakana node is held back, and at any cost. A path that mixes
    // katakana with other nodes keeps its key.
    if (katakana_gate && p.nodes.size() == 1 && is_pure_katakana(p.surface)) key += kKatakanaPenalty;
    ranked.emplace_back(key, path_candidate(p));
  }
  if (clean) {
    const auto entries = dict.lookup_ja_exact(kana);
    const std::uint16_t bos = dict.pos_bos_eos();
    for (std::size_t i = 0; i < std::min(entries.size(), kDictionaryWords); ++i) {
      const auto& e = entries[i];
      // Prices the word as a sentence of its own, from the sentence start into the word and from
      // the word to the end, so that it can be compared with path costs. With no cell on the way
      // in, 300 on the way out and a word cost of 5000, the key is 4000 + 300 + 5000 = 9300; a
      // person name would reach 12100.
      const std::int64_t into = dict.conn_cost(bos, e.lid).value_or(kMissingConnection);
      const std::int64_t out = dict.conn_cost(e.rid, bos).value_or(kMissingConnection);
      std::int64_t key = into + out + e.cost;
      if (detail::pos_class(dict, e.lid) == dict::PosClass::PersonName) key += kPersonNamePenalty;
      // The comparison is strict and looks at the word's own cost, not the key: a katakana word at
      // 4500 keeps its place, one at 4501 moves back by 1800.
      if (katakana_gate && is_pure_katakana(e.surface) && e.cost > kKatakanaPenaltyAbove) key += kKatakanaPenalty;
      ClauseCandidate c;
      c.surface = format(e.surface, SpanKind::JaWord);
      c.source = "辞書";
      c.reading = kana;
      c.morphemes = word_morphemes(c.surface, kana);
      c.kind = SpanKind::JaWord;
      c.is_ja = true;
      ranked.emplace_back(key, std::move(c));
    }
  }
  // Sorting comes before the pushes so that, of two rows with the same surface, the cheaper one
  // survives with its labels. The sort is stable, so on equal keys paths stay ahead of dictionary
  // words.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [key, c] : ranked) list.push(std::move(c));

  // Also runs when the kana is not clean, so a clause with unread letters still gets its kana
  // forms. Coming after the ranked rows, a kana spelling already listed above keeps its earlier
  // place.
  if (!kana.empty()) {
    const std::string hira = format(kana + read.pending, SpanKind::KanaFallback);
    list.push(hira, "ひらがな", "F6", kana, SpanKind::KanaFallback, true, {{hira, kana, SpanKind::KanaFallback}});
    const std::string kata = format(hiragana_to_katakana(kana), SpanKind::KanaFallback);
    list.push(kata, "カタカナ", "F7", kana, SpanKind::KanaFallback, true, {{kata, kana, SpanKind::KanaFallback}});
  }

  if (!trimmed.empty()) {
    const std::string lower = util::ascii_lower(trimmed);
    // The lookup uses the lower-cased text, but the key must equal the text as typed. "github"
    // adds GitHub, while "GITHUB" finds the same entry and adds nothing, leaving only the row as
    // typed.
    if (const auto e = dict.lookup_en_exact(lower); e && e->proper_cased() && e->key == trimmed) {
      list.push(format(e->surface, SpanKind::EnWord), "英語表記", "", e->key, SpanKind::EnWord, false);
    }
    list.push(format(trimmed, SpanKind::EnPhrase), "半角英数", "F10", std::string(trimmed), SpanKind::EnPhrase, false);
  }
  return list.take();
}

}  // namespace kiroe::lattice
