// Writing GGUF files, for the test-model generator (kiroe-gen-test-model), the tests
// and the benchmarks. No model ships with the system's packages, so tests build small
// llama models with seeded random weights: the same seed always gives the same bytes.
// Random block bytes are valid quantised data; scales are drawn small and finite so
// that the activations stay in range through every layer.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kiroe/reranker/gguf.hpp"

namespace kiroe::reranker {

class GgufWriter {
 public:
  struct Tensor {
    std::string name;
    std::vector<std::uint64_t> dims;
    GgmlType type = GgmlType::F32;
    std::string data;
  };

  // Replaces the value of an existing key in place, or appends a new key.
  void set(std::string key, GgufValue value);
  void erase(std::string_view key);
  void add_tensor(std::string name, std::vector<std::uint64_t> dims, GgmlType type, std::string data);
  void erase_tensor(std::string_view name);
  Tensor* find_tensor(std::string_view name);

  // The file: each tensor's data starts on a multiple of `alignment` after the data
  // start, which is itself padded to the alignment.
  std::string serialize(std::uint32_t version = 3, std::uint64_t alignment = 32) const;

  std::vector<std::pair<std::string, GgufValue>> kv;
  std::vector<Tensor> tensors;
};

struct TestModelSpec {
  std::uint64_t seed = 1;
  std::size_t vocab = 600;  // at least the fixed pieces (about 420)
  std::size_t hidden = 64;
  std::size_t ffn = 128;
  std::size_t layers = 2;
  std::size_t heads = 4;
  std::size_t kv_heads = 2;
  std::size_t context = 256;
  std::size_t rope_dims = 0;             // 0: the head dimension
  GgmlType weight_type = GgmlType::F32;  // every 2-D matrix
  GgmlType norm_type = GgmlType::F32;    // the 1-D normalisation vectors
  bool tied_output = false;              // no output.weight: the embedding serves
  std::string name = "kiroe-test";
};

// A complete llama model with a unigram vocabulary: control tokens <unk> (id 0),
// <s> (1), </s> (2), the 256 byte tokens, ASCII, kana, a few kanji and words, the
// pieces of the style tags, then generated kana pairs up to `vocab`.
GgufWriter make_test_model(const TestModelSpec& spec);

// Seeded random bytes of `count` blocks of `type` (valid, finite scales); `cols` sets
// the magnitude of F32/F16 values (about 1/sqrt(cols)).
std::string random_tensor_data(GgmlType type, std::size_t elements, std::size_t cols, std::uint64_t seed);

// Single to half precision, round to nearest even (overflow to infinity).
std::uint16_t f32_to_f16(float f);

std::expected<void, std::string> write_test_model(const std::filesystem::path& path, const TestModelSpec& spec);

}  // namespace kiroe::reranker
