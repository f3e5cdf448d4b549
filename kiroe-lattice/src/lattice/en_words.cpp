// Small tests of the English side of the lattice: does romaji after an English word
// read as a Japanese particle or suffix, is a spelling suggestion for a short word a
// plausible slip, and does a letter run begin with English or carry a Japanese tail.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <kiroe/dict/dictionary.hpp>
#include <kiroe/lattice/lattice.hpp>
#include <kiroe/lattice/romaji.hpp>
#include <kiroe/util/sorted_table.hpp>
#include <kiroe/util/text.hpp>

#include "lattice/builders.hpp"
#include "lattice/costs.hpp"
#include "lattice/dict_access.hpp"
#include "lattice/stages.hpp"

namespace kiroe::lattice {

using namespace std::string_view_literals;

namespace {

// `open`: a particle that commonly takes a longer Japanese run after it ("gaarimasu").
struct Ending {
  std::string_view text;
  bool open;
};
// Every text must hold at least one byte, since the index below reads its first one, and the table
// must stay below 256 entries, since positions and range ends are kept in single bytes. The order
// of the entries does not change an answer: strong_tail accepts a text as soon as one ending fits.
constexpr std::array<Ending, 34> kEndings = {
    {{"kara"sv, false}, {"made"sv, false}, {"mada"sv, false}, {"desu"sv, false}, {"nado"sv, false},  {"deha"sv, false},
     {"toha"sv, false}, {"nimo"sv, false}, {"demo"sv, false}, {"node"sv, false}, {"noni"sv, false},  {"kedo"sv, false},
     {"nara"sv, false}, {"tame"sv, false}, {"tte"sv, false},  {"yori"sv, true},  {"dake"sv, false},  {"muke"sv, false},
     {"goto"sv, false}, {"ppoi"sv, false}, {"suru"sv, false}, {"sita"sv, false}, {"shita"sv, false}, {"naku"sv, false},
     {"de"sv, true},    {"wo"sv, true},    {"ni"sv, true},    {"ha"sv, true},    {"wa"sv, false},    {"ga"sv, true},
     {"no"sv, true},    {"to"sv, true},    {"mo"sv, true},    {"ka"sv, false}}};

// The endings grouped by first letter, so a text is compared only with those it can
// start: asked for every offset of a chunk on every key.
struct EndingIndex {
  std::array<std::uint8_t, kEndings.size()> order{};
  std::array<std::uint8_t, 257> begin{};  // order[begin[c], begin[c + 1]) start with byte c
};
// Built at compile time by one pass over the endings for each byte value. A byte that starts no
// ending gets begin[c] == begin[c + 1], so the loop in strong_tail does not run for it.
constexpr EndingIndex kEndingIndex = [] {
  EndingIndex x;
  std::size_t n = 0;
  for (std::size_t c = 0; c < 256; ++c) {
    x.begin[c] = static_cast<std::uint8_t>(n);
    for (std::size_t e = 0; e < kEndings.size(); ++e)
      if (static_cast<unsigned char>(kEndings[e].text[0]) == c) x.order[n++] = static_cast<std::uint8_t>(e);
  }
  // Closes the range of byte 255, so that begin[c + 1] can be read for every value of c.
  x.begin[256] = static_cast<std::uint8_t>(n);
  return x;
}();

// `clean_rest(k)` answers is_clean_romaji_syllables(t.substr(k)).
template <class CleanRest>
bool strong_tail(std::string_view t, CleanRest&& clean_rest) {
  // The first byte selects the group of endings, so an empty text has to leave here.
  if (t.empty()) return false;
  const auto c = static_cast<unsigned char>(t[0]);
  // A failed ending does not settle the answer, because several may fit the same text: "desu" fits
  // both "de" and "desu". With "gaarimasu", "ga" is open and leaves the 7 bytes "arimasu", which
  // is enough without a romaji test. With "karaxyz", "kara" is closed, so "xyz" has to pass as
  // clean romaji.
  for (std::size_t i = kEndingIndex.begin[c]; i < kEndingIndex.begin[c + 1]; ++i) {
    const Ending& ending = kEndings[kEndingIndex.order[i]];
    if (!t.starts_with(ending.text)) continue;
    const std::string_view rest = t.substr(ending.text.size());
    // The open test first: the romaji test reads the whole rest of the text.
    if (rest.empty() || (ending.open && rest.size() > 2) || clean_rest(ending.text.size())) return true;
  }
  return false;
}

}  // namespace

bool is_strong_ja_particle_or_suffix_tail(std::string_view t) {
  return strong_tail(t, [&](std::size_t k) { return is_clean_romaji_syllables(t.substr(k)); });
}

// Entry k of `clean_from` must answer for t from byte k, so both have to begin at the same offset;
// strong_tail_at cuts the word and the answers at the same place for this reason. The entry at
// t.size() is not read, as an empty rest is accepted before the romaji answer is asked for.
bool is_strong_ja_particle_or_suffix_tail(std::string_view t, std::span<const std::int8_t> clean_from) {
  return strong_tail(t, [&](std::size_t k) { return clean_from[k] != 0; });
}

bool is_safe_short_symspell_match(std::string_view typed, std::string_view candidate) {
  // Only pairs of equal length up to 6 bytes are judged here; other pairs pass. The equal length
  // also makes every index into `candidate` below valid.
  if (typed.size() != candidate.size() || typed.size() > 6) return true;
  if (!typed.empty() && typed[0] == candidate[0]) return true;
  // Same short length, different first letter: only a slip of two neighbouring keys
  // ("hte" for "the") is safe; "xyz" -> "abc" is another word.
  std::size_t first = std::string_view::npos;
  std::size_t diffs = 0;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    if (typed[i] != candidate[i]) {
      if (first == std::string_view::npos) first = i;
      ++diffs;
    }
  }
  // For "hte" and "the", first is 0 and diffs is 2, and the letters at 0 and 1 are each other's,
  // so the pair passes. "iocker" for "docker" differs in one place and is refused. Two empty
  // strings arrive here with diffs 0 and are refused too.
  return diffs == 2 && first + 1 < typed.size() && typed[first] == candidate[first + 1] &&
         typed[first + 1] == candidate[first];
}

namespace detail {

bool has_embedded_en_or_ja_tail(std::string_view s, const dict::Dictionary& dict) {
  bool found = false;
  dict.common_prefix_search_en(s, [&](std::size_t l, const dict::EnEntry& e) {
    // A glossary word counts from 3 letters, other words from 4. Entries marked upper-only do not
    // count, as the text may be ordinary lower-case romaji.
    if (!e.upper_only() && l >= (e.dev_glossary() ? 3u : 4u)) found = true;
  });
  if (found) return true;
  if (s.size() <= 2) return false;
  static constexpr std::array kTails = {"wo"sv,    "kara"sv, "yori"sv, "made"sv, "desu"sv, "suru"sv, "sita"sv,
                                        "shita"sv, "ga"sv,   "ni"sv,   "de"sv,   "no"sv,   "to"sv,   "mo"sv};
  // Starting at 2 keeps at least two bytes in front of the tail.
  for (std::size_t i = 2; i < s.size(); ++i) {
    if (!util::is_ascii_alpha(s[i])) continue;
    const std::string_view at = s.substr(i);
    for (auto tail : kTails) {
      if (!at.starts_with(tail)) continue;
      const std::size_t after = at.size() - tail.size();
      // The fewest bytes that must follow the tail. Short particles turn up by chance in many
      // letter runs, so they need 5 more: "abgata" leaves only "ta" after "ga" and is passed over,
      // while "abwotaberu" leaves 6 bytes after "wo", which needs 3. Just the suru, sita and shita
      // forms may end the text.
      std::size_t need = 5;
      if (tail == "wo" || tail == "kara" || tail == "yori" || tail == "made" || tail == "desu") need = 3;
      if (tail == "suru" || tail == "sita" || tail == "shita") need = 0;
      if (after < need) continue;
      if (after == 0 || is_clean_romaji_syllables(at.substr(tail.size()))) return true;
    }
  }
  return false;
}

}  // namespace detail
}  // namespace kiroe::lattice

namespace kiroe::lattice::detail {
namespace {

bool is_vowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

bool all_lower_letters(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return util::is_ascii_lower(c); });
}

bool common_or_glossary(const dict::EnEntry& e) { return e.common_tier35() || e.dev_glossary(); }

std::string kana_of(std::string_view romaji) { return parse_romaji_span(romaji, 0, true).hiragana; }

template <std::size_t N>
bool in_list(const std::array<std::string_view, N>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

}  // namespace

// Wants the text as typed, not lowered, because a capital opens a word anywhere. Otherwise a word
// may start where a romaji syllable can have ended: at the front, after a non-letter, after a
// vowel, or after a closing n.
bool is_valid_en_embed_start(std::string_view typed, std::size_t p) {
  if (p == 0) return true;
  if (p >= typed.size()) return false;
  const char before = typed[p - 1];
  if (!util::is_ascii_alpha(before)) return true;
  if (util::is_ascii_upper(typed[p])) return true;
  const char a = util::ascii_lower(before);
  if (is_vowel(a)) return true;
  if (a == 'n') {
    const char c = util::ascii_lower(typed[p]);
    // An n before a vowel or y begins a syllable such as "na" or "nya", so the next letter belongs
    // to it. In "konreact" the n is followed by r, so "react" may start there.
    return !(is_vowel(c) || c == 'y');
  }
  return false;
}

bool is_consonant_only_acronym(std::string_view s) {
  if (s.size() < 2 || s.size() > 4) return false;
  bool all_n = true;
  for (char c : s) {
    if (!util::is_ascii_lower(c) || is_vowel(c)) return false;
    all_n &= c == 'n';
  }
  // A run of n alone is how romaji input spells ん, so it is not taken as an acronym.
  return !all_n;
}

namespace {

// `maybe_word(i)`: whether w.substr(0, i) may be an English word; false only where the
// exact lookup would find none, so that the tests below skip the lookups it rules out.
template <class MaybeWord>
bool en_derived_word(std::string_view w, const dict::Dictionary& dict, MaybeWord&& maybe_word) {
  static constexpr std::array kTechnical = {"js"sv, "ts"sv, "py"sv, "rs"sv, "db"sv, "io"sv, "ui"sv, "ai"sv, "go"sv};
  static constexpr std::array kDerivational = {"tion"sv, "sion"sv, "ment"sv, "ness"sv, "able"sv, "ible"sv,
                                               "ify"sv,  "ize"sv,  "ise"sv,  "ing"sv,  "only"sv};
  if (w.size() < 5 || w.size() > 20 || !all_lower_letters(w)) return false;
  // The stem must have at least 4 letters and be a common or glossary word exactly as it stands:
  // "testing" leaves "test", while "going" leaves 2 letters and fails. No dropped letter is
  // restored, so "caching" asks for "cach". The ends_with test comes first because it keeps the
  // size subtraction from wrapping.
  const auto stem_ok = [&](std::string_view suffix) {
    if (!w.ends_with(suffix) || w.size() - suffix.size() <= 3 || !maybe_word(w.size() - suffix.size())) return false;
    const auto e = dict.lookup_en_exact(w.substr(0, w.size() - suffix.size()));
    return e && common_or_glossary(*e) && !e->upper_only();
  };
  // The stems first: most words end in none of the suffixes, and the other tests read
  // the whole word.
  if (!std::any_of(kTechnical.begin(), kTechnical.end(), stem_ok) &&
      !std::any_of(kDerivational.begin(), kDerivational.end(), stem_ok)) {
    return false;
  }
  return !is_clean_romaji_syllables(w) && !(maybe_word(w.size()) && dict.lookup_en_exact(w));
}

template <class MaybeWord>
bool en_compound(std::string_view w, const dict::Dictionary& dict, MaybeWord&& maybe_word) {
  static constexpr std::array kLeadingParticles = {"de"sv, "wo"sv, "ni"sv, "no"sv, "ga"sv,
                                                   "ha"sv, "wa"sv, "to"sv, "mo"sv};
  static constexpr std::array kHeads = {"go"sv, "re"sv, "un"sv, "de"sv, "in"sv, "on"sv, "to"sv, "co"sv, "by"sv};
  static constexpr std::array kTails = {"of"sv, "js"sv, "ts"sv, "py"sv, "go"sv, "io"sv, "db"sv, "ui"sv,
                                        "ai"sv, "id"sv, "os"sv, "up"sv, "in"sv, "on"sv, "at"sv};
  static constexpr std::array kExcludedTails = {"made"sv, "demo"sv, "kara"sv, "yori"sv, "dake"sv, "kedo"sv,
                                                "nado"sv, "desu"sv, "muke"sv, "goto"sv, "nara"sv, "noni"sv,
                                                "toha"sv, "deha"sv, "suru"sv, "sita"sv, "tame"sv};
  if (w.size() < 6 || w.size() > 18 || !all_lower_letters(w) || (maybe_word(w.size()) && dict.lookup_en_exact(w))) {
    return false;
  }
  // A particle before a known word is read as Japanese plus English: "gainstall" is が and
  // "install" when the dictionary has that word, not a compound.
  if (in_list(kLeadingParticles, w.substr(0, 2)) && dict.lookup_en_exact(w.substr(2))) return false;
  const bool romaji = is_clean_romaji_syllables(w);
  const auto classes = dict.pos_is_content();
  const auto cls = [&](std::uint16_t id) { return detail::pos_class(classes, id); };
  bool split = false;
  // Tries the split points from left to right and stops at the first that passes; a `continue`
  // gives up one split, not the word. Both parts have at least 2 letters. When the whole word is
  // also clean romaji the limits tighten: "go" is the sole two-letter head, and the right part
  // needs 4 letters.
  for (std::size_t i = 2; i + 2 <= w.size() && !split; ++i) {
    const std::string_view left = w.substr(0, i);
    const std::string_view right = w.substr(i);
    if (i == 2) {
      if (!in_list(kHeads, left) || (romaji && left != "go")) continue;
    } else {
      if (right.size() == 2 && !(in_list(kTails, right) || right == "by")) continue;
      if (romaji && right.size() < 4) continue;
    }
    // These right parts are also Japanese endings, so "react" followed by "made" is left to the
    // Japanese reading even if "made" is an English entry.
    if (right == "you" || right == "shita" || (right.size() == 4 && in_list(kExcludedTails, right))) continue;
    // The answer covers prefixes of w alone, so the right part has to be looked up whatever it
    // says.
    if (!maybe_word(i)) continue;
    const auto le = dict.lookup_en_exact(left);
    if (!le) continue;
    const auto re = dict.lookup_en_exact(right);
    if (!re || le->upper_only() || re->upper_only() || re->proper_cased()) continue;
    if (le->proper_cased() && !(i == 2 && left == "go")) continue;
    if (!std::any_of(re->surface.begin(), re->surface.end(), [](char c) { return util::is_ascii_lower(c); })) continue;
    if (!common_or_glossary(*re) || (romaji && !common_or_glossary(*le))) continue;
    const bool long_go = i == 2 && left == "go" && right.size() > 4;
    // A left part of 2 or 3 letters may simply be a Japanese word, so its kana is looked up. A
    // counter blocks the split at any cost, a content word or particle only when cheap. "goserver"
    // skips this, as "server" has more than 4 letters; "gotest" does not, and ご is looked up.
    if (i < 4 && !long_go && is_clean_romaji_syllables(left)) {
      bool japanese = false;
      for (const auto& e : dict.lookup_ja_exact(kana_of(left))) {
        const dict::PosClass c = cls(e.lid);
        japanese |= c == dict::PosClass::Counter || (e.cost < kCompoundHeadJaWordBelow &&
                                                     (c == dict::PosClass::Content || c == dict::PosClass::Particle));
      }
      if (japanese) continue;
    }
    split = true;
  }
  if (!split) return false;
  // A romaji word that is also a cheap Japanese word is that word; asked last, as the
  // reading costs a parse and a lookup.
  if (romaji) {
    for (const auto& e : dict.lookup_ja_exact(kana_of(w))) {
      if (e.cost < kCompoundJaWordBelow) return false;
    }
  }
  return true;
}

// For callers without a prefix search: no length is ruled out, so the dictionary lookups alone
// decide.
constexpr auto kAnyLength = [](std::size_t) { return true; };

}  // namespace

bool is_en_derived_word(std::string_view w, const dict::Dictionary& dict) {
  return en_derived_word(w, dict, kAnyLength);
}

bool is_en_compound(std::string_view w, const dict::Dictionary& dict) { return en_compound(w, dict, kAnyLength); }

bool is_en_compound_or_derived(std::string_view w, const dict::Dictionary& dict,
                               std::span<const bool, dict::kMaxEnPrefixBytes + 1> maybe_word) {
  // `maybe_word` is indexed by length in bytes and must describe prefixes of this very w. Lengths
  // past its end were not recorded, so they count as possible; answering false there would lose
  // real words.
  const auto maybe = [&](std::size_t i) { return i > dict::kMaxEnPrefixBytes || maybe_word[i]; };
  return en_compound(w, dict, maybe) || en_derived_word(w, dict, maybe);
}

namespace {

// `maybe_word(i)`: whether w.substr(0, i) may be an English word; false only where the
// exact lookup would find none.
template <class MaybeWord>
bool en_plus_ja_split(std::string_view w, const dict::Dictionary& dict, MaybeWord&& maybe_word) {
  static constexpr std::array kTwo = {"de"sv, "wo"sv, "ni"sv, "ha"sv, "wa"sv, "ga"sv, "no"sv,
                                      "to"sv, "mo"sv, "ka"sv, "he"sv, "ya"sv, "da"sv};
  static constexpr std::array kFour = {"kara"sv, "made"sv, "desu"sv, "suru"sv, "nado"sv, "yori"sv,
                                       "demo"sv, "dake"sv, "kedo"sv, "node"sv, "noni"sv};
  if (w.size() < 5) return false;
  // The English part has at least 3 letters. In "reactde", i = 5 leaves "de", which is in kTwo, so
  // the split holds if "react" is an entry that is not upper-only. Upper-only entries are passed
  // over, and the search goes on to longer prefixes.
  for (std::size_t i = 3; i < w.size(); ++i) {
    if (!maybe_word(i)) continue;
    const auto e = dict.lookup_en_exact(w.substr(0, i));
    if (!e || e->upper_only()) continue;
    const std::string_view t = w.substr(i);
    const std::size_t d = t.size();
    if ((d == 2 && in_list(kTwo, t)) || (d == 3 && t == "tte") || (d == 4 && in_list(kFour, t)) ||
        (d == 5 && t == "shita")) {
      return true;
    }
    // One letter left over is too little to count as Japanese.
    if (d == 1) continue;
    if (is_clean_romaji_syllables(t)) {
      const auto ja = dict.lookup_ja_exact(kana_of(t));
      // Only the first entry's cost is compared; later entries are not looked at.
      if (!ja.empty() && ja.front().cost < kSplitTailJaWordBelow) return true;
    }
  }
  return false;
}

// Whether a key of the sorted table [lo, hi) begins with `prefix`: narrows the range to
// the keys that do, as the dictionary's own prefix walk does.
template <class KeyAt>
bool narrow_to_prefix(std::uint64_t& lo, std::uint64_t& hi, std::string_view prefix, KeyAt&& key_at) {
  // The keys must be sorted, so that those beginning with `prefix` form one run. The bounds are
  // changed in place, also on failure, so a following call on the same range must ask for an
  // extension of this prefix.
  lo = util::lower_bound_index(lo, hi, key_at, prefix);
  hi = util::partition_index(lo, hi, [&](std::uint64_t i) { return key_at(i).starts_with(prefix); });
  return lo < hi;
}

// The first prefix length of `text` past `known` (whose prefixes keys extend) that no
// key extends, or 0.
template <class KeyAt>
std::size_t first_unextended(std::uint64_t lo, std::uint64_t hi, std::string_view text, std::size_t known,
                             KeyAt&& key_at) {
  // With keys such as "react" and the text "reacx", lengths 1 to 4 still have keys and length 5
  // has none, so 5 is returned. For "rea" every length has keys and the answer is 0: more typing
  // could still bring new matches.
  for (std::size_t len = known + 1; len <= text.size(); ++len) {
    if (!narrow_to_prefix(lo, hi, text.substr(0, len), key_at)) return len;
  }
  return 0;
}

}  // namespace

bool has_exact_en_plus_ja_split(std::string_view w, const dict::Dictionary& dict) {
  return en_plus_ja_split(w, dict, kAnyLength);
}

bool has_exact_en_plus_ja_split(std::string_view w, const dict::Dictionary& dict,
                                std::span<const bool, dict::kMaxEnPrefixBytes + 1> maybe_word) {
  return en_plus_ja_split(w, dict, [&](std::size_t i) { return i > dict::kMaxEnPrefixBytes || maybe_word[i]; });
}

std::size_t en_prefix_read(const dict::Dictionary& dict, std::string_view text) {
  return en_prefix_read_after(dict, text, 0);
}

// Says how many bytes of `text` settle which English words it begins with. hits_at keeps that
// number and reuses the matches while those bytes are unchanged; 0 means the text is still the
// start of longer keys. `known` must be a length the base keys are already known to reach, as
// shorter prefixes are not tested again.
std::size_t en_prefix_read_after(const dict::Dictionary& dict, std::string_view text, std::size_t known) {
  if (text.size() >= dict::kMaxEnPrefixBytes) return dict::kMaxEnPrefixBytes;
  if (text.empty()) return 0;
  known = std::min(known, text.size());
  const dict::BaseDict& b = dict.base();
  const dict::IndexRange r = b.en_initial_range(static_cast<unsigned char>(text[0]));
  const std::size_t base_read =
      first_unextended(r.start, r.end, text, known, [&](std::uint64_t i) { return b.en_entry_key(i); });
  // While a base key still extends the text the answer is 0 whatever the overlay holds, so the
  // overlay is not searched.
  if (base_read == 0 || !dict.overlay() || dict.overlay()->en().empty()) return base_read;
  const auto& en = dict.overlay()->en();
  const std::size_t overlay_read =
      first_unextended(0, en.size(), text, known, [&](std::uint64_t i) { return std::string_view(en[i].key); });
  // Both tables must be settled, so the later one counts: 4 and 6 give 6. An overlay that ran out
  // of keys before `known` reports known + 1, which does no harm, since base_read is at least that
  // large.
  return overlay_read == 0 ? 0 : std::max(base_read, overlay_read);
}

}  // namespace kiroe::lattice::detail
