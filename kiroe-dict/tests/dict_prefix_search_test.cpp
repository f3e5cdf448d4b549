// Common-prefix searches: every matching key, shortest first, base before overlay
// (corrections: overlay first), English keys only up to 24 bytes.
#include <gtest/gtest.h>

#include <algorithm>

#include "dict_test_support.hpp"
#include "kiroe/dict/dictionary.hpp"
#include "kiroe/dict/mini_dict.hpp"

namespace kiroe::dict {
namespace {

using testing::en_words;
using testing::open_tiny;

using Hit = std::pair<std::size_t, std::string>;

std::vector<Hit> en_hits(const Dictionary& d, std::string_view text) {
  std::vector<Hit> hits;
  d.common_prefix_search_en(text, [&](std::size_t len, const EnEntry& e) { hits.emplace_back(len, e.surface); });
  return hits;
}

// Each Japanese hit as its length and the reading's surfaces joined with '|'.
std::vector<Hit> ja_hits(const Dictionary& d, std::string_view text) {
  std::vector<Hit> hits;
  d.common_prefix_search_ja(text, [&](std::size_t len, std::span<const JaEntry> words) {
    std::string joined;
    for (const JaEntry& w : words) joined += (joined.empty() ? "" : "|") + w.surface;
    hits.emplace_back(len, joined);
  });
  return hits;
}

std::vector<Hit> corr_hits(const Dictionary& d, std::string_view text) {
  std::vector<Hit> hits;
  d.common_prefix_search_ja_corrections(
      text, [&](std::size_t len, const JaCorrection& c) { hits.emplace_back(len, c.reason); });
  return hits;
}

std::shared_ptr<const OverlayDict> overlay(std::vector<OverlayDict::JaReading> ja,
                                           std::vector<OverlayDict::EnKey> en = {},
                                           std::vector<OverlayDict::WrongReading> corr = {}) {
  return std::make_shared<const OverlayDict>(
      OverlayDict::from_records("ov", std::move(ja), std::move(en), std::move(corr)));
}

TEST(PrefixSearchEn, ReportsEveryKeyThatPrefixesTheTextShortestFirst) {
  const Dictionary d = open_tiny({}, {}, en_words({"abc", "a", "abd", "ab", "b", "abcde"}));
  EXPECT_EQ(en_hits(d, "abcd"), (std::vector<Hit>{{1, "a"}, {2, "ab"}, {3, "abc"}}));
  EXPECT_EQ(en_hits(d, "abcdef"), (std::vector<Hit>{{1, "a"}, {2, "ab"}, {3, "abc"}, {5, "abcde"}}));
  EXPECT_TRUE(en_hits(d, "").empty());
  EXPECT_TRUE(en_hits(d, "zzz").empty());
  EXPECT_TRUE(en_hits(d, "Abc").empty());  // bytes compare exactly
}

TEST(PrefixSearchEn, KeysLongerThan24BytesAreNeverReported) {
  const std::string k24 = "abcdefghijklmnopqrstuvwx";
  const std::string k26 = k24 + "yz";
  const Dictionary d = open_tiny({}, {}, en_words({k24.c_str(), k26.c_str()}));
  EXPECT_EQ(en_hits(d, k26 + "s"), (std::vector<Hit>{{24, k24}}));
}

TEST(PrefixSearchEn, OverlayPassFollowsAndKeepsOnlyReCasedBaseWords) {
  const Dictionary base = open_tiny({}, {}, {{"git", "git", 2550, 18}, {"github", "GitHub", 2500, 3}});
  const Dictionary d =
      base.with_overlay(overlay({}, {{"github", {"github", "Github", 100, 2}},  // differs only in case: reported again
                                     {"git", {"git", "Gut", 100, 2}},           // another word: skipped
                                     {"gi", {"gi", "GI", 100, 2}},              // overlay only
                                     {"x", {"x", "X", 100, 2}}}));
  EXPECT_EQ(en_hits(d, "github"), (std::vector<Hit>{{3, "git"}, {6, "GitHub"}, {2, "GI"}, {6, "Github"}}));
  // No base key starts with x; the overlay pass still runs.
  EXPECT_EQ(en_hits(d, "xyz"), (std::vector<Hit>{{1, "X"}}));
  EXPECT_TRUE(en_hits(d, "").empty());
}

TEST(PrefixSearchJa, ReportsEveryReadingEndingOnACharacterBoundary) {
  const Dictionary d = open_tiny({{"あいう", "藍鵜", 1, 1, 100},
                                  {"あ", "亜", 1, 1, 100},
                                  {"あ", "阿", 1, 1, 200},
                                  {"あいうえお", "五十音", 1, 1, 100},
                                  {"あいうえか", "外", 1, 1, 100},
                                  {"い", "胃", 1, 1, 100}});
  // The scratch list is reused: a two-word reading followed by one-word ones must not
  // leak the second word into later calls.
  EXPECT_EQ(ja_hits(d, "あいうえおか"), (std::vector<Hit>{{3, "亜|阿"}, {9, "藍鵜"}, {15, "五十音"}}));
  EXPECT_TRUE(ja_hits(d, "").empty());
  EXPECT_TRUE(ja_hits(d, "う").empty());
}

TEST(PrefixSearchJa, ReadingsWithManyWordsAreReportedWhole) {
  // More words than fit the search's inline list, between readings that fit it.
  std::vector<RawJaEntry> ja = {{"か", "蚊", 1, 1, 100}, {"かきく", "柿区", 1, 1, 100}};
  std::string many;
  for (int i = 0; i < 12; ++i) {
    ja.push_back({"かき", "柿" + std::to_string(i), 1, 1, static_cast<std::int16_t>(200 + i)});
    many += (many.empty() ? "" : "|") + ("柿" + std::to_string(i));
  }
  const Dictionary d = open_tiny(std::move(ja));
  EXPECT_EQ(ja_hits(d, "かきくけ"), (std::vector<Hit>{{3, "蚊"}, {6, many}, {9, "柿区"}}));
}

TEST(PrefixSearchJa, ReadingsStartingOutsideHiraganaAreFound) {
  const Dictionary d = open_tiny({{"ー", "ー", 1, 1, 100}, {"ーん", "ーん", 1, 1, 100}, {"カ", "カ", 1, 1, 100}});
  EXPECT_EQ(ja_hits(d, "ーんと"), (std::vector<Hit>{{3, "ー"}, {6, "ーん"}}));
  EXPECT_EQ(ja_hits(d, "カー"), (std::vector<Hit>{{3, "カ"}}));
}

TEST(PrefixSearchJa, EmptyRunIsReportedWithAnEmptyList) {
  std::string img = testing::build_tiny_image({{"あ", "亜", 1, 1, 100}, {"あい", "愛", 1, 1, 100}});
  const DictHeader h = *DictHeader::decode(img);
  testing::put_u16(img, h.section(SectionId::JaReadings).offset + 10, 0);  // あ: no words
  auto d = Dictionary::from_bytes(std::move(img));
  ASSERT_TRUE(d.has_value()) << d.error();
  EXPECT_EQ(ja_hits(*d, "あい"), (std::vector<Hit>{{3, ""}, {6, "愛"}}));
}

TEST(PrefixSearchJa, OverlayReadingsFollowTheBaseUnmerged) {
  const Dictionary d = open_tiny({{"あ", "亜", 1, 1, 100}, {"あい", "愛", 1, 1, 100}})
                           .with_overlay(overlay({{"あい", {{"愛", 1, 1, 50}}}, {"あ", {{"吾", 1, 1, 50}}}}));
  EXPECT_EQ(ja_hits(d, "あいう"), (std::vector<Hit>{{3, "亜"}, {6, "愛"}, {3, "吾"}, {6, "愛"}}));
}

TEST(PrefixSearchCorrections, OverlayFirstThenBaseInFileOrder) {
  const Dictionary base = open_tiny({}, {{"すこしづつ", "すこしずつ", "少しずつ", "base-long", true},
                                         {"すこ", "すご", "", "base-weak", false},
                                         {"すこ", "すこし", "", "base-strong", true}});
  const Dictionary d =
      base.with_overlay(overlay({}, {},
                                {{"すこしづつ", {{"すこしづつ", "すこしずつ", "", "ov-long", true}}},
                                 {"す", {{"す", "すう", "", "ov-1", true}, {"す", "すい", "", "ov-2", true}}}}));
  EXPECT_EQ(corr_hits(d, "すこしづつです"),
            (std::vector<Hit>{
                {3, "ov-1"}, {3, "ov-2"}, {15, "ov-long"}, {6, "base-strong"}, {6, "base-weak"}, {15, "base-long"}}));
  EXPECT_EQ(corr_hits(base, "すこ"), (std::vector<Hit>{{6, "base-strong"}, {6, "base-weak"}}));
  EXPECT_TRUE(corr_hits(d, "").empty());
}

// Against a scan of every reading: the readings that are character-aligned prefixes of
// the text, shortest first, and how far the search read (the first prefix no reading
// begins with, else the whole text; at least the first character). The readings mix
// one- and two-kana ones, kana that start no reading, a second character outside the
// kana block (ー, katakana, ASCII) and the block's edges (ぁ U+3041, ゟ U+309F), where a
// search may start from the table of readings by their first two kana.
TEST(PrefixSearchJa, HitsAndLengthReadMatchAScanOfEveryReading) {
  const std::vector<std::string> readings = {"ぁ",    "ぁぁ",   "あ",   "あい", "あいう", "あいうえお", "あー",
                                             "あーる", "あカ",  "あa",  "いあ", "かき",   "かきく",    "かこ",
                                             "ゟ",    "ゟゟ",   "ゟゟゟ", "ー",  "ーん",   "ゔぁ"};
  std::vector<RawJaEntry> ja;
  for (const std::string& r : readings) ja.push_back({r, "語" + r, 1, 1, 100});
  const Dictionary d = open_tiny(ja);
  const auto char_ends = [](std::string_view t) {
    std::vector<std::size_t> ends;
    for (std::size_t i = 1; i <= t.size(); ++i) {
      if (i == t.size() || (static_cast<unsigned char>(t[i]) & 0xC0) != 0x80) ends.push_back(i);
    }
    return ends;
  };
  for (const std::string text :
       {"ぁぁぁ", "あいうえおか", "あいか", "あう", "あーるど", "あカ", "あaa", "いあい", "いい", "うう", "かきくけ",
        "かけ", "ゟゟゟゟ", "ゟあ", "ーんと", "ゔぁ", "ゔ", "あ", "", "a", "カあ"}) {
    SCOPED_TRACE(text);
    std::vector<Hit> expected;
    std::size_t expected_read = text.size();
    for (const std::size_t len : char_ends(text)) {
      const std::string_view prefix = std::string_view(text).substr(0, len);
      if (std::find(readings.begin(), readings.end(), prefix) != readings.end()) {
        expected.emplace_back(len, "語" + std::string(prefix));
      }
      if (std::none_of(readings.begin(), readings.end(), [&](const std::string& r) { return r.starts_with(prefix); })) {
        expected_read = len;
        break;
      }
    }
    if (!text.empty()) expected_read = std::max(expected_read, char_ends(text).front());
    std::vector<Hit> hits;
    std::size_t read = 99;
    d.common_prefix_search_ja(
        text, [&](std::size_t len, std::span<const JaEntry> w) { hits.emplace_back(len, w[0].surface); }, read);
    EXPECT_EQ(hits, expected);
    EXPECT_EQ(read, text.empty() ? 0 : expected_read);

    // Carried on past a prefix whose own search read it whole, the search reports the
    // longer readings only, and reads as far as the whole search does.
    for (const std::size_t from : char_ends(text)) {
      std::size_t prefix_read = 0;
      d.common_prefix_search_ja(
          std::string_view(text).substr(0, from), [](std::size_t, std::span<const JaEntry>) {}, prefix_read);
      if (prefix_read != from) continue;
      SCOPED_TRACE(from);
      std::vector<Hit> later;
      for (const Hit& h : expected)
        if (h.first > from) later.push_back(h);
      std::vector<Hit> after;
      std::size_t after_read = 99;
      d.common_prefix_search_ja_after(
          text, from, [&](std::size_t len, std::span<const JaEntry> w) { after.emplace_back(len, w[0].surface); },
          after_read);
      EXPECT_EQ(after, later);
      EXPECT_EQ(after_read, expected_read);
    }
  }
}

// The same for English keys (whose table is by their first two bytes when both are
// ASCII), and the exact lookup of every prefix.
TEST(PrefixSearchEn, HitsAndExactLookupsMatchAScanOfEveryKey) {
  const std::vector<std::string> keys = {"a",   "ab",  "abc", "abcde", "ac",   "b",     "ba",      "bz",
                                         "c++", "c#",  "z",   "zz",    "zzz",  "\x7f", "\x7f\x7f", "x\xc3\xa9",
                                         "é",   "éa",  "1a",  "~~"};
  std::vector<RawEnEntry> en;
  for (const std::string& k : keys) en.push_back({k, "W" + k, 3000, 0});
  const Dictionary d = open_tiny({}, {}, en);
  for (const std::string text : {"abcdef", "abd", "ac", "ad", "a", "bzz", "c++11", "c#x", "cx", "zzzz", "\x7f\x7f\x7f",
                                 "x\xc3\xa9!", "éab", "1ab", "~~~", "q", "", "Abc"}) {
    SCOPED_TRACE(text);
    std::vector<Hit> expected;
    for (std::size_t len = 1; len <= text.size(); ++len) {
      const std::string prefix = text.substr(0, len);
      const bool known = std::find(keys.begin(), keys.end(), prefix) != keys.end();
      if (known) expected.emplace_back(len, "W" + prefix);
      EXPECT_EQ(d.lookup_en_exact(prefix).has_value(), known) << prefix;
    }
    EXPECT_EQ(en_hits(d, text), expected);
  }
}

TEST(PrefixSearch, MiniDictionarySentence) {
  auto d = Dictionary::from_bytes(build_mini_test_dict());
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(ja_hits(*d, "かいものにいく"), (std::vector<Hit>{{6, "回"}, {12, "買い物"}}));
  EXPECT_EQ(en_hits(*d, "github"), (std::vector<Hit>{{3, "git"}, {6, "GitHub"}}));
  EXPECT_EQ(corr_hits(*d, "ふいんきが"), (std::vector<Hit>{{12, "誤読補正: ふいんき → 雰囲気"}}));
}

}  // namespace
}  // namespace kiroe::dict
