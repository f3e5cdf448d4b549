// Loading and running the llama transformer. Loading validates every hyperparameter
// and tensor shape up front, so the forward step can index weights and buffers
// without checks; the forward step itself never fails.
#include "kiroe/reranker/model.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kiroe::reranker {
namespace {

// Turns a GGUF file into a model whose matrices stay in the file as offset records, while norm
// vectors are expanded to floats, then uses it to score token sequences. LlamaModel::from_gguf
// yields a const model; ScratchAndKv::create sizes buffers from that same model, and these hold
// the state that scoring changes, so two scoring calls must not share one at the same time.
// score_batch_shared_prefix drives forward_token position by position from 0, and log_prob turns
// the resulting logits into token scores. Loading errors travel back as strings through
// std::expected.
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (auto p : parts) s += p;
  return s;
}

std::string num(std::uint64_t v) { return std::to_string(v); }

// An absent key and a value that as_usize cannot deliver both end as nullopt, so a required
// setting is reported missing in either case and an optional one falls back to its default.
std::optional<std::size_t> meta_usize(const GgufFile& f, const char* key) {
  const GgufValue* v = f.find(key);
  return v ? v->as_usize() : std::nullopt;
}

std::optional<float> meta_f32(const GgufFile& f, const char* key) {
  const GgufValue* v = f.find(key);
  return v ? v->as_f32() : std::nullopt;
}

// Divides x by its root mean square and applies the learned weight w; no mean is subtracted. For x
// = {3, 4} the mean square is 12.5, inv is about 0.283, and the result before w is about {0.85,
// 1.13}. eps sits inside the root so that an all-zero x gives zeros instead of a division by zero.
void rms_norm(float* out, const float* x, const float* w, std::size_t n, float eps) {
  float ss = 0.0f;
  for (std::size_t i = 0; i < n; ++i) ss += x[i] * x[i];
  const float inv = 1.0f / std::sqrt(eps + ss / static_cast<float>(n));
  for (std::size_t i = 0; i < n; ++i) out[i] = inv * x[i] * w[i];
}

// An empty string means the shape matches; callers test for that. Both shapes in the message are
// printed as [cols, rows], the order in which the file stores the dimensions.
std::string check_dims(const Weight2d& w, std::string_view name, std::uint64_t cols, std::uint64_t rows) {
  if (w.cols == cols && w.rows == rows) return {};
  const std::uint64_t found[2] = {w.cols, w.rows};
  return cat({name, " dims ", format_dims(found), " != [", num(cols), ", ", num(rows), "]"});
}

}  // namespace

std::string format_dims(std::span<const std::uint64_t> dims) {
  std::string s = "[";
  for (std::size_t i = 0; i < dims.size(); ++i) {
    if (i > 0) s += ", ";
    s += num(dims[i]);
  }
  return s + "]";
}

// Checks the shape and returns a record of where the matrix lies, without reading its data.
// dims[0] is the row length and becomes cols, dims[1] becomes rows; swapping them would break the
// row stride the kernels compute from cols.
std::expected<Weight2d, std::string> load_tensor_2d(const GgufFile& file, std::string_view name) {
  const TensorInfo* t = file.tensor(name);
  if (t == nullptr) return std::unexpected(cat({"Missing tensor '", name, "' in GGUF"}));
  if (t->dims.size() != 2) return std::unexpected(cat({"Expected 2D tensor '", name, "', got ", format_dims(t->dims)}));
  // The kernels walk whole blocks per row; a row of 48 Q8_0 elements would be read as
  // one block at a stride of one block, scoring on a misaligned matrix.
  const std::size_t bs = block_size(t->type);
  if (t->dims[0] % bs != 0) {
    return std::unexpected(
        cat({"Tensor '", name, "' row length ", num(t->dims[0]), " is not a multiple of block size ", num(bs)}));
  }
  return Weight2d{t->dims[0], t->dims[1], t->offset, t->size, t->type};
}

// Unlike matrices, vectors are decoded to floats at load time, by treating the tensor as a single
// row 0. rms_norm can then use them directly whatever type the file stored.
std::expected<std::vector<float>, std::string> load_vector_1d(const GgufFile& file, std::string_view name) {
  const TensorInfo* t = file.tensor(name);
  if (t == nullptr) return std::unexpected(cat({"Missing tensor '", name, "' in GGUF"}));
  if (t->dims.size() != 1) return std::unexpected(cat({"Expected 1D tensor '", name, "', got ", format_dims(t->dims)}));
  std::vector<float> out(static_cast<std::size_t>(t->dims[0]));
  dequant_row(file.tensor_bytes(*t), 0, out.size(), t->type, out.data());
  return out;
}

// The file is moved into the model first, and everything after reads it through m->file_: the
// parameter is moved-from by then, and the Weight2d offsets mean something only next to the file
// they came from. Any early return drops the half-built model.
std::expected<std::shared_ptr<const LlamaModel>, std::string> LlamaModel::from_gguf(GgufFile file) {
  std::shared_ptr<LlamaModel> m(new LlamaModel(std::move(file)));
  const GgufFile& f = m->file_;

  // Only a string naming another architecture is refused; a file without this key, or with a
  // non-string value, goes on to the hyperparameter checks.
  if (const GgufValue* a = f.find("general.architecture"); a && a->as_string() && *a->as_string() != "llama") {
    return std::unexpected("Unsupported GGUF architecture: " + *a->as_string());
  }
  const GgufValue* name = f.find("general.name");
  m->name_ = (name && name->as_string()) ? *name->as_string() : "Tenoru";

  const auto layers = meta_usize(f, "llama.block_count");
  if (!layers) return std::unexpected("Missing llama.block_count");
  const auto hidden = meta_usize(f, "llama.embedding_length");
  if (!hidden) return std::unexpected("Missing llama.embedding_length");
  const auto ffn = meta_usize(f, "llama.feed_forward_length");
  if (!ffn) return std::unexpected("Missing llama.feed_forward_length");
  const auto heads = meta_usize(f, "llama.attention.head_count");
  if (!heads) return std::unexpected("Missing llama.attention.head_count");
  // Without a separate count each query head has its own key/value head, which makes the group
  // size in forward_token 1.
  const std::size_t kv_heads = meta_usize(f, "llama.attention.head_count_kv").value_or(*heads);

  if (*layers < 1 || *layers > 128) return std::unexpected("Invalid llama.block_count " + num(*layers));
  if (*hidden == 0 || *ffn == 0 || *heads == 0 || kv_heads == 0) {
    return std::unexpected("Invalid zero dimension in GGUF hyperparameters");
  }
  if (*hidden % *heads != 0) {
    return std::unexpected(cat({"hidden_size ", num(*hidden), " is not divisible by n_heads ", num(*heads)}));
  }
  if (*heads % kv_heads != 0) {
    return std::unexpected(cat({"n_heads ", num(*heads), " is not divisible by n_kv_heads ", num(kv_heads)}));
  }
  const std::size_t head_dim = meta_usize(f, "llama.attention.key_length").value_or(*hidden / *heads);
  std::size_t product = 0;
  // The heads together must span exactly the hidden size, because forward_token writes their
  // outputs side by side into xb, which holds hidden_size floats. With hidden 512 and 8 heads only
  // a head_dim of 64 passes. The overflow test stops a huge key_length from wrapping round to a
  // matching product.
  if (head_dim == 0 || __builtin_mul_overflow(*heads, head_dim, &product) || product != *hidden) {
    return std::unexpected(
        cat({"Invalid head_dim ", num(head_dim), " for n_heads ", num(*heads), " and hidden_size ", num(*hidden)}));
  }
  const std::size_t rope = meta_usize(f, "llama.rope.dimension_count").value_or(head_dim);
  // Capped at head_dim so that the rotation never reaches into the next head. A smaller value
  // leaves the tail of each head unrotated.
  m->rope_dims_ = std::min(rope, head_dim);
  m->rope_base_ = meta_f32(f, "llama.rope.freq_base").value_or(10000.0f);
  m->rms_eps_ = meta_f32(f, "llama.attention.layer_norm_rms_epsilon").value_or(1e-5f);
  // This bound sizes the rotation tables, the attention scores and the key/value caches, so
  // forward_token has to refuse any position at or beyond it.
  m->ctx_ = std::min(meta_usize(f, "llama.context_length").value_or(kMaxContext), kMaxContext);
  m->hidden_ = *hidden;
  m->ffn_ = *ffn;
  m->n_heads_ = *heads;
  m->n_kv_heads_ = kv_heads;
  m->head_dim_ = head_dim;

  auto embd = load_tensor_2d(f, "token_embd.weight");
  if (!embd) return std::unexpected(std::move(embd.error()));
  if (embd->cols != *hidden) {
    return std::unexpected(cat({"token_embd hidden dim ", num(embd->cols), " != ", num(*hidden)}));
  }
  if (embd->rows == 0) return std::unexpected("Invalid zero vocab_size in token_embd");
  m->tok_embd_ = *embd;
  m->vocab_size_ = embd->rows;

  if (f.has_tensor("output.weight")) {
    auto out = load_tensor_2d(f, "output.weight");
    if (!out) return std::unexpected(std::move(out.error()));
    if (auto e = check_dims(*out, "output.weight", *hidden, m->vocab_size_); !e.empty()) return std::unexpected(e);
    m->output_ = *out;
    m->has_output_ = true;
  } else {
    // Without an output matrix the embedding is used for both ends. Copying the record shares the
    // same bytes in the file, and the shape already fits: hidden_size columns and one row per
    // token.
    m->output_ = m->tok_embd_;
  }

  auto onorm = load_vector_1d(f, "output_norm.weight");
  if (!onorm) return std::unexpected(std::move(onorm.error()));
  if (onorm->size() != *hidden) {
    return std::unexpected(cat({"output_norm len ", num(onorm->size()), " != hidden_size ", num(*hidden)}));
  }
  m->output_norm_ = std::move(*onorm);

  // Cannot exceed hidden_size, since kv_heads divides n_heads and n_heads * head_dim equals
  // hidden_size. With 8 heads of 64 and 2 key/value heads it is 128.
  const std::size_t kvw = kv_heads * head_dim;
  m->layers_.reserve(*layers);
  for (std::size_t i = 0; i < *layers; ++i) {
    const std::string p = "blk." + num(i) + ".";
    LayerWeights lw;
    // Both loaders return an empty string on success and assign out only after the length or shape
    // has passed, so the chain below stops at the first bad tensor with its full name in the
    // message.
    auto vec = [&](const char* suffix, std::vector<float>& out) -> std::string {
      const std::string n = p + suffix;
      auto v = load_vector_1d(f, n);
      if (!v) return v.error();
      if (v->size() != *hidden) return cat({n, " len ", num(v->size()), " != ", num(*hidden)});
      out = std::move(*v);
      return {};
    };
    auto mat = [&](const char* suffix, Weight2d& out, std::uint64_t cols, std::uint64_t rows) -> std::string {
      const std::string n = p + suffix;
      auto w = load_tensor_2d(f, n);
      if (!w) return w.error();
      if (auto e = check_dims(*w, n, cols, rows); !e.empty()) return e;
      out = *w;
      return {};
    };
    std::string err;
    if (err = vec("attn_norm.weight", lw.attn_norm); !err.empty()) return std::unexpected(err);
    if (err = mat("attn_q.weight", lw.wq, *hidden, *hidden); !err.empty()) return std::unexpected(err);
    if (err = mat("attn_k.weight", lw.wk, *hidden, kvw); !err.empty()) return std::unexpected(err);
    if (err = mat("attn_v.weight", lw.wv, *hidden, kvw); !err.empty()) return std::unexpected(err);
    if (err = mat("attn_output.weight", lw.wo, *hidden, *hidden); !err.empty()) return std::unexpected(err);
    if (err = vec("ffn_norm.weight", lw.ffn_norm); !err.empty()) return std::unexpected(err);
    if (err = mat("ffn_gate.weight", lw.w_gate, *hidden, *ffn); !err.empty()) return std::unexpected(err);
    if (err = mat("ffn_up.weight", lw.w_up, *hidden, *ffn); !err.empty()) return std::unexpected(err);
    if (err = mat("ffn_down.weight", lw.w_down, *ffn, *hidden); !err.empty()) return std::unexpected(err);
    m->layers_.push_back(std::move(lw));
  }
  // Layer 0 exists because block_count was checked to be at least 1. This is a label taken from
  // one matrix; each matrix still carries its own type, and the kernels go by that.
  m->quant_type_ = std::string(type_name(m->layers_[0].wq.type));

  const std::size_t half = m->rope_dims_ / 2;
  m->rope_cos_.resize(m->ctx_ * half);
  m->rope_sin_.resize(m->ctx_ * half);
  for (std::size_t pos = 0; pos < m->ctx_; ++pos) {
    for (std::size_t i = 0; i < half; ++i) {
      // Pair i turns by base^(-2i / rope_dims) radians per position, so later pairs turn more
      // slowly. With base 10000, rope_dims 64 and i = 16 the exponent is 0.5, freq is 0.01, and
      // position 50 gets an angle of 0.5. Rows of half entries per position let forward_token take
      // one slice per token.
      const float freq = 1.0f / ::powf(m->rope_base_, static_cast<float>(2 * i) / static_cast<float>(m->rope_dims_));
      const float angle = static_cast<float>(pos) * freq;
      m->rope_cos_[pos * half + i] = ::cosf(angle);
      m->rope_sin_[pos * half + i] = ::sinf(angle);
    }
  }
  return std::shared_ptr<const LlamaModel>(std::move(m));
}

// Allocates everything a scoring run writes to. The caches hold one row of kv_width floats per
// position for each layer and need no clearing between runs: attention at pos reads rows 0 to pos,
// and a run rewrites them from 0 upwards.
ScratchAndKv ScratchAndKv::create(const LlamaModel& m) {
  ScratchAndKv s;
  const std::size_t cache = m.context_length() * m.kv_width();
  s.key_cache.assign(m.layer_count(), std::vector<float>(cache, 0.0f));
  s.value_cache.assign(m.layer_count(), std::vector<float>(cache, 0.0f));
  s.x.assign(m.hidden_size(), 0.0f);
  s.xb.assign(m.hidden_size(), 0.0f);
  s.xb2.assign(m.hidden_size(), 0.0f);
  s.q.assign(m.head_count() * m.head_dim(), 0.0f);
  s.k.assign(m.kv_width(), 0.0f);
  s.v.assign(m.kv_width(), 0.0f);
  s.att.assign(m.context_length(), 0.0f);
  s.hb.assign(m.ffn_size(), 0.0f);
  s.hb2.assign(m.ffn_size(), 0.0f);
  s.logits.assign(m.vocab_size(), 0.0f);
  s.prefix_logits.assign(m.vocab_size(), 0.0f);
  // Sized for the widest input once, so quantising never allocates while scoring.
  s.qv.scales.reserve(std::max(m.hidden_size(), m.ffn_size()) / 32);
  s.qv.qs.reserve(std::max(m.hidden_size(), m.ffn_size()));
  return s;
}

std::span<const std::uint8_t> LlamaModel::bytes(const Weight2d& w) const {
  return file_.tensor_bytes(TensorInfo{{}, w.type, w.offset, w.size});
}

// The input goes in twice: the scalar kernel reads in for F32 and F16 weights and q for the block
// formats. q must therefore be the quantised form of this same in, which is why forward_token
// calls quantize_row_q8_0 each time the input changes.
void LlamaModel::project(const Weight2d& w, const float* in, const QuantizedVec& q, float* out) const {
  matvec(bytes(w), w.rows, w.cols, w.type, in, q, out);
}

// Runs one token through the layers, adding its keys and values to the caches at pos and leaving
// its hidden state in s.x. Rows 0 to pos - 1 must already hold the preceding tokens of the same
// sequence, so positions are fed in rising order.
void LlamaModel::forward_token(std::uint32_t token, std::size_t pos, bool want_logits, ScratchAndKv& s) const {
  if (pos >= ctx_ || token >= vocab_size_) return;
  const std::size_t n = hidden_, hd = head_dim_, kvw = kv_width(), group = n_heads_ / n_kv_heads_;
  const std::size_t half = rope_dims_ / 2;
  dequant_row(bytes(tok_embd_), token, n, tok_embd_.type, s.x.data());
  const float* cosv = rope_cos_.data() + pos * half;
  const float* sinv = rope_sin_.data() + pos * half;
  const float att_scale = 1.0f / std::sqrt(static_cast<float>(hd));
  // Rotates adjacent pairs (e[2i], e[2i+1]) in each head by the angle for this position. Both old
  // values are read before either is written, as each new one needs both.
  auto rotate = [&](float* e, std::size_t heads) {
    for (std::size_t h = 0; h < heads; ++h, e += hd) {
      for (std::size_t i = 0; i < half; ++i) {
        const float a = e[2 * i], b = e[2 * i + 1];
        e[2 * i] = a * cosv[i] - b * sinv[i];
        e[2 * i + 1] = b * cosv[i] + a * sinv[i];
      }
    }
  };

  for (std::size_t l = 0; l < layers_.size(); ++l) {
    const LayerWeights& lw = layers_[l];
    rms_norm(s.xb.data(), s.x.data(), lw.attn_norm.data(), n, rms_eps_);
    quantize_row_q8_0(s.xb, s.qv);
    project(lw.wq, s.xb.data(), s.qv, s.q.data());
    project(lw.wk, s.xb.data(), s.qv, s.k.data());
    project(lw.wv, s.xb.data(), s.qv, s.v.data());
    rotate(s.q.data(), n_heads_);
    rotate(s.k.data(), n_kv_heads_);
    float* kc = s.key_cache[l].data();
    float* vc = s.value_cache[l].data();
    // Stored before attention runs, because the loops below include u == pos. Keys are cached
    // already rotated for their own position, so later tokens can use them as they are; values are
    // not rotated.
    std::copy(s.k.begin(), s.k.end(), kc + pos * kvw);
    std::copy(s.v.begin(), s.v.end(), vc + pos * kvw);

    for (std::size_t h = 0; h < n_heads_; ++h) {
      const float* qh = s.q.data() + h * hd;
      // Consecutive query heads share a key/value head: with 8 heads and 2 key/value heads group
      // is 4, so heads 0 to 3 read g = 0 and heads 4 to 7 read g = 1.
      const std::size_t g = h / group;
      float m = -std::numeric_limits<float>::infinity();
      for (std::size_t u = 0; u <= pos; ++u) {
        const float* kh = kc + u * kvw + g * hd;
        float dot = 0.0f;
        for (std::size_t i = 0; i < hd; ++i) dot += qh[i] * kh[i];
        s.att[u] = att_scale * dot;
        m = std::max(m, s.att[u]);
      }
      float sum = 0.0f;
      for (std::size_t u = 0; u <= pos; ++u) {
        // Subtracting the maximum makes the largest term exp(0) = 1, so large scores cannot
        // overflow and the sum cannot underflow to zero.
        s.att[u] = std::exp(s.att[u] - m);
        sum += s.att[u];
      }
      const float inv = 1.0f / sum;
      // xb was the input of the three projections and is free to take the head outputs now that q,
      // k and v have been computed.
      float* out = s.xb.data() + h * hd;
      std::fill(out, out + hd, 0.0f);
      for (std::size_t u = 0; u <= pos; ++u) {
        const float w = inv * s.att[u];
        const float* vh = vc + u * kvw + g * hd;
        for (std::size_t i = 0; i < hd; ++i) out[i] += w * vh[i];
      }
    }
    quantize_row_q8_0(s.xb, s.qv);
    project(lw.wo, s.xb.data(), s.qv, s.xb2.data());
    for (std::size_t i = 0; i < n; ++i) s.x[i] += s.xb2[i];

    rms_norm(s.xb.data(), s.x.data(), lw.ffn_norm.data(), n, rms_eps_);
    quantize_row_q8_0(s.xb, s.qv);
    project(lw.w_gate, s.xb.data(), s.qv, s.hb.data());
    project(lw.w_up, s.xb.data(), s.qv, s.hb2.data());
    for (std::size_t i = 0; i < ffn_; ++i) {
      const float gte = s.hb[i];
      // The gate passes through x * sigmoid(x) and scales the up projection elementwise. For a
      // gate of -100 the exponential overflows to infinity and the quotient becomes a zero, not a
      // NaN.
      s.hb[i] = s.hb2[i] * (gte / (1.0f + std::exp(-gte)));
    }
    quantize_row_q8_0(s.hb, s.qv);
    project(lw.w_down, s.hb.data(), s.qv, s.xb2.data());
    for (std::size_t i = 0; i < n; ++i) s.x[i] += s.xb2[i];
  }

  // Projecting onto the whole vocabulary is skipped for tokens whose prediction is not needed;
  // their cache rows have been written by this point.
  if (want_logits) {
    rms_norm(s.xb.data(), s.x.data(), output_norm_.data(), n, rms_eps_);
    quantize_row_q8_0(s.xb, s.qv);
    project(output_, s.xb.data(), s.qv, s.logits.data());
  }
}

// Log-softmax of one token. For logits {2, 0} and id 1, m is 2, z is 1 + e^-2 = 1.135 and the
// result is -2 - 0.127 = -2.127. An id outside the logits gets a flat -20 instead of an
// out-of-bounds read.
float log_prob(std::span<const float> logits, std::uint32_t id) {
  if (id >= logits.size()) return -20.0f;
  float m = -std::numeric_limits<float>::infinity();
  for (float l : logits) m = std::max(m, l);
  double z = 0.0;
  for (float l : logits) z += std::exp(static_cast<double>(l - m));
  const auto ln_z = static_cast<float>(std::log(z));
  return (logits[id] - m) - ln_z;
}

// Scores each candidate as a continuation of the prefix, which is run just once. Candidates reuse
// the positions from len on, overwriting one another's cache rows; leftovers of a longer one do no
// harm, as attention never looks beyond the current position. Results keep the order of
// candidates, and an empty candidate stays at minus infinity.
std::vector<float> LlamaModel::score_batch_shared_prefix(std::span<const std::uint32_t> prefix,
                                                         std::span<const std::vector<std::uint32_t>> candidates,
                                                         ScratchAndKv& s) const {
  std::vector<float> scores(candidates.size(), -std::numeric_limits<float>::infinity());
  const std::size_t len = prefix.size();
  if (len == 0 || len >= ctx_) return scores;
  for (std::size_t i = 0; i < len; ++i) forward_token(prefix[i], i, i + 1 == len, s);
  // The first token of every candidate is judged by these logits, and s.logits is overwritten as
  // soon as a candidate has a second token.
  s.prefix_logits = s.logits;
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    const auto& t = candidates[c];
    if (t.empty()) continue;
    // Tokens that would not fit in the context are left out of the score. With a context of 256
    // and a prefix of 250, at most 6 are counted.
    const std::size_t n = std::min(t.size(), ctx_ - len);
    float total = log_prob(s.prefix_logits, t[0]);
    for (std::size_t k = 1; k < n; ++k) {
      // Token k is predicted from token k - 1, which sits at len + k - 1. The last scored token is
      // never run, since nothing is predicted after it.
      forward_token(t[k - 1], len + k - 1, true, s);
      total += log_prob(s.logits, t[k]);
    }
    // Dampens the penalty that longer candidates collect by summing more negative terms. One token
    // gives a norm of 1; seven give 2^0.6, about 1.516, so a total of -6 becomes about -3.96.
    const float norm = ::powf((static_cast<float>(n) + 5.0f) / 6.0f, 0.6f);
    scores[c] = total / norm;
  }
  return scores;
}

}  // namespace kiroe::reranker
