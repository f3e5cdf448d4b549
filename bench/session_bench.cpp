// Per-key latency of typing through the C interface, as the front end does. Types
// sentence-length romaji (21 to 61 letters, a mixed English line, and a 159-letter
// composition, the longest before typing commits the first clause) key by key on
// build/kiroe.dict, commits with Enter, and reports the distribution of
// kiroe_session_process_key times as counters in microseconds: over all typed keys, and
// over the last ten keys of the line ("end_"), where the buffer is longest. The
// targets are a p50 below 100 us and a p99 below 1 ms for every line.
//
// BM_TypeSentenceCompared types the same lines through the C++ session, alternating key
// by key between an incremental session and one converting from scratch, for a
// before/after comparison under the same load; BM_TypeSentenceFastest keeps each key's
// fastest of 15 runs, the figure to compare across runs on a shared machine.
// BM_EngineResident reports the resident size of the process holding one engine on the
// full dictionary with ten sessions that each hold a long composition.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "kiroe.h"
#include "kiroe/core/engine.hpp"
#include "kiroe/core/session.hpp"

namespace {

const char* const kInputs[] = {
    "kyouhaamegafutteimasu",                                          // 21
    "ashitanokaiginoshiryouwosakuseishimasu",                         // 38
    "kyouhaamegafutteimasukedoashitahahareruyoteidesu",               // 48
    "honntounimondaigaarunarakakuninnshitekudasaiarigatougozaimasu",  // 61
    "git pushshitekaraPRwotsukuttekudasai",                           // mixed English, 36
    "kyouhaamegafutteimasukedoashitahahareruyoteidesu"                // 159
    "honntounimondaigaarunarakakuninnshitekudasaiarigatougozaimasu"
    "ashitanokaiginoshiryouwosakuseishimasumouikkaidesu",
};
constexpr std::size_t kEndKeys = 10;

std::string full_dict() {
  const auto path = std::filesystem::path(KIROE_SOURCE_DIR) / "build" / "kiroe.dict";
  return std::filesystem::exists(path) ? path.string() : std::string{};
}

// An engine on the full dictionary without its persistence thread, or null with the
// benchmark marked skipped when the dictionary is missing or does not open.
std::shared_ptr<kiroe::core::KiroeEngine> full_engine(benchmark::State& state) {
  const auto dict = full_dict();
  if (dict.empty()) {
    state.SkipWithError("build/kiroe.dict not found (build it with scripts/build-dict.sh)");
    return nullptr;
  }
  auto loaded = kiroe::dict::Dictionary::open(dict);
  if (!loaded) {
    state.SkipWithError("build/kiroe.dict cannot be opened");
    return nullptr;
  }
  kiroe::core::EngineOptions options;
  options.start_persist_thread = false;
  return kiroe::core::KiroeEngine::create(std::move(*loaded), std::nullopt, options);
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  const auto k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

// The percentiles of one line's key times.
void report(benchmark::State& state, const std::vector<double>& micros, const std::vector<double>& end_micros,
            const std::string& input) {
  state.counters["p50_us"] = percentile(micros, 0.50);
  state.counters["p99_us"] = percentile(micros, 0.99);
  state.counters["end_p50_us"] = percentile(end_micros, 0.50);
  state.counters["end_p99_us"] = percentile(end_micros, 0.99);
  state.counters["max_us"] = micros.empty() ? 0 : *std::max_element(micros.begin(), micros.end());
  state.counters["keys"] = static_cast<double>(micros.size());
  state.SetLabel(std::to_string(input.size()) + " letters");
}

// Through the C interface, as the front end types.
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
  std::vector<double> end_micros;
  micros.reserve(input.size() * 64);
  for (auto _ : state) {
    for (std::size_t i = 0; i < input.size(); ++i) {
      const char chars[2] = {input[i], '\0'};
      const auto t0 = std::chrono::steady_clock::now();
      char* reply = kiroe_session_process_key(session, input[i] == ' ' ? 49 : 0, chars, 0, nullptr, nullptr);
      const auto t1 = std::chrono::steady_clock::now();
      kiroe_string_free(reply);
      const double us = std::chrono::duration<double, std::micro>(t1 - t0).count();
      micros.push_back(us);
      if (i + kEndKeys >= input.size()) end_micros.push_back(us);
    }
    kiroe_string_free(kiroe_session_process_key(session, 36, "\r", 0, nullptr, nullptr));
    kiroe_session_reset_context(session);
  }
  report(state, micros, end_micros, input);
  kiroe_session_free(session);
  kiroe_engine_free(engine);
}

BENCHMARK(BM_TypeSentence)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// The same lines typed alternately by a session that reuses the previous key's work
// (second argument 1) and by one that converts every key from scratch (0), one key each
// in turn, so that both see the same machine load. The reply is serialised as the C
// interface does.
void BM_TypeSentenceCompared(benchmark::State& state) {
  namespace core = kiroe::core;
  auto engine = full_engine(state);
  auto other_engine = engine ? full_engine(state) : nullptr;
  if (!engine || !other_engine) return;
  core::KiroeSession measured(state.range(1) ? engine : other_engine);
  core::KiroeSession other(state.range(1) ? other_engine : engine);
  measured.set_incremental(state.range(1) != 0);
  other.set_incremental(state.range(1) == 0);
  const std::string input = kInputs[state.range(0)];
  const core::SurroundingContext ctx;
  std::vector<double> micros;
  std::vector<double> end_micros;
  const auto key_of = [](char c) {
    return c == ' ' ? core::LogicalKey(core::LogicalKey::Space) : core::LogicalKey::character(c);
  };
  for (auto _ : state) {
    for (std::size_t i = 0; i < input.size(); ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      const std::string json = measured.process_logical_key(key_of(input[i]), 0, ctx).to_json();
      const auto t1 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(json.data());
      benchmark::DoNotOptimize(other.process_logical_key(key_of(input[i]), 0, ctx).to_json().data());
      const double us = std::chrono::duration<double, std::micro>(t1 - t0).count();
      micros.push_back(us);
      if (i + kEndKeys >= input.size()) end_micros.push_back(us);
    }
    measured.process_logical_key(core::LogicalKey::Enter, 0, ctx);
    other.process_logical_key(core::LogicalKey::Enter, 0, ctx);
    measured.reset_context();
    other.reset_context();
  }
  report(state, micros, end_micros, input);
  state.SetLabel(std::to_string(input.size()) + (state.range(1) ? " letters, incremental" : " letters, from scratch"));
}

BENCHMARK(BM_TypeSentenceCompared)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}})->Unit(benchmark::kMillisecond);

// Each line typed once, key by key, by one incremental session: the run to count
// instructions over (callgrind --toggle-collect on process_logical_key), where wall
// clock on a shared machine is too noisy to compare small changes.
void BM_TypeOnce(benchmark::State& state) {
  namespace core = kiroe::core;
  auto engine = full_engine(state);
  if (!engine) return;
  const std::string input = kInputs[state.range(0)];
  const core::SurroundingContext ctx;
  for (auto _ : state) {
    core::KiroeSession session(engine);
    for (const char c : input) {
      const auto key = c == ' ' ? core::LogicalKey(core::LogicalKey::Space) : core::LogicalKey::character(c);
      benchmark::DoNotOptimize(session.process_logical_key(key, 0, ctx).to_json().data());
    }
  }
  state.SetLabel(std::to_string(input.size()) + " letters");
}

BENCHMARK(BM_TypeOnce)->DenseRange(0, 5)->Iterations(1)->Unit(benchmark::kMillisecond);

// Each line typed 15 times by a fresh incremental session, keeping each key's fastest
// time: on a shared machine the other work only ever adds to a key's time, so the
// fastest of several is the key's own cost, and its percentiles compare across runs
// where those of every time do not.
void BM_TypeSentenceFastest(benchmark::State& state) {
  namespace core = kiroe::core;
  constexpr int kRuns = 15;
  auto engine = full_engine(state);
  if (!engine) return;
  const std::string input = kInputs[state.range(0)];
  const core::SurroundingContext ctx;
  std::vector<double> fastest(input.size(), std::numeric_limits<double>::infinity());
  for (auto _ : state) {
    for (int run = 0; run < kRuns; ++run) {
      core::KiroeSession session(engine);
      for (std::size_t i = 0; i < input.size(); ++i) {
        const char c = input[i];
        const auto key = c == ' ' ? core::LogicalKey(core::LogicalKey::Space) : core::LogicalKey::character(c);
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(session.process_logical_key(key, 0, ctx).to_json().data());
        const auto t1 = std::chrono::steady_clock::now();
        fastest[i] = std::min(fastest[i], std::chrono::duration<double, std::micro>(t1 - t0).count());
      }
    }
  }
  const std::vector<double> end(fastest.end() - static_cast<std::ptrdiff_t>(std::min(kEndKeys, fastest.size())),
                                fastest.end());
  report(state, fastest, end, input);
}

BENCHMARK(BM_TypeSentenceFastest)->DenseRange(0, 5)->Iterations(1)->Unit(benchmark::kMillisecond);

// VmRSS of this process in KiB, 0 when /proc cannot be read.
double resident_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6));
  }
  return 0;
}

void BM_EngineResident(benchmark::State& state) {
  if (full_dict().empty()) {
    state.SkipWithError("build/kiroe.dict not found (build it with scripts/build-dict.sh)");
    return;
  }
  namespace core = kiroe::core;
  constexpr int kSessions = 10;
  const double before = resident_kib();
  double engine_kib = 0;
  double sessions_kib = 0;
  double closed_kib = 0;
  double cache_bytes = 0;
  const core::SurroundingContext ctx;
  const auto type = [&](core::KiroeSession& s, std::string_view line) {
    for (char c : line) s.process_logical_key(core::LogicalKey::character(c), 0, ctx);
  };
  for (auto _ : state) {
    auto engine = full_engine(state);
    if (!engine) return;
    {
      // Touch the dictionary as typing does, so the figure includes the pages a session reads.
      core::KiroeSession warm(engine);
      type(warm, kInputs[5]);
    }
    engine_kib = resident_kib();
    std::vector<std::unique_ptr<core::KiroeSession>> sessions;
    for (int i = 0; i < kSessions; ++i) {
      sessions.push_back(std::make_unique<core::KiroeSession>(engine));
      type(*sessions.back(), kInputs[5]);
      cache_bytes = std::max(cache_bytes, static_cast<double>(sessions.back()->conversion_cache_bytes()));
    }
    sessions_kib = resident_kib();
    for (auto& s : sessions) s->process_logical_key(core::LogicalKey::Enter, 0, ctx);
    closed_kib = resident_kib();
  }
  state.counters["rss_before_kib"] = before;
  state.counters["rss_engine_kib"] = engine_kib;
  state.counters["rss_10_sessions_kib"] = sessions_kib;
  state.counters["rss_after_commit_kib"] = closed_kib;
  state.counters["cache_kib_per_session"] = cache_bytes / 1024;
}

BENCHMARK(BM_EngineResident)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// Every row of the evaluation sets, every three consecutive rows joined into one
// composition, and the extra lines, through the lock-step equivalence check (the test
// runs a sample). Fails with the first mismatch.
#include "../kiroe-core/tests/session_equivalence.hpp"

namespace {

void BM_Equivalence(benchmark::State& state) {
  namespace eq = kiroe::core::equivalence;
  const auto dict = full_dict();
  if (dict.empty()) {
    state.SkipWithError("build/kiroe.dict not found (build it with scripts/build-dict.sh)");
    return;
  }
  auto rows = eq::load_eval_rows(KIROE_SOURCE_DIR);
  const auto joined = eq::joined_rows(rows, 3, 3);
  const auto extra = eq::extra_rows();
  rows.insert(rows.end(), joined.begin(), joined.end());
  rows.insert(rows.end(), extra.begin(), extra.end());
  eq::Report report;
  for (auto _ : state) {
    eq::LockStep run(dict);
    run.allow_reloads(true);
    for (std::size_t i = 0; i < rows.size(); ++i) run.run_row(rows[i], 0xbe7c + i, i, report);
  }
  state.counters["rows"] = static_cast<double>(report.rows);
  state.counters["keys"] = static_cast<double>(report.keys);
  state.counters["mismatches"] = static_cast<double>(report.mismatches.size());
  if (!report.mismatches.empty()) {
    const auto& m = report.mismatches.front();
    std::fprintf(stderr, "%s key %zu after: %s\n--- incremental\n%s\n--- from scratch\n%s\n", m.where.c_str(),
                 m.key_index, m.keys.c_str(), m.incremental.c_str(), m.rebuilt.c_str());
    state.SkipWithError("the incremental path differs from a full rebuild");
  }
}

BENCHMARK(BM_Equivalence)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
