// Dictionaries and options shared by the lattice tests: the built-in mini dictionary,
// and small dictionaries written with the dictionary writer for the rules the mini
// dictionary cannot show.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <kiroe/dict/dictionary.hpp>
#include <kiroe/dict/mini_dict.hpp>
#include <kiroe/dict/user_store.hpp>
#include <kiroe/dict/writer.hpp>
#include <kiroe/lattice/lattice.hpp>

#include "lattice/builders.hpp"
#include "lattice/stages.hpp"

namespace kiroe::lattice::test_support {

// The full dictionary of this build (scripts/build-dict.sh), or null when it has not
// been built: the tests that need it skip.
inline const dict::Dictionary* full_dict() {
  static const std::optional<dict::Dictionary> d = []() -> std::optional<dict::Dictionary> {
    const std::filesystem::path path = std::filesystem::path(KIROE_BINARY_DIR) / "kiroe.dict";
    if (!std::filesystem::is_regular_file(path)) return std::nullopt;
    auto r = dict::Dictionary::open(path);
    if (!r) throw std::runtime_error(r.error());
    return std::move(*r);
  }();
  return d ? &*d : nullptr;
}

inline const dict::Dictionary& mini_dict() {
  static const dict::Dictionary d = [] {
    auto r = dict::Dictionary::from_bytes(dict::build_mini_test_dict());
    if (!r) throw std::runtime_error(r.error());
    return *r;
  }();
  return d;
}

// A dictionary of `classes.size()` POS ids, every connection `conn` (or the given
// cells), the listed words, corrections and word-context pairs. Special ids: bos 0, sahen 1, general 2,
// proper 3, number 4, open 5, close 6, period 7, comma 8 (ids must exist in `classes`).
struct SmallDict {
  std::vector<std::uint8_t> classes{};
  std::int16_t conn = 1000;
  std::vector<std::tuple<std::uint16_t, std::uint16_t, std::int16_t>> cells{};  // rid, lid, cost
  std::vector<dict::RawJaEntry> words{};
  std::vector<dict::RawJaCorrection> corrections{};
  std::vector<dict::RawEnEntry> en{};
  std::vector<dict::RawContextPair> pairs{};

  dict::Dictionary build() const {
    const auto n = static_cast<std::uint32_t>(classes.size());
    std::vector<std::int16_t> matrix(static_cast<std::size_t>(n) * n, conn);
    for (auto [r, l, c] : cells) matrix[static_cast<std::size_t>(r) * n + l] = c;
    dict::SpecialPosIds ids{0, 1, 2, 3, 4, 5, 6, 7, 8};
    auto built = dict::build_dict_from_parts(n, ids, classes, matrix, words, corrections, en, pairs);
    if (!built) throw std::runtime_error(built.error());
    auto d = dict::Dictionary::from_bytes(std::move(built->bytes));
    if (!d) throw std::runtime_error(d.error());
    return *d;
  }
};

// The word-context fixture: どあ is ドア or the cheaper 土亜, しめ 占め or the dearer 閉め,
// こうじ 工事 or the dearer 公示, with the given pairs. Ids: 0 bos, 1 サ変, 2 noun,
// 3 proper, 4 number, 5-8 punctuation, 9 particle, 10 verb.
inline dict::Dictionary context_pairs_dict(std::vector<dict::RawContextPair> pairs) {
  return SmallDict{.classes = {0, 1, 1, 1, 1, 0, 0, 0, 0, 7, 1},
                   .words = {{"どあ", "ドア", 2, 2, 3000},
                             {"どあ", "土亜", 2, 2, 2500},
                             {"を", "を", 9, 9, 500},
                             {"しめ", "占め", 10, 10, 3000},
                             {"しめ", "閉め", 10, 10, 3600},
                             {"こうじ", "工事", 2, 2, 3000},
                             {"こうじ", "公示", 2, 2, 3600},
                             {"そうたつ", "送達", 2, 2, 3000}},
                   .pairs = std::move(pairs)}
      .build();
}

inline ConvertOptions default_options() { return ConvertOptions{}; }

// The clock the conversion-cache tests type by, and a day on it.
inline constexpr std::uint64_t kStart = 1'800'000'000;
inline constexpr std::uint64_t kDay = 86'400;

enum class Learned { WordsAndPairs, PairsOnly };

// Learns the words of the line's best path, with their neighbours, an hour before
// kStart, so that the nodes' learning bonuses move with the clock; or only each word's
// pair with its left neighbour, which leaves the words' own costs as they were.
inline void learn_best_path(const dict::Dictionary& d, dict::UserStore& store, std::string_view line,
                            Learned what = Learned::WordsAndPairs) {
  const auto paths = convert_nbest(line, d, store, ConvertOptions{}, 1);
  ASSERT_FALSE(paths.empty());
  const auto& nodes = paths.front().nodes;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].reading.empty()) continue;
    const std::string left = i > 0 ? nodes[i - 1].surface : std::string{};
    const std::string right = i + 1 < nodes.size() ? nodes[i + 1].surface : std::string{};
    if (what == Learned::WordsAndPairs) {
      store.record_contextual_commit_at(left, nodes[i].reading, nodes[i].surface, right, kStart - 3600);
    } else if (!left.empty()) {
      store.record_commit_at("bi:" + dict::user_store::sanitize_context_part(left) + "|" + nodes[i].reading,
                             nodes[i].surface, kStart - 3600);
    }
  }
}

// The span builder's nodes for `input` under `req`'s dictionary, store and profile,
// with the unit memo (kept from build to build as the lattice builder keeps it) or
// without one.
inline std::vector<LatticeNode> ja_span_nodes(detail::JaSpanRequest req, std::string_view input, bool is_final,
                                              detail::UnitMemo* memo) {
  req.input = input;
  req.span_end = input.size();
  req.is_final = is_final;
  req.unit_memo = memo;
  if (memo) memo->begin_build();
  std::vector<LatticeNode> nodes;
  detail::add_ja_nodes_for_span_inner(req, nodes);
  if (memo) memo->end_build();
  return nodes;
}

inline std::string surfaces(const std::vector<BunsetsuClause>& clauses) {
  std::string out;
  for (const auto& c : clauses) {
    if (!out.empty()) out += " / ";
    out += c.surface;
  }
  return out;
}

}  // namespace kiroe::lattice::test_support
