// The header codec and the exact layout of the built-in mini dictionary image.
#include <gtest/gtest.h>

#include "dict_test_support.hpp"
#include "kiroe/dict/format.hpp"
#include "kiroe/dict/mini_dict.hpp"

namespace kiroe::dict {
namespace {

using testing::put_u32;

// Pins the stored format from both sides: headers are encoded, patched at fixed byte offsets and
// decoded again, and the mini image is compared with literal offsets and counts. The helper
// supplies an accepted header for the refusal cases to damage, so each refusal there comes from
// the one changed part. A moved or resized field has to fail here even when encoder and decoder
// still agree with each other.
std::string valid_header_bytes() {
  DictHeader h;
  h.pos_size = 3;
  return std::string(reinterpret_cast<const char*>(h.encode().data()), kDictHeaderSize);
}

TEST(DictHeader, DecodeRefusesShortWrongMagicAndOtherVersions) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  };
  std::string v2 = valid_header_bytes();
  put_u32(v2, 8, 2);
  std::string bad_magic = valid_header_bytes();
  // Changes the last of the eight magic bytes, so a comparison that stops short of the full magic
  // would let this through.
  bad_magic[7] = 'X';
  const Case cases[] = {
      {"255 bytes even with the magic", valid_header_bytes().substr(0, 255), "dictionary file too small for header"},
      {"empty", "", "dictionary file too small for header"},
      {"wrong magic", bad_magic, "invalid dictionary magic header"},
      {"version 2", v2, "unsupported dictionary version: 2"},
  };
  for (const Case& c : cases) {
    auto h = DictHeader::decode(c.bytes);
    ASSERT_FALSE(h.has_value()) << c.name;
    EXPECT_EQ(h.error(), c.error) << c.name;
  }
}

TEST(DictHeader, EncodeDecodeRoundTripsEveryField) {
  DictHeader h;
  h.pos_size = 1316;
  h.pos = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Every slot gets its own offset and count, so swapped or overlapping slots cannot pass the
  // comparison.
  for (std::size_t i = 0; i < kSectionCount; ++i) h.sections[i] = {256 + 8 * i, 1000 + i};
  const auto bytes = h.encode();
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  EXPECT_EQ(view.substr(0, 8), "KIROEDIC");
  // Reserved ranges stay zero.
  for (std::size_t i = 34; i < 40; ++i) EXPECT_EQ(bytes[i], 0) << i;
  // Nine 16-byte section slots starting at 40 end at 184.
  for (std::size_t i = 184; i < 256; ++i) EXPECT_EQ(bytes[i], 0) << i;
  // The ninth section's slot follows the eighth's directly.
  EXPECT_EQ(read_u64(view, 168), 256u + 8 * 8);
  EXPECT_EQ(read_u64(view, 176), 1008u);
  auto back = DictHeader::decode(view);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->pos_size, 1316u);
  EXPECT_EQ(back->pos, h.pos);
  EXPECT_EQ(back->sections, h.sections);
}

TEST(DictHeader, ExactlyAHeaderDecodes) { EXPECT_TRUE(DictHeader::decode(valid_header_bytes()).has_value()); }

TEST(Fnv1a64, MatchesTheReferenceVectors) {
  EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ULL);
}

TEST(MiniDictImage, HasTheLayoutItsDataImplies) {
  const std::string img = build_mini_test_dict();
  // The pool starts at 3240 and holds 999 bytes, which gives 4239.
  ASSERT_EQ(img.size(), 4239u);
  auto h = DictHeader::decode(img);
  ASSERT_TRUE(h.has_value()) << h.error();
  EXPECT_EQ(img.substr(0, 8), "KIROEDIC");
  EXPECT_EQ(read_u32(img, 8), 1u);
  EXPECT_EQ(h->pos_size, 14u);
  EXPECT_EQ(h->pos, (SpecialPosIds{0, 2, 1, 3, 4, 10, 11, 12, 13}));
  // 196 matrix cells, 14 classes, 60 readings, 61 words, 3 corrections, 14 English
  // words, 67 deletion records and a 999-byte pool, each section 8-byte aligned; no
  // context pairs, so their slot is zero and the pool ends the file.
  const std::array<DictSection, kSectionCount> expected = {
      {{256, 196}, {648, 14}, {664, 60}, {1384, 61}, {2120, 3}, {2208, 14}, {2432, 67}, {3240, 999}, {0, 0}}};
  // The gaps are padding: the class table ends at 648 + 14 = 662, so the readings start at 664.
  EXPECT_EQ(h->sections, expected);
}

// Uninitialised padding or an unordered iteration in the builder could show up here as differing
// bytes.
TEST(MiniDictImage, TwoBuildsAreByteIdentical) { EXPECT_EQ(build_mini_test_dict(), build_mini_test_dict()); }

}  // namespace
}  // namespace kiroe::dict
