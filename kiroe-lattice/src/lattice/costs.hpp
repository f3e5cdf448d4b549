// The lattice's tuned costs and thresholds, one name each. Costs are in the
// dictionary's units (lower is better; a common word costs a few thousand, the
// connection matrix adds a few hundred to a few thousand per edge). A positive
// adjustment discourages what the rule names, a negative one favours it. The values
// were tuned against the evaluation sets; moving one changes rankings, so change them
// with a before-and-after run of the evaluation.
//
// Private to the lattice library; header only.
#pragma once

#include <cstddef>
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
inline constexpr std::int32_t kTiRespellingExtra = 100;         // ち/ぢ read as てぃ/でぃ
inline constexpr std::int32_t kMajiMergeCost = 2200;            // "まじ" read as マージ (長音補正)
inline constexpr std::int32_t kDoubledVowelChoonpuExtra = 220;  // a doubled vowel read as ー
inline constexpr std::int32_t kChoonpuDroppedExtra = 350;       // a katakana word read without its ー
inline constexpr std::int32_t kSokuonRepairExtra = 1500;        // the small-っ repair (促音補正)
inline constexpr std::int32_t kZutsuExtra = 1200;               // a word + ずつ
inline constexpr std::int32_t kCorrectionSurfaceCost = 1900;    // a reading correction with its own surface
inline constexpr std::int32_t kCorrectionEntryExtra = 400;      // a reading correction through the dictionary

// Katakana for a word with ー that the dictionary lacks: a base plus a cost per kana,
// so a long unknown loanword never beats known words.
inline constexpr std::int32_t kChoonpuKatakanaBase = 4100;
inline constexpr std::int32_t kChoonpuKatakanaPerChar = 700;

// A run of kana in which no common word starts ("hogehoge"), as one word in kana:
// cheaper per kana than the per-kana fallback, so that single-kana words of mixed
// script (保げ補げ) no longer win. Shorter runs stay with the words and typo repairs
// ("benkyuo" is 勉強 repaired, not 弁きゅお). A rare word inside the run still makes a
// cheap path (ふがふが as 不画布が) unless the per-kana cost stays below about 2100.
inline constexpr std::int32_t kUnknownRunBase = 2000;
inline constexpr std::int32_t kUnknownRunPerChar = 1800;
inline constexpr std::size_t kUnknownRunMinChars = 4;
// A word of two or more kana inside the run that keeps it from being one unknown word:
// stricter than a common word, so a rare one (画布 inside ふがふが) does not.
inline constexpr std::int32_t kRunBreakingWordBelow = 4500;

// よろしくおねがいします left in kana or katakana: almost always wanted in kanji.
inline constexpr std::int32_t kPoliteKanaPenalty = 2600;

// ---- English nodes of one Latin chunk ----------------------------------------------

// The whole chunk as a dictionary word: adjustments of its own cost.
inline constexpr std::int32_t kEnOverrideAdjust = -2400;  // the user marked the word English
inline constexpr std::int32_t kJaOverrideAdjust = 4800;   // the user marked the word Japanese
inline constexpr std::int32_t kContextWordAdjust = -550;  // the word is in the text around the caret
inline constexpr std::int32_t kCapitalStartAdjust = -800;
// In English-phrase mode a short word costs little and no word much.
inline constexpr std::int32_t kEnModeShortWordCost = 250;
inline constexpr std::int32_t kEnModeWordCap = 1100;
// A short English word ("to", "no") outside English mode, where it is usually romaji.
inline constexpr std::int32_t kShortWordCost = 5350;
inline constexpr std::int32_t kLoneICost = 4200;  // "I" typed alone
// A short word that also reads as clean romaji with a cheap Japanese word under it.
inline constexpr std::int32_t kCheapJapaneseBelow = 5500;
inline constexpr std::int32_t kRomajiLikeShortAdjust = 2400;  // up to 3 letters
inline constexpr std::int32_t kRomajiLikeAdjust = 500;

// The whole chunk when the dictionary lacks it.
inline constexpr std::int32_t kEnModeContractionCost = 1100;
inline constexpr std::int32_t kContextWordCost = 2150;  // spelt as the user wrote it nearby
inline constexpr std::int32_t kEnModeCompoundCost = 2100;
inline constexpr std::int32_t kCompoundCost = 2550;          // a compound or derived word ("dockerfile")
inline constexpr std::int32_t kConsonantAcronymCost = 2150;  // "ssh" before a particle

// A dictionary word inside the chunk: additions to its cost by kind.
inline constexpr std::int32_t kEmbeddedAcronymExtra = 350;
inline constexpr std::int32_t kEmbeddedGlossaryShortExtra = 700;  // three letters that read as romaji
inline constexpr std::int32_t kEmbeddedGlossaryExtra = 250;
inline constexpr std::int32_t kEmbeddedCommonExtra = 1100;
inline constexpr std::int32_t kEmbeddedWordExtra = 2400;     // at the chunk's start or capitalised
inline constexpr std::int32_t kEmbeddedMidWordExtra = 4400;  // anywhere else
inline constexpr std::int32_t kEmbeddedCheapJapaneseBelow = 4800;
inline constexpr std::int32_t kEmbeddedRomajiLikeExtra = 2200;

// Spelling corrections from the developer glossary (スペル補正).
inline constexpr std::int32_t kSpellFixWholeCost = 1300;
inline constexpr std::int32_t kSpellFixPartCost = 1150;

// ---- the builder's own nodes: spaces, punctuation, phrases --------------------------

inline constexpr std::int32_t kSpaceCost = 600;  // a typed space as a node of its own
// A single letter between spaces ("a b c"): a phrase piece in English mode, else rare.
inline constexpr std::int32_t kEnModeLetterCost = 1400;
inline constexpr std::int32_t kLetterCost = 5600;
inline constexpr std::int32_t kAsciiKeywordCost = 1600;  // a profile keyword typed in ASCII

// Punctuation split off a Latin chunk ("done." outside English mode): cheaper after a
// capital or in spaced text, and a comma after an English-looking word.
inline constexpr std::int32_t kChunkPunctCost = 4400;
inline constexpr std::int32_t kChunkPunctCapitalCost = 2900;
inline constexpr std::int32_t kChunkCommaAfterEnglishCost = 3500;
// In English mode: quotes and brackets around a word, and the word itself.
inline constexpr std::int32_t kPhrasePunctCost = 50;
inline constexpr std::int32_t kPhraseCoreCost = 650;
inline constexpr std::int32_t kPhraseCoreLetterCost = 1200;

// Latin phrases outside the lexicon cost by length: per byte up to kLongPhraseFrom
// bytes, then kLongPhrasePerByte a byte less an offset, so long unknown runs fall
// behind readings that explain them.
inline constexpr std::size_t kLongPhraseFrom = 11;
inline constexpr std::int32_t kLongPhrasePerByte = 1450;
inline constexpr std::int32_t kPhrasePerByte = 750;
inline constexpr std::int32_t kPhraseLongOffset = 7000;
inline constexpr std::int32_t kPrefixPhrasePerByte = 650;  // the part before a particle
inline constexpr std::int32_t kPrefixPhraseLongOffset = 8000;
inline constexpr std::int32_t kPhraseBase = 2900;
inline constexpr std::int32_t kCapitalPhraseBase = 2800;
inline constexpr std::int32_t kWordAfterParticleCost = 2400;  // a known word after "wa", "no", ...
// A word outside the lexicon after a romaji particle ("watashihaxcode").
inline constexpr std::int32_t kUnknownAfterParticlePerByte = 700;
inline constexpr std::int32_t kUnknownAfterParticleBase = 2850;
// The whole chunk as one phrase when it was also split into pieces.
inline constexpr std::int32_t kWholeChunkAfterSplitExtra = 3600;
// One or two stray consonants after a sentence ("desunw"), kept as typed: well below a
// raw letter or a final pending tail, so the sentence before them still converts.
inline constexpr std::int32_t kStrayLettersCost = 3000;

// ---- typo repairs (誤字補正) ---------------------------------------------------------

// A repaired reading offers only words below a threshold, at an extra cost by repair.
inline constexpr std::int32_t kSwapOrExtraLetterBelow = 5500;  // "konnichiwa" typed "knonichiwa"
inline constexpr std::int32_t kSwapOrExtraLetterExtra = 1500;
inline constexpr std::int32_t kVowelOrderBelow = 5000;  // "kyuo" for "kyou"
inline constexpr std::int32_t kVowelOrderExtra = 900;
inline constexpr std::int32_t kVowelOrderTuExtra = 1050;       // "tuo"/"tsuo", less often a slip
inline constexpr std::int32_t kRepeatedConsonantBelow = 5500;  // "kkka" for "kka"
inline constexpr std::int32_t kRepeatedConsonantExtra = 900;

// ---- English word shapes --------------------------------------------------------------

// A compound ("gohome") is not English when its romaji reading is a word below this,
// nor when its short head reads as a common content word or particle below the next.
inline constexpr std::int32_t kCompoundJaWordBelow = 7000;
inline constexpr std::int32_t kCompoundHeadJaWordBelow = 1500;
// The Japanese tail of an English word + tail split ("commitshita") is a word below this.
inline constexpr std::int32_t kSplitTailJaWordBelow = 5500;

// ---- search and clause lists ----------------------------------------------------------

// Added to every node whose surface the user put on the avoid list.
inline constexpr std::int32_t kAvoidPenalty = 3000;
// Clause candidates: person names and, for a clause typed as plain lower-case romaji,
// katakana renderings rank behind other words of similar cost.
inline constexpr std::int64_t kPersonNamePenalty = 2800;
inline constexpr std::int64_t kKatakanaPenalty = 1800;
inline constexpr std::int32_t kKatakanaPenaltyAbove = 4500;  // dictionary words cheaper than this keep their place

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

// Sentences typed one after another without 。 ("desumodoru"): an edge whose cell is
// dearer than this is also priced as the end of one sentence and the opening of the
// next, plus the missing 。, and the cheaper of the two is taken.
inline constexpr std::int64_t kSentenceBreakCheckAbove = 4000;
inline constexpr std::int64_t kSentenceBreakExtra = 500;

// Japanese after a number or a code token ("10以上", "10:00に").
inline constexpr std::int64_t kCounterAfterNumber = -900;
inline constexpr std::int64_t kDependentAfterNumber = 1200;
inline constexpr std::int64_t kInaiAfterNumber = 1400;   // いない not written 以内
inline constexpr std::int64_t kDigitNiAfterTime = 1800;  // 二 after "10:00"
// A word opening with 万 or 億 right after the digits ("5" + "万人"): the number span
// carries the unit itself ("5万"), and the split would be spaced as "5 万人".
inline constexpr std::int64_t kUnitWordAfterDigits = 2000;

// Japanese after an English word ("commit する", "API化").
inline constexpr std::int64_t kSuffixWordAfterEnglish = -350;
inline constexpr std::int64_t kSuffixAfterEnglish = 150;
inline constexpr std::int64_t kDependentAfterEnglish = 1200;
inline constexpr std::int64_t kNaiAfterEnglish = 1400;
inline constexpr std::int64_t kKaSuffixAfterEnglish = -1200;   // 化
inline constexpr std::int64_t kKaParticleAfterEnglish = 1400;  // か, unless the word ends in "?"

// Pairs of Japanese words.
inline constexpr std::int64_t kVerbAfterNiyotte = 1800;
inline constexpr std::int64_t kSuffixAfterCaseParticle = 2600;
inline constexpr std::int64_t kSuffixAfterParticle = 1800;
inline constexpr std::int64_t kGaWa = 1800;           // が + わ
inline constexpr std::int64_t kNoKen = 2200;          // の + 県
inline constexpr std::int64_t kHyouAfterName = -480;  // 表 after a katakana or English name

// Mixed text.
inline constexpr std::int64_t kAsciiPunctLiteral = -2900;  // ASCII punctuation after Latin
inline constexpr std::int64_t kAfterOpeningQuote = -1800;  // a token after an opening quote or bracket
inline constexpr std::int64_t kScriptChange = 220;         // between Latin and Japanese

// ---- homophone bonuses of the context profile (context_bonus.cpp) --------------------

// Subtracted from a dictionary word's cost when the context makes its written form the
// likely one among words of the same reading: a larger bonus favours it more. The sum
// is capped at kMaxJaSurfaceBonus.
inline constexpr std::int32_t kRainFallBonus = 350;  // 降る after 雨が or 雪が, or in weather text after が
// The one form a cue in the text itself points at: 異動 after 人事 or 部署, 精算 after
// 交通費 or 経費, 史料 after 歴史 or 古代. Stronger than any topic.
inline constexpr std::int32_t kCuedFormBonus = 2100;
// The forms of a topic the text is about (異動 and 評価 in personnel text, 精算 and 請求
// in finance, ...).
inline constexpr std::int32_t kHumanResourcesTopicBonus = 1800;  // only with a personnel context
inline constexpr std::int32_t kFinanceTopicBonus = 1850;
inline constexpr std::int32_t kResearchTopicBonus = 1850;
inline constexpr std::int32_t kSeidoTechnologyBonus = 1400;  // 精度, unless "あたらしいせいどを..." outside code
inline constexpr std::int32_t kTechnologyTopicBonus = 1200;  // 仕様, 実装, 環境, ...
inline constexpr std::int32_t kWritingTopicBonus = 1900;
inline constexpr std::int32_t kClothingBonus = 1600;     // 着る, 着物: clothing text or きもの nearby
inline constexpr std::int32_t kForestTopicBonus = 1900;  // 蜘蛛
inline constexpr std::int32_t kFoodBonus = 1800;         // 飴, 箸: food text or "をなめ", "でたべ" before
// Only the profile's roles name the topic and nothing in the text speaks: a weak hint.
inline constexpr std::int32_t kRoleOnlyBonus = 600;
inline constexpr std::int32_t kSeidoRoleOnlyBonus = 560;
inline constexpr std::int32_t kTechnologyRoleOnlyBonus = 480;
// 表 for ひょう before "をつくる", "にまとめる", "でひかく" and the like: making or reading a table.
inline constexpr std::int32_t kHyouPhraseBonus = 2200;
// A word of two or more characters that the text around the caret contains.
inline constexpr std::int32_t kContextTermBonus = 250;

}  // namespace kiroe::lattice::detail
