// One conversion per key press: the cost of converting a whole sentence-length
// composition (20 to 60 romaji letters), best path only and the 6 best, on the
// built-in mini dictionary and, when it has been built, on build/kiroe.dict.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include <kiroe/dict/dictionary.hpp>
#include <kiroe/dict/mini_dict.hpp>
#include <kiroe/dict/user_store.hpp>
#include <kiroe/lattice/lattice.hpp>

namespace {

using kiroe::dict::Dictionary;

// The benchmark argument is an index into this array. A new input is measured only if
// DenseRange(0, 3) below is widened too.
const char* const kInputs[] = {
    "kyouhaamegafutteimasu",                                          // 21
    "ashitanokaiginoshiryouwosakuseishimasu",                         // 38
    "kyouhaamegafutteimasukedoashitahahareruyoteidesu",               // 48
    "honntounimondaigaarunarakakuninnshitekudasaiarigatougozaimasu",  // 60
};

// Built on the first call and kept for the whole run. It returns a pointer to match full(), which
// can have nothing to return.
const Dictionary* mini() {
  static const auto d = std::make_unique<Dictionary>(*Dictionary::from_bytes(kiroe::dict::build_mini_test_dict()));
  return d.get();
}

// Null when the file is absent or cannot be opened. The static caches that result as well, so a
// dictionary built during the run is not picked up.
const Dictionary* full() {
  static const std::unique_ptr<Dictionary> d = []() -> std::unique_ptr<Dictionary> {
    const std::filesystem::path path = std::filesystem::path(KIROE_SOURCE_DIR) / "build" / "kiroe.dict";
    if (!std::filesystem::exists(path)) return nullptr;
    auto opened = Dictionary::open(path);
    if (!opened) return nullptr;
    return std::make_unique<Dictionary>(std::move(*opened));
  }();
  return d.get();
}

void convert(benchmark::State& state, const Dictionary* dict, std::size_t n) {
  if (!dict) {
    // SkipWithError only marks the run, so the return is needed to avoid dereferencing the null
    // dictionary below.
    state.SkipWithError("build/kiroe.dict not found");
    return;
  }
  // Everything up to the loop is set up once and stays outside the timing, as does loading the
  // dictionary, which the caller did before entering.
  const kiroe::dict::UserStore store;
  const kiroe::lattice::ConvertOptions options;
  const std::string input = kInputs[state.range(0)];
  for (auto _ : state) {
    auto paths = kiroe::lattice::convert_nbest(input, *dict, store, options, n);
    // Keeps the optimiser from discarding a result that nothing else reads.
    benchmark::DoNotOptimize(paths);
  }
  state.SetLabel(std::to_string(input.size()) + " letters");
}

void BM_ConvertBestMini(benchmark::State& s) { convert(s, mini(), 1); }
void BM_ConvertSixMini(benchmark::State& s) { convert(s, mini(), 6); }
void BM_ConvertBestFull(benchmark::State& s) { convert(s, full(), 1); }
void BM_ConvertSixFull(benchmark::State& s) { convert(s, full(), 6); }

// DenseRange includes both ends, giving one run for each of the indices 0, 1, 2 and 3.
BENCHMARK(BM_ConvertBestMini)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConvertSixMini)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConvertBestFull)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConvertSixFull)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
