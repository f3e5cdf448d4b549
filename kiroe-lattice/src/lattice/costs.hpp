// The lattice's tuned costs and thresholds, one name each. Costs are in the
// dictionary's units (lower is better; a common word costs a few thousand, the
// connection matrix adds a few hundred to a few thousand per edge). A positive
// adjustment discourages what the rule names, a negative one favours it. The values
// were tuned against the evaluation sets; moving one changes rankings, so change them
// with a before-and-after run of the evaluation.
//
// Private to the lattice library; header only.
#pragma once

#include <cstdint>

namespace kiroe::lattice::detail {

// ---- Japanese nodes -----------------------------------------------------------------

// A letter the romaji reader passed through untouched ("q" alone): only a last resort.
inline constexpr std::int32_t kRawLetterCost = 8800;
// Romaji still being typed at the end ("k" of "desuk"): cheap while typing so the
// preview keeps it, as dear as a raw letter once the input is final.
inline constexpr std::int32_t kPendingTailCost = 4000;
inline constexpr std::int32_t kPendingTailFinalCost = 8800;
// One kana shown as itself when no word covers it.
inline constexpr std::int32_t kKanaFallbackCost = 6800;
// A leading small kana ("ぁ") of an input no word reads: dearer than any other fallback.
inline constexpr std::int32_t kLeadingSmallKanaCost = 10800;
// Words of the user dictionary and the profile's keywords, before learning.
inline constexpr std::int32_t kUserWordCost = 1500;
inline constexpr std::int32_t kKeywordCost = 1500;

// Punctuation typed in kana mode.
inline constexpr std::int32_t kBracketCost = 1300;      // 「」『』…〜
inline constexpr std::int32_t kPeriodCommaCost = 1200;  // 。？！、
inline constexpr std::int32_t kNakaguroCost = 2200;     // ・

// Re-reading a span around a split point of the romaji: a split at an ambiguous "ny"
// (n + y... versus ny...) is the unusual reading.
inline constexpr std::int32_t kSplitCost = 140;
inline constexpr std::int32_t kNySplitCost = 1800;
inline constexpr std::int32_t kNySplitHalfExtra = 500;

// Word thresholds of the per-span facts the fallbacks consult.
inline constexpr std::int32_t kCommonWordBelow = 5000;     // "a common word reads this"
inline constexpr std::int32_t kKatakanaWordBelow = 7500;   // a katakana word worth offering
inline constexpr std::int32_t kKnownWordBelow = 5500;      // a word known well enough to split at
inline constexpr std::int32_t kStrongContentBelow = 4200;  // a content word for the small-っ repair

// Additions for readings the converter rewrote before the lookup.
inline constexpr std::int32_t kTiRespellingExtra = 100;        // ち/ぢ read as てぃ/でぃ
inline constexpr std::int32_t kMajiMergeCost = 2200;           // "まじ" read as マージ (長音補正)
inline constexpr std::int32_t kDoubledVowelChoonpuExtra = 220;  // a doubled vowel read as ー
inline constexpr std::int32_t kChoonpuDroppedExtra = 350;      // a katakana word read without its ー
inline constexpr std::int32_t kSokuonRepairExtra = 1500;     // the small-っ repair (促音補正)
inline constexpr std::int32_t kZutsuExtra = 1200;            // a word + ずつ
inline constexpr std::int32_t kCorrectionSurfaceCost = 1900;  // a reading correction with its own surface
inline constexpr std::int32_t kCorrectionEntryExtra = 400;   // a reading correction through the dictionary

// Katakana for a word with ー that the dictionary lacks: a base plus a cost per kana,
// so a long unknown loanword never beats known words.
inline constexpr std::int32_t kChoonpuKatakanaBase = 4100;
inline constexpr std::int32_t kChoonpuKatakanaPerChar = 700;

// よろしくおねがいします left in kana or katakana: almost always wanted in kanji.
inline constexpr std::int32_t kPoliteKanaPenalty = 2600;

// ---- edges --------------------------------------------------------------------------

// A typed space between two tokens that it does not glue together.
inline constexpr std::int64_t kSpaceEdge = 100;
// The English-separator copy of a space beside an ASCII punctuation literal, and at
// the end of the input.
inline constexpr std::int64_t kSpaceGlueAsciiPunct = -2500;
inline constexpr std::int64_t kSpaceGlueAtEnd = -200;
// A pair of POS ids the connection matrix has no cell for.
inline constexpr std::int64_t kMissingConnection = 4000;

// A sentence opened by a particle (after "。"), a dependent word or a suffix.
inline constexpr std::int64_t kParticleOpensSentence = 1800;
inline constexpr std::int64_t kDependentOpensSentence = 1600;
inline constexpr std::int64_t kSuffixOpensSentence = 2800;

// The input ending on a suffix, a dependent word, a lone い, or a final particle.
inline constexpr std::int64_t kSuffixEndsInput = 600;
inline constexpr std::int64_t kDependentEndsInput = 500;
inline constexpr std::int64_t kLoneTrailingI = 2200;
inline constexpr std::int64_t kFinalParticleEndsInput = -1750;

// Japanese after a number or a code token ("10以上", "10:00に").
inline constexpr std::int64_t kCounterAfterNumber = -900;
inline constexpr std::int64_t kDependentAfterNumber = 1200;
inline constexpr std::int64_t kInaiAfterNumber = 1400;     // いない not written 以内
inline constexpr std::int64_t kDigitNiAfterTime = 1800;    // 二 after "10:00"

// Japanese after an English word ("commit する", "API化").
inline constexpr std::int64_t kSuffixWordAfterEnglish = -350;
inline constexpr std::int64_t kSuffixAfterEnglish = 150;
inline constexpr std::int64_t kDependentAfterEnglish = 1200;
inline constexpr std::int64_t kNaiAfterEnglish = 1400;
inline constexpr std::int64_t kKaSuffixAfterEnglish = -1200;  // 化
inline constexpr std::int64_t kKaParticleAfterEnglish = 1400;  // か, unless the word ends in "?"

// Pairs of Japanese words.
inline constexpr std::int64_t kVerbAfterNiyotte = 1800;
inline constexpr std::int64_t kSuffixAfterCaseParticle = 2600;
inline constexpr std::int64_t kSuffixAfterParticle = 1800;
inline constexpr std::int64_t kGaWa = 1800;   // が + わ
inline constexpr std::int64_t kNoKen = 2200;  // の + 県
inline constexpr std::int64_t kHyouAfterName = -480;  // 表 after a katakana or English name

// Mixed text.
inline constexpr std::int64_t kAsciiPunctLiteral = -2900;   // ASCII punctuation after Latin
inline constexpr std::int64_t kAfterOpeningQuote = -1800;   // a token after an opening quote or bracket
inline constexpr std::int64_t kScriptChange = 220;          // between Latin and Japanese

}  // namespace kiroe::lattice::detail
