// Per-key latency of typing through the C interface, as the front end does: every key
// converts the whole composition again. Types sentence-length romaji (21 to 60 letters)
// key by key on build/kiroe.dict, commits with Enter, and reports the distribution of
// kiroe_session_process_key times over all typed keys as counters (microseconds).
// The target is a p99 below 2 ms for buffers up to 60 letters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "kiroe.h"

namespace {

const char* const kInputs[] = {
    "kyouhaamegafutteimasu",                                          // 21
    "ashitanokaiginoshiryouwosakuseishimasu",                         // 38
    "kyouhaamegafutteimasukedoashitahahareruyoteidesu",               // 48
    "honntounimondaigaarunarakakuninnshitekudasaiarigatougozaimasu",  // 60
    "git pushshitekaraPRwotsukuttekudasai",                           // mixed English, 36
};

std::string full_dict() {
  const auto path = std::filesystem::path(KIROE_SOURCE_DIR) / "build" / "kiroe.dict";
  return std::filesystem::exists(path) ? path.string() : std::string{};
}

double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  const auto k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

void BM_TypeSentence(benchmark::State& state) {
  const auto dict = full_dict();
  if (dict.empty()) {
    state.SkipWithError("build/kiroe.dict not found (build it with scripts/build-dict.sh)");
    return;
  }
  KiroeEngineHandle* engine = kiroe_engine_new(dict.c_str(), nullptr);
  KiroeSessionHandle* session = kiroe_session_new(engine);
  const std::string input = kInputs[state.range(0)];
  std::vector<double> micros;
  micros.reserve(input.size() * 64);
  for (auto _ : state) {
    for (char c : input) {
      const char chars[2] = {c, '\0'};
      const auto t0 = std::chrono::steady_clock::now();
      char* reply = kiroe_session_process_key(session, c == ' ' ? 49 : 0, chars, 0, nullptr, nullptr);
      const auto t1 = std::chrono::steady_clock::now();
      kiroe_string_free(reply);
      micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    kiroe_string_free(kiroe_session_process_key(session, 36, "\r", 0, nullptr, nullptr));
    kiroe_session_reset_context(session);
  }
  state.counters["p50_us"] = percentile(micros, 0.50);
  state.counters["p99_us"] = percentile(micros, 0.99);
  state.counters["max_us"] = *std::max_element(micros.begin(), micros.end());
  state.counters["keys"] = static_cast<double>(micros.size());
  state.SetLabel(std::to_string(input.size()) + " letters");
  kiroe_session_free(session);
  kiroe_engine_free(engine);
}

BENCHMARK(BM_TypeSentence)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace
