// The one-byte kind carried by every lattice node, literal span, rendered token and
// morpheme. The values are part of the engine's contract (they are compared by value
// and copied unchanged from a node into the tokens that render it), so never renumber.
#pragma once

#include <cstdint>

namespace kiroe {

enum class SpanKind : std::uint8_t {
  Bos = 0,
  Eos = 1,
  JaWord = 2,
  KanaFallback = 3,
  PendingTail = 4,
  PunctOpen = 5,
  PunctClose = 6,
  EnWord = 7,
  LatinLiteral = 8,
  EnPhrase = 9,
  CodeSpan = 10,
  Space = 11,
};

constexpr std::uint8_t to_byte(SpanKind k) { return static_cast<std::uint8_t>(k); }

}  // namespace kiroe
