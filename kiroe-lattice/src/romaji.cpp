// The romaji reader: one left-to-right pass over the typed bytes. At each position the
// special rules for ん and っ come first, then the longest table match, then the
// pending-tail test, then pass-through.
// Matching folds A-Z to a-z on the fly, so "Kyou" reads like "kyou" while passed-through
// letters and the pending tail keep the case the user typed ("ABC" -> あ, B, pending C).
//
// The table is a compile-time sorted array of keys packed into 32-bit words, bucketed
// by first byte; the longest match at a position is one scan of its bucket and never
// allocates.
#include "kiroe/lattice/romaji.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>

#include "kiroe/util/text.hpp"
#include "kiroe/util/utf8.hpp"

namespace kiroe::lattice {
namespace {

struct Entry {
  std::string_view key;
  std::string_view kana;
};

// clang-format off
constexpr Entry kTable[] = {
    {"a", "あ"}, {"i", "い"}, {"u", "う"}, {"e", "え"}, {"o", "お"},
    // b
    {"ba", "ば"}, {"bi", "び"}, {"bu", "ぶ"}, {"be", "べ"}, {"bo", "ぼ"},
    {"bya", "びゃ"}, {"byu", "びゅ"}, {"bye", "びぇ"}, {"byo", "びょ"},
    // c: no ca/ci/cu/ce/co, so "ca" passes c through
    {"cha", "ちゃ"}, {"chi", "ち"}, {"chu", "ちゅ"}, {"che", "ちぇ"}, {"cho", "ちょ"},
    {"cya", "ちゃ"}, {"cyu", "ちゅ"}, {"cye", "ちぇ"}, {"cyo", "ちょ"},
    // d
    {"da", "だ"}, {"di", "ぢ"}, {"du", "づ"}, {"de", "で"}, {"do", "ど"},
    {"dha", "でゃ"}, {"dhi", "でぃ"}, {"dhu", "でゅ"}, {"dhe", "でぇ"}, {"dho", "でょ"},
    {"dwu", "どぅ"},
    {"dya", "ぢゃ"}, {"dyu", "ぢゅ"}, {"dye", "ぢぇ"}, {"dyo", "ぢょ"},
    // f
    {"fa", "ふぁ"}, {"fi", "ふぃ"}, {"fu", "ふ"}, {"fe", "ふぇ"}, {"fo", "ふぉ"},
    {"fya", "ふゃ"}, {"fyu", "ふゅ"}, {"fyo", "ふょ"},
    // g
    {"ga", "が"}, {"gi", "ぎ"}, {"gu", "ぐ"}, {"ge", "げ"}, {"go", "ご"},
    {"gwa", "ぐぁ"}, {"gwi", "ぐぃ"}, {"gwu", "ぐぅ"}, {"gwe", "ぐぇ"}, {"gwo", "ぐぉ"},
    {"gya", "ぎゃ"}, {"gyi", "ぎぃ"}, {"gyu", "ぎゅ"}, {"gye", "ぎぇ"}, {"gyo", "ぎょ"},
    // h
    {"ha", "は"}, {"hi", "ひ"}, {"hu", "ふ"}, {"he", "へ"}, {"ho", "ほ"},
    {"hya", "ひゃ"}, {"hyu", "ひゅ"}, {"hye", "ひぇ"}, {"hyo", "ひょ"},
    // j
    {"ja", "じゃ"}, {"ji", "じ"}, {"ju", "じゅ"}, {"je", "じぇ"}, {"jo", "じょ"},
    {"jya", "じゃ"}, {"jyu", "じゅ"}, {"jye", "じぇ"}, {"jyo", "じょ"},
    // k
    {"ka", "か"}, {"ki", "き"}, {"ku", "く"}, {"ke", "け"}, {"ko", "こ"},
    {"kwa", "くぁ"}, {"kwi", "くぃ"}, {"kwu", "くぅ"}, {"kwe", "くぇ"}, {"kwo", "くぉ"},
    {"kya", "きゃ"}, {"kyi", "きぃ"}, {"kyu", "きゅ"}, {"kye", "きぇ"}, {"kyo", "きょ"},
    // l: small kana; the small ka and ke are katakana by convention
    {"la", "ぁ"}, {"li", "ぃ"}, {"lu", "ぅ"}, {"le", "ぇ"}, {"lo", "ぉ"},
    {"lka", "ヵ"}, {"lke", "ヶ"}, {"ltu", "っ"}, {"ltsu", "っ"}, {"lwa", "ゎ"},
    {"lya", "ゃ"}, {"lyu", "ゅ"}, {"lyo", "ょ"},
    // m
    {"ma", "ま"}, {"mi", "み"}, {"mu", "む"}, {"me", "め"}, {"mo", "も"},
    {"mya", "みゃ"}, {"myu", "みゅ"}, {"mye", "みぇ"}, {"myo", "みょ"},
    // n: a lone n is decided by the ん rules, never by the table
    {"na", "な"}, {"ni", "に"}, {"nu", "ぬ"}, {"ne", "ね"}, {"no", "の"},
    {"nya", "にゃ"}, {"nyu", "にゅ"}, {"nye", "にぇ"}, {"nyo", "にょ"},
    // p
    {"pa", "ぱ"}, {"pi", "ぴ"}, {"pu", "ぷ"}, {"pe", "ぺ"}, {"po", "ぽ"},
    {"pya", "ぴゃ"}, {"pyu", "ぴゅ"}, {"pye", "ぴぇ"}, {"pyo", "ぴょ"},
    // q
    {"qa", "くぁ"}, {"qi", "くぃ"}, {"qu", "く"}, {"qe", "くぇ"}, {"qo", "くぉ"},
    {"qwa", "くぁ"}, {"qwi", "くぃ"}, {"qwe", "くぇ"}, {"qwo", "くぉ"},
    // r
    {"ra", "ら"}, {"ri", "り"}, {"ru", "る"}, {"re", "れ"}, {"ro", "ろ"},
    {"rya", "りゃ"}, {"ryu", "りゅ"}, {"rye", "りぇ"}, {"ryo", "りょ"},
    // s
    {"sa", "さ"}, {"si", "し"}, {"su", "す"}, {"se", "せ"}, {"so", "そ"},
    {"sha", "しゃ"}, {"shi", "し"}, {"shu", "しゅ"}, {"she", "しぇ"}, {"sho", "しょ"},
    {"sya", "しゃ"}, {"syu", "しゅ"}, {"sye", "しぇ"}, {"syo", "しょ"},
    // t
    {"ta", "た"}, {"ti", "ち"}, {"tu", "つ"}, {"te", "て"}, {"to", "と"},
    {"tha", "てゃ"}, {"thi", "てぃ"}, {"thu", "てゅ"}, {"the", "てぇ"}, {"tho", "てょ"},
    {"tsa", "つぁ"}, {"tsi", "つぃ"}, {"tsu", "つ"}, {"tse", "つぇ"}, {"tso", "つぉ"},
    {"twu", "とぅ"},
    {"tya", "ちゃ"}, {"tyu", "ちゅ"}, {"tye", "ちぇ"}, {"tyo", "ちょ"},
    // v
    {"va", "ゔぁ"}, {"vi", "ゔぃ"}, {"vu", "ゔ"}, {"ve", "ゔぇ"}, {"vo", "ゔぉ"},
    {"vya", "ゔゃ"}, {"vyu", "ゔゅ"}, {"vyo", "ゔょ"},
    // w: no wu
    {"wa", "わ"}, {"wi", "うぃ"}, {"we", "うぇ"}, {"wo", "を"},
    {"wha", "うぁ"}, {"whi", "うぃ"}, {"whu", "う"}, {"whe", "うぇ"}, {"who", "うぉ"},
    // x
    {"xa", "ぁ"}, {"xi", "ぃ"}, {"xu", "ぅ"}, {"xe", "ぇ"}, {"xo", "ぉ"},
    {"xka", "ヵ"}, {"xke", "ヶ"}, {"xtu", "っ"}, {"xtsu", "っ"}, {"xwa", "ゎ"},
    {"xya", "ゃ"}, {"xyu", "ゅ"}, {"xyo", "ょ"},
    // y: no yi
    {"ya", "や"}, {"yu", "ゆ"}, {"ye", "いぇ"}, {"yo", "よ"},
    // z, including the z-symbol shortcuts
    {"za", "ざ"}, {"zi", "じ"}, {"zu", "ず"}, {"ze", "ぜ"}, {"zo", "ぞ"},
    {"zya", "じゃ"}, {"zyu", "じゅ"}, {"zye", "じぇ"}, {"zyo", "じょ"},
    {"z-", "\u301C"}, {"z.", "\u2026"}, {"z,", "\u2025"}, {"z/", "\u30FB"},
    {"z[", "『"}, {"z]", "』"},
    {"zh", "\u2190"}, {"zj", "\u2193"}, {"zk", "\u2191"}, {"zl", "\u2192"},
    // punctuation
    {"-", "\u30FC"}, {".", "。"}, {",", "、"}, {"/", "・"},
    {"!", "\uFF01"}, {"?", "\uFF1F"}, {"[", "「"}, {"]", "」"},
};
// clang-format on
static_assert(std::size(kTable) == 247);

// Keys are 1 to 4 non-NUL bytes, so packing them big-endian into a word (zero padded)
// is injective and keeps byte order.
constexpr std::uint32_t pack(std::string_view k) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    v <<= 8;
    if (i < k.size()) v |= static_cast<unsigned char>(k[i]);
  }
  return v;
}

struct Packed {
  std::uint32_t key;
  std::uint8_t len;
  std::uint16_t index;  // into kTable
};

constexpr auto kSorted = [] {
  std::array<Packed, std::size(kTable)> a{};
  for (std::size_t i = 0; i < a.size(); ++i)
    a[i] = {pack(kTable[i].key), static_cast<std::uint8_t>(kTable[i].key.size()), static_cast<std::uint16_t>(i)};
  std::sort(a.begin(), a.end(), [](const Packed& x, const Packed& y) { return x.key < y.key; });
  return a;
}();

constexpr bool keys_unique() {
  for (std::size_t i = 1; i < kSorted.size(); ++i)
    if (kSorted[i - 1].key == kSorted[i].key) return false;
  return true;
}
static_assert(keys_unique(), "duplicate romaji key");

// Keys sharing a first byte are contiguous in kSorted; kBucket[b] is where those with
// first byte b begin (kBucket[b + 1] where they end). At most 25 keys share one.
constexpr auto kBucket = [] {
  std::array<std::uint16_t, 257> start{};
  std::size_t i = 0;
  for (std::size_t b = 0; b < 256; ++b) {
    start[b] = static_cast<std::uint16_t>(i);
    while (i < kSorted.size() && (kSorted[i].key >> 24) == b) ++i;
  }
  start[256] = static_cast<std::uint16_t>(kSorted.size());
  return start;
}();

// The longest key that prefixes the window. `window` holds the next min(r, 4) bytes
// packed like the keys, zero-padded; no key is longer than r.
struct Match {
  std::string_view kana;
  std::size_t len = 0;
};
Match longest_match(std::uint32_t window, std::size_t r) {
  Match best;
  const std::size_t first = window >> 24;
  for (std::size_t i = kBucket[first]; i < kBucket[first + 1]; ++i) {
    const Packed& e = kSorted[i];
    if (e.len > r || e.len <= best.len) continue;
    const std::uint32_t mask = 0xFFFFFFFFu << (8 * (4 - e.len));
    if ((window & mask) == e.key) best = {kTable[e.index].kana, e.len};
  }
  return best;
}

// Two-letter tails that further typing can still complete. fw and sw have no table key
// of their own: "fwa" later passes f through and reads わ.
// clang-format off
constexpr std::string_view kPending2[] = {
    "by", "ch", "cy", "dh", "dw", "dy", "fw", "fy", "gw", "gy", "hy", "jy",
    "kw", "ky", "lt", "ly", "my", "ny", "py", "qw", "ry", "sh", "sw", "sy",
    "tc", "th", "ts", "tw", "ty", "vy", "wh", "xt", "xy", "zy"};
// clang-format on
static_assert(std::size(kPending2) == 34);

constexpr bool is_vowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }
constexpr bool is_lower_consonant(char c) { return c >= 'a' && c <= 'z' && !is_vowel(c); }

// `rest` is already lower-cased.
bool is_pending_prefix(std::string_view rest) {
  switch (rest.size()) {
    case 1: return is_lower_consonant(rest[0]);
    case 2: return std::find(std::begin(kPending2), std::end(kPending2), rest) != std::end(kPending2);
    case 3: return rest == "lts" || rest == "xts";
    default: return false;
  }
}

constexpr std::string_view kN = "ん";
constexpr std::string_view kSmallTsu = "っ";

}  // namespace

std::string RomajiSpan::display_hiragana() const {
  if (pending.empty()) return hiragana;
  std::string s;
  s.reserve(hiragana.size() + pending.size());
  s += hiragana;
  s += pending;
  return s;
}

namespace {

// The walk itself, shared by parse_romaji_span and the allocation-free clean test.
// `emit(kana, from, to, raw)` returns false to stop early. Returns the offset where the
// pending tail begins (text.size() when none), or nullopt when the sink stopped.
template <class Emit>
std::optional<std::size_t> walk(std::string_view text, bool is_final, Emit&& emit) {
  using util::ascii_lower;
  const std::size_t n = text.size();
  auto lower_at = [&](std::size_t j) { return ascii_lower(text[j]); };

  std::size_t i = 0;
  while (i < n) {
    const std::size_t r = n - i;
    const char c0 = lower_at(i);
    const char c1 = r >= 2 ? lower_at(i + 1) : '\0';
    std::size_t step = 0;
    std::string_view kana;
    bool raw = false;

    if (c0 == 'n' && r >= 2 && (c1 == 'n' || c1 == '\'')) {  // "nn", "kon'ya"
      kana = kN;
      step = 2;
    } else if (c0 == 'n' && ((r >= 2 && !is_vowel(c1) && c1 != 'y') || (r == 1 && is_final))) {
      kana = kN;  // "kanji": the n before j is ん at once
      step = 1;
    } else if (r >= 3 && c0 == 't' && c1 == 'c' && lower_at(i + 2) == 'h') {  // "matcha"
      kana = kSmallTsu;
      step = 1;
    } else if (r >= 2 && c1 == c0 && util::is_ascii_alpha(c0) && !is_vowel(c0) && c0 != 'y') {
      kana = kSmallTsu;  // "kakko": the doubled letter converts next
      step = 1;
    } else {
      // Longest match. Keys are ASCII, so a window that ends inside a multi-byte
      // character holds a byte >= 0x80 and simply finds nothing.
      char buf[4];
      const std::size_t maxk = r < 4 ? r : 4;
      for (std::size_t j = 0; j < maxk; ++j) buf[j] = lower_at(i + j);
      const Match m = longest_match(pack(std::string_view(buf, maxk)), maxk);
      kana = m.kana;
      step = m.len;
      if (step == 0) {
        if (r <= 3 && is_pending_prefix(std::string_view(buf, r))) return i;
        // Pass the character through as typed; malformed bytes go one at a time so the
        // units still cover the input contiguously.
        step = 1;
        if (auto d = util::decode_utf8(text, i)) step = d->len;
        kana = text.substr(i, step);
        raw = step == 1 && util::is_ascii_alpha(text[i]);
      }
    }
    if (!emit(kana, i, i + step, raw)) return std::nullopt;
    i += step;
  }
  return n;
}

// Appends the reading of text[from, end) to `out`, which holds the units before `from`.
void read_into(RomajiSpan& out, std::string_view text, std::size_t from, std::uint64_t base, bool is_final) {
  const std::size_t stop =
      from + *walk(text.substr(from), is_final, [&](std::string_view kana, std::size_t a, std::size_t b, bool raw) {
        out.units.push_back(KanaUnit{std::string(kana), base + from + a, base + from + b, raw});
        out.hiragana += kana;
        if (raw) out.raw_letter_offsets.push_back(base + from + a);
        return true;
      });
  out.pending.assign(text.substr(stop));
  out.end = base + stop;
}

// The walk reads no further than this many bytes from where a step starts.
constexpr std::size_t kStepReach = 4;

}  // namespace

RomajiSpan parse_romaji_span(std::string_view text, std::uint64_t base, bool is_final) {
  RomajiSpan out;
  out.units.reserve(text.size());
  out.hiragana.reserve(text.size() * 3);
  read_into(out, text, 0, base, is_final);
  return out;
}

void reparse_romaji_span(RomajiSpan& span, std::string_view previous, std::string_view text, std::uint64_t base,
                         bool is_final) {
  const std::size_t shared = static_cast<std::size_t>(
      std::mismatch(previous.begin(), previous.end(), text.begin(), text.end()).first - previous.begin());
  // A step starting at i with i + 4 <= shared reads only shared bytes, and sees at least
  // four bytes left in both texts, so it is the same step; the walk from 0 reaches the
  // same starts up to the first step that is not.
  std::size_t kept = 0;
  std::size_t kana_bytes = 0;
  while (kept < span.units.size() && span.units[kept].start - base + kStepReach <= shared) {
    kana_bytes += span.units[kept].kana.size();
    ++kept;
  }
  const std::size_t from = (kept < span.units.size() ? span.units[kept].start : span.end) - base;
  span.units.resize(kept);
  span.hiragana.resize(kana_bytes);
  const auto raw_end = std::lower_bound(span.raw_letter_offsets.begin(), span.raw_letter_offsets.end(), base + from);
  span.raw_letter_offsets.erase(raw_end, span.raw_letter_offsets.end());
  read_into(span, text, from, base, is_final);
}

bool is_clean_romaji_syllables(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!util::is_ascii_alpha(c)) return false;
  auto stop = walk(s, true, [](std::string_view, std::size_t, std::size_t, bool raw) { return !raw; });
  return stop && *stop == s.size();
}

bool read_clean_romaji(std::string_view text, bool is_final, std::string& hiragana) {
  hiragana.clear();
  const auto stop = walk(text, is_final, [&](std::string_view kana, std::size_t, std::size_t, bool raw) {
    if (raw) return false;
    hiragana += kana;
    return true;
  });
  return stop && *stop == text.size();
}

void clean_romaji_suffixes(std::string_view s, std::vector<std::int8_t>& out) {
  const std::size_t n = s.size();
  out.assign(n + 1, 0);
  for (std::size_t a = n; a-- > 0;) {
    if (!util::is_ascii_alpha(s[a])) break;  // nor is any offset before it
    std::size_t step = 0;
    bool raw = true;
    walk(s.substr(a), true, [&](std::string_view, std::size_t, std::size_t to, bool r) {
      step = to;
      raw = r;
      return false;
    });
    // No step at all: the rest is a pending tail.
    if (step == 0 || raw) continue;
    out[a] = a + step == n ? 1 : out[a + step];
  }
}

}  // namespace kiroe::lattice
