// Romaji typo repairs on a small dictionary holding the words the repairs should find:
// swapped or extra letters around an unconverted letter, vowel order in -you/-ou, and
// a consonant struck three times.
#include <algorithm>

#include <kiroe/lattice/romaji.hpp>

#include "lattice/builders.hpp"
#include "lattice_test_support.hpp"

namespace kiroe::lattice {
namespace {

const dict::Dictionary& typo_dict() {
  static const dict::Dictionary d = test_support::SmallDict{
      .classes = {0, 1, 1, 1, 1, 0, 0, 0, 0},
      .words = {{"さくら", "桜", 2, 2, 3000},
                {"さくら", "サクラ", 2, 2, 5400},
                {"さくら", "佐倉", 2, 2, 5600},  // too rare to be offered as a repair
                {"べんきょう", "勉強", 1, 1, 4900},
                {"がっこう", "学校", 2, 2, 3000},
                {"がこう", "画稿", 2, 2, 6000},
                {"とうきょう", "東京", 3, 3, 2000},
                {"さっかん", "錯簡", 2, 2, 3000},
                {"さくらん", "錯乱", 2, 2,
                 3000}}}.build();
  return d;
}

std::vector<LatticeNode> repairs(std::string_view input, bool is_final = true, detail::RepairReads* reads = nullptr) {
  const RomajiSpan read = parse_romaji_span(input, 0, is_final);
  std::vector<LatticeNode> nodes;
  detail::add_layer1_romaji_repairs(input, 0, input.size(), is_final, read.units, read.raw_letter_offsets, typo_dict(),
                                    nodes, reads);
  return nodes;
}

struct Want {
  std::string surface;
  std::uint64_t start, end;
  std::int32_t cost;
  std::string note;
};

void expect_contains(const std::vector<LatticeNode>& nodes, const Want& w) {
  for (const auto& n : nodes) {
    if (n.surface == w.surface && n.start == w.start && n.end == w.end) {
      EXPECT_EQ(n.cost, w.cost) << w.surface;
      EXPECT_EQ(n.note, w.note);
      EXPECT_EQ(n.correction_kind, kCorrectionKanaTypo);
      EXPECT_FALSE(n.raw_fragment);
      return;
    }
  }
  ADD_FAILURE() << "no repair " << w.surface << " over " << w.start << ".." << w.end;
}

TEST(LatticeTypo, EachFamilyFindsItsWord) {
  struct Case {
    std::string input;
    std::vector<Want> want;
  };
  const Case cases[] = {
      // A: the k before r cannot convert; swapping r and u reads さくら. Only the first
      // two entries under 5500 are taken.
      {"sakrua",
       {{"桜", 0, 6, 3000 + 1500, "誤打鍵補正: sakrua → sakura"},
        {"サクラ", 0, 6, 5400 + 1500, "誤打鍵補正: sakrua → sakura"}}},
      // B: vowel order, only for words under 5000, +900.
      {"benkyuo", {{"勉強", 0, 7, 4900 + 900, "誤打鍵補正: benkyuo → benkyou"}}},
      // C: a consonant struck three times.
      {"gakkkou", {{"学校", 0, 7, 3000 + 900, "誤打鍵補正: gakkkou → gakkou"}}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.input);
    const auto nodes = repairs(tc.input);
    for (const auto& w : tc.want) expect_contains(nodes, w);
  }
  // Upper-case letters are read lower-cased; the note keeps what was typed.
  expect_contains(repairs("GAKKKOU"), {"学校", 0, 7, 3900, "誤打鍵補正: GAKKKOU → gakkou"});
}

TEST(LatticeTypo, RareEntriesAndCorrectTypingGetNothing) {
  for (const auto& n : repairs("sakrua")) EXPECT_NE(n.surface, "佐倉");
  for (const auto& n : repairs("gakkkou")) EXPECT_NE(n.surface, "画稿");  // 6000 is above the threshold
  for (std::string_view typed : {"sakura", "gakkou", "benkyou", "konnnichiha"}) {
    SCOPED_TRACE(typed);
    EXPECT_TRUE(repairs(typed).empty());
  }
}

TEST(LatticeTypo, OnlyTheRepairedOccurrenceChanges) {
  // "tuokyuo": repairing either pattern alone leaves the other as typed, so neither
  // variant reads as とうきょう; both repaired at once is not a variant.
  for (const auto& n : repairs("tuokyuo")) EXPECT_NE(n.surface, "東京");
  expect_contains(repairs("tuokyou"), {"東京", 0, 7, 2000 + 1050, "誤打鍵補正: tuokyou → toukyou"});
}

TEST(LatticeTypo, TrailingNOfAVariantWaitsLikeTheInput) {
  const auto has = [](const std::vector<LatticeNode>& nodes) {
    return std::any_of(nodes.begin(), nodes.end(),
                       [](const LatticeNode& n) { return n.surface == "錯簡" && n.start == 0 && n.end == 7; });
  };
  // At the end of an input still being typed, "sakkan" reads さっか + a pending n.
  EXPECT_FALSE(has(repairs("sakkkan", false)));
  EXPECT_TRUE(has(repairs("sakkkan", true)));
  // Inside the input the window is complete, so its n is ん even while typing goes on.
  EXPECT_TRUE(has(repairs("sakkkanwo", false)));
}

// The session's reads as lines are typed key by key: every key gets the repairs made
// without them, also once a window that ended the input, waiting on its n, is followed
// by more letters ("sakruan" → 錯乱 only when "wo" follows).
TEST(LatticeTypo, RememberedReadsGiveTheRepairsMadeWithoutThem) {
  detail::RepairReads reads;
  for (const std::string_view line : {"sakruanwo", "sakkkanwo", "benkyuonosakrua"}) {
    for (std::size_t n = 1; n <= line.size(); ++n) {
      const std::string_view input = line.substr(0, n);
      SCOPED_TRACE(input);
      EXPECT_EQ(repairs(input, false, &reads), repairs(input, false));
    }
  }
  const auto nodes = repairs("sakruanwo", false, &reads);
  EXPECT_TRUE(std::any_of(nodes.begin(), nodes.end(), [](const LatticeNode& n) { return n.surface == "錯乱"; }));
}

TEST(LatticeTypo, WindowsWithOtherCharactersGetNoSwap) {
  // The digit is inside every window around the unconverted k.
  for (const auto& n : repairs("sak1rua")) EXPECT_NE(n.surface, "桜");
}

}  // namespace
}  // namespace kiroe::lattice
