// The word-context pairs: their keys, the writer's merge of duplicates, the lookups and
// filters of an opened image, images without pairs, and damaged pair sections.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dict_test_support.hpp"
#include "kiroe/dict/dictionary.hpp"
#include "kiroe/dict/mini_dict.hpp"
#include "kiroe/dict/writer.hpp"
#include "kiroe/util/utf8.hpp"

namespace kiroe::dict {
namespace {

using testing::build_tiny_image;
using testing::put_u16;
using testing::put_u64;
using testing::section_pos;

std::uint64_t left(const char* noun) { return context_left_key(noun); }
std::uint64_t right(const char* particle, const char* word) { return context_right_key(particle, word); }

Dictionary open_with_pairs(std::vector<RawContextPair> pairs) {
  auto d = Dictionary::from_bytes(build_tiny_image({}, {}, {}, std::move(pairs)));
  if (!d) ADD_FAILURE() << d.error();
  return std::move(*d);
}

TEST(ContextKeys, HashTheNounAndTheParticleWordTextWithASeparator) {
  static_assert(context_left_key("ドア") == fnv1a64("ドア"), "usable in constant expressions");
  // Continuing a hash equals hashing the concatenation.
  EXPECT_EQ(fnv1a64("bar", fnv1a64("foo")), fnv1a64("foobar"));
  EXPECT_EQ(fnv1a64("", fnv1a64("foo")), fnv1a64("foo"));
  // The right key is one hash over particle, a NUL byte and the word.
  EXPECT_EQ(right("を", "閉めて"), fnv1a64(std::string("を") + '\0' + "閉めて"));
  // The separator keeps splits of the same bytes apart, and the sides are not symmetric.
  EXPECT_NE(right("に", "かけ"), right("にか", "け"));
  EXPECT_NE(right("", "を閉めて"), right("を", "閉めて"));
  EXPECT_NE(right("を", "閉めて"), right("閉めて", "を"));
}

TEST(ContextPairs, RoundTripThroughTheWriterAndReader) {
  auto built = build_dict_from_parts(
      testing::kTinyPosSize, SpecialPosIds{0, 1, 1, 1, 1, 0, 0, 0, 0}, std::vector<std::uint8_t>{0, 1, 3, 7},
      std::vector<std::int16_t>(testing::kTinyPosSize * testing::kTinyPosSize, 100), {}, {}, {},
      {{"ドア", "を", "閉めて", 300},
       {"写真", "を", "撮り", 600},
       {"ドア", "を", "閉めて", 800},  // duplicate: the larger bonus stays
       {"犬", "を", "飼って", 32767},
       {"ドア", "を", "閉めて", 500}});
  ASSERT_TRUE(built.has_value()) << built.error();
  EXPECT_EQ(built->stats.context_pairs, 3u);
  auto opened = Dictionary::from_bytes(std::move(built->bytes));
  ASSERT_TRUE(opened.has_value()) << opened.error();
  const Dictionary& d = *opened;
  EXPECT_EQ(d.base().context_pair_count(), 3u);
  EXPECT_EQ(d.base().context_max_bonus(), 32767);

  struct Case {
    const char* noun;
    const char* particle;
    const char* word;
    std::int32_t bonus;
  };
  const Case cases[] = {
      {"ドア", "を", "閉めて", 800},
      {"写真", "を", "撮り", 600},
      {"犬", "を", "飼って", 32767},
      // Both sides are present, but not as one pair.
      {"ドア", "を", "撮り", 0},
      {"写真", "を", "閉めて", 0},
      // Another particle, another word, another noun.
      {"ドア", "が", "閉めて", 0},
      {"ドア", "を", "占めて", 0},
      {"猫", "を", "飼って", 0},
      {"", "", "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(d.context_bonus(left(c.noun), right(c.particle, c.word)), c.bonus) << c.noun << c.particle << c.word;
  }
  for (const Case& c : std::span(cases, 3)) {
    EXPECT_TRUE(d.may_have_context_left(left(c.noun))) << c.noun;
    EXPECT_TRUE(d.may_have_context_right(right(c.particle, c.word))) << c.particle << c.word;
  }

  // Pairs belong to the base image: an overlay neither hides nor adds any.
  const Dictionary with_overlay = d.with_overlay(std::make_shared<const OverlayDict>());
  EXPECT_EQ(with_overlay.context_bonus(left("ドア"), right("を", "閉めて")), 800);
  EXPECT_TRUE(with_overlay.may_have_context_left(left("ドア")));
}

TEST(ContextPairs, FiltersAreSeparateAndPassFewAbsentKeys) {
  const Dictionary d = open_with_pairs({{"ドア", "を", "閉めて", 10}});
  const std::uint64_t l = left("ドア"), r = right("を", "閉めて");
  EXPECT_TRUE(d.may_have_context_left(l));
  EXPECT_TRUE(d.may_have_context_right(r));
  // One pair sets one bit in each filter of 2^20: of a thousand other keys, a handful
  // at most may share it. Keys one bit away from the stored one count too.
  std::size_t left_passes = 0, right_passes = 0;
  for (unsigned i = 0; i < 64; ++i) {
    left_passes += d.may_have_context_left(l ^ (std::uint64_t{1} << i));
    right_passes += d.may_have_context_right(r ^ (std::uint64_t{1} << i));
  }
  for (int i = 0; i < 1000; ++i) {
    left_passes += d.may_have_context_left(context_left_key("他" + std::to_string(i)));
    right_passes += d.may_have_context_right(context_right_key("を", "別" + std::to_string(i)));
  }
  EXPECT_LE(left_passes, 3u);
  EXPECT_LE(right_passes, 3u);
  // Each filter holds only its own side's keys.
  EXPECT_FALSE(d.may_have_context_right(l) && d.may_have_context_left(r));
  // The lookup tells apart keys the filters need not.
  EXPECT_EQ(d.context_bonus(l ^ 1, r), 0);
  EXPECT_EQ(d.context_bonus(l, r ^ 1), 0);
}

TEST(ContextPairs, FiltersStaySelectiveForShortSimilarWords) {
  // Two-kana nouns and particle+kana right sides: texts this short and alike hash to
  // nearby values, the case a filter addressed by raw hash bits fails (it then passes
  // nearly every absent word). Half the words are stored, the other half probed.
  std::vector<std::string> words;
  for (char32_t a = 0x3041; a <= 0x3093; ++a) {
    for (char32_t b = 0x3041; b <= 0x3093; b += 2) words.push_back(util::encode_utf8(a) + util::encode_utf8(b));
  }
  std::vector<RawContextPair> pairs;
  for (std::size_t i = 0; i < words.size(); i += 2) pairs.push_back({words[i], "を", words[i], 5});
  const Dictionary d = open_with_pairs(pairs);
  std::size_t left_passes = 0, right_passes = 0, probed = 0;
  for (std::size_t i = 1; i < words.size(); i += 2, ++probed) {
    left_passes += d.may_have_context_left(context_left_key(words[i]));
    right_passes += d.may_have_context_right(context_right_key("を", words[i]));
  }
  // About 1,700 stored keys set well under 1% of the bits; allow 2%.
  EXPECT_LT(left_passes * 50, probed) << left_passes << " of " << probed;
  EXPECT_LT(right_passes * 50, probed) << right_passes << " of " << probed;
  for (std::size_t i = 0; i < words.size(); i += 2) {
    ASSERT_TRUE(d.may_have_context_left(context_left_key(words[i]))) << words[i];
    ASSERT_TRUE(d.may_have_context_right(context_right_key("を", words[i]))) << words[i];
  }
}

TEST(ContextPairs, EveryPairOfALargeSectionIsFoundAndNoOtherIs) {
  // Enough records for a binary search to take many steps, with many pairs per noun
  // and many nouns per right side.
  std::vector<RawContextPair> pairs;
  for (int n = 0; n < 60; ++n) {
    for (int w = 0; w < 40; ++w) {
      if ((n + w) % 3 == 0) continue;
      pairs.push_back({"名" + std::to_string(n), "を", "語" + std::to_string(w),
                       static_cast<std::int16_t>(1 + (n * 40 + w) % 32767)});
    }
  }
  const Dictionary d = open_with_pairs(pairs);
  EXPECT_EQ(d.base().context_pair_count(), pairs.size());
  // Pairs whose two sides are both stored, but not together: what the pair filter is for.
  std::size_t crossed = 0, crossed_passes = 0;
  for (int n = 0; n < 60; ++n) {
    const std::string noun = "名" + std::to_string(n);
    ASSERT_TRUE(d.may_have_context_left(context_left_key(noun))) << noun;
    for (int w = 0; w < 41; ++w) {
      const std::string word = "語" + std::to_string(w);
      const std::uint64_t l = context_left_key(noun), r = context_right_key("を", word);
      const std::int32_t expected = (n + w) % 3 == 0 || w == 40 ? 0 : 1 + (n * 40 + w) % 32767;
      ASSERT_EQ(d.context_bonus(l, r), expected) << noun << word;
      ASSERT_EQ(d.context_bonus(l, context_right_key("が", word)), 0) << noun << word;
      // A filter that turned a stored pair away would lose its bonus.
      if (expected != 0) {
        ASSERT_TRUE(d.may_have_context_pair(l, r)) << noun << word;
      }
      if (expected == 0 && w < 40) {
        ++crossed;
        crossed_passes += d.may_have_context_pair(l, r);
        // Swapped sides are another pair.
        crossed_passes += d.may_have_context_pair(r, l);
        ++crossed;
      }
    }
  }
  EXPECT_LT(crossed_passes * 50, crossed) << crossed_passes << " of " << crossed;
}

TEST(ContextPairs, ImagesWithoutPairsOpenWithNone) {
  const std::string plain = build_mini_test_dict();
  // What files written before the section existed hold: zeros from byte 168.
  EXPECT_EQ(plain.substr(168, 88), std::string(88, '\0'));

  // The same image with pairs, and that image with its slot zeroed again (the pair
  // bytes still after the pool, but no longer named by the header).
  const std::string with_pairs = build_mini_test_dict({{"雨", "が", "降って", 700}});
  EXPECT_EQ(with_pairs.substr(0, plain.size()).substr(256), plain.substr(256));
  std::string slot_zeroed = with_pairs;
  put_u64(slot_zeroed, section_pos(SectionId::ContextPairs), 0);
  put_u64(slot_zeroed, section_pos(SectionId::ContextPairs) + 8, 0);

  const std::string* images[] = {&plain, &slot_zeroed};
  for (const std::string* img : images) {
    auto d = Dictionary::from_bytes(*img);
    ASSERT_TRUE(d.has_value()) << d.error();
    EXPECT_EQ(d->base().context_pair_count(), 0u);
    EXPECT_EQ(d->base().context_max_bonus(), 0);
    EXPECT_FALSE(d->may_have_context_left(left("雨")));
    EXPECT_FALSE(d->may_have_context_right(right("が", "降って")));
    EXPECT_FALSE(d->may_have_context_pair(left("雨"), right("が", "降って")));
    EXPECT_EQ(d->context_bonus(left("雨"), right("が", "降って")), 0);
    EXPECT_EQ(d->lookup_ja_exact("きょう").size(), 1u);  // the rest reads as before
  }
  auto d = Dictionary::from_bytes(with_pairs);
  ASSERT_TRUE(d.has_value()) << d.error();
  EXPECT_EQ(d->context_bonus(left("雨"), right("が", "降って")), 700);
}

// Two records, so that order can be broken too; record 0 sorts first.
struct PairDamage {
  const char* name;
  void (*apply)(std::string& img, std::size_t records);
  const char* error;
};

const PairDamage kPairDamages[] = {
    {"truncated by one byte", [](std::string& img, std::size_t) { img.pop_back(); }, "context_pairs out of bounds"},
    {"offset past the end",
     [](std::string& img, std::size_t) { put_u64(img, section_pos(SectionId::ContextPairs), img.size() + 8); },
     "context_pairs out of bounds"},
    {"empty section past the end",
     [](std::string& img, std::size_t) {
       put_u64(img, section_pos(SectionId::ContextPairs), img.size() + 1);
       put_u64(img, section_pos(SectionId::ContextPairs) + 8, 0);
     },
     "context_pairs out of bounds"},
    {"count one too many",
     [](std::string& img, std::size_t) { put_u64(img, section_pos(SectionId::ContextPairs) + 8, 3); },
     "context_pairs out of bounds"},
    {"count overflows",
     [](std::string& img, std::size_t) { put_u64(img, section_pos(SectionId::ContextPairs) + 8, 1ULL << 61); },
     "context_pairs size multiplication overflow"},
    {"end overflows",
     [](std::string& img, std::size_t) { put_u64(img, section_pos(SectionId::ContextPairs), ~0ULL - 16); },
     "context_pairs end offset overflow"},
    {"bonus 0", [](std::string& img, std::size_t r) { put_u16(img, r + 24 + 16, 0); },
     "context_pairs bonus out of range"},
    {"bonus -1", [](std::string& img, std::size_t r) { put_u16(img, r + 16, 0xFFFF); },
     "context_pairs bonus out of range"},
    {"bonus -32768", [](std::string& img, std::size_t r) { put_u16(img, r + 16, 0x8000); },
     "context_pairs bonus out of range"},
    {"first padding byte", [](std::string& img, std::size_t r) { img[r + 18] = 1; }, "context_pairs padding not zero"},
    {"last padding byte", [](std::string& img, std::size_t r) { img[r + 24 + 23] = '\x80'; },
     "context_pairs padding not zero"},
    {"records swapped",
     [](std::string& img, std::size_t r) {
       const std::string first = img.substr(r, 24);
       img.replace(r, 24, img, r + 24, 24);
       img.replace(r + 24, 24, first);
     },
     "context_pairs not in ascending key order"},
    {"a pair twice", [](std::string& img, std::size_t r) { img.replace(r + 24, 24, img, r, 24); },
     "context_pairs not in ascending key order"},
    {"same left, right keys descending",
     [](std::string& img, std::size_t r) {
       img.replace(r + 24, 8, img, r, 8);
       put_u64(img, r + 8, ~0ULL);
     },
     "context_pairs not in ascending key order"},
};

TEST(ContextPairs, DamagedSectionsAreRefusedWithTheirMessage) {
  const std::string good = build_mini_test_dict({{"雨", "が", "降って", 700}, {"今日", "は", "雨", 50}});
  const DictSection s = DictHeader::decode(good)->section(SectionId::ContextPairs);
  ASSERT_EQ(s.count, 2u);
  ASSERT_EQ(s.offset + 48, good.size());
  ASSERT_TRUE(Dictionary::from_bytes(good).has_value());
  for (const PairDamage& damage : kPairDamages) {
    std::string img = good;
    damage.apply(img, s.offset);
    auto d = Dictionary::from_bytes(std::move(img));
    ASSERT_FALSE(d.has_value()) << damage.name;
    EXPECT_EQ(d.error(), damage.error) << damage.name;
  }
}

TEST(ContextPairs, AnyCorruptedPairByteIsRefusedOrEveryStoredPairIsStillFound) {
  // A flipped key bit that keeps the order loads; the filters and lookup table built
  // from the damaged records must then still find each record by its own keys.
  std::vector<RawContextPair> pairs;
  for (int i = 0; i < 12; ++i) pairs.push_back({"名" + std::to_string(i % 4), "を", "語" + std::to_string(i), 100});
  const std::string good = build_mini_test_dict(pairs);
  const DictSection s = DictHeader::decode(good)->section(SectionId::ContextPairs);
  std::vector<std::size_t> positions;
  for (std::size_t p = section_pos(SectionId::ContextPairs); p < section_pos(SectionId::ContextPairs) + 16; ++p) {
    positions.push_back(p);
  }
  for (std::size_t p = s.offset; p < good.size(); ++p) positions.push_back(p);
  std::size_t opened = 0;
  for (std::size_t pos : positions) {
    for (unsigned char flip : {0x80, 0x01, 0x10}) {
      std::string img = good;
      img[pos] = static_cast<char>(static_cast<unsigned char>(img[pos]) ^ flip);
      auto d = Dictionary::from_bytes(std::move(img));
      if (!d) continue;
      ++opened;
      const DictSection now = d->base().section(SectionId::ContextPairs);
      for (std::uint64_t i = 0; i < now.count; ++i) {
        const std::size_t rec = now.offset + i * kContextPairRecordSize;
        const std::uint64_t l = read_u64(d->base().bytes(), rec);
        const std::uint64_t r = read_u64(d->base().bytes(), rec + 8);
        ASSERT_TRUE(d->may_have_context_left(l)) << pos << " " << i;
        ASSERT_TRUE(d->may_have_context_right(r)) << pos << " " << i;
        ASSERT_GT(d->context_bonus(l, r), 0) << pos << " " << i;
      }
    }
  }
  EXPECT_GT(opened, 0u);
}

TEST(ContextPairs, TheWriterStoresBonusesAsGivenAndTheReaderRefusesNonPositiveOnes) {
  // Writer input is not checked beyond its lengths: a fixture with a bad bonus gives a
  // file that cannot be opened rather than one that quietly drops the pair.
  for (std::int16_t bonus : {std::int16_t{0}, std::int16_t{-5}}) {
    auto d = Dictionary::from_bytes(build_tiny_image({}, {}, {}, {{"ドア", "を", "閉めて", bonus}}));
    ASSERT_FALSE(d.has_value()) << bonus;
    EXPECT_EQ(d.error(), "context_pairs bonus out of range") << bonus;
  }
  EXPECT_EQ(open_with_pairs({{"ドア", "を", "閉めて", 1}}).context_bonus(left("ドア"), right("を", "閉めて")), 1);
}

}  // namespace
}  // namespace kiroe::dict
