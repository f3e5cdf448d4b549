// F6 to F10 rewrite the focused clause in a fixed script (hiragana, katakana,
// half-width katakana, full-width or half-width alphanumerics, the last cycling through
// letter cases), and the test that lets Space keep extending English text instead of
// starting candidate selection.
#include <algorithm>

#include "kiroe/core/engine.hpp"
#include "kiroe/core/session.hpp"
#include "kiroe/core/session_rerank.hpp"
#include "kiroe/lattice/kana.hpp"
#include "kiroe/lattice/romaji.hpp"
#include "kiroe/util/text.hpp"
#include "kiroe/util/utf8.hpp"

namespace kiroe::core {
namespace {

// The next form of F10's case cycle: typed, Capitalised, UPPER, lower, Capitalised...
std::string next_case_form(std::string_view typed, std::string_view current) {
  const std::string lower = util::ascii_lower(typed);
  const std::string upper = util::ascii_upper(typed);
  std::string cap = lower;
  if (!cap.empty()) cap[0] = util::ascii_upper(cap[0]);
  if (current == lower && cap != lower) return cap;
  if (current == cap && upper != cap) return upper;
  if (current == upper) return lower;
  return std::string(typed);
}

bool is_english_kind(SpanKind k) { return to_byte(k) >= to_byte(SpanKind::EnWord); }

bool has_japanese_punct(std::string_view s) {
  for (std::string_view p : {"、", "。", "「", "」", "！", "？"})
    if (s.find(p) != std::string_view::npos) return true;
  return false;
}

bool is_identifier_char(char c) { return util::is_ascii_alnum(c) || c == '-' || c == '_'; }

}  // namespace

void KiroeSession::apply_function_conversion(LogicalKey key, const SurroundingContext& ctx) {
  if (raw_.empty()) return;
  if (clauses_.empty()) {
    rebuild_clauses_with_rerank(ctx, true, false);
    if (clauses_.empty()) return;
  }
  const auto i = std::min(focused_, clauses_.size() - 1);
  ensure_clause_candidates_loaded(i, ctx);
  auto& clause = clauses_[i];
  const std::string text = raw_.substr(clause.start, clause.end - clause.start);
  const auto span = lattice::parse_romaji_span(text, 0, true);

  std::string surface;
  std::string_view label;
  bool is_ja = false;
  SpanKind kind = SpanKind::KanaFallback;
  std::optional<dict::LanguageOverride> language;
  switch (key.value()) {
    case LogicalKey::F6:
      surface = span.display_hiragana(), label = "ひらがな", is_ja = true, language = dict::LanguageOverride::Ja;
      break;
    case LogicalKey::F7:
      surface = lattice::hiragana_to_katakana(span.hiragana), label = "カタカナ", is_ja = true;
      break;
    case LogicalKey::F8: surface = lattice::hiragana_to_half_katakana(span.hiragana), label = "半角カタカナ"; break;
    case LogicalKey::F9:
      surface = lattice::ascii_to_fullwidth(text), label = "全角英数", kind = SpanKind::EnPhrase;
      break;
    case LogicalKey::F10: {
      const auto* shown = clause.shown();
      surface = next_case_form(text, shown ? std::string_view(shown->surface) : std::string_view{});
      label = "半角英数", kind = SpanKind::EnPhrase, language = dict::LanguageOverride::En;
      break;
    }
    default: return;
  }
  if (surface.empty()) return;

  if (language) {
    const auto t = util::trim(text);
    if (t.size() > 1) pending_lang_override_ = std::make_pair(std::string(t), *language);
  }

  auto it = std::find_if(clause.candidates.begin(), clause.candidates.end(),
                         [&](const lattice::ClauseCandidate& c) { return c.surface == surface; });
  if (it != clause.candidates.end()) {
    clause.selected = static_cast<std::size_t>(it - clause.candidates.begin());
  } else {
    lattice::ClauseCandidate c;
    c.surface = std::move(surface);
    c.source = label;
    c.reading = span.hiragana;
    c.is_ja = is_ja;
    c.kind = kind;
    clause.candidates.insert(clause.candidates.begin(), std::move(c));
    clause.selected = 0;
  }
  clause.user_chose = true;
  state_ = SessionState::Selecting;
}

bool KiroeSession::should_space_continue_english() const {
  if (clauses_.empty()) return false;

  // "k", "ts": letters that form no kana yet are the start of an English word.
  if (clauses_.size() == 1 && raw_.size() >= 1 && raw_.size() <= 3 &&
      std::all_of(raw_.begin(), raw_.end(), [](char c) { return util::is_ascii_alpha(c); })) {
    const std::string lower = util::ascii_lower(raw_);
    if (lower != "n" && lattice::parse_romaji_span(lower, 0, false).hiragana.empty()) return true;
  }

  // Once a space has been typed into all-ASCII text of several clauses, a half-typed
  // word at the end is the next English word, not romaji.
  const bool all_ascii = std::all_of(raw_.begin(), raw_.end(), [](char c) { return (c & 0x80) == 0; });
  const bool strict = !(raw_.find(' ') != std::string::npos && all_ascii && clauses_.size() >= 2);

  for (std::size_t i = 0; i < clauses_.size(); ++i) {
    const auto& c = clauses_[i];
    const auto* shown = c.shown();
    const SpanKind effective = shown ? shown->kind : c.first_kind;
    const std::string_view typed = std::string_view(raw_).substr(c.start, c.end - c.start);

    // A long identifier shown exactly as typed is probably meant to be converted or
    // chosen, so Space starts selection.
    if (effective == SpanKind::EnPhrase && typed.size() > 8 &&
        std::all_of(typed.begin(), typed.end(), is_identifier_char) && shown && shown->surface == typed)
      return false;
    if (shown && (contains_japanese(shown->surface) || has_japanese_punct(shown->surface))) return false;
    if (is_english_kind(effective) && is_english_kind(c.last_kind)) continue;
    if (strict) return false;
    const bool last = i + 1 == clauses_.size();
    if (!(last && effective == SpanKind::PendingTail && c.last_kind == SpanKind::PendingTail)) return false;
  }
  return true;
}

}  // namespace kiroe::core
