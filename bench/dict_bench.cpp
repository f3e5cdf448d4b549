// Dictionary lookups on the hot path: every key press rebuilds the lattice, which runs
// a Japanese prefix search from every character position of the composition.
//
// The counter "allocs" is heap allocations per iteration, counted by replacing the
// global operator new in this program: the searches should allocate only their scratch
// lists, not per matched key.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "kiroe/dict/dictionary.hpp"
#include "kiroe/dict/mini_dict.hpp"
#include "kiroe/util/utf8.hpp"

namespace {

std::atomic<std::uint64_t> g_allocs{0};

}  // namespace

// GCC cannot see that this pair matches and warns on the free() below.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using kiroe::dict::Dictionary;

const Dictionary& mini() {
  static const Dictionary d = *Dictionary::from_bytes(kiroe::dict::build_mini_test_dict());
  return d;
}

// A sentence-length reading: きょうは雨が降っています 買い物に行くので資料を確認して変換する
const std::string kSentence =
    "きょうはあめがふっていますかいものにいくのでしりょうをかくにんしてへんかんする";

std::vector<std::size_t> char_starts(std::string_view s) {
  std::vector<std::size_t> starts;
  for (std::size_t pos = 0; pos < s.size();) {
    starts.push_back(pos);
    kiroe::util::next_code_point(s, pos);
  }
  return starts;
}

void BM_CommonPrefixSearchJaSentence(benchmark::State& state) {
  const Dictionary& d = mini();
  const auto starts = char_starts(kSentence);
  const std::string_view text = kSentence;
  std::uint64_t matches = 0;
  const std::uint64_t allocs_before = g_allocs.load();
  for (auto _ : state) {
    for (std::size_t start : starts) {
      d.common_prefix_search_ja(text.substr(start), [&](std::size_t len, std::span<const kiroe::dict::JaEntry> words) {
        matches += words.size();
        benchmark::DoNotOptimize(len);
      });
    }
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(g_allocs.load() - allocs_before),
                                                benchmark::Counter::kAvgIterations);
  state.counters["words"] = benchmark::Counter(static_cast<double>(matches), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CommonPrefixSearchJaSentence);

void BM_CommonPrefixSearchEn(benchmark::State& state) {
  const Dictionary& d = mini();
  const std::string_view text = "githubreviewconfig";
  const std::uint64_t allocs_before = g_allocs.load();
  for (auto _ : state) {
    for (std::size_t start = 0; start < text.size(); ++start) {
      d.common_prefix_search_en(text.substr(start),
                                [&](std::size_t len, const kiroe::dict::EnEntry& e) { benchmark::DoNotOptimize(len + e.cost); });
    }
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(g_allocs.load() - allocs_before),
                                                benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CommonPrefixSearchEn);

void BM_LookupJaExact(benchmark::State& state) {
  const Dictionary& d = mini();
  for (auto _ : state) benchmark::DoNotOptimize(d.lookup_ja_exact("へんかん"));
}
BENCHMARK(BM_LookupJaExact);

void BM_SymspellLookup(benchmark::State& state) {
  const Dictionary& d = mini();
  for (auto _ : state) benchmark::DoNotOptimize(d.symspell_lookup("githb", 1));
}
BENCHMARK(BM_SymspellLookup);

void BM_OpenMiniFromBytes(benchmark::State& state) {
  const std::string bytes = kiroe::dict::build_mini_test_dict();
  for (auto _ : state) benchmark::DoNotOptimize(Dictionary::from_bytes(bytes));
}
BENCHMARK(BM_OpenMiniFromBytes);

}  // namespace
