// The scanner must never crash or cut a character on whatever bytes reach it: seeded
// random buffers mixing the scanner's punctuation, letters, digits, spaces, UTF-8 and
// stray bytes. Every span must lie inside the text on character boundaries.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "kiroe/lattice/tokenizer.hpp"
#include "kiroe/util/utf8.hpp"
#include "tokenizer_test_dict.hpp"

namespace kiroe::lattice {
namespace {

// With `raw_bytes` off the buffer is valid UTF-8, so span boundaries can be checked.
std::string random_buffer(std::mt19937& rng, bool raw_bytes) {
  static const std::string kPieces[] = {
      "/",   "@",  ".",  "-",    "_",     "$",     "#",    ":",     "'",      "\"",      "(",
      ")",   "[",  "]",  "<",    ">",     "+",     "=",    "*",     ";",      ",",       "!",
      "?",   "~",  "\\", " ",    "  ",    "\t",    "\n",   "...",   "wo",     "kara",    "desu",
      "no",  "n",  "k",  "A",    "Z",     "get",   "User", "Name",  "review", "http://", "com",
      "rs",  "md", "0",  "9",    "12",    ":30",   "ms",   "GB",    "あ",     "漢",      "\xF0\x9F\x98\x80",
      "C++", "--", "::", "e.g.", "Wi-Fi", "$HOME", "#12",  "1,000",
  };
  std::uniform_int_distribution<std::size_t> len(0, 48);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string out;
  std::size_t n = len(rng);
  for (std::size_t i = 0; i < n; ++i) {
    if (raw_bytes && rng() % 8 == 0) {
      // A stray byte, or the first two bytes of a three-byte character.
      if (rng() % 4 == 0) {
        out += "\xE3\x81";
      } else {
        out.push_back(static_cast<char>(byte(rng)));
      }
    } else {
      out += kPieces[pick(rng)];
    }
  }
  return out;
}

TEST(TokenizerFuzz, RandomBuffersGiveWellFormedSpans) {
  const dict::Dictionary& d = testing::scan_test_dict();
  std::mt19937 rng(20261221);
  const std::uint32_t flag_sets[] = {0, kScanAgentNotation, kScanAgentNotation | kScanLineStart,
                                     kScanAgentNotation | kScanCodeSafe, kScanLineStart | kScanCodeSafe};
  for (int iter = 0; iter < 4000; ++iter) {
    std::string text = random_buffer(rng, iter % 2 == 1);
    if (iter % 2 == 0) {
      ASSERT_TRUE(util::is_valid_utf8(text));
    }
    for (std::uint32_t flags : flag_sets) {
      std::vector<TokenSpan> spans = scan_code_and_number_spans_inner(text, d, flags);
      for (const TokenSpan& s : spans) {
        ASSERT_LT(s.start, s.end) << text;
        ASSERT_LE(s.end, text.size()) << text;
        ASSERT_EQ(s.lid, s.rid);
        if (util::is_valid_utf8(text)) {
          ASSERT_TRUE(util::is_char_boundary(text, s.start)) << text;
          ASSERT_TRUE(util::is_char_boundary(text, s.end)) << text;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kiroe::lattice
