// The literal scan's costs and thresholds, one name each: what a span the scan
// proposes costs as a lattice node. Same units and sign as the lattice's own costs
// (lattice/costs.hpp): lower is better, and a span competes with the romaji reading
// and the English nodes of the same bytes. Most literals sit between 1350 and 2300,
// below the Latin phrase the lattice would otherwise build over the bytes; the order
// among them decides which cut of a chunk wins, so change them with a before-and-after
// run of the evaluation.
//
// Private to the lattice library; header only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lattice/costs.hpp"

namespace kiroe::lattice::tok {

// ---- whole chunks and characters (scan.cpp) -------------------------------------------

inline constexpr std::int32_t kWholeCodeChunkCost = 1550;  // 'argv[1]', '<div>', 'node.js'
inline constexpr std::int32_t kLanguageNameCost = 1500;    // 'C++', 'C#', 'F#'
inline constexpr std::int32_t kOperatorPairCost = 1550;    // '+=', '++', '->'
inline constexpr std::int32_t kOperatorCost = 1650;        // '*', '+', ';', '='
// Three typed dots: the ellipsis first, the dots as typed behind it.
inline constexpr std::int32_t kEllipsisCost = 1100;
inline constexpr std::int32_t kDotsCost = 2900;

// A run of letters opened by a capital ('Github') costs what the lattice charges a
// capitalised Latin phrase of the same length; a camelCase run ('myHubName') is
// cheaper a byte up to a longer length, then grows at the same long-phrase rate.
inline constexpr std::int32_t kCapitalisedBase = detail::kCapitalPhraseBase;
inline constexpr std::int32_t kCapitalisedPerByte = detail::kPhrasePerByte;
inline constexpr std::size_t kCapitalisedLongFrom = detail::kLongPhraseFrom;
inline constexpr std::int32_t kCamelBase = 2500;
inline constexpr std::int32_t kCamelPerByte = 450;
inline constexpr std::size_t kCamelLongFrom = 17;
inline constexpr std::int32_t kLongRunPerByte = detail::kLongPhrasePerByte;
inline constexpr std::int32_t kLongRunOffset = detail::kPhraseLongOffset - detail::kCapitalPhraseBase;

// ---- agent notation (stage_agent.cpp) ------------------------------------------------

// A known slash command ('/review'); followed by a complete particle ('/reviewkara'),
// and followed by a syllable still being typed ('/reviewk'), proposed far below zero
// so it wins while the user finishes the tail.
inline constexpr std::int32_t kCommandCost = 1500;
inline constexpr std::int32_t kCommandBeforeTailCost = 200;
inline constexpr std::int32_t kCommandTypingTailCost = -1500;
// A slash word the command list lacks: hyphenated parts ('/gh-pr'), or an English word
// or a name no romaji reads ('/ls').
inline constexpr std::int32_t kHyphenatedCommandCost = 1550;
inline constexpr std::int32_t kOtherCommandCost = 1900;
inline constexpr std::int32_t kLineStartCommandCost = 1200;  // '/rev' alone at a line start
// '$HOME', '$skill' cut before a particle; the whole name when no cut is found.
inline constexpr std::int32_t kDollarNameCost = 1400;
inline constexpr std::int32_t kDollarWholeNameCost = 1450;

// ---- numbers (stage_numbers.cpp) -----------------------------------------------------

inline constexpr std::int32_t kAmountCost = 1450;          // '#123', '$1,234.50'
inline constexpr std::int32_t kShellSpecialCost = 1450;    // '$?', '$$'
inline constexpr std::int32_t kNegativeNumberCost = 1700;  // '-3.5' at the chunk start
inline constexpr std::int32_t kTimeCost = 1600;            // '12:30'
inline constexpr std::int32_t kDateCost = 1600;            // '2026/12/26', '12/24'
inline constexpr std::int32_t kNumberCost = 2200;          // '3,000.5'
inline constexpr std::int32_t kPercentCost = 2200;         // '50%'
// '100manen', '3okuen': about what the word 万 costs on its own, so '3okuri' can still
// be 3 and 送り.
inline constexpr std::int32_t kLargeNumberUnitCost = 3800;
inline constexpr std::int32_t kNumberUnitCost = 1800;       // '100ms', '4GB', '5V'
inline constexpr std::int32_t kLetterDigitCodeCost = 1700;  // 'gpt4o', 'a4s'

// ---- paths, flags, names (stage_paths.cpp) -------------------------------------------

inline constexpr std::int32_t kAtPathCost = 1350;     // '@src/main.rs'
inline constexpr std::int32_t kFlagCost = 1450;       // '--verbose', '-la' after 'lsno'
inline constexpr std::int32_t kPathCost = 1400;       // '~/notes/plan.md', 'src/main.rs'
inline constexpr std::int32_t kDotFileCost = 1450;    // '.env'
inline constexpr std::int32_t kDotFolderCost = 1450;  // '.', '..' before a particle
inline constexpr std::int32_t kFileNameCost = 1450;   // 'main.go' before a particle
inline constexpr std::int32_t kSnakeNameCost = 1450;  // 'user_name', '@my_name'
inline constexpr std::int32_t kHandleCost = 1450;     // '@user'
inline constexpr std::int32_t kEmailCost = 1400;
inline constexpr std::int32_t kDottedNameCost = 1500;  // 'abc.com', 'main.rs', '2.0.1'
// A path after a domain ('example.com/docs'); cut at a strong tail when no English
// word ends the path.
inline constexpr std::int32_t kDomainPathCost = 1550;
inline constexpr std::int32_t kDomainPathCutCost = 1750;

// ---- programmers' words (stage_words.cpp) --------------------------------------------

inline constexpr std::int32_t kHyphenatedCost = 1500;       // 'open-source', 'USB-C'
inline constexpr std::int32_t kHyphenatedEntryCost = 1400;  // the dictionary knows it joined: 'Wi-Fi'
inline constexpr std::int32_t kContractionCost = 1850;      // "don't"
// camelCase: the proper-cased dictionary word at its start ('iPhone'), the identifier
// cut before a Japanese tail ('getUserName' of 'getUserNamewo'), and the whole
// identifier. After a cut before a Japanese word the whole identifier stays possible
// at a cost that grows with the romaji it would swallow.
inline constexpr std::int32_t kProperCasedHeadCost = 1850;
inline constexpr std::int32_t kIdentifierCutCost = 1750;
inline constexpr std::int32_t kIdentifierCost = 1950;
inline constexpr std::int32_t kSwallowedRomajiPerByte = 1000;
// Capitals: a pair around a slash ('JP/EN'), a run that is an English word ('API') or
// not ('XYZ'), a dictionary word at the capital ('Git' of 'Github'), and a PascalCase
// entry ('GitHub') or its prefix before a Japanese tail ('GitHub' of 'GitHubwo').
inline constexpr std::int32_t kSlashPairCost = 1550;
inline constexpr std::int32_t kAcronymWordCost = 2000;
inline constexpr std::int32_t kCapitalRunCost = 2300;
inline constexpr std::int32_t kCapitalPrefixWordCost = 1950;
inline constexpr std::int32_t kPascalEntryCost = 1750;
inline constexpr std::int32_t kPascalPrefixCost = 1700;

// ---- dictionary tests (code_chunk.cpp) -----------------------------------------------

// A romaji word whose reading is a Japanese word cheaper than this ('kore', 'sore') is
// taken as Japanese by the rules that ask (slash words, path and file-name parts).
inline constexpr std::int32_t kLowCostJaWordBelow = 5500;

}  // namespace kiroe::lattice::tok
