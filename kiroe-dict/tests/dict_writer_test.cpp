// The dictionary writer's rules and the English lexicon.
#include <gtest/gtest.h>

#include <map>

#include "dict_test_support.hpp"
#include "kiroe/dict/writer.hpp"

namespace kiroe::dict {
namespace {

using testing::open_tiny;

// Fills the classes with 1 and the costs with 0, so a caller varies nothing but pos_size and the
// two table lengths. The special POS ids stay at zero and no entries are passed.
std::expected<BuiltDict, std::string> build(std::uint32_t pos_size, std::size_t classes, std::size_t cells) {
  return build_dict_from_parts(pos_size, {}, std::vector<std::uint8_t>(classes, 1), std::vector<std::int16_t>(cells, 0),
                               {}, {}, {});
}

TEST(DictWriter, RefusesTablesThatDisagreeWithPosSize) {
  // With pos_size 3 the writer wants 3 classes and 9 cells. Here both lengths are wrong and the
  // matrix is the one reported, so this also pins the order of the two checks.
  auto both = build(3, 2, 8);
  ASSERT_FALSE(both.has_value());
  EXPECT_EQ(both.error(), "conn_matrix length does not match pos_size^2");
  // 9 cells match 3 × 3, which leaves the short class table as the only error.
  auto classes = build(3, 2, 9);
  ASSERT_FALSE(classes.has_value());
  EXPECT_EQ(classes.error(), "pos_classes length does not match pos_size");
}

TEST(DictWriter, EmptyMaterialGivesABareHeader) {
  // A pos_size of 0 agrees with two empty tables, so this passes the length checks and writes a
  // 256-byte header with nothing after it. Empty sections carry the offset where their data would
  // start, 256, and a count of 0.
  auto built = build(0, 0, 0);
  ASSERT_TRUE(built.has_value());
  ASSERT_EQ(built->bytes.size(), 256u);
  const DictHeader h = *DictHeader::decode(built->bytes);
  for (std::size_t i = 0; i < kSectionCount; ++i) {
    // Without pairs their slot stays zero, as in files written before it existed.
    const DictSection expected =
        i == static_cast<std::size_t>(SectionId::ContextPairs) ? DictSection{0, 0} : DictSection{256, 0};
    EXPECT_EQ(h.sections[i], expected) << section_name(static_cast<SectionId>(i));
  }
  EXPECT_EQ(built->stats.total_bytes, 256u);
}

TEST(DictWriter, WordsOfAReadingAreOrderedByCostAndDeduplicatedToTheCheapest) {
  // Two entries are duplicates when surface and both POS ids match; cost is not part of the
  // identity. 可 with ids 1, 1 comes at 3000 and at 2000 and keeps 2000, which also moves it ahead
  // of 蚊 and 科 at 2500. 可 with ids 2, 2 stays as a word of its own at 2600.
  const Dictionary d = open_tiny({{"か", "可", 1, 1, 3000},
                                  {"か", "蚊", 1, 1, 2500},
                                  {"か", "可", 1, 1, 2000},  // same triple, cheaper: survives
                                  {"か", "科", 1, 1, 2500},  // equal cost: input order kept
                                  {"か", "可", 2, 2, 2600},  // other POS: not a duplicate
                                  {"あ", "亜", 1, 1, 100}});
  const std::vector<JaEntry> expected = {
      {"可", 1, 1, 2000}, {"蚊", 1, 1, 2500}, {"科", 1, 1, 2500}, {"可", 2, 2, 2600}};
  EXPECT_EQ(d.lookup_ja_exact("か"), expected);
  // あ was passed last but gets reading number 0, because readings are numbered after sorting and
  // not in input order.
  EXPECT_EQ(d.base().ja_reading_key(0), "あ");  // readings in byte order
}

TEST(DictWriter, CapsAReadingAt65535Words) {
  std::vector<RawJaEntry> ja;
  ja.reserve(70'001);
  // The surfaces all differ, so deduplication removes nothing and the cut comes from the limit on
  // words per reading alone.
  for (int i = 0; i < 70'000; ++i) ja.push_back({"あ", "w" + std::to_string(i), 1, 1, 100});
  ja.push_back({"い", "胃", 1, 1, 100});
  const std::vector<std::uint8_t> classes = {0, 1};
  auto built = build_dict_from_parts(2, {}, classes, std::vector<std::int16_t>(4, 0), std::move(ja), {}, {});
  ASSERT_TRUE(built.has_value());
  // 65,535 words of あ survive and い adds one more, which gives 65,536. The statistic counts what
  // was written, not the 70,001 entries passed in.
  EXPECT_EQ(built->stats.ja_entries, 65'536u);
  auto d = Dictionary::from_bytes(std::move(built->bytes));
  ASSERT_TRUE(d.has_value()) << d.error();
  EXPECT_EQ(d->base().ja_reading_entries_span(0), (EntrySpan{0, 65'535}));
  // The second reading must start right after the words that were kept. If its start were worked
  // out from the uncut 70,000, い would point past its own word.
  EXPECT_EQ(d->base().ja_reading_entries_span(1), (EntrySpan{65'535, 1}));
  EXPECT_EQ(d->lookup_ja_exact("い").front().surface, "胃");
}

TEST(DictWriter, CorrectionsSortByWrongReadingWithStrongFirst) {
  // The three corrections for か come in the order weak, strong, weak2. The strong one moves to the
  // front, while the two weak ones keep their input order. The one for あ must not show up in the
  // lookup for か.
  const Dictionary d = open_tiny({}, {{"か", "が", "", "weak", false},
                                      {"あ", "い", "", "first", true},
                                      {"か", "こ", "", "strong", true},
                                      {"か", "き", "", "weak2", false}});
  std::vector<std::string> reasons;
  for (const auto& c : d.lookup_ja_corrections("か")) reasons.push_back(c.reason);
  EXPECT_EQ(reasons, (std::vector<std::string>{"strong", "weak", "weak2"}));
}

TEST(DictWriter, EnglishKeepsTheFirstOfAKeyAndIndexesOnlyLongPlainKeys) {
  // One POS id needs one class and one matrix cell, the smallest tables that can go with real
  // entries.
  auto built = build_dict_from_parts(1, {}, std::vector<std::uint8_t>{0}, std::vector<std::int16_t>{0}, {}, {},
                                     {{"hello", "hello", 3600, 0},
                                      {"cat", "cat", 3600, 0},
                                      {"book", "book", 3600, 0},
                                      {"hello", "Hello", 100, 1},
                                      {"abcd", "ABCD", 2500, kEnUpperOnly}});
  ASSERT_TRUE(built.has_value());
  // book: ook, bok, boo (dropping either o gives bok once); hello: ello, hllo, helo, hell.
  EXPECT_EQ(built->stats.index_records, 7u);
  EXPECT_EQ(built->stats.en_entries, 4u);
  auto d = Dictionary::from_bytes(std::move(built->bytes));
  ASSERT_TRUE(d.has_value()) << d.error();
  // The later hello costs only 100 but is dropped. English keys keep the first entry given, unlike
  // Japanese words, where the cheapest duplicate survives.
  EXPECT_EQ(d->lookup_en_exact("hello")->cost, 3600);
  // Entry numbers count every entry, indexed or not: abcd 0, book 1, cat 2, hello 3.
  std::map<std::uint32_t, int> per_entry;
  // Counts index records by the entry they point to. cat has three bytes and abcd is upper-only,
  // so neither 0 nor 2 may appear as a key in the map.
  for (std::uint64_t i = 0; i < d->base().symspell_count(); ++i) ++per_entry[d->base().symspell_en_idx(i)];
  EXPECT_EQ(per_entry, (std::map<std::uint32_t, int>{{1, 3}, {3, 4}}));
  // Records are stored in rising hash order. Neighbours may be equal, since different words can
  // share a deletion, so the check is less-or-equal.
  for (std::uint64_t i = 1; i < d->base().symspell_count(); ++i) {
    EXPECT_LE(d->base().symspell_hash(i - 1), d->base().symspell_hash(i));
  }
}

TEST(StringPool, SharesEqualTextsAndCutsLongOnesOnACharacterBoundary) {
  StringPool pool;
  const StringRef ha = pool.intern("は");
  // は takes three bytes in UTF-8, so the next text starts at offset 3 and its two characters take
  // 6 bytes.
  EXPECT_EQ(pool.intern("あめ"), (StringRef{3, 6}));
  // Interning は again returns the first reference and adds no bytes, which the check of the pool's
  // contents confirms.
  EXPECT_EQ(pool.intern("は"), ha);
  EXPECT_EQ(pool.bytes(), "はあめ");

  // In ASCII text any byte is a character boundary, so the cut falls exactly on the limit of
  // 65,535.
  EXPECT_EQ(pool.intern(std::string(70'000, 'a')).len, 65'535);
  // "x" then あ...: character boundaries fall at 1 + 3k, so 65535 would split an あ.
  std::string kana = "x";
  for (int i = 0; i < 23'000; ++i) kana += "あ";
  // 1 + 3 × 21,844 = 65,533 is the last boundary that fits; the next one, 65,536, is already over
  // the limit.
  EXPECT_EQ(pool.intern(kana).len, 65'533);
}

TEST(DictWriter, OverLongSurfaceStillGivesAFileThatOpens) {
  std::string surface = "x";
  for (int i = 0; i < 23'000; ++i) surface += "漢";
  // The surface is 69,001 bytes long. The reader has to accept the shortened text, and the entry
  // must still be found under its reading.
  auto d = Dictionary::from_bytes(testing::build_tiny_image({{"かん", surface, 1, 1, 100}}));
  ASSERT_TRUE(d.has_value()) << d.error();
  EXPECT_EQ(d->lookup_ja_exact("かん").front().surface, surface.substr(0, 65'533));
}

// --- English lexicon ------------------------------------------------------------------

std::map<std::string, RawEnEntry> by_key(const std::vector<RawEnEntry>& v) {
  std::map<std::string, RawEnEntry> m;
  // emplace keeps the first entry if a key comes twice; it does not overwrite it.
  for (const auto& e : v) m.emplace(e.key, e);
  return m;
}

TEST(EnLexicon, WordListRulesKeepPlainWordsOnly) {
  const std::vector<std::string> tier35 = {
      "a",    "I",     "b",   "don't", "well-known", "user's",    "'tis", "pre-",
      "-ish", "rock'", "x1y", "XIV",   "xxi",        " spaced\t", "café", "abcdefghijklmnopqrstuvwxy",
      "a-",   "Qt"};
  const std::vector<std::string> tier50 = {"ox", "oxen"};
  const auto m = by_key(build_en_lexicon(tier35, tier50, {}, ""));
  std::vector<std::string> got;
  for (const auto& [k, e] : m) got.push_back(k);
  // Keys are trimmed and lowered. A single letter passes only as a or I, and ox from the second
  // list is dropped although the two-letter Qt from the first list stays. Possessives, hyphens or
  // apostrophes at either end, digits, é and the 25-letter word are refused. XIV goes as a
  // numeral, but xxi is kept.
  EXPECT_EQ(got, (std::vector<std::string>{"a", "don't", "i", "oxen", "qt", "spaced", "well-known", "xxi"}));
  EXPECT_EQ(m.at("i").surface, "I");
  EXPECT_EQ(m.at("i").flags, kEnProperCased | kEnCommonTier35);
  EXPECT_EQ(m.at("i").cost, 3600);
  EXPECT_EQ(m.at("oxen").cost, 4900);
  EXPECT_EQ(m.at("oxen").flags, 0);
  EXPECT_EQ(m.at("spaced").surface, "spaced");
}

TEST(EnLexicon, ALowerCaseOccurrenceWinsTheWrittenForm) {
  struct Case {
    std::vector<std::string> t35, t50, t60;
    const char* surface;
    std::int16_t cost;
    std::uint8_t flags;
  };
  // The order within a list makes no difference. In the third case the surface comes from the
  // second list, while cost and flag still come from the first list, where the word was first
  // seen. With no lower-case form anywhere, Apple keeps its capital and is marked proper-cased.
  const Case cases[] = {
      {{"Apple", "apple"}, {}, {}, "apple", 3600, kEnCommonTier35},
      {{"apple", "Apple"}, {}, {}, "apple", 3600, kEnCommonTier35},
      {{"Apple"}, {"apple"}, {}, "apple", 3600, kEnCommonTier35},
      {{}, {"Apple"}, {"Apple"}, "Apple", 4900, kEnProperCased},
  };
  for (const Case& c : cases) {
    const auto v = build_en_lexicon(c.t35, c.t50, c.t60, "");
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].surface, c.surface);
    EXPECT_EQ(v[0].cost, c.cost);
    EXPECT_EQ(v[0].flags, c.flags);
  }
}

TEST(EnLexicon, GlossaryKindsSetCostAndFlagsAndReplaceListWords) {
  const std::vector<std::string> tier35 = {"pr", "review"};
  // A line needs at least four tab-separated fields: three is dropped, while git with five is kept
  // and the extra one ignored. Fields are trimmed, including the carriage return. Kinds are
  // case-sensitive, so Proper is not proper and nextjs gets the same cost and flags as a word
  // line. The last line counts without a newline.
  const std::string glossary =
      "# comment\tx\t1\tcode\n"
      "pr\tPR\t1\tupper_only\n"
      "three\tfields\t1\n"
      "  TypeScript \t TypeScript \t1\t proper \r\n"
      "aws\tAWS\t1\tupper\n"
      "git\tgit\t1\tcode\textra\n"
      "nextjs\tNext.js\t1\tProper\n"
      "\tempty\t1\tword\n"
      "\n"
      "review\treview\t1\tword";
  const auto m = by_key(build_en_lexicon(tier35, {}, {}, glossary));
  struct Want {
    const char* key;
    const char* surface;
    std::int16_t cost;
    std::uint8_t flags;
  };
  const Want wants[] = {
      {"aws", "AWS", 2500, 3}, {"git", "git", 2550, 18},      {"nextjs", "Next.js", 2700, 6},
      {"pr", "PR", 2500, 11},  {"review", "review", 2700, 6}, {"typescript", "TypeScript", 2500, 3},
  };
  // Comment, blank, short and empty-key lines leave no entry. pr and review replace their list
  // entries instead of adding to them, so six keys remain, and pr costs 2500 rather than the
  // list's 3600.
  ASSERT_EQ(m.size(), std::size(wants));
  for (const Want& w : wants) {
    // Checked first because at() throws on a missing key, which would end the test without naming
    // the word.
    ASSERT_TRUE(m.contains(w.key)) << w.key;
    const RawEnEntry& e = m.at(w.key);
    EXPECT_EQ(e.surface, w.surface) << w.key;
    EXPECT_EQ(e.cost, w.cost) << w.key;
    EXPECT_EQ(e.flags, w.flags) << w.key;
  }
}

TEST(EnLexicon, RomanNumeralNoise) {
  for (const char* w : {"ii", "iv", "xiv", "xviii", "xx"}) EXPECT_TRUE(is_roman_numeral_noise(w)) << w;
  // Single letters and numerals above twenty are not noise, and upper case is not recognised, so a
  // word has to be lowered before it is passed in.
  for (const char* w : {"i", "x", "xxi", "mix", "XIV"}) EXPECT_FALSE(is_roman_numeral_noise(w)) << w;
}

}  // namespace
}  // namespace kiroe::dict
