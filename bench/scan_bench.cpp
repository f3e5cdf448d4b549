// The literal scan runs over the whole typed buffer on every key press. These measure a
// few typical buffers and how the cost grows with the buffer length (it should stay
// linear: every rule looks ahead a bounded distance).

#include <benchmark/benchmark.h>

#include <string>

#include "kiroe/dict/dictionary.hpp"
#include "kiroe/dict/mini_dict.hpp"
#include "kiroe/lattice/tokenizer.hpp"

namespace {

const kiroe::dict::Dictionary& bench_dict() {
  static const kiroe::dict::Dictionary d = *kiroe::dict::Dictionary::from_bytes(kiroe::dict::build_mini_test_dict());
  return d;
}

void scan_buffer(benchmark::State& state, const std::string& text) {
  const auto& d = bench_dict();
  for (auto _ : state) {
    auto spans = kiroe::lattice::scan_code_and_number_spans_inner(text, d, kiroe::lattice::kScanAgentNotation);
    benchmark::DoNotOptimize(spans.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ScanRomaji(benchmark::State& state) {
  scan_buffer(state, "kyouhaamegafutteimasukaraashitanokaigiharimotodeokonaimasu");
}
BENCHMARK(BM_ScanRomaji);

void BM_ScanMixedAgentPrompt(benchmark::State& state) {
  scan_buffer(state,
              "/reviewshite @src/main.rswo mitekudasai. --verbosega hitsuyou? getUserNamewo kakunin "
              "example.com/docsni 100msto 12:30made #123kara $HOMEwa");
}
BENCHMARK(BM_ScanMixedAgentPrompt);

// One 40-byte unit repeated; `dense` without spaces makes a single long chunk, the worst
// case for the rules that test the text before a position.
void BM_ScanLength(benchmark::State& state, bool dense) {
  const std::string unit =
      dense ? "koreni.sorega-getUserNamewo-x86.v1.2.3ga" : "korewa /review getUserNamewo x86 v1.2 ";
  std::string text;
  while (text.size() < static_cast<std::size_t>(state.range(0))) text += unit;
  text.resize(static_cast<std::size_t>(state.range(0)));
  scan_buffer(state, text);
  state.SetComplexityN(state.range(0));
}
BENCHMARK_CAPTURE(BM_ScanLength, spaced, false)->RangeMultiplier(2)->Range(64, 2048)->Complexity();
BENCHMARK_CAPTURE(BM_ScanLength, one_chunk, true)->RangeMultiplier(2)->Range(64, 2048)->Complexity();

}  // namespace
