// Spelling corrections of the letters around one the romaji reader passed through, on
// the full dictionary: a window the English word tests already read as English with a
// Japanese tail, a compound or a derived word keeps its letters even where the fuzzy
// index has a glossary word one edit away; the session's English memo, which answers
// each window once, must agree with a build without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "lattice/builders.hpp"
#include "lattice_english_support.hpp"
#include "lattice_test_support.hpp"

namespace kiroe::lattice {
namespace {

using test_support::full_dict;

// Whether the whole of `typed` has a node correcting it to `key`.
bool corrected_to(const test_support::EnChunkNodes& b, std::string_view typed, std::string_view key) {
  return std::any_of(b.nodes.begin(), b.nodes.end(), [&](const LatticeNode& n) {
    return n.correction_kind == kCorrectionEnSpell && n.reading == key && n.start == 0 && n.end == typed.size();
  });
}

TEST(SpellingWindows, KnownShapesKeepTheirLettersAndMisspellingsAreCorrected) {
  const dict::Dictionary* d = full_dict();
  if (!d) GTEST_SKIP() << "no kiroe.dict in the build directory (scripts/build-dict.sh)";
  struct Case {
    const char* typed;
    const char* key;  // the glossary word one edit away
    bool corrected;
  };
  const Case cases[] = {
      {"Docke", "docker", false},        // "doc" + け
      {"useStaten", "usestate", false},  // the typed camel case
      {"READMEn", "readme", false},
      {"dokcer", "docker", true},
  };
  detail::EnglishMemo memo;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(corrected_to(test_support::en_chunk_nodes(*d, c.typed, 0, true, nullptr), c.typed, c.key), c.corrected);
    EXPECT_EQ(corrected_to(test_support::en_chunk_nodes(*d, c.typed, 0, true, &memo), c.typed, c.key), c.corrected);
  }
}

}  // namespace
}  // namespace kiroe::lattice
