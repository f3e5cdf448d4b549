// Per-keystroke text work: the romaji reader over a typed buffer (the lattice runs it
// for the whole buffer and again inside its dictionary callbacks) and the spacing of a
// rendered path.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "kiroe/lattice/context.hpp"
#include "kiroe/lattice/romaji.hpp"
#include "kiroe/spacing/spacing.hpp"

namespace {

// Romaji mixed with capitals, English words and spaces, all ASCII, so its 74 bytes are also 74
// characters. BM_ContextProfile reads it too, so an edit shifts both figures.
const std::string kTyped = "kyouhaGitHubnoPRwomerge shitekarahonbankankyouni deploy surunoga yoteidesu";

void BM_ParseRomajiSpan(benchmark::State& state) {
  for (auto _ : state) {
    auto span = kiroe::lattice::parse_romaji_span(kTyped, 0, false);
    benchmark::DoNotOptimize(span);
  }
  // Credits the whole buffer to each pass, whatever length the returned span covers.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTyped.size()));
}
BENCHMARK(BM_ParseRomajiSpan);

void BM_IsCleanRomajiSyllables(benchmark::State& state) {
  // Mixes romaji, English words and the vowelless "nyk", so both likely answers are exercised. One
  // iteration is six calls.
  const std::vector<std::string> words = {"kyouha", "shitekara", "github", "merge", "yoteidesu", "nyk"};
  for (auto _ : state)
    for (const auto& w : words) benchmark::DoNotOptimize(kiroe::lattice::is_clean_romaji_syllables(w));
}
BENCHMARK(BM_IsCleanRomajiSyllables);

void BM_FormatTokens(benchmark::State& state) {
  using kiroe::SpanKind;
  // Fifteen tokens with Japanese and English meeting both directly (GitHub, の) and across a Space
  // token, plus a digit inside a Japanese word.
  const std::vector<kiroe::spacing::RenderedToken> tokens = {
      {"今日は", SpanKind::JaWord},   {"GitHub", SpanKind::EnWord},   {"の", SpanKind::JaWord},
      {"PR", SpanKind::EnWord},       {"を", SpanKind::JaWord},       {"merge", SpanKind::EnWord},
      {" ", SpanKind::Space},         {"してから", SpanKind::JaWord}, {"本番環境", SpanKind::JaWord},
      {"に", SpanKind::JaWord},       {" ", SpanKind::Space},         {"deploy", SpanKind::EnWord},
      {"するのが", SpanKind::JaWord}, {"第3章", SpanKind::JaWord},    {"予定です", SpanKind::JaWord}};
  // Text on both sides gives the first and last tokens a neighbour to be spaced against.
  const kiroe::spacing::SurroundingContext ctx{"メモ:", "。"};
  for (auto _ : state) {
    auto r = kiroe::spacing::format_tokens(tokens, ctx, true, true, false);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_FormatTokens);

void BM_ContextProfile(benchmark::State& state) {
  std::string left;
  // Twenty copies make the left context far longer than the right one; building it stays outside
  // the timing.
  for (int i = 0; i < 20; ++i) left += "来週のリリースに向けて GitHub の API 仕様を確認し、開発環境で検証します。";
  const std::string right = "よろしくお願いします。";
  for (auto _ : state) {
    // The whole analysis is repeated in each iteration, unlike in BM_JaSurfaceBonus, which
    // analyses once and times only the queries on the finished profile.
    auto p = kiroe::lattice::ContextProfile::analyze_with_buffer(left, right, kTyped, "きょうはのをしてから");
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_ContextProfile);

void BM_JaSurfaceBonus(benchmark::State& state) {
  const auto p = kiroe::lattice::ContextProfile::analyze("開発環境の仕様を確認", "");
  // The first five are all read しよう, the start of the reading passed below, and 仕様 also occurs in
  // the analysed text; the last three have other readings. One iteration is eight calls.
  const std::vector<std::string> surfaces = {"仕様", "使用", "私用", "試用", "子葉", "表", "今日", "精度"};
  for (auto _ : state)
    for (const auto& s : surfaces) benchmark::DoNotOptimize(p.ja_surface_bonus("しようをかくにん", 0, "開発環境の", s));
}
BENCHMARK(BM_JaSurfaceBonus);

}  // namespace
