// Reranker speed: one matrix-vector product per stored type (AVX2 and scalar), and
// the question the engine asks at every selection: six candidates after a
// 64-character left context, on a generated model of about 30M parameters and on the
// model the repository installs (data/reranker/).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "kiroe/reranker/quant.hpp"
#include "kiroe/reranker/reranker.hpp"
#include "kiroe/reranker/test_model.hpp"

using namespace kiroe::reranker;

namespace {

// Scalar is fixed at compile time, so the timed loop holds one kernel call and no run-time choice.
// Everything the product reads is prepared before the loop and stays unchanged, which leaves the
// product alone in the figure.
template <bool Scalar>
void BM_Matvec(benchmark::State& state, GgmlType type) {
  const std::size_t rows = 1536, cols = 512;  // a feed-forward projection of the bench model
  const std::string w = random_tensor_data(type, rows * cols, cols, 1);
  // Only a view: w owns the bytes and has to outlive the loop.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(w.data()), w.size());
  std::vector<float> in(cols), out(rows);
  // The fixed seed gives the fast and scalar runs the same input, so their times can be compared.
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-1, 1);
  for (auto& x : in) x = u(rng);
  QuantizedVec q;
  // Converted once out here, so the cost of quantizing the input is not part of the product's
  // time; BM_QuantizeRow times that step separately.
  quantize_row_q8_0(in, q);
  for (auto _ : state) {
    if constexpr (Scalar) {
      matvec_scalar(bytes, rows, cols, type, in.data(), q, out.data());
    } else {
      matvec(bytes, rows, cols, type, in.data(), q, out.data());
    }
    // Nothing reads out, so without this the compiler could drop the work being timed.
    benchmark::DoNotOptimize(out.data());
  }
  // Counts stored weight bytes, not elements. F32 reads 1536 * 512 * 4 = 3145728 bytes per product
  // and F16 half of that, so compare types by time; a smaller type can finish sooner and still
  // show a lower byte rate.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * w.size()));
}

// Plain names for the two instantiations, since BENCHMARK_CAPTURE puts the function name in the
// reported one, as in BM_MatvecFast/F32.
void BM_MatvecFast(benchmark::State& state, GgmlType type) { BM_Matvec<false>(state, type); }
void BM_MatvecScalar(benchmark::State& state, GgmlType type) { BM_Matvec<true>(state, type); }

void BM_QuantizeRow(benchmark::State& state) {
  // Three times as long as the 512-value input of BM_Matvec, so the two times do not add up
  // directly.
  std::vector<float> in(1536, 0.25f);
  QuantizedVec q;
  for (auto _ : state) {
    quantize_row_q8_0(in, q);
    benchmark::DoNotOptimize(q.qs.data());
  }
}

std::shared_ptr<NeuralReranker> bench_model(GgmlType type) {
  TestModelSpec s;
  s.vocab = 10000;
  s.hidden = 512;
  s.ffn = 1536;
  s.layers = 6;
  s.heads = 8;
  s.kv_heads = 8;
  s.weight_type = type;
  s.seed = 30;
  const auto path =
      std::filesystem::temp_directory_path() / ("kiroe-bench-30m-" + std::string(type_name(type)) + ".gguf");
  // A file left by an earlier run is loaded as it is, and its name carries only the type: after
  // changing a size above, delete the old file. The write's result is dropped because the load
  // below decides between a model and null.
  if (!std::filesystem::exists(path)) (void)write_test_model(path, s);
  auto r = NeuralReranker::load_from_path(path);
  return r ? *r : nullptr;
}

void score_six(benchmark::State& state, const std::shared_ptr<NeuralReranker>& rr) {
  // 64 characters of left context.
  const std::string left =
      "きのうはとうきょうでかいぎがあって、そのあとみんなでごはんをたべにいきました。きょうはあさからあめがふっていて、"
      "かさをもってでかけ";
  std::vector<std::string> cands = {"ました", "増した", "マシタ", "真下", "ましだ", "まし"};
  std::size_t n = 0;
  for (auto _ : state) {
    // Only the sixth candidate changes ("まし0", "まし1"), and it grows by a digit at 10, 100 and so
    // on. The count restarts at 0 in each call, for which both callers load the model anew.
    cands[5] = "まし" + std::to_string(n++);  // a new question each time: no cache hits
    benchmark::DoNotOptimize(rr->score_candidates(left, "。", RerankStyle::Standard, cands));
  }
}

void BM_ScoreSixCandidates(benchmark::State& state, GgmlType type) {
  auto rr = bench_model(type);
  if (!rr) {
    // SkipWithError does not leave the function, so the return is what keeps score_six from using
    // a null model.
    state.SkipWithError("could not build the model");
    return;
  }
  score_six(state, rr);
  // Repeats the sizes of bench_model by hand, so change both together: 10240000 for two vocabulary
  // tables plus 6 * 3407872 for the layers gives about 30.69.
  state.counters["params_M"] = static_cast<double>(10000 * 512 * 2 + 6 * (4 * 512 * 512 + 3 * 512 * 1536)) / 1e6;
}

void BM_ScoreSixCandidatesInstalled(benchmark::State& state, const char* file) {
  auto rr = NeuralReranker::load_from_path(std::filesystem::path(KIROE_SOURCE_DIR) / "data" / "reranker" / file);
  // Taken for any load failure, not just an absent file.
  if (!rr) {
    state.SkipWithError("no installed model");
    return;
  }
  score_six(state, *rr);
}

}  // namespace

BENCHMARK_CAPTURE(BM_MatvecFast, F32, GgmlType::F32);
BENCHMARK_CAPTURE(BM_MatvecFast, F16, GgmlType::F16);
BENCHMARK_CAPTURE(BM_MatvecFast, Q8_0, GgmlType::Q8_0);
BENCHMARK_CAPTURE(BM_MatvecFast, Q4_K, GgmlType::Q4_K);
BENCHMARK_CAPTURE(BM_MatvecFast, Q6_K, GgmlType::Q6_K);
BENCHMARK_CAPTURE(BM_MatvecScalar, F32, GgmlType::F32);
BENCHMARK_CAPTURE(BM_MatvecScalar, F16, GgmlType::F16);
BENCHMARK_CAPTURE(BM_MatvecScalar, Q8_0, GgmlType::Q8_0);
BENCHMARK_CAPTURE(BM_MatvecScalar, Q4_K, GgmlType::Q4_K);
BENCHMARK_CAPTURE(BM_MatvecScalar, Q6_K, GgmlType::Q6_K);
BENCHMARK(BM_QuantizeRow);
BENCHMARK_CAPTURE(BM_ScoreSixCandidates, Q8_0, GgmlType::Q8_0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScoreSixCandidates, Q4_K, GgmlType::Q4_K)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScoreSixCandidates, F32, GgmlType::F32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScoreSixCandidatesInstalled, Q8_0, "kiroe-reranker.gguf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScoreSixCandidatesInstalled, F16, "kiroe-reranker-f16.gguf")->Unit(benchmark::kMillisecond);
