#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kiroe/lattice/romaji.hpp"

using kiroe::lattice::is_clean_romaji_syllables;
using kiroe::lattice::KanaUnit;
using kiroe::lattice::parse_romaji_span;
using kiroe::lattice::RomajiSpan;

namespace {

struct U {
  std::string kana;
  std::uint64_t start, end;
  bool raw = false;
};

struct Case {
  std::string input;
  std::uint64_t base;
  bool is_final;
  std::vector<U> units;
  std::string pending;
  std::uint64_t end;
};

std::string describe(const RomajiSpan& s) {
  std::string out;
  for (const auto& u : s.units)
    out += u.kana + "[" + std::to_string(u.start) + "," + std::to_string(u.end) + (u.raw ? ",raw" : "") + "] ";
  return out + "pending=" + s.pending + " end=" + std::to_string(s.end);
}

}  // namespace

TEST(ParseRomajiSpan, ConvertsUnitsWithByteRangesAndPendingTails) {
  const Case cases[] = {
      {"", 0, false, {}, "", 0},
      {"", 7, true, {}, "", 7},
      {"n", 0, false, {}, "n", 0},
      {"n", 0, true, {{"ん", 0, 1}}, "", 1},
      {"nna", 0, false, {{"ん", 0, 2}, {"あ", 2, 3}}, "", 3},
      {"n'a", 0, false, {{"ん", 0, 2}, {"あ", 2, 3}}, "", 3},
      {"nya", 0, false, {{"にゃ", 0, 3}}, "", 3},
      {"na", 0, false, {{"な", 0, 2}}, "", 2},
      {"kon'ya", 0, false, {{"こ", 0, 2}, {"ん", 2, 4}, {"や", 4, 6}}, "", 6},
      {"kanji", 0, false, {{"か", 0, 2}, {"ん", 2, 3}, {"じ", 3, 5}}, "", 5},
      {"kakko", 0, false, {{"か", 0, 2}, {"っ", 2, 3}, {"こ", 3, 5}}, "", 5},
      {"matcha", 0, false, {{"ま", 0, 2}, {"っ", 2, 3}, {"ちゃ", 3, 6}}, "", 6},
      {"tch", 0, false, {{"っ", 0, 1}}, "ch", 1},
      {"tt", 0, false, {{"っ", 0, 1}}, "t", 1},
      {"wwa", 0, false, {{"っ", 0, 1}, {"わ", 1, 3}}, "", 3},
      {"yy", 0, false, {{"y", 0, 1, true}}, "y", 1},
      {"nnn", 0, false, {{"ん", 0, 2}}, "n", 2},
      {"nnn", 0, true, {{"ん", 0, 2}, {"ん", 2, 3}}, "", 3},
      {"nk", 0, false, {{"ん", 0, 1}}, "k", 1},
      {"nyk", 0, false, {{"n", 0, 1, true}, {"y", 1, 2, true}}, "k", 2},
      {"xtsu", 0, false, {{"っ", 0, 4}}, "", 4},
      {"ltsu", 0, false, {{"っ", 0, 4}}, "", 4},
      {"xts", 0, false, {}, "xts", 0},
      {"xtsa", 0, false, {{"x", 0, 1, true}, {"つぁ", 1, 4}}, "", 4},
      {"ky", 0, false, {}, "ky", 0},
      {"sh", 0, true, {}, "sh", 0},
      {"kk", 0, false, {{"っ", 0, 1}}, "k", 1},
      {"fwa", 0, false, {{"f", 0, 1, true}, {"わ", 1, 3}}, "", 3},
      {"Kyou", 0, false, {{"きょ", 0, 3}, {"う", 3, 4}}, "", 4},
      {"ABC", 0, false, {{"あ", 0, 1}, {"B", 1, 2, true}}, "C", 2},
      {"Ky", 0, false, {}, "Ky", 0},
      {"ca", 0, false, {{"c", 0, 1, true}, {"あ", 1, 2}}, "", 2},
      {"wu", 0, false, {{"w", 0, 1, true}, {"う", 1, 2}}, "", 2},
      {"z-z.zh", 0, false, {{"〜", 0, 2}, {"…", 2, 4}, {"←", 4, 6}}, "", 6},
      {"-?", 0, false, {{"ー", 0, 1}, {"？", 1, 2}}, "", 2},
      {"lkalke", 0, false, {{"ヵ", 0, 3}, {"ヶ", 3, 6}}, "", 6},
      // Space, digit and unmapped symbols pass through, not flagged raw; so does kana.
      {"a 1#", 0, false, {{"あ", 0, 1}, {" ", 1, 2}, {"1", 2, 3}, {"#", 3, 4}}, "", 4},
      {"あka", 0, false, {{"あ", 0, 3}, {"か", 3, 5}}, "", 5},
      // A slice of a larger buffer reports offsets into that buffer.
      {"ka", 10, false, {{"か", 10, 12}}, "", 12},
      {"kaky", 10, false, {{"か", 10, 12}}, "ky", 12},
      {"ABC", 5, false, {{"あ", 5, 6}, {"B", 6, 7, true}}, "C", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("input \"" + c.input + "\" base " + std::to_string(c.base) + (c.is_final ? " final" : ""));
    const RomajiSpan s = parse_romaji_span(c.input, c.base, c.is_final);
    std::vector<std::uint64_t> raw_offsets;
    std::string hiragana;
    bool same = s.units.size() == c.units.size();
    for (std::size_t i = 0; same && i < c.units.size(); ++i) {
      const KanaUnit& got = s.units[i];
      const U& want = c.units[i];
      same = got.kana == want.kana && got.start == want.start && got.end == want.end && got.raw == want.raw;
    }
    for (const auto& u : c.units) {
      hiragana += u.kana;
      if (u.raw) raw_offsets.push_back(u.start);
    }
    EXPECT_TRUE(same) << describe(s);
    EXPECT_EQ(s.pending, c.pending);
    EXPECT_EQ(s.end, c.end);
    EXPECT_EQ(s.hiragana, hiragana);
    EXPECT_EQ(s.raw_letter_offsets, raw_offsets);
  }
}

// The symbol keys map to particular code points that are easy to confuse (〜 U+301C
// rather than ～, ‥ and … , the arrows).
TEST(ParseRomajiSpan, SymbolAndPunctuationKeys) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"z-z.z,z/z[z]", "\u301C\u2026\u2025\u30FB『』"},
      {"zhzjzkzl", "\u2190\u2193\u2191\u2192"},
      {"-.,/!?[]", "\u30FC。、・\uFF01\uFF1F「」"},
      {"zha", "\u2190あ"},  // zh is a whole key, so the vowel reads alone
  };
  for (const auto& c : cases) {
    const RomajiSpan s = parse_romaji_span(c.in, 0, true);
    EXPECT_EQ(s.hiragana, c.out) << c.in;
    EXPECT_TRUE(s.raw_letter_offsets.empty()) << c.in;
  }
}

TEST(ParseRomajiSpan, DisplayHiraganaAppendsThePendingTail) {
  EXPECT_EQ(parse_romaji_span("kaky", 0, false).display_hiragana(), "かky");
  EXPECT_EQ(parse_romaji_span("Ky", 0, false).display_hiragana(), "Ky");
  EXPECT_EQ(parse_romaji_span("kyou", 0, false).display_hiragana(), "きょう");
}

// Whatever is typed, the units must tile the input from base to end and the pending
// tail must be the rest; clause boundaries and span offsets rely on it.
TEST(ParseRomajiSpan, UnitsTileTheInputForArbitraryText) {
  std::mt19937 rng(12345);
  const std::string alphabet = "aeiounNkKsStTyYhmrwxlcjfgzpbvdq'-.,/!?[] 19#あ";
  std::uniform_int_distribution<std::size_t> len_dist(0, 12);
  for (int iter = 0; iter < 3000; ++iter) {
    std::string in;
    const std::size_t len = len_dist(rng);
    for (std::size_t k = 0; k < len; ++k) {
      std::size_t idx = std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng);
      if (static_cast<unsigned char>(alphabet[idx]) >= 0x80) {
        in += "あ";
      } else {
        in += alphabet[idx];
      }
    }
    const std::uint64_t base = iter % 7;
    for (bool fin : {false, true}) {
      SCOPED_TRACE(in);
      const RomajiSpan s = parse_romaji_span(in, base, fin);
      std::uint64_t pos = base;
      std::string joined;
      for (const auto& u : s.units) {
        ASSERT_EQ(u.start, pos);
        ASSERT_GT(u.end, u.start);
        pos = u.end;
        joined += u.kana;
      }
      EXPECT_EQ(pos, s.end);
      EXPECT_EQ(joined, s.hiragana);
      EXPECT_LE(s.pending.size(), 3u);
      EXPECT_EQ(in.substr(s.end - base), s.pending);
      if (fin) {
        EXPECT_NE(s.pending, "n");
      }
    }
  }
}

// Reading a text again from the previous reading must give what a fresh read gives,
// whatever changed: keys typed or erased at the end (a pending "n", "ky", "tt" or
// "tch" completed or cut), a byte changed in the middle, multi-byte characters and
// upper case, under either flag.
TEST(ReparseRomajiSpan, AgreesWithAFreshReadAfterAnyEdit) {
  std::mt19937 rng(2026);
  const std::string alphabet = "aeiounnnkKsttyhcjfgzpbxl'-.,1 ";
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n)(rng); };
  const auto random_text = [&](std::size_t len) {
    std::string t;
    for (std::size_t k = 0; k < len; ++k) {
      if (pick(15) == 0) {
        t += "あ";
      } else {
        t += alphabet[pick(alphabet.size() - 1)];
      }
    }
    return t;
  };
  // Edits next to the reader's longest steps: four-letter keys, doubled letters, "tch".
  std::vector<std::pair<std::string, std::string>> pairs = {
      {"kaxtsu", "kaxtsa"}, {"ltsu", "lts"},   {"xts", "xtsu"},      {"kakko", "kakk"},  {"kan", "kana"},
      {"kan", "kann"},      {"matcha", "matc"}, {"tc", "tcha"},      {"kyou", "kyo"},    {"shinbu", "shinbun"},
      {"kon'", "kon'ya"},   {"aあ", "aあka"},   {"konnichiha", "ko"}, {"", "nn"},         {"abcdxtsu", "abcdxtsi"},
  };
  for (int iter = 0; iter < 4000; ++iter) {
    const std::string previous = random_text(pick(24));
    std::string text = previous;
    switch (iter % 4) {
      case 0: text += random_text(1 + pick(2)); break;
      case 1: text.resize(text.size() - std::min(text.size(), 1 + pick(2))); break;
      case 2:
        if (!text.empty()) text[pick(text.size() - 1)] = alphabet[pick(alphabet.size() - 1)];
        break;
      default: text = text.substr(0, pick(text.size())) + random_text(pick(6)); break;
    }
    pairs.emplace_back(previous, text);
  }
  std::uint64_t base = 0;
  for (const auto& [previous, text] : pairs) {
    base = (base + 3) % 11;
    for (const bool fin : {false, true}) {
      SCOPED_TRACE(previous + " -> " + text + (fin ? " final" : "") + " at " + std::to_string(base));
      RomajiSpan span = parse_romaji_span(previous, base, fin);
      kiroe::lattice::reparse_romaji_span(span, previous, text, base, fin);
      const RomajiSpan fresh = parse_romaji_span(text, base, fin);
      ASSERT_EQ(describe(span), describe(fresh));
      EXPECT_EQ(span.units, fresh.units);
      EXPECT_EQ(span.hiragana, fresh.hiragana);
      EXPECT_EQ(span.raw_letter_offsets, fresh.raw_letter_offsets);
    }
  }
}

TEST(IsCleanRomajiSyllables, AcceptsOnlyWordsThatReadCompletely) {
  const struct {
    const char* text;
    bool clean;
  } cases[] = {
      {"kyou", true}, {"n", true},    {"Kyou", true}, {"kanji", true}, {"ky", false},
      {"ca", false},  {"ka-", false}, {"", false},    {"ka1", false},  {"nyk", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_clean_romaji_syllables(c.text), c.clean) << c.text;
}

// The one-pass table must give, at every offset, what the direct test gives for the
// rest of the text: steps that span marks ("z/"), doubled letters, a closing "n",
// pending tails and letters passed through all end or break a clean run.
TEST(CleanRomajiSuffixes, AgreesWithTheDirectTestAtEveryOffset) {
  const char* texts[] = {
      "",
      "n",
      "kyouhaiitenkidesune",
      "kakkomatchadesu",
      "z/kaz.ka",
      "nyk",
      "konnnichiwa",
      "kon'yaxtsu",
      "reactdeyattemiru",
      "Dockerwo",
      "ka-ki1ku",
      "shinbun",
      "ttt",
      "desuvb",
      "あka",
      "kaあki",
      "xcodenoka",
      "ltsu",
  };
  std::vector<std::int8_t> table;
  for (const std::string_view text : texts) {
    kiroe::lattice::clean_romaji_suffixes(text, table);
    ASSERT_EQ(table.size(), text.size() + 1) << text;
    for (std::size_t a = 0; a <= text.size(); ++a) {
      EXPECT_EQ(table[a] != 0, is_clean_romaji_syllables(text.substr(a))) << text << " from " << a;
    }
  }
}

// The repairs' quick read must accept exactly what the full reader gives without a
// letter passed through or a pending tail, with the same kana, under either flag: a
// trailing "n", marks and digits passed through, doubled letters, upper case.
TEST(ReadCleanRomaji, AgreesWithTheFullReader) {
  const char* texts[] = {"",    "n",  "kyou",  "kyuo", "gakkkou", "kanji", "hon", "honn", "konnnichiwa",
                         "nyk", "ca", "ka-ki", "ka1",  "Sakrua",  "tcha",  "xtsu"};
  std::string kana = "stale";
  for (const std::string_view text : texts) {
    for (const bool fin : {false, true}) {
      const RomajiSpan full = parse_romaji_span(text, 0, fin);
      const bool clean = full.raw_letter_offsets.empty() && full.pending.empty();
      ASSERT_EQ(kiroe::lattice::read_clean_romaji(text, fin, kana), clean) << text << " final " << fin;
      if (clean) {
        EXPECT_EQ(kana, full.hiragana) << text << " final " << fin;
      }
    }
  }
}
