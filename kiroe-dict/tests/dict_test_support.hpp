// Small fixtures shared by the dictionary tests: a tiny POS table, a builder that
// writes an image from a few records and opens it, and byte patching of images.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kiroe/dict/dictionary.hpp"
#include "kiroe/dict/writer.hpp"

namespace kiroe::dict::testing {

// Four POS ids: 0 other (BOS/EOS), 1 content, 2 サ変 verb, 3 particle.
inline constexpr std::uint32_t kTinyPosSize = 4;

inline std::string build_tiny_image(std::vector<RawJaEntry> ja, std::vector<RawJaCorrection> corr = {},
                                    std::vector<RawEnEntry> en = {}, std::vector<RawContextPair> pairs = {}) {
  const std::vector<std::uint8_t> classes = {0, 1, 3, 7};
  const std::vector<std::int16_t> costs(kTinyPosSize * kTinyPosSize, 100);
  SpecialPosIds ids{0, 1, 1, 1, 1, 0, 0, 0, 0};
  auto built = build_dict_from_parts(kTinyPosSize, ids, classes, costs, std::move(ja), std::move(corr), std::move(en),
                                     std::move(pairs));
  EXPECT_TRUE(built.has_value());
  return built ? std::move(built->bytes) : std::string();
}

inline Dictionary open_tiny(std::vector<RawJaEntry> ja, std::vector<RawJaCorrection> corr = {},
                            std::vector<RawEnEntry> en = {}) {
  auto d = Dictionary::from_bytes(build_tiny_image(std::move(ja), std::move(corr), std::move(en)));
  if (!d) ADD_FAILURE() << d.error();
  return std::move(*d);
}

inline std::vector<RawEnEntry> en_words(std::initializer_list<const char*> keys, std::int16_t cost = 3000) {
  std::vector<RawEnEntry> out;
  for (const char* k : keys) out.push_back({k, k, cost, 0});
  return out;
}

inline void put_u16(std::string& img, std::size_t pos, std::uint16_t v) { std::memcpy(&img[pos], &v, 2); }
inline void put_u32(std::string& img, std::size_t pos, std::uint32_t v) { std::memcpy(&img[pos], &v, 4); }
inline void put_u64(std::string& img, std::size_t pos, std::uint64_t v) { std::memcpy(&img[pos], &v, 8); }

// Header position of a section's offset word (its count follows 8 bytes later).
inline std::size_t section_pos(SectionId id) { return 40 + 16 * static_cast<std::size_t>(id); }

}  // namespace kiroe::dict::testing
