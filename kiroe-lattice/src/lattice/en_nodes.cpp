// English nodes of one chunk: the whole chunk as an English word ("install", "I",
// "don't"), English words starting inside it at a romaji or camel-case boundary and
// followed by Japanese ("reactde" = react + で), consonant acronyms before a particle
// ("ttsde"), words the user wrote in the surrounding text, and, with typo correction,
// spelling corrections from the fuzzy English index ("dokcer" → Docker). Each competes
// with the Japanese readings of the same bytes by cost; where English pieces start and
// end is recorded for the Japanese re-reads around them.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <kiroe/dict/user_store.hpp>
#include <kiroe/lattice/lattice.hpp>
#include <kiroe/lattice/romaji.hpp>
#include <kiroe/util/text.hpp>

#include "lattice/builders.hpp"
#include "lattice/costs.hpp"
#include "lattice/stages.hpp"

namespace kiroe::lattice::detail {
namespace {

using namespace std::string_view_literals;

constexpr std::array kShortWords = {"a"sv,   "i"sv,   "am"sv,  "an"sv,  "as"sv,  "at"sv,  "be"sv,  "by"sv,  "do"sv,
                                    "go"sv,  "he"sv,  "hi"sv,  "if"sv,  "in"sv,  "is"sv,  "it"sv,  "me"sv,  "my"sv,
                                    "no"sv,  "of"sv,  "on"sv,  "or"sv,  "so"sv,  "to"sv,  "up"sv,  "us"sv,  "we"sv,
                                    "and"sv, "are"sv, "but"sv, "can"sv, "for"sv, "had"sv, "has"sv, "her"sv, "him"sv,
                                    "his"sv, "how"sv, "not"sv, "now"sv, "one"sv, "our"sv, "out"sv, "own"sv, "she"sv,
                                    "the"sv, "too"sv, "two"sv, "use"sv, "was"sv, "way"sv, "who"sv, "why"sv, "you"sv};
constexpr std::array kTwoLetterWordStarts = {"go"sv, "re"sv, "un"sv, "de"sv, "in"sv, "on"sv, "to"sv, "co"sv, "by"sv};
constexpr std::array kGuardTails = {"no"sv, "wo"sv, "ga"sv, "ni"sv, "de"sv,   "ha"sv,
                                    "wa"sv, "to"sv, "mo"sv, "yo"sv, "muke"sv, "desu"sv};

template <std::size_t N>
bool in_list(const std::array<std::string_view, N>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

bool is_vowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }
bool is_consonant(char c) { return util::is_ascii_lower(c) && !is_vowel(c); }
bool common_or_glossary(const dict::EnEntry& e) { return e.common_tier35() || e.dev_glossary(); }

class ChunkBuilder {
 public:
  ChunkBuilder(const EnChunkRequest& req, std::set<std::uint64_t>& latin_ends, std::set<std::uint64_t>& latin_starts,
               std::vector<LatticeNode>& nodes)
      : req_(req),
        dict_(*req.dict),
        latin_ends_(latin_ends),
        latin_starts_(latin_starts),
        nodes_(nodes),
        chunk_(req.input.substr(req.start, req.end - req.start)),
        word_(util::ascii_lower(chunk_)),
        len_(chunk_.size()) {}

  void run() {
    if (req_.memo) open_offsets();
    whole_chunk();
    words_inside();
    context_words();
    if (req_.typo_correction) spelling_corrections();
    if (req_.memo) req_.memo->keep_fresh();
  }

 private:
  LatticeNode& add(std::string surface, std::string reading, std::size_t from, std::size_t to, std::int32_t cost,
                   bool record) {
    const std::uint16_t pos = dict_.pos_noun_sahen();
    LatticeNode& n = append_node(nodes_, std::move(surface), std::move(reading), req_.start + from, req_.start + to,
                                 cost, pos, pos, SpanKind::EnWord);
    if (record) {
      latin_ends_.insert(n.end);
      latin_starts_.insert(n.start);
    }
    return n;
  }

  std::optional<std::string_view> context_form(std::string_view lower) const {
    const auto& terms = req_.profile->latin_terms;
    if (terms.empty()) return std::nullopt;
    if (auto it = terms.find(lower); it != terms.end()) return std::string_view(it->second);
    return std::nullopt;
  }

  bool in_covered(std::size_t p) const {
    return std::any_of(covered_.begin(), covered_.end(), [&](auto r) { return r.first <= p && p < r.second; });
  }
  bool strictly_in_covered(std::size_t p) const {
    return std::any_of(covered_.begin(), covered_.end(), [&](auto r) { return r.first < p && p < r.second; });
  }
  bool has_capital() const {
    return std::any_of(chunk_.begin(), chunk_.end(), [](char c) { return util::is_ascii_upper(c); });
  }
  bool capital_start() const { return !chunk_.empty() && util::is_ascii_upper(chunk_[0]); }

  // The tail tests below ask about the same offsets again and again (every word end a
  // long word may have, for every start), and each would read the whole rest of the
  // chunk: the romaji test is answered for every offset in one pass over the chunk,
  // and each offset's particle test once per chunk on top of it.
  bool strong_tail_at(std::size_t a) {
    if (strong_tail_.empty()) strong_tail_.assign(len_ + 1, -1);
    if (strong_tail_[a] < 0) {
      strong_tail_[a] = is_strong_ja_particle_or_suffix_tail(std::string_view(word_).substr(a),
                                                             std::span<const std::int8_t>(clean_tails()).subspan(a))
                            ? 1
                            : 0;
    }
    return strong_tail_[a] != 0;
  }
  bool clean_tail_at(std::size_t a) { return clean_tails()[a] != 0; }
  const std::vector<std::int8_t>& clean_tails() {
    if (clean_tail_.empty()) {
      if (req_.memo) {
        clean_tails_from_steps();
      } else {
        clean_romaji_suffixes(word_, clean_tail_);
      }
    }
    return clean_tail_;
  }
  void clean_tails_from_steps();

  // A short word that also reads as cheap Japanese ("kai" = 会) is rarely meant as English.
  bool has_cheap_japanese_reading(std::string_view letters, std::int32_t below) const {
    return (req_.memo ? req_.memo->ja_front_cost(dict_, letters) : EnglishMemo::ja_front_cost_of(dict_, letters)) <
           below;
  }
  bool clean_romaji(std::string_view letters) const {
    return req_.memo ? req_.memo->clean_romaji(letters) : is_clean_romaji_syllables(letters);
  }

  // The English words the text at offset p starts with, into the memo's fresh record:
  // taken over from the previous build of the chunk where the bytes that decided them
  // are unchanged, else searched.
  void open_offsets();
  std::span<const EnglishMemo::PrefixHit> hits_at(std::size_t p);
  void keep_hit(std::size_t len, const dict::EnEntry& e);
  // Whether a word of `word_` from x may hold an English word of each length, from the
  // offset's prefix search.
  void maybe_words_at(std::size_t x, std::array<bool, dict::kMaxEnPrefixBytes + 1>& out);
  // False only where no English word of `len` bytes starts at offset p.
  bool may_be_word(std::size_t p, std::size_t len) {
    if (!req_.memo || len > dict::kMaxEnPrefixBytes) return true;
    const auto hits = hits_at(p);
    return std::any_of(hits.begin(), hits.end(), [&](const EnglishMemo::PrefixHit& h) { return h.len == len; });
  }

  // Where the romaji reading of the chunk passes a letter through unconverted, as
  // offsets into the chunk.
  const std::vector<std::uint32_t>& raw_letters();

  void whole_chunk();
  void words_inside();
  void on_prefix_match(std::size_t p, std::size_t l, const dict::EnEntry& e);
  void acronyms_at(std::size_t p);
  void long_words_at(std::size_t p);
  void context_words();
  void spelling_corrections();
  // The dictionary's closest spelling for a typed word, through the session's memo.
  const std::vector<dict::EnEntry>& spelling_of(std::string_view word) {
    if (req_.memo) return req_.memo->spelling(dict_, word);
    spelling_ = dict_.symspell_lookup(word, 1);
    return spelling_;
  }
  // `word` starts at offset x of the chunk.
  bool compound_or_derived_at(std::size_t x, std::string_view word) {
    if (!req_.memo) return is_en_compound(word, dict_) || is_en_derived_word(word, dict_);
    if (word.size() < 5 || word.size() > 20) return false;  // neither test takes it
    maybe_words_at(x, maybe_word_);
    return req_.memo->compound_or_derived_word(dict_, word, maybe_word_);
  }
  void add_correction(const dict::EnEntry& e, std::size_t from, std::size_t to, bool capital, std::int32_t extra,
                      bool record);

  const EnChunkRequest& req_;
  const dict::Dictionary& dict_;
  std::set<std::uint64_t>& latin_ends_;
  std::set<std::uint64_t>& latin_starts_;
  std::vector<LatticeNode>& nodes_;
  std::string_view chunk_;
  std::string word_;
  std::size_t len_;
  std::set<std::size_t> accepted_starts_;
  std::vector<std::pair<std::size_t, std::size_t>> covered_;
  std::vector<std::size_t> prefix_lens_;
  std::vector<std::int8_t> strong_tail_;  // by offset: -1 not asked yet, else the answer
  std::vector<std::int8_t> clean_tail_;
  bool phase_one_node_ = false;
  std::vector<dict::EnEntry> spelling_;          // spelling_of's answer without a memo
  const EnglishMemo::ChunkHits* old_ = nullptr;  // the previous build's record of the chunk
  std::size_t common_ = 0;                       // bytes of word_ equal to the old record's
  std::array<bool, dict::kMaxEnPrefixBytes + 1> maybe_word_{};
  std::vector<std::uint32_t> raw_letters_;  // raw_letters' answer without a memo
};

// A step of the reading reads at most four bytes from where it starts, so every step of
// the previous build's reading that starts at least four bytes before the first changed
// byte is taken again, and only the rest of the chunk is read.
const std::vector<std::uint32_t>& ChunkBuilder::raw_letters() {
  const auto read_from = [&](std::size_t q, std::vector<std::uint32_t>* starts, std::vector<std::uint32_t>& raw) {
    const RomajiSpan rest = parse_romaji_span(chunk_.substr(q), q, true);
    for (const KanaUnit& u : rest.units) {
      if (starts) starts->push_back(static_cast<std::uint32_t>(u.start));
      if (u.raw) raw.push_back(static_cast<std::uint32_t>(u.start));
    }
    return static_cast<std::uint32_t>(rest.end);
  };
  if (!req_.memo) {
    raw_letters_.clear();
    read_from(0, nullptr, raw_letters_);
    return raw_letters_;
  }
  EnglishMemo::ChunkHits& f = req_.memo->fresh;
  if (f.walked) return f.raw_letters;
  f.walked = true;
  f.unit_starts.clear();
  f.raw_letters.clear();
  std::size_t q = 0;
  if (old_ && old_->walked) {
    const auto& starts = old_->unit_starts;
    std::size_t k = 0;
    while (k < starts.size() && starts[k] + 4 <= common_) ++k;
    q = k < starts.size() ? starts[k] : old_->walk_end;
    f.unit_starts.assign(starts.begin(), starts.begin() + static_cast<std::ptrdiff_t>(k));
    for (const std::uint32_t r : old_->raw_letters) {
      if (r >= q) break;
      f.raw_letters.push_back(r);
    }
  }
  f.walk_end = read_from(q, &f.unit_starts, f.raw_letters);
  return f.raw_letters;
}

void ChunkBuilder::open_offsets() {
  EnglishMemo::ChunkHits& f = req_.memo->fresh;
  f.start = req_.start;
  f.word.assign(word_);
  f.at.assign(len_, {});
  f.used = 0;
  f.walked = false;
  f.steps.clear();
  old_ = req_.memo->chunk_at(req_.start);
  if (old_) {
    const std::string_view a = old_->word;
    const std::string_view b = word_;
    common_ = static_cast<std::size_t>(
        std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()), b.begin()).first - a.begin());
  }
}

// What clean_romaji_suffixes answers, from the reading's step at each offset: a step
// reads at most four bytes, so the previous build's steps are taken over where those
// bytes are unchanged and only the offsets near the end are read again.
void ChunkBuilder::clean_tails_from_steps() {
  EnglishMemo::ChunkHits& f = req_.memo->fresh;
  f.steps.assign(len_, -1);
  clean_tail_.assign(len_ + 1, 0);
  const std::string_view w = word_;
  for (std::size_t a = len_; a-- > 0;) {
    if (!util::is_ascii_alpha(w[a])) break;  // nor is any offset before it
    std::int8_t step = -1;
    if (old_ && a + 4 <= common_ && a < old_->steps.size()) step = old_->steps[a];
    if (step < 0) {
      const RomajiSpan one = parse_romaji_span(w.substr(a, 4), 0, true);
      step = one.units.empty() || one.units[0].raw ? 0 : static_cast<std::int8_t>(one.units[0].end);
    }
    f.steps[a] = step;
    if (step == 0) continue;  // a pending tail or a letter passed through
    clean_tail_[a] = a + static_cast<std::size_t>(step) == len_ ? 1 : clean_tail_[a + static_cast<std::size_t>(step)];
  }
}

void ChunkBuilder::keep_hit(std::size_t len, const dict::EnEntry& e) {
  EnglishMemo::ChunkHits& f = req_.memo->fresh;
  if (f.used < f.hits.size()) {
    f.hits[f.used].len = len;
    f.hits[f.used].entry = e;
  } else {
    f.hits.push_back({len, e});
  }
  ++f.used;
}

std::span<const EnglishMemo::PrefixHit> ChunkBuilder::hits_at(std::size_t p) {
  EnglishMemo::ChunkHits& f = req_.memo->fresh;
  EnglishMemo::OffsetHits& slot = f.at[p];
  if (!slot.searched) {
    slot.searched = true;
    slot.begin = f.used;
    const std::string_view text = std::string_view(word_).substr(p);
    const EnglishMemo::OffsetHits* was = old_ && p < old_->at.size() ? &old_->at[p] : nullptr;
    // An unchanged chunk (one the caret has left) reads the same text at every offset,
    // also where that text is still a prefix of longer keys.
    const bool same_text = old_ && old_->word.size() == len_ && common_ == len_;
    if (was && was->searched && ((was->read != 0 && p + was->read <= common_) || same_text)) {
      for (std::uint32_t i = was->begin; i < was->end; ++i) keep_hit(old_->hits[i].len, old_->hits[i].entry);
      slot.read = was->read;
    } else {
      req_.memo->prefix_search(dict_, text, [&](std::size_t l, const dict::EnEntry& e) { keep_hit(l, e); });
      // Typing on extends the text at the offsets near the end, which the last build
      // found to be the start of keys up to its end.
      const std::size_t was_size = old_ ? old_->word.size() : 0;
      const std::size_t known =
          was && was->searched && was->read == 0 && common_ == was_size && was_size < len_ ? was_size - p : 0;
      slot.read = static_cast<std::uint32_t>(en_prefix_read_after(dict_, text, known));
    }
    slot.end = f.used;
  }
  return std::span<const EnglishMemo::PrefixHit>(f.hits).subspan(slot.begin, slot.end - slot.begin);
}

void ChunkBuilder::maybe_words_at(std::size_t x, std::array<bool, dict::kMaxEnPrefixBytes + 1>& out) {
  out.fill(false);
  for (const EnglishMemo::PrefixHit& h : hits_at(x)) out[h.len] = true;
}

void ChunkBuilder::whole_chunk() {
  const bool is_short = in_list(kShortWords, word_);
  const auto ctx = context_form(word_);
  const bool en_mode = req_.en_phrase_mode;
  if (const auto entry = may_be_word(0, len_) ? dict_.lookup_en_exact(word_) : std::nullopt) {
    const auto& e = *entry;
    const auto o = req_.store->get_lang_override(word_);
    const bool en_override = o == dict::LanguageOverride::En;
    if (e.upper_only() && !has_capital() && !(en_override || (is_short && en_mode))) return;
    std::int32_t base = e.cost;
    if (en_override) base += kEnOverrideAdjust;
    if (o == dict::LanguageOverride::Ja) base += kJaOverrideAdjust;
    if (ctx) base += kContextWordAdjust;
    std::int32_t cost = base;
    if (en_mode) {
      cost = is_short ? kEnModeShortWordCost : std::min(base, kEnModeWordCap);
    } else if (capital_start()) {
      cost = base + kCapitalStartAdjust;
    } else if (is_short) {
      cost = kShortWordCost;
    } else if (len_ <= 4 && is_clean_romaji_syllables(word_) && !e.dev_glossary() && !ctx &&
               has_cheap_japanese_reading(word_, kCheapJapaneseBelow)) {
      cost = base + (len_ <= 3 ? kRomajiLikeShortAdjust : kRomajiLikeAdjust);
    }
    std::string surface;
    if (en_mode) {
      surface = has_capital() && (e.proper_cased() || e.upper_only()) ? e.surface : std::string(chunk_);
    } else if (has_capital() || e.upper_only()) {
      // The dictionary's spelling only where it carries capitals of its own ("Github" →
      // GitHub); a plain word keeps the capitals the user typed ("Install" stays).
      surface = e.proper_cased() || e.upper_only() ? e.surface : std::string(chunk_);
    } else {
      surface = ctx ? std::string(*ctx) : std::string(chunk_);
    }
    add(std::move(surface), word_, 0, len_, cost, false);
    phase_one_node_ = true;
    return;
  }
  if (is_short) {
    add(std::string(chunk_), word_, 0, len_,
        en_mode ? kEnModeShortWordCost : (chunk_ == "I" ? kLoneICost : kShortWordCost), false);
  } else if (en_mode && is_ascii_contraction(chunk_)) {
    add(std::string(chunk_), word_, 0, len_, kEnModeContractionCost, false);
  } else if (ctx) {
    const bool ctx_has_capital = std::any_of(ctx->begin(), ctx->end(), [](char c) { return util::is_ascii_upper(c); });
    if (len_ <= 3 && is_clean_romaji_syllables(word_) && !ctx_has_capital) return;
    add(std::string(*ctx), word_, 0, len_, kContextWordCost, false);
  } else if (compound_or_derived_at(0, word_)) {
    add(std::string(chunk_), word_, 0, len_, en_mode ? kEnModeCompoundCost : kCompoundCost, false);
  } else {
    return;
  }
  phase_one_node_ = true;
}

void ChunkBuilder::words_inside() {
  if (len_ < 2) return;
  for (std::size_t p = 0; p + 2 <= len_; ++p) {
    if (!util::is_ascii_alpha(word_[p])) continue;
    if (!(p > 0 && accepted_starts_.contains(p)) && !is_valid_en_embed_start(chunk_, p)) continue;
    prefix_lens_.clear();
    if (req_.memo) {
      // The matches add nodes, never hits: the span stays valid.
      const std::span<const EnglishMemo::PrefixHit> hits = hits_at(p);
      for (const EnglishMemo::PrefixHit& h : hits) on_prefix_match(p, h.len, h.entry);
    } else {
      dict_.common_prefix_search_en(std::string_view(word_).substr(p),
                                    [&](std::size_t l, const dict::EnEntry& e) { on_prefix_match(p, l, e); });
    }
    const bool n_closes_syllable = p > 0 && word_[p] == 'n' && is_vowel(word_[p - 1]);
    if (!n_closes_syllable) acronyms_at(p);
    if (!(p > 0 && util::is_ascii_digit(word_[p - 1]))) long_words_at(p);
  }
}

void ChunkBuilder::on_prefix_match(std::size_t s, std::size_t l, const dict::EnEntry& e) {
  const std::size_t a = s + l;
  const std::string_view key = std::string_view(word_).substr(s, l);
  const std::string_view typed = chunk_.substr(s, l);

  if (!e.upper_only() && (l >= 3 || (l == 2 && in_list(kTwoLetterWordStarts, key)))) {
    if (!e.proper_cased() && common_or_glossary(e)) {
      prefix_lens_.push_back(l);
    } else if (e.proper_cased() && l == 2 && key == "go" && common_or_glossary(e)) {
      prefix_lens_.push_back(l);
    }
  }
  const bool all_caps =
      l >= 2 && std::all_of(typed.begin(), typed.end(), [](char c) { return util::is_ascii_upper(c); });
  bool acronym = false;
  if (!req_.en_phrase_mode && l >= 2 && l <= 4 && e.dev_glossary() && e.upper_only() &&
      std::all_of(key.begin(), key.end(), is_consonant) &&
      !std::all_of(key.begin(), key.end(), [](char c) { return c == 'n'; })) {
    if (a == len_) {
      acronym = s > 0 && req_.chunk_final;
    } else {
      const char next = word_[a];
      acronym = util::is_ascii_upper(chunk_[a]) || (!(is_vowel(next) || next == 'y') && strong_tail_at(a));
    }
  }
  if (e.upper_only()) {
    if (!all_caps && !acronym) return;
  } else if (!acronym && !(e.dev_glossary() ? l >= 3 : l >= 4)) {
    return;
  }
  if (s == 0 && l == len_) return;

  const bool clean_key = clean_romaji(key);
  if (l == 3 && a < len_ && util::is_ascii_alpha(word_[a])) {
    const std::string_view rest = std::string_view(word_).substr(a);
    const bool particle_follows =
        std::any_of(kGuardTails.begin(), kGuardTails.end(), [&](std::string_view t) { return rest.starts_with(t); });
    if (!particle_follows && !dict_.lookup_en_exact(rest) && clean_key) return;
  }

  const auto ctx = context_form(key);
  std::int32_t cost = e.cost;
  if (acronym) {
    cost += kEmbeddedAcronymExtra;
  } else if (e.dev_glossary()) {
    cost += (l == 3 && clean_key) ? kEmbeddedGlossaryShortExtra : kEmbeddedGlossaryExtra;
  } else if (e.common_tier35()) {
    cost += kEmbeddedCommonExtra;
  } else {
    cost += (s == 0 || util::is_ascii_upper(typed[0])) ? kEmbeddedWordExtra : kEmbeddedMidWordExtra;
  }
  if (acronym || (!acronym && e.dev_glossary())) {
    accepted_starts_.insert(a);
    covered_.emplace_back(s, a);
  }
  if (ctx) {
    cost += kContextWordAdjust;
  } else if (!e.dev_glossary() && clean_key && has_cheap_japanese_reading(key, kEmbeddedCheapJapaneseBelow)) {
    cost += kEmbeddedRomajiLikeExtra;
  }
  std::string surface;
  if (util::is_ascii_upper(typed[0]) || e.proper_cased() || e.upper_only()) {
    surface = e.surface;
  } else {
    surface = ctx ? std::string(*ctx) : std::string(typed);
  }
  add(std::move(surface), std::string(key), s, a, cost, true);
}

// "ttsde": two to four consonants that no syllable can hold, before a particle.
void ChunkBuilder::acronyms_at(std::size_t p) {
  if (req_.en_phrase_mode || in_covered(p)) return;
  // The lower-case consonants from p, up to four: no longer letter group can pass.
  std::size_t run = 0;
  while (run < 4 && p + run < len_ && is_consonant(word_[p + run])) ++run;
  if (run < 2) return;
  for (std::size_t k : {4u, 3u, 2u}) {
    if (p + k >= len_ || k > run) continue;
    const std::string_view letters = std::string_view(word_).substr(p, k);
    if (!is_consonant_only_acronym(letters) || (may_be_word(p, k) && dict_.lookup_en_exact(letters))) continue;
    const char next = word_[p + k];
    bool accept;
    if (util::is_ascii_upper(chunk_[p + k])) {
      accept = true;
    } else if (is_vowel(next) || next == 'y') {
      accept = false;
    } else {
      accept = strong_tail_at(p + k);
    }
    if (!accept) continue;
    add(std::string(chunk_.substr(p, k)), std::string(letters), p, p + k, kConsonantAcronymCost, true);
    accepted_starts_.insert(p + k);
    covered_.emplace_back(p, p + k);
    return;
  }
}

void ChunkBuilder::long_words_at(std::size_t p) {
  if (len_ - p < 6 || prefix_lens_.empty()) return;
  const std::size_t last = std::min(p + 18, len_);
  for (std::size_t e = p + 6; e <= last; ++e) {
    if (p == 0 && e == len_) continue;
    const bool boundary =
        e == len_ || !util::is_ascii_alpha(word_[e]) || util::is_ascii_upper(chunk_[e]) || strong_tail_at(e);
    if (!boundary) continue;
    const std::string_view typed = chunk_.substr(p, e - p);
    bool camel = false;
    for (std::size_t i = 0; i + 1 < typed.size(); ++i) {
      camel |= util::is_ascii_lower(typed[i]) && util::is_ascii_upper(typed[i + 1]);
    }
    if (camel) continue;
    const std::string_view s = std::string_view(word_).substr(p, e - p);
    if (clean_romaji(s)) {
      const bool explained = std::any_of(prefix_lens_.begin(), prefix_lens_.end(), [&](std::size_t d) {
        return (d >= 3 && s.size() >= d + 4) || (s.size() > 6 && d == 2 && s.starts_with("go"));
      });
      if (!explained) continue;
    }
    if (compound_or_derived_at(p, s)) {
      add(std::string(typed), std::string(s), p, e, kCompoundCost, true);
    }
  }
}

// Words the user wrote around the caret ("Kubernetes" earlier in the text) are offered
// with the user's spelling even when the lexicon lacks them.
void ChunkBuilder::context_words() {
  for (const auto& [k, form] : req_.profile->latin_terms) {
    if (k.size() < 3 || k.size() > len_ || dict_.lookup_en_exact(k)) continue;
    if (!(k.size() > 3 || !is_clean_romaji_syllables(k) || (!form.empty() && util::is_ascii_upper(form[0])))) {
      continue;
    }
    if (k.size() < len_ && std::string_view(word_).starts_with(k)) add(form, k, 0, k.size(), kContextWordCost, true);
    for (std::size_t q = 1; q + k.size() <= len_; ++q) {
      if (is_valid_en_embed_start(chunk_, q) && std::string_view(word_).substr(q).starts_with(k)) {
        add(form, k, q, q + k.size(), kContextWordCost, true);
      }
    }
  }
}

void ChunkBuilder::add_correction(const dict::EnEntry& e, std::size_t from, std::size_t to, bool capital,
                                  std::int32_t extra, bool record) {
  const std::string_view typed = chunk_.substr(from, to - from);
  const std::string surface = (capital || e.proper_cased()) ? e.surface : e.key;
  LatticeNode& n = add(surface, e.key, from, to, e.cost + extra, record);
  n.note = "スペル補正: " + std::string(typed) + " → " + surface;
  n.raw_fragment = std::string(typed);
  if (!util::ascii_iequals(surface, typed)) n.correction_kind = kCorrectionEnSpell;
}

void ChunkBuilder::spelling_corrections() {
  const std::vector<std::uint32_t>& raw = raw_letters();
  const auto usable = [&](const std::vector<dict::EnEntry>& found, std::string_view typed) -> const dict::EnEntry* {
    if (found.empty()) return nullptr;
    const auto& e = found.front();
    if (!e.dev_glossary() || e.key.size() < 5 || !is_safe_short_symspell_match(typed, e.key)) return nullptr;
    return &e;
  };
  const auto known_shape_at = [&](std::size_t x, std::string_view w) {
    if (!req_.memo)
      return has_exact_en_plus_ja_split(w, dict_) || is_en_compound(w, dict_) || is_en_derived_word(w, dict_);
    if (w.size() < 5) return false;  // none of the tests takes it
    maybe_words_at(x, maybe_word_);
    return req_.memo->en_ja_split(dict_, w, maybe_word_) || compound_or_derived_at(x, w);
  };

  // The correction for the window `t` of the chunk at offset x, or null: the letters
  // alone decide it (the offset only narrows the lookups).
  // The shape tests last: most windows have no usable spelling.
  const auto fix_of = [&](std::size_t x, std::string_view t) -> const dict::EnEntry* {
    if (!std::all_of(t.begin(), t.end(), [](char c) { return util::is_ascii_alpha(c); }) || clean_romaji(t) ||
        (may_be_word(x, t.size()) && dict_.lookup_en_exact(t))) {
      return nullptr;
    }
    const dict::EnEntry* e = usable(spelling_of(t), t);
    return e && !known_shape_at(x, t) ? e : nullptr;
  };

  const bool all_letters = std::all_of(chunk_.begin(), chunk_.end(), [](char c) { return util::is_ascii_alpha(c); });
  if (all_letters && !req_.en_phrase_mode && !phase_one_node_ && len_ >= 5 && (!raw.empty() || capital_start())) {
    const auto* e = usable(spelling_of(word_), word_);
    if (e && !known_shape_at(0, word_)) add_correction(*e, 0, len_, capital_start(), kSpellFixWholeCost, false);
  }

  // By start, the window lengths already tried (5 to 15 bytes: bits 0 to 10).
  std::vector<std::uint16_t> tried(len_ + 1, 0);
  for (const std::size_t r : raw) {
    for (std::size_t x = r >= 11 ? r - 11 : 0; x <= r; ++x) {
      if (x > 0) {
        const char before = chunk_[x - 1];
        const char lb = util::ascii_lower(before);
        const char at = util::ascii_lower(chunk_[x]);
        const bool edge = !util::is_ascii_alpha(before) || util::is_ascii_upper(chunk_[x]) || is_vowel(lb) ||
                          (lb == 'n' && !(is_vowel(at) || at == 'y'));
        if (!edge) continue;
      }
      if (strictly_in_covered(x)) continue;
      const std::size_t y_last = std::min(x + 15, len_);
      for (std::size_t y = std::max(r + 1, x + 5); y <= y_last; ++y) {
        const auto bit = static_cast<std::uint16_t>(1u << (y - x - 5));
        if ((tried[x] & bit) != 0) continue;
        tried[x] |= bit;
        const bool right_edge = y == len_ || !util::is_ascii_alpha(word_[y]) || util::is_ascii_upper(chunk_[y]) ||
                                strong_tail_at(y) || clean_tail_at(y);
        if (!right_edge) continue;
        const std::string_view t = std::string_view(word_).substr(x, y - x);
        const dict::EnEntry* e = nullptr;
        if (req_.memo) {
          // The same windows come round again on every key; one answer serves them all.
          const auto& kept = req_.memo->window_fix(t, [&] {
            const dict::EnEntry* found = fix_of(x, t);
            return found ? std::optional<dict::EnEntry>(*found) : std::nullopt;
          });
          if (kept) e = &*kept;
        } else {
          e = fix_of(x, t);
        }
        if (e) add_correction(*e, x, y, util::is_ascii_upper(chunk_[x]), kSpellFixPartCost, true);
      }
    }
  }
}

}  // namespace

void add_en_nodes_for_chunk(const EnChunkRequest& req, std::set<std::uint64_t>& latin_ends,
                            std::set<std::uint64_t>& latin_starts, std::vector<LatticeNode>& nodes) {
  if (req.end <= req.start) return;
  ChunkBuilder(req, latin_ends, latin_starts, nodes).run();
}

}  // namespace kiroe::lattice::detail
