// Edge costs: the joining rules of spaces, English and code, and the class rules on a
// small dictionary whose every connection costs 1000, so each expected value reads as
// 1000 plus the rule's adjustment.
#include "lattice/costs.hpp"
#include "lattice_test_support.hpp"

namespace kiroe::lattice {
namespace {

using namespace detail;  // the named costs
using test_support::mini_dict;

// One id serves as both lid and rid, so a node has the same id whether it stands on the left or
// the right of an edge. Left out, it is 0, the id the small dictionaries use for bos.
LatticeNode node(SpanKind kind, std::string surface = {}, std::uint16_t pos = 0, std::string reading = {}) {
  LatticeNode n;
  n.kind = kind;
  n.surface = std::move(surface);
  n.reading = std::move(reading);
  n.lid = n.rid = pos;
  return n;
}

// The separator differs from a plain space by its flag, and the flag is what brings the separator
// rules into play.
LatticeNode en_space() {
  LatticeNode n = node(SpanKind::Space, " ", 3);
  n.en_space_flag = true;
  return n;
}

// Nothing is ever recorded in the shared store, so no learned pair can shift an expected value.
// The defaults describe an input that opens a sentence and is still being typed.
std::int64_t cost(const LatticeNode& a, const LatticeNode& b, const dict::Dictionary& d, bool sentence_start = true,
                  bool is_final = false) {
  static const dict::UserStore store;
  return transition_cost(a, b, d, store, sentence_start, is_final, 0);
}

// On the mini dictionary: pos 1 general noun, 2 サ変 noun, 3 proper, 4 numeral, 6 particle.
TEST(LatticeTransition, SpacesEnglishAndPunctuationOnMiniIds) {
  const auto& d = mini_dict();
  const LatticeNode bos = node(SpanKind::Bos);
  const LatticeNode eos = node(SpanKind::Eos);
  const LatticeNode space = node(SpanKind::Space, " ");
  const LatticeNode kyou = node(SpanKind::JaWord, "今日", 1, "きょう");
  const LatticeNode react = node(SpanKind::EnWord, "React", 2, "react");
  // The comma and the parenthesis share kind and id, so only their surfaces can explain why the
  // first is forbidden after BOS and the second is merely charged.
  const LatticeNode comma = node(SpanKind::LatinLiteral, ",", 2);
  const LatticeNode paren = node(SpanKind::LatinLiteral, "(", 2);
  struct Case {
    const char* name;
    LatticeNode a, b;
    std::int64_t want;
  };
  // kInf marks an edge that must not be used. The separator's expected values are a bare constant
  // or 0 with no connection cell added, while the last two rows are a cell, 400 or 2200, plus the
  // punctuation adjustment.
  const Case cases[] = {
      {"two plain spaces", space, space, kSpaceEdge},
      {"separator after Japanese", kyou, en_space(), kInf},
      {"separator after English", react, en_space(), 0},
      {"separator ends the input", en_space(), eos, kSpaceGlueAtEnd},
      {"separator before Japanese", en_space(), kyou, kInf},
      {"separator before punctuation", en_space(), comma, kSpaceGlueAsciiPunct},
      {"comma after BOS", bos, comma, kInf},
      {"comma after Japanese", kyou, comma, kInf},
      {"paren after BOS", bos, paren, 400 + kAsciiPunctLiteral},
      {"comma after English", react, comma, 2200 + kAsciiPunctLiteral},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(cost(tc.a, tc.b, d), tc.want);
  }
}

TEST(LatticeTransition, ParticleAtTheStartDependsOnTheSentenceStart) {
  const auto& d = mini_dict();
  const LatticeNode ha = node(SpanKind::JaWord, "は", 6, "は");
  // Both calls read the same 400 cell; the surcharge applies only when the input's start is also a
  // sentence's start, not when it continues earlier text.
  EXPECT_EQ(cost(node(SpanKind::Bos), ha, d, true), 400 + kParticleOpensSentence);
  EXPECT_EQ(cost(node(SpanKind::Bos), ha, d, false), 400);
}

TEST(LatticeTransition, EnglishBeforeKaAndKa) {
  const auto& d = mini_dict();
  // Both nodes are read か, so the reading alone cannot choose between the two rules; the surface
  // and the id differ.
  const LatticeNode ka_suffix = node(SpanKind::JaWord, "化", 1, "か");
  const LatticeNode ka_particle = node(SpanKind::JaWord, "か", 6, "か");
  // cell(2,1) = 2200, cell(2,6) = 150; every English/Japanese pair pays the switch.
  EXPECT_EQ(cost(node(SpanKind::EnWord, "React", 2), ka_suffix, d), 2200 + kKaSuffixAfterEnglish + kScriptChange);
  EXPECT_EQ(cost(node(SpanKind::EnWord, "React", 2), ka_particle, d), 150 + kKaParticleAfterEnglish + kScriptChange);
  // An English surface ending in a question mark takes no adjustment before か, which leaves the
  // cell and the switch.
  EXPECT_EQ(cost(node(SpanKind::EnWord, "why?", 2), ka_particle, d), 150 + kScriptChange);
}

TEST(LatticeTransition, OutOfRangeIdsHaveNoCellAndNoClass) {
  const auto& d = mini_dict();
  // Id 20 is past pos_size 14: no cell, and class 0, so no start-of-input rule fires.
  EXPECT_EQ(cost(node(SpanKind::Bos), node(SpanKind::JaWord, "x", 20), d), kMissingConnection);
  // The same id on the left side of the edge, since each side is looked up separately.
  EXPECT_EQ(cost(node(SpanKind::JaWord, "x", 20), node(SpanKind::Eos), d), kMissingConnection);
}

TEST(LatticeTransition, NoSwitchPenaltyAtTheEnds) {
  const auto& d = mini_dict();
  const LatticeNode react = node(SpanKind::EnWord, "React", 2);
  // BOS and EOS count as neither script, so an English word at either end pays the bare 400 cell.
  EXPECT_EQ(cost(node(SpanKind::Bos), react, d), 400);
  EXPECT_EQ(cost(react, node(SpanKind::Eos), d), 400);
  EXPECT_EQ(cost(node(SpanKind::JaWord, "今日", 1), react, d), 2200 + kScriptChange);
  // Brackets never pay the switch.
  EXPECT_EQ(cost(node(SpanKind::PunctOpen, "「", 10), react, d), 2200);
}

// Ids of the class dictionary: 9 suffix, 10 dependent word, 11 sentence-final
// particle, 12 particle; every connection costs 1000.
const dict::Dictionary& class_dict() {
  // A class is listed at the position of its id, so ids 9 to 12 get classes 4 to 7 and ids 1 to 4
  // all get class 1. Inserting an entry would shift every id used in the cases below.
  static const dict::Dictionary d =
      test_support::SmallDict{.classes = {0, 1, 1, 1, 1, 0, 0, 0, 0, 4, 5, 6, 7}, .conn = 1000}.build();
  return d;
}

TEST(LatticeTransition, ClassRulesAddTheirAdjustments) {
  const auto& d = class_dict();
  const LatticeNode bos = node(SpanKind::Bos);
  const LatticeNode eos = node(SpanKind::Eos);
  const auto ja = [](std::string s, std::uint16_t pos, std::string r) {
    return node(SpanKind::JaWord, std::move(s), pos, std::move(r));
  };
  // English has id 1 and numbers id 4, both of class 1, so the rules for them must come from the
  // node's kind and text rather than from its class.
  const LatticeNode en = node(SpanKind::EnWord, "React", 1);
  const LatticeNode code10 = node(SpanKind::CodeSpan, "10", 4);
  // is_final is set per case because the charge for a lone い at the end applies only once the
  // input is final; the partial row keeps just the dependent-word charge.
  struct Case {
    const char* name;
    LatticeNode a, b;
    bool is_final;
    std::int64_t want;
  };
  // Many rows are pairs that differ in one condition. さん and 化 share id 9, yet only さん is charged
  // at the end, so the word itself decides; の and より do the same for particles of id 12.
  // Adjustments add up: English before ない pays for the dependent word, for ない and for the switch.
  // Rows such as "5万" before 人 or ファン before 表 show where a rule must stay silent.
  const Case cases[] = {
      {"dependent word opens the input", bos, ja("です", 10, "です"), false, 1000 + kDependentOpensSentence},
      {"suffix opens the input", bos, ja("さん", 9, "さん"), false, 1000 + kSuffixOpensSentence},
      {"suffix ends the input", ja("さん", 9, "さん"), eos, false, 1000 + kSuffixEndsInput},
      {"listed suffix word ends the input", ja("化", 9, "か"), eos, false, 1000},
      {"dependent い ends a final input", ja("い", 10, "い"), eos, true, 1000 + kDependentEndsInput + kLoneTrailingI},
      {"dependent い ends a partial input", ja("い", 10, "い"), eos, false, 1000 + kDependentEndsInput},
      {"final particle ends the input", ja("ね", 11, "ね"), eos, false, 1000 + kFinalParticleEndsInput},
      {"code before a counter word", code10, ja("以上", 2, "いじょう"), false,
       1000 + kCounterAfterNumber + kScriptChange},
      {"code before a dependent word", code10, ja("ほか", 10, "ほか"), false,
       1000 + kDependentAfterNumber + kScriptChange},
      {"time before 二", node(SpanKind::CodeSpan, "10:00", 4), ja("二", 2, "に"), false,
       1000 + kDigitNiAfterTime + kScriptChange},
      {"digits before a word opening with 万", code10, ja("万人", 2, "まんにん"), false,
       1000 + kUnitWordAfterDigits + kScriptChange},
      {"digits before 億", node(SpanKind::CodeSpan, "2", 4), ja("億円", 2, "おくえん"), false,
       1000 + kUnitWordAfterDigits + kScriptChange},
      {"number with its unit before the next word", node(SpanKind::CodeSpan, "5万", 4), ja("人", 2, "にん"), false,
       1000 + kScriptChange},
      {"digits before a word with 万 inside", code10, ja("一万", 2, "いちまん"), false, 1000 + kScriptChange},
      {"number before いない", node(SpanKind::LatinLiteral, "3", 4), ja("居ない", 2, "いない"), false,
       1000 + kInaiAfterNumber + kScriptChange},
      {"English before a listed suffix", en, ja("向け", 9, "むけ"), false,
       1000 + kSuffixWordAfterEnglish + kScriptChange},
      {"English before another suffix", en, ja("さん", 9, "さん"), false, 1000 + kSuffixAfterEnglish + kScriptChange},
      {"English before a dependent word", en, ja("です", 10, "です"), false,
       1000 + kDependentAfterEnglish + kScriptChange},
      {"English before ない", en, ja("ない", 10, "ない"), false,
       1000 + kDependentAfterEnglish + kNaiAfterEnglish + kScriptChange},
      {"English before 表", en, ja("表", 9, "ひょう"), false,
       1000 + kSuffixWordAfterEnglish + kHyouAfterName + kScriptChange},
      {"case particle before a suffix", ja("の", 12, "の"), ja("さん", 9, "さん"), false,
       1000 + kSuffixAfterCaseParticle},
      {"other particle before a suffix", ja("より", 12, "より"), ja("さん", 9, "さん"), false,
       1000 + kSuffixAfterParticle},
      {"が before わ", ja("が", 12, "が"), ja("わ", 11, "わ"), false, 1000 + kGaWa},
      {"の before 県", ja("の", 2, "の"), ja("県", 2, "けん"), false, 1000 + kNoKen},
      {"によって before a verb", ja("によって", 2, "によって"), ja("行きます", 2, "いきます"), false,
       1000 + kVerbAfterNiyotte},
      {"katakana word before 表", ja("ケーキ", 2, "けーき"), ja("表", 9, "ひょう"), false, 1000 + kHyouAfterName},
      {"excepted katakana before 表", ja("ファン", 2, "ふぁん"), ja("表", 9, "ひょう"), false, 1000},
      {"one katakana before 表", ja("ア", 2, "あ"), ja("表", 9, "ひょう"), false, 1000},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Sentence start is true for every row, which the two rows that open the input need for their
    // surcharges.
    EXPECT_EQ(cost(tc.a, tc.b, d, true, tc.is_final), tc.want);
  }
}

// Two sentences typed without 。 between them: a cell dearer than ending one sentence
// and opening the next is priced as that break. Ids 9..11 end a sentence cheaply, dearly
// or not at all; id 12 opens one for 1500.
TEST(LatticeTransition, ADearCellCostsNoMoreThanASentenceBreak) {
  // All thirteen ids have class 0, so no class rule can add to the costs and only the cells and
  // the break matter. A cell is given as rid, lid and cost; pairs not listed cost 1000.
  const dict::Dictionary d = test_support::SmallDict{.classes = std::vector<std::uint8_t>(13, 0),
                                                     .conn = 1000,
                                                     .cells = {{9, 12, 9000},
                                                               {9, 0, 2000},
                                                               {0, 12, 1500},  // dear cell, cheap break
                                                               {10, 12, 9000},
                                                               {10, 0, 8000},  // the break is dearer still
                                                               {11, 12, 3500},
                                                               {11, 0, 100}}}  // an ordinary cell
                                 .build();
  const auto ja = [](std::uint16_t pos) { return node(SpanKind::JaWord, "語", pos, "ご"); };
  // The break is the cell from the left word to id 0, plus the cell from id 0 to the right word,
  // plus the extra: 3500 and the extra here, in place of 9000.
  EXPECT_EQ(cost(ja(9), ja(12), d), 2000 + 1500 + kSentenceBreakExtra);
  // Ending and opening already come to 8000 + 1500 = 9500, more than the 9000 cell, so the cell
  // stands.
  EXPECT_EQ(cost(ja(10), ja(12), d), 9000);
  // The two break cells add up to only 1600 before the extra, yet a cell of 3500 is still taken as
  // it is.
  EXPECT_EQ(cost(ja(11), ja(12), d), 3500);
  // Only between Japanese words: English takes the cell as it is.
  EXPECT_EQ(cost(node(SpanKind::EnWord, "React", 9), ja(12), d), 9000 + kScriptChange);
}

TEST(LatticeTransition, PureKatakana) {
  EXPECT_TRUE(is_pure_katakana("ケーキ"));
  // The middle dot U+30FB and the long mark U+30FC are accepted although U+30F7 below them is not,
  // so the accepted characters are not one unbroken range.
  EXPECT_TRUE(is_pure_katakana("ア・イ"));
  // An empty string needs its own answer, since a check that every character is katakana would
  // hold for it.
  EXPECT_FALSE(is_pure_katakana(""));
  EXPECT_FALSE(is_pure_katakana("ケーキ屋"));
  // This character and the next lie in the Unicode Katakana block but are still refused, so
  // testing for the whole block would be too wide.
  EXPECT_FALSE(is_pure_katakana("゠"));  // U+30A0
  EXPECT_FALSE(is_pure_katakana("ヷ"));  // U+30F7
}

}  // namespace
}  // namespace kiroe::lattice
