// The incremental key path against a conversion from scratch, key by key, on a seeded
// sample of the evaluation rows and the extra lines of session_equivalence.hpp. The
// full dictionary is used when the build has one; otherwise the mini dictionary, which
// still runs every key path. session_bench runs every row (BM_Equivalence).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "session_equivalence.hpp"

namespace kiroe::core::equivalence {
namespace {

std::filesystem::path dict_path() {
  const auto p = std::filesystem::path(KIROE_BINARY_DIR) / "kiroe.dict";
  return std::filesystem::exists(p) ? p : std::filesystem::path{};
}

void expect_no_mismatch(const Report& report) {
  for (const auto& m : report.mismatches) {
    ADD_FAILURE() << m.where << " key " << m.key_index << " after: " << m.keys << "\n--- incremental\n"
                  << m.incremental << "\n--- from scratch\n"
                  << m.rebuilt;
  }
}

TEST(SessionEquivalence, SampledEvaluationRowsMatchAFullRebuildAfterEveryKey) {
  const auto rows = load_eval_rows(KIROE_SOURCE_DIR);
  ASSERT_FALSE(rows.empty());
  LockStep run(dict_path());
  ASSERT_TRUE(run.ok());
  Report report;
  // Every eleventh row with a fixed seed: the same sample on every run, spread over all files.
  for (std::size_t i = 0; i < rows.size(); i += 11) run.run_row(rows[i], 0x5eed + i, i / 11, report);
  expect_no_mismatch(report);
  EXPECT_GT(report.keys, report.rows * 10);
}

TEST(SessionEquivalence, SampledJoinedRowsMatchAFullRebuildAfterEveryKey) {
  // Three rows as one composition: long enough that most of each key's lattice, words
  // and costs are carried over, and that a word learned mid-sentence lands in that part.
  const auto rows = joined_rows(load_eval_rows(KIROE_SOURCE_DIR), 3, 37);
  ASSERT_FALSE(rows.empty());
  LockStep run(dict_path());
  ASSERT_TRUE(run.ok());
  Report report;
  for (std::size_t i = 0; i < rows.size(); ++i) run.run_row(rows[i], 0x10f7 + i, i, report);
  expect_no_mismatch(report);
}

TEST(SessionEquivalence, MixedAndLongLinesMatchAFullRebuildAfterEveryKey) {
  LockStep run(dict_path());
  ASSERT_TRUE(run.ok());
  run.allow_reloads(true);
  Report report;
  const auto rows = extra_rows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t variant = i % 2; variant < 5; variant += 2)
      run.run_row(rows[i], 77 * i + variant, variant, report);
  }
  expect_no_mismatch(report);
}

TEST(SessionConversionCache, IsBoundedWhileTypingAndFreedWhenTheCompositionEnds) {
  const auto engine = make_engine(dict_path());
  ASSERT_TRUE(engine);
  KiroeSession s(engine);
  SurroundingContext ctx;
  const std::string line = "kyouhaamegafutteimasukedoashitahahareruyoteidesu";
  const auto type = [&](std::size_t letters) {
    for (std::size_t i = 0; i < letters; ++i)
      s.process_logical_key(LogicalKey::character(line[i % line.size()]), 0, ctx);
  };
  type(KiroeSession::kOverflowChars);
  const std::size_t full = s.conversion_cache_bytes();
  EXPECT_GT(full, 0u);
  // Typing on commits the oldest clauses, so the buffer, and with it the cache, stop
  // growing. The first commits make the cache as large as it gets: the key after one
  // converts the shifted buffer anew, while the keys before it could read the kept
  // nodes where the memo holds them.
  type(line.size());
  const std::size_t first_round = std::max(full, s.conversion_cache_bytes());
  std::size_t most = 0;
  for (int round = 1; round < 4; ++round) {
    type(line.size());
    most = std::max(most, s.conversion_cache_bytes());
  }
  EXPECT_LE(most, first_round * 3 / 2);

  s.process_logical_key(LogicalKey::Enter, 0, ctx);
  EXPECT_EQ(s.conversion_cache_bytes(), 0u);
  type(10);
  EXPECT_GT(s.conversion_cache_bytes(), 0u);
  for (int i = 0; i < 10; ++i) s.process_logical_key(LogicalKey::Backspace, 0, ctx);
  EXPECT_FALSE(s.has_preedit());
  EXPECT_EQ(s.conversion_cache_bytes(), 0u);
  type(10);
  s.set_direct_english(true, ctx);  // commits the composition
  EXPECT_EQ(s.conversion_cache_bytes(), 0u);
}

}  // namespace
}  // namespace kiroe::core::equivalence
