// The llama transformer: loaded from a GgufFile with strict shape checks, run one
// token at a time over a per-layer key/value cache, and used to score candidate
// continuations of one shared prompt by their length-normalised log-probability.
//
// LlamaModel is immutable after `from_gguf` and shared read-only (std::shared_ptr);
// it owns the GgufFile, whose mapping holds the weights. ScratchAndKv is the mutable
// work state of one model; the reranker uses it under its mutex, one call at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kiroe/reranker/gguf.hpp"
#include "kiroe/reranker/quant.hpp"

namespace kiroe::reranker {

inline constexpr std::size_t kMaxContext = 256;

struct Weight2d {
  std::uint64_t cols = 0;  // row length (dimension 0)
  std::uint64_t rows = 0;  // dimension 1
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  GgmlType type = GgmlType::F32;
};

struct LayerWeights {
  std::vector<float> attn_norm, ffn_norm;
  Weight2d wq, wk, wv, wo, w_gate, w_up, w_down;
};

// "[4096, 1024]".
std::string format_dims(std::span<const std::uint64_t> dims);

std::expected<Weight2d, std::string> load_tensor_2d(const GgufFile& file, std::string_view name);
std::expected<std::vector<float>, std::string> load_vector_1d(const GgufFile& file, std::string_view name);

struct ScratchAndKv;

class LlamaModel {
 public:
  static std::expected<std::shared_ptr<const LlamaModel>, std::string> from_gguf(GgufFile file);

  void forward_token(std::uint32_t token, std::size_t pos, bool want_logits, ScratchAndKv& s) const;
  std::vector<float> score_batch_shared_prefix(std::span<const std::uint32_t> prefix,
                                               std::span<const std::vector<std::uint32_t>> candidates,
                                               ScratchAndKv& s) const;

  const std::string& name() const { return name_; }
  std::string_view quant_type() const { return quant_type_; }
  std::size_t vocab_size() const { return vocab_size_; }
  std::size_t hidden_size() const { return hidden_; }
  std::size_t ffn_size() const { return ffn_; }
  std::size_t layer_count() const { return layers_.size(); }
  std::size_t head_count() const { return n_heads_; }
  std::size_t kv_head_count() const { return n_kv_heads_; }
  std::size_t head_dim() const { return head_dim_; }
  std::size_t rope_dims() const { return rope_dims_; }
  std::size_t context_length() const { return ctx_; }
  float rope_base() const { return rope_base_; }
  float rms_eps() const { return rms_eps_; }
  std::size_t kv_width() const { return n_kv_heads_ * head_dim_; }
  bool has_output_matrix() const { return has_output_; }
  const GgufFile& file() const { return file_; }

 private:
  explicit LlamaModel(GgufFile f) : file_(std::move(f)) {}
  std::span<const std::uint8_t> bytes(const Weight2d& w) const;
  void project(const Weight2d& w, const float* in, const QuantizedVec& q, float* out) const;

  GgufFile file_;
  std::string name_;
  std::string quant_type_;
  std::size_t vocab_size_ = 0, hidden_ = 0, ffn_ = 0, n_heads_ = 0, n_kv_heads_ = 0, head_dim_ = 0, rope_dims_ = 0,
              ctx_ = 0;
  float rope_base_ = 10000.0f, rms_eps_ = 1e-5f;
  Weight2d tok_embd_, output_;
  bool has_output_ = false;
  std::vector<float> output_norm_;
  std::vector<LayerWeights> layers_;
  std::vector<float> rope_cos_, rope_sin_;
};

struct ScratchAndKv {
  static ScratchAndKv create(const LlamaModel& m);  // the "new" of the work buffers

  std::vector<std::vector<float>> key_cache, value_cache;  // per layer, context x kv width
  std::vector<float> x, xb, xb2, q, k, v, att, hb, hb2, logits, prefix_logits;
  QuantizedVec qv;
};

// Log-probability of `id` under `logits` (softmax normaliser summed in doubles); -20
// for an id past the list.
float log_prob(std::span<const float> logits, std::uint32_t id);

}  // namespace kiroe::reranker
