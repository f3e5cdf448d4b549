// The front end's own share of a key press: decoding the engine's reply into an
// EngineResponseModel (a full page of 9 candidates with commit metrics and a notice,
// and a small composing reply), and a whole process_key through the session client on
// the scripted engine, which answers at once, so what is measured is the client's
// locking, copying and decoding.
#include <benchmark/benchmark.h>

#include "kiroe/frontend/reply_models.hpp"
#include "kiroe/frontend/session_client.hpp"
#include "kiroe/frontend/testing/scripted_engine.hpp"
#include "kiroe/platform/testing/fakes.hpp"

namespace {

using namespace kiroe::frontend;

std::string page_reply() {
  EngineResponseModel m;
  m.handled = true;
  m.preedit = "今日は雨が降っています";
  m.raw_romaji = "kyouhaamegafutteimasu";
  m.mode_badge = "あ 自動";
  for (int i = 0; i < 4; ++i) m.clauses.push_back({i * 3, 3, i == 0});
  for (int i = 0; i < 9; ++i) m.candidates.push_back({"候補" + std::to_string(i), "dict", i ? "" : "注"});
  m.total_pages = 3;
  m.total_candidates = 25;
  m.show_panel = true;
  m.latency_us = 812;
  m.commit_metrics = CommitMetricsModel{4, 11, true, false, true, false, 0, false, 812};
  m.correction_notice = CorrectionNoticeModel{"typo", "kyuo", "今日", "きゅお"};
  return *encode_json(m);
}

void BM_DecodeFullPage(benchmark::State& state) {
  const std::string text = page_reply();
  for (auto _ : state) benchmark::DoNotOptimize(decode_engine_response(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeFullPage);

void BM_DecodeComposing(benchmark::State& state) {
  const std::string text = kiroe::frontend::testing::reply_json(true, "きょうは");
  for (auto _ : state) benchmark::DoNotOptimize(decode_engine_response(text));
}
BENCHMARK(BM_DecodeComposing);

void BM_ProcessKeyThroughClient(benchmark::State& state) {
  kiroe::frontend::testing::ScriptedEngine engine;
  kiroe::platform::testing::CapturingLog log;
  engine.answer("session_process_key", page_reply());
  SharedEngineOptions o;
  o.api = &engine;
  o.log = &log;
  auto bridge = KiroeSharedEngine::create(o);
  KiroeSessionClient client(*bridge);
  const ContextText left = std::string("前の文。"), right = std::string();
  for (auto _ : state) {
    benchmark::DoNotOptimize(client.process_key(0, "a", 0, left, right));
    if (state.iterations() % 4096 == 0) engine.clear_calls();
  }
}
BENCHMARK(BM_ProcessKeyThroughClient);

}  // namespace
