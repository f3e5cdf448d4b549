// libFuzzer entry point for the literal scan (clang only; not part of ctest):
//   clang++ -std=c++23 -g -O1 -fsanitize=fuzzer,address,undefined ... scan_fuzz.cpp
// The first byte chooses the flags word, the rest is the typed buffer.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kiroe/dict/dictionary.hpp"
#include "kiroe/dict/mini_dict.hpp"
#include "kiroe/lattice/tokenizer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const kiroe::dict::Dictionary dict = *kiroe::dict::Dictionary::from_bytes(kiroe::dict::build_mini_test_dict());
  if (size == 0) return 0;
  const std::uint8_t f = data[0];
  std::uint32_t flags = 0;
  if (f & 1) flags |= kiroe::lattice::kScanAgentNotation;
  if (f & 2) flags |= kiroe::lattice::kScanLineStart;
  if (f & 4) flags |= kiroe::lattice::kScanCodeSafe;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  auto spans = kiroe::lattice::scan_code_and_number_spans_inner(text, dict, flags);
  for (const auto& s : spans) {
    if (s.start >= s.end || s.end > text.size()) __builtin_trap();
  }
  return 0;
}
