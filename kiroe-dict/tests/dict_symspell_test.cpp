// The fuzzy English lookup and its edit-distance test.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dict_test_support.hpp"
#include "kiroe/dict/dictionary.hpp"
#include "kiroe/dict/mini_dict.hpp"

namespace kiroe::dict {
namespace {

using testing::en_words;
using testing::open_tiny;

std::vector<std::string> keys(const std::vector<EnEntry>& v) {
  std::vector<std::string> out;
  for (const auto& e : v) out.push_back(e.key);
  return out;
}

TEST(DamerauLevenshteinLe1, OneEditOrNone) {
  struct Case {
    const char* a;
    const char* b;
    bool expected;
  };
  const Case cases[] = {
      {"abcd", "abdc", true}, {"abc", "abcd", true},   {"abc", "abc", true},    {"", "a", true},
      {"", "", true},         {"abc", "axc", true},    {"abc", "axbc", true},   {"abcd", "bcd", true},
      {"ab", "ba", true},     {"abcd", "badc", false}, {"abc", "abcde", false}, {"abc", "acd", false},
      {"abc", "xbcx", false}, {"abcd", "acdb", false}, {"a", "", true},         {"abcd", "axcx", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(damerau_levenshtein_le1(c.a, c.b), c.expected) << c.a << " / " << c.b;
    EXPECT_EQ(damerau_levenshtein_le1(c.b, c.a), c.expected) << c.b << " / " << c.a;
  }
}

TEST(SymspellLookup, FindsKeysOneEditAwayButNotTheWordItself) {
  const Dictionary d = open_tiny({}, {}, en_words({"form", "from", "deploy", "git", "farm", "forms"}));
  EXPECT_EQ(keys(d.symspell_lookup("form", 10)), (std::vector<std::string>{"farm", "forms", "from"}));
  EXPECT_EQ(keys(d.symspell_lookup("deployy", 10)), std::vector<std::string>{"deploy"});
  EXPECT_EQ(keys(d.symspell_lookup("deplyo", 10)), std::vector<std::string>{"deploy"});
  EXPECT_EQ(keys(d.symspell_lookup("deplo", 10)), std::vector<std::string>{"deploy"});
  // A 3-byte key has no index records but is a deletion of a 4-byte word.
  EXPECT_EQ(keys(d.symspell_lookup("gitx", 10)), std::vector<std::string>{"git"});
}

TEST(SymspellLookup, AnExtraByteAnywhereInTheWordIsFound) {
  // Deleting the byte is the only way to the key: the index holds no overlay key, and
  // the hashes of a base key's deletions never equal the longer word's own.
  const Dictionary base = open_tiny({}, {}, en_words({"deploy", "git"}));
  const Dictionary d = base.with_overlay(std::make_shared<const OverlayDict>(
      OverlayDict::from_records("ov", {}, {{"kiroe", {"kiroe", "KIROE", 2000, 2}}}, {})));
  struct Case {
    const char* typed;
    const char* key;
  };
  const Case cases[] = {
      {"xdeploy", "deploy"},  // before any prefix of a key
      {"deplxoy", "deploy"},  // right after the longest prefix of a key
      {"deployx", "deploy"},  // the last byte
      {"gitx", "git"},        // a key too short for the index
      {"xkiroe", "kiroe"},    // overlay keys: at the start, after their longest prefix, at the end
      {"kirxoe", "kiroe"},   {"kiroex", "kiroe"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keys(d.symspell_lookup(c.typed, 10)), std::vector<std::string>{c.key}) << c.typed;
  }
}

TEST(SymspellLookup, FindsEveryKeyOneEditAwayAmongManyNeighbours) {
  // Enough keys for the index to need searching, over few letters so that most words
  // have neighbours, with costs that tie; every answer against a scan of all keys.
  std::mt19937 rng(26);
  const auto word = [&](std::size_t min_len) {
    std::string w(min_len + rng() % 4, 'a');
    for (char& c : w) c = static_cast<char>('a' + rng() % 8);
    return w;
  };
  std::set<std::string> spellings;
  while (spellings.size() < 3000) spellings.insert(word(3));
  std::vector<RawEnEntry> en;
  for (const auto& k : spellings) en.push_back({k, k, static_cast<std::int16_t>(3000 + rng() % 3 * 100), 0});
  const Dictionary d = open_tiny({}, {}, en);
  for (int i = 0; i < 300; ++i) {
    const std::string typed = word(4);
    std::vector<const RawEnEntry*> near;
    for (const auto& e : en)
      if (e.key != typed && damerau_levenshtein_le1(typed, e.key)) near.push_back(&e);
    std::stable_sort(near.begin(), near.end(), [](const RawEnEntry* x, const RawEnEntry* y) {
      return x->cost != y->cost ? x->cost < y->cost : x->key < y->key;
    });
    std::vector<std::string> expected;
    for (const auto* e : near) expected.push_back(e->key);
    EXPECT_EQ(keys(d.symspell_lookup(typed, 1000)), expected) << typed;
  }
}

TEST(SymspellLookup, WordsOutsideItsLimitsGiveNothing) {
  const Dictionary d = open_tiny({}, {}, en_words({"abcd", "abcdefghijklmnopqrstuvwxyz", "abc"}));
  EXPECT_TRUE(d.symspell_lookup("abc", 10).empty());
  EXPECT_TRUE(d.symspell_lookup("abcdefghijklmnopqrstuvwxyzz", 10).empty());       // 27 bytes
  EXPECT_TRUE(d.symspell_lookup("abcdefghijklmnopqrstuvwxy!", 10).empty());        // 26 bytes
  EXPECT_EQ(keys(d.symspell_lookup("abcdefghijklmnopqrstuvwxy", 10)).size(), 1u);  // 25 bytes
  EXPECT_TRUE(d.symspell_lookup("abcé", 10).empty());
  EXPECT_TRUE(d.symspell_lookup("abce", 0).empty());
}

TEST(SymspellLookup, NoIndexRecordsMeansNoResultsAtAll) {
  // Only keys of three bytes: nothing is indexed, so even the deletion pass is skipped.
  const Dictionary d = open_tiny({}, {}, en_words({"cat", "dog"}));
  EXPECT_TRUE(d.symspell_lookup("cats", 10).empty());
}

TEST(SymspellLookup, AcronymsAreLeftOut) {
  const Dictionary d =
      open_tiny({}, {}, {{"http", "HTTP", 2500, kEnUpperOnly | kEnProperCased}, {"https", "https", 3000, 0}});
  EXPECT_EQ(keys(d.symspell_lookup("httpx", 10)), std::vector<std::string>{"https"});
  EXPECT_TRUE(d.symspell_lookup("htpp", 10).empty());
}

TEST(SymspellLookup, OrdersByCostThenKeyAndHonoursTheLimit) {
  const Dictionary d =
      open_tiny({}, {}, {{"cart", "cart", 2600, 0}, {"care", "care", 2500, 0}, {"card", "card", 2500, 0}});
  EXPECT_EQ(keys(d.symspell_lookup("carx", 10)), (std::vector<std::string>{"card", "care", "cart"}));
  EXPECT_EQ(keys(d.symspell_lookup("carx", 1)), std::vector<std::string>{"card"});
}

TEST(SymspellLookup, OverlayKeysAreFoundOnlyAsDeletionsOfTheWord) {
  const Dictionary base = open_tiny({}, {}, en_words({"hello"}));
  const Dictionary d = base.with_overlay(std::make_shared<const OverlayDict>(OverlayDict::from_records(
      "ov", {}, {{"kiroe", {"kiroe", "KIROE", 2000, 2}}, {"hell", {"hell", "Hell", 1000, 2}}}, {})));
  EXPECT_EQ(keys(d.symspell_lookup("kiroes", 10)), std::vector<std::string>{"kiroe"});
  EXPECT_TRUE(d.symspell_lookup("kirae", 10).empty());  // a replacement needs the index
  // The deletion pass uses the merged exact lookup: the overlay's re-cased "hell" wins.
  const auto r = d.symspell_lookup("hellq", 10);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].surface, "Hell");
  EXPECT_EQ(r[1].key, "hello");
}

TEST(SymspellLookup, ExaminesAtMost64RecordsPerHash) {
  // 80 keys "?bcd" share the deletion "bcd" with the word "qbcd", each one replacement
  // away; only the 64 lowest entry positions are examined.
  std::vector<RawEnEntry> en;
  for (char c = '!'; c < '!' + 81; ++c) {
    if (c == 'q') continue;
    en.push_back({std::string(1, c) + "bcd", "w", 3000, 0});
  }
  const Dictionary d = open_tiny({}, {}, en);
  const auto r = d.symspell_lookup("qbcd", 1000);
  ASSERT_EQ(r.size(), 64u);
  EXPECT_EQ(r.front().key, "!bcd");
  EXPECT_EQ(r.back().key, std::string(1, '!' + 63) + "bcd");
}

TEST(SymspellLookup, MiniDictionaryTypos) {
  auto d = Dictionary::from_bytes(build_mini_test_dict());
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(keys(d->symspell_lookup("githb", 5)), std::vector<std::string>{"github"});
  EXPECT_EQ(keys(d->symspell_lookup("reveiw", 5)), std::vector<std::string>{"review"});
  EXPECT_EQ(keys(d->symspell_lookup("gitt", 5)), std::vector<std::string>{"git"});
  EXPECT_TRUE(d->symspell_lookup("prr", 5).empty());
}

}  // namespace
}  // namespace kiroe::dict
