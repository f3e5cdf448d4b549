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
#include <random>
#include <string>
#include <vector>

#include "kiroe/dict/dictionary.hpp"
#include "kiroe/dict/mini_dict.hpp"
#include "kiroe/dict/writer.hpp"
#include "kiroe/util/utf8.hpp"

namespace {

// Atomic because operator new can be called from any thread. It is constant-initialised, so
// allocations made while other globals are being set up are counted correctly.
std::atomic<std::uint64_t> g_allocs{0};

}  // namespace

// GCC cannot see that this pair matches and warns on the free() below.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
  // Relaxed order is enough, as only the total matters and no other data depends on it.
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like a failure, so an empty request asks for one
  // byte.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Memory now comes from malloc, so both the plain and the sized form must hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using kiroe::dict::Dictionary;

const Dictionary& mini() {
  static const Dictionary d = *Dictionary::from_bytes(kiroe::dict::build_mini_test_dict());
  return d;
}

// A sentence-length reading: きょうは雨が降っています 買い物に行くので資料を確認して変換する
const std::string kSentence = "きょうはあめがふっていますかいものにいくのでしりょうをかくにんしてへんかんする";

// next_code_point() moves pos forward itself. Hiragana take three bytes each in UTF-8, so "きょう"
// gives 0, 3, 6, and a substr() from any of these never begins inside a character.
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
  // Read after the start positions are built, so that vector's allocations stay out of the count.
  const std::uint64_t allocs_before = g_allocs.load();
  for (auto _ : state) {
    for (std::size_t start : starts) {
      d.common_prefix_search_ja(text.substr(start), [&](std::size_t len, std::span<const kiroe::dict::JaEntry> words) {
        // Adds up over all iterations; kAvgIterations below divides the sum, so "words" is the
        // number found in one pass over the sentence.
        matches += words.size();
        benchmark::DoNotOptimize(len);
      });
    }
  }
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(g_allocs.load() - allocs_before), benchmark::Counter::kAvgIterations);
  state.counters["words"] = benchmark::Counter(static_cast<double>(matches), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CommonPrefixSearchJaSentence);

void BM_CommonPrefixSearchEn(benchmark::State& state) {
  const Dictionary& d = mini();
  const std::string_view text = "githubreviewconfig";
  const std::uint64_t allocs_before = g_allocs.load();
  for (auto _ : state) {
    // The text is ASCII, so each byte is a character start and char_starts() is not needed. That
    // makes 18 searches per iteration.
    for (std::size_t start = 0; start < text.size(); ++start) {
      d.common_prefix_search_en(text.substr(start), [&](std::size_t len, const kiroe::dict::EnEntry& e) {
        benchmark::DoNotOptimize(len + e.cost);
      });
    }
  }
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(g_allocs.load() - allocs_before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CommonPrefixSearchEn);

void BM_LookupJaExact(benchmark::State& state) {
  const Dictionary& d = mini();
  for (auto _ : state) benchmark::DoNotOptimize(d.lookup_ja_exact("へんかん"));
}
BENCHMARK(BM_LookupJaExact);

void BM_SymspellLookup(benchmark::State& state) {
  const Dictionary& d = mini();
  // "githb" is "github" with one letter missing, a single edit away.
  for (auto _ : state) benchmark::DoNotOptimize(d.symspell_lookup("githb", 1));
}
BENCHMARK(BM_SymspellLookup);

void BM_OpenMiniFromBytes(benchmark::State& state) {
  // The image is made once before the loop, so the timing covers opening and destroying the
  // dictionary but not writing it.
  const std::string bytes = kiroe::dict::build_mini_test_dict();
  for (auto _ : state) benchmark::DoNotOptimize(Dictionary::from_bytes(bytes));
}
BENCHMARK(BM_OpenMiniFromBytes);

// A synthetic dictionary of full size (300,000 words over random hiragana readings of
// 2-7 characters), to see how opening and the binary searches scale.
const std::string& large_image() {
  // Generated once on first use and then shared by the two large benchmarks. The fixed seed
  // repeats the same data from run to run with the same standard library.
  static const std::string img = [] {
    std::mt19937 rng(12345);
    // Both ends of each range are included. Each of these kana takes three bytes, so readings are
    // 6 to 21 bytes long, and the costs fit in the int16_t they are cast to.
    std::uniform_int_distribution<int> len(2, 7), kana(0x3042, 0x3093), cost(1000, 9000);
    std::vector<kiroe::dict::RawJaEntry> ja;
    ja.reserve(300'000);
    for (int i = 0; i < 300'000; ++i) {
      std::string reading;
      for (int n = len(rng); n > 0; --n) kiroe::util::append_utf8(reading, static_cast<char32_t>(kana(rng)));
      // Random readings can repeat; the running number keeps every surface distinct.
      ja.push_back({reading, "語" + std::to_string(i), 1, 1, static_cast<std::int16_t>(cost(rng))});
    }
    const std::vector<std::uint8_t> classes = {0, 1};
    auto built =
        kiroe::dict::build_dict_from_parts(2, {}, classes, std::vector<std::int16_t>(4, 0), std::move(ja), {}, {});
    // A member of a local is not moved implicitly, so without std::move the whole image would be
    // copied.
    return std::move(built->bytes);
  }();
  return img;
}

void BM_OpenLargeFromBytes(benchmark::State& state) {
  // Fetched ahead of the loop so that generating the 300,000 words is not timed.
  const std::string& bytes = large_image();
  for (auto _ : state) benchmark::DoNotOptimize(Dictionary::from_bytes(bytes));
  state.counters["MiB"] = static_cast<double>(bytes.size()) / (1 << 20);
}
BENCHMARK(BM_OpenLargeFromBytes)->Unit(benchmark::kMillisecond);

void BM_CommonPrefixSearchJaSentenceLarge(benchmark::State& state) {
  // The library may call this function several times while it settles the iteration count; static
  // makes it open the large dictionary just once.
  static const Dictionary d = *Dictionary::from_bytes(large_image());
  const auto starts = char_starts(kSentence);
  const std::string_view text = kSentence;
  std::uint64_t matches = 0;
  for (auto _ : state) {
    for (std::size_t start : starts) {
      d.common_prefix_search_ja(text.substr(start), [&](std::size_t, std::span<const kiroe::dict::JaEntry> words) {
        matches += words.size();
      });
    }
  }
  state.counters["words"] = benchmark::Counter(static_cast<double>(matches), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CommonPrefixSearchJaSentenceLarge);

}  // namespace
