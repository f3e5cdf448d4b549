// The literal-span detector: proposes the stretches of the typed buffer that stay
// Latin (code, paths, URLs, e-mail addresses, agent commands, identifiers, numbers with
// units) or become a fixed symbol ("..." -> "…"), as TokenSpan records.
//
// The lattice builder calls scan_code_and_number_spans_inner once per conversion over
// the whole buffer and turns every span into a node; the search decides. The scanner
// therefore never has to be sure: it proposes overlapping and contradicting spans and
// states its confidence through the cost alone. A scan is a pure function of its
// arguments (the dictionary is only read) and may run on any thread. It never fails;
// every span lies on character boundaries of the text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kiroe/lattice/tokenizer/predicates.hpp"
#include "kiroe/lattice/tokenizer/word_lists.hpp"
#include "kiroe/span_kind.hpp"

namespace kiroe::lattice {

struct TokenSpan {
  std::string surface;      // usually the typed bytes; some rules normalise ("C++", "…")
  std::uint64_t start = 0;  // byte offsets into the scanned text, start < end
  std::uint64_t end = 0;
  std::int32_t cost = 0;  // lower is preferred; may be negative
  std::uint16_t lid = 0;
  std::uint16_t rid = 0;  // always equal to lid
  SpanKind kind = SpanKind::LatinLiteral;

  friend bool operator==(const TokenSpan&, const TokenSpan&) = default;
};

// Bits of the scan's flags word.
inline constexpr std::uint32_t kScanAgentNotation = 1u << 0;
inline constexpr std::uint32_t kScanLineStart = 1u << 8;  // the typed text begins a line
inline constexpr std::uint32_t kScanCodeSafe = 1u << 16;

// Spans in the order they were produced: chunk by chunk from the left, stage by stage
// within a chunk. Never sorted, merged or filtered.
std::vector<TokenSpan> scan_code_and_number_spans_inner(std::string_view text, const dict::Dictionary& dict,
                                                        std::uint32_t flags);
// Agent notation on, line start and code-safe off.
std::vector<TokenSpan> scan_code_and_number_spans(std::string_view text, const dict::Dictionary& dict);

}  // namespace kiroe::lattice
