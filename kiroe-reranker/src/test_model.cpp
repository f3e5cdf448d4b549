// GGUF writer and the seeded random llama models used by tests, benchmarks and the
// kiroe-gen-test-model tool. Random numbers come from SplitMix64 with integer-to-float
// conversions written out, so a seed gives the same file on every platform.
#include "kiroe/reranker/test_model.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "kiroe/util/file_io.hpp"
#include "kiroe/util/utf8.hpp"

namespace kiroe::reranker {
namespace {

// Builds a complete small llama model in memory and turns it into GGUF bytes. make_test_model
// draws a vocabulary, metadata and tensors from the spec and collects them in a GgufWriter, whose
// entries can still be changed or removed before serialize lays them out. One generator feeds the
// vocabulary scores and the norm vectors in turn, while each matrix gets a generator with a seed
// of its own. Results depend on the order of the draws, so adding, dropping or moving one changes
// the values that follow it from the same generator.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : s_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A float holds 24 bits exactly, so nothing rounds up and the largest result is 1 - 2^-24.
  float unit() { return static_cast<float>(next() >> 40) * 0x1p-24f; }  // [0, 1)
  float sym() { return 2.0f * unit() - 1.0f; }                          // [-1, 1)
  std::uint8_t byte() { return static_cast<std::uint8_t>(next() >> 56); }

 private:
  std::uint64_t s_;
};

void put_bytes(std::string& b, const void* p, std::size_t n) { b.append(static_cast<const char*>(p), n); }
template <typename T>
void put(std::string& b, T v) {
  // The width written is that of T, so callers name the type wherever the format fixes a width, as
  // with sizes and tags.
  put_bytes(b, &v, sizeof v);
}
void put_str(std::string& b, std::string_view s) {
  // The length stands in front as 64 bits and no terminator follows.
  put<std::uint64_t>(b, s.size());
  b.append(s);
}

// Writes a 32-bit type tag and then the value. The tag follows from the C++ type held by the
// variant, so an int32 and a uint32 of equal value give different files.
void put_value(std::string& b, const GgufValue& v) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        // clang-format off
        if constexpr (std::is_same_v<T, std::uint8_t>) { put<std::uint32_t>(b, 0); put(b, x); }
        else if constexpr (std::is_same_v<T, std::int8_t>) { put<std::uint32_t>(b, 1); put(b, x); }
        else if constexpr (std::is_same_v<T, std::uint16_t>) { put<std::uint32_t>(b, 2); put(b, x); }
        else if constexpr (std::is_same_v<T, std::int16_t>) { put<std::uint32_t>(b, 3); put(b, x); }
        else if constexpr (std::is_same_v<T, std::uint32_t>) { put<std::uint32_t>(b, 4); put(b, x); }
        else if constexpr (std::is_same_v<T, std::int32_t>) { put<std::uint32_t>(b, 5); put(b, x); }
        else if constexpr (std::is_same_v<T, float>) { put<std::uint32_t>(b, 6); put(b, x); }
        else if constexpr (std::is_same_v<T, bool>) { put<std::uint32_t>(b, 7); put<std::uint8_t>(b, x ? 1 : 0); }
        else if constexpr (std::is_same_v<T, std::string>) { put<std::uint32_t>(b, 8); put_str(b, x); }
        else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
          put<std::uint32_t>(b, 9); put<std::uint32_t>(b, 8); put<std::uint64_t>(b, x.size());
          for (const auto& s : x) put_str(b, s);
        } else if constexpr (std::is_same_v<T, std::vector<float>>) {
          // Arrays carry tag 9, the element's tag and a 64-bit count before the bare elements:
          // three floats take 4 + 4 + 8 + 12 = 28 bytes.
          put<std::uint32_t>(b, 9); put<std::uint32_t>(b, 6); put<std::uint64_t>(b, x.size());
          for (float f : x) put(b, f);
        } else if constexpr (std::is_same_v<T, std::vector<std::int32_t>>) {
          put<std::uint32_t>(b, 9); put<std::uint32_t>(b, 5); put<std::uint64_t>(b, x.size());
          for (auto i : x) put(b, i);
        } else if constexpr (std::is_same_v<T, GgufValue::OtherArray>) {
          // Kept only as "an array was here": written as an empty array of uint8.
          put<std::uint32_t>(b, 9); put<std::uint32_t>(b, 0); put<std::uint64_t>(b, 0);
        } else if constexpr (std::is_same_v<T, std::uint64_t>) { put<std::uint32_t>(b, 10); put(b, x); }
        else if constexpr (std::is_same_v<T, std::int64_t>) { put<std::uint32_t>(b, 11); put(b, x); }
        else if constexpr (std::is_same_v<T, double>) { put<std::uint32_t>(b, 12); put(b, x); }
        // clang-format on
      },
      v.value);
}

// Next multiple of a, which must not be zero: with a = 32, 70 becomes 96 and 64 stays 64.
std::uint64_t round_up(std::uint64_t v, std::uint64_t a) { return (v + a - 1) / a * a; }

// The vocabulary: control tokens, byte tokens, then pieces a Japanese/English model
// would have learnt, each with its type and a score.
struct Vocab {
  // The three vectors run in parallel, and a token's id is its index in them.
  std::vector<std::string> tokens;
  std::vector<float> scores;
  std::vector<std::int32_t> types;
  std::set<std::string> seen;
  void add(std::string t, float score, std::int32_t type) {
    // The first entry of a text keeps its score and type; a repeat is dropped so that ids stay
    // unique. The caller's score was drawn all the same: "は" comes once in the kana range and
    // again in the word list, and uses up two numbers.
    if (!seen.insert(t).second) return;
    tokens.push_back(std::move(t));
    scores.push_back(score);
    types.push_back(type);
  }
};

Vocab make_vocab(std::size_t target, Rng& rng) {
  Vocab v;
  // These three must come first, because make_test_model names ids 0, 1 and 2 as unknown,
  // beginning and end of sequence.
  v.add("<unk>", 0.0f, 2);
  v.add("<s>", 0.0f, 3);
  v.add("</s>", 0.0f, 3);
  static const char* hex = "0123456789ABCDEF";
  // Byte b gets id 3 + b: 0xE3 is spelled <0xE3> and has id 230.
  for (int b = 0; b < 256; ++b) v.add(std::string("<0x") + hex[b >> 4] + hex[b & 15] + ">", 0.0f, 6);
  for (const char* tag : {"[表記:標準]", "[表記:硬め]", "[表記:かな]"}) v.add(tag, 0.0f, 4);
  const std::string marker = "\xE2\x96\x81";
  v.add(marker, -3.0f, 1);
  for (char c = '!'; c <= '~'; ++c) v.add(std::string(1, c), -6.0f - 3.0f * rng.unit(), 1);
  for (const char* w : {"the", "is", "and", "code", "file", "test", "git", "push", "main", "hello", "world"}) {
    v.add(marker + w, -4.0f - 2.0f * rng.unit(), 1);
    v.add(w, -5.0f - 2.0f * rng.unit(), 1);
  }
  for (char32_t cp = 0x3041; cp <= 0x3093; ++cp) v.add(util::encode_utf8(cp), -5.0f - 4.0f * rng.unit(), 1);
  for (char32_t cp = 0x30A1; cp <= 0x30F3; ++cp) v.add(util::encode_utf8(cp), -6.0f - 4.0f * rng.unit(), 1);
  for (const char* w : {"ー",   "、",     "。",   "「",   "」",   "今",   "日",   "明",   "天",     "気",
                        "東",   "京",     "雨",   "私",   "会",   "社",   "表",   "記",   "標",     "準",
                        "硬",   "今日",   "明日", "天気", "東京", "会社", "表記", "標準", "きょう", "です",
                        "ます", "でした", "は",   "が",   "を",   "に",   "の",   "て",   "ました", "ありがとう"}) {
    v.add(w, -4.0f - 4.0f * rng.unit(), 1);
  }
  // Fill up with kana pairs, some after the space marker.
  while (v.tokens.size() < target) {
    // 83 is the size of the range 0x3041 to 0x3093. The two draws are separate statements because
    // C++ leaves the order of operands within one expression open, which would make the pair
    // depend on the compiler.
    const char32_t a = 0x3041 + static_cast<char32_t>(rng.next() % 83);
    const char32_t b = 0x3041 + static_cast<char32_t>(rng.next() % 83);
    std::string t = (rng.next() % 4 == 0 ? marker : std::string()) + util::encode_utf8(a) + util::encode_utf8(b);
    v.add(std::move(t), -7.0f - 5.0f * rng.unit(), 1);
  }
  // The fixed pieces go in whatever the target, so the result can be larger than asked; callers
  // take the size from tokens.
  return v;
}

}  // namespace

std::uint16_t f32_to_f16(float f) {
  std::uint32_t x;
  std::memcpy(&x, &f, 4);
  const std::uint32_t sign = (x >> 16) & 0x8000u;
  const std::uint32_t abs = x & 0x7FFFFFFFu;
  if (abs > 0x7F800000u) return static_cast<std::uint16_t>(sign | 0x7E00u);   // NaN
  // 0x477FF000 is 65520, halfway between 65504 and the next step, 65536; the tie goes to even,
  // which here is infinity.
  if (abs >= 0x477FF000u) return static_cast<std::uint16_t>(sign | 0x7C00u);  // rounds past 65504
  if (abs < 0x38800000u) {
    // Subnormal half: value / 2^-24, rounded to nearest even.
    float a;
    std::memcpy(&a, &abs, 4);
    const float q = a * 0x1p24f;
    // Relies on the default rounding mode. 2^-15 gives 512, or 0x0200; a value just under 2^-14
    // may round to 1024, which is 0x0400, the correct pattern of the smallest normal half.
    auto m = static_cast<std::uint32_t>(std::nearbyint(q));
    return static_cast<std::uint16_t>(sign | m);
  }
  const std::uint32_t mant = abs & 0x7FFFFFu;
  // The exponent bias changes from 127 to 15, hence 112. For 1.5 the exponent field is 127 - 112 =
  // 15 and the mantissa gives 0x200, so h is 0x3E00.
  std::uint32_t h = ((abs >> 23) - 112u) << 10 | (mant >> 13);
  const std::uint32_t rest = mant & 0x1FFFu;
  // Rounds to nearest, ties to even. A carry out of the mantissa runs into the exponent as it
  // should: the float just below 2 has h = 0x3FFF, which becomes 0x4000, exactly 2.
  if (rest > 0x1000u || (rest == 0x1000u && (h & 1u))) ++h;
  return static_cast<std::uint16_t>(sign | h);
}

void GgufWriter::set(std::string key, GgufValue value) {
  // A known key is replaced where it stands, so the order in the file is that of first setting.
  for (auto& [k, v] : kv) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  kv.emplace_back(std::move(key), std::move(value));
}

void GgufWriter::erase(std::string_view key) {
  std::erase_if(kv, [&](const auto& e) { return e.first == key; });
}

void GgufWriter::add_tensor(std::string name, std::vector<std::uint64_t> dims, GgmlType type, std::string data) {
  // The data must already be encoded in the given type, since serialize copies it unchanged.
  tensors.push_back({std::move(name), std::move(dims), type, std::move(data)});
}

void GgufWriter::erase_tensor(std::string_view name) {
  std::erase_if(tensors, [&](const Tensor& t) { return t.name == name; });
}

GgufWriter::Tensor* GgufWriter::find_tensor(std::string_view name) {
  // The pointer leads into the tensor list and may dangle after a later add or erase. Changing the
  // data through it is fine, even its length, because offsets are worked out only in serialize.
  for (auto& t : tensors) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

// Lays out the header, the metadata, the tensor descriptions and then the padded data. The
// alignment comes from the argument and is not looked up in general.alignment, so the two must
// agree for a reader that goes by the key.
std::string GgufWriter::serialize(std::uint32_t version, std::uint64_t alignment) const {
  std::string b;
  b.append("GGUF");
  put(b, version);
  put<std::uint64_t>(b, tensors.size());
  put<std::uint64_t>(b, kv.size());
  for (const auto& [k, v] : kv) {
    put_str(b, k);
    put_value(b, v);
  }
  // Offsets count from the start of the data section, not of the file. With alignment 32, a first
  // tensor of 100 bytes puts the second at 128.
  std::uint64_t rel = 0;
  for (const auto& t : tensors) {
    put_str(b, t.name);
    put<std::uint32_t>(b, static_cast<std::uint32_t>(t.dims.size()));
    for (auto d : t.dims) put(b, d);
    put<std::uint32_t>(b, static_cast<std::uint32_t>(t.type));
    put(b, rel);
    rel = round_up(rel + t.data.size(), alignment);
  }
  // The data section has to start on a multiple of the alignment; only then does padding by total
  // size below land on the offsets written above.
  b.resize(round_up(b.size(), alignment), '\0');
  for (const auto& t : tensors) {
    b.append(t.data);
    b.resize(round_up(b.size(), alignment), '\0');
  }
  return b;
}

std::string random_tensor_data(GgmlType type, std::size_t elements, std::size_t cols, std::uint64_t seed) {
  Rng rng(seed);
  // Weights shrink with the square root of the row length, so that a product's size does not grow
  // with the number of columns. The lower bound of 1 avoids a division by zero.
  const float amp = 1.0f / std::sqrt(static_cast<float>(std::max<std::size_t>(cols, 1)));
  const std::size_t nb = elements / block_size(type);
  std::string out;
  out.reserve(nb * type_size(type));
  auto half = [&](float f) { put<std::uint16_t>(out, f32_to_f16(f)); };
  for (std::size_t b = 0; b < nb; ++b) {
    switch (type) {
      case GgmlType::F32: put<float>(out, amp * rng.sym() * 1.7f); break;
      case GgmlType::F16: half(amp * rng.sym() * 1.7f); break;
      case GgmlType::Q8_0:
        // Random signed bytes spread by about 74 around their mean, so dividing by it brings the
        // weights back to about amp.
        half(amp / 74.0f * (0.5f + rng.unit()));
        for (int i = 0; i < 32; ++i) put<std::uint8_t>(out, rng.byte());
        break;
      case GgmlType::Q4_K:
        half(amp / 280.0f * (0.5f + rng.unit()));  // d
        half(amp / 560.0f * (0.5f + rng.unit()));  // dmin
        for (int i = 0; i < 12 + 128; ++i) put<std::uint8_t>(out, rng.byte());
        break;
      case GgmlType::Q6_K:
        // The scale factor d comes last in this block, after 208 other bytes, whereas the other
        // two block types begin with it.
        for (int i = 0; i < 128 + 64 + 16; ++i) put<std::uint8_t>(out, rng.byte());
        half(amp / 1300.0f * (0.5f + rng.unit()));
        break;
    }
  }
  return out;
}

GgufWriter make_test_model(const TestModelSpec& sp) {
  Rng rng(sp.seed);
  Vocab v = make_vocab(sp.vocab, rng);
  const std::size_t n_vocab = v.tokens.size();
  // With hidden 64, 4 heads and 2 key/value heads, a head has 16 dimensions and the key and value
  // matrices have 32 rows. heads must divide hidden, or the remainder is lost.
  const std::size_t head_dim = sp.hidden / sp.heads;
  const std::size_t kvw = sp.kv_heads * head_dim;

  GgufWriter w;
  w.set("general.architecture", GgufValue(std::string("llama")));
  w.set("general.name", GgufValue(sp.name));
  w.set("general.alignment", GgufValue(std::uint32_t{32}));
  w.set("llama.block_count", GgufValue(static_cast<std::uint32_t>(sp.layers)));
  w.set("llama.embedding_length", GgufValue(static_cast<std::uint32_t>(sp.hidden)));
  w.set("llama.feed_forward_length", GgufValue(static_cast<std::uint32_t>(sp.ffn)));
  w.set("llama.attention.head_count", GgufValue(static_cast<std::uint32_t>(sp.heads)));
  w.set("llama.attention.head_count_kv", GgufValue(static_cast<std::uint32_t>(sp.kv_heads)));
  w.set("llama.attention.key_length", GgufValue(static_cast<std::uint32_t>(head_dim)));
  // Zero in the spec means that the rotation covers the whole head.
  w.set("llama.rope.dimension_count", GgufValue(static_cast<std::uint32_t>(sp.rope_dims ? sp.rope_dims : head_dim)));
  w.set("llama.rope.freq_base", GgufValue(10000.0f));
  w.set("llama.attention.layer_norm_rms_epsilon", GgufValue(1e-5f));
  w.set("llama.context_length", GgufValue(static_cast<std::uint32_t>(sp.context)));
  w.set("tokenizer.ggml.model", GgufValue(std::string("llama")));
  w.set("tokenizer.ggml.tokens", GgufValue(v.tokens));
  w.set("tokenizer.ggml.scores", GgufValue(v.scores));
  w.set("tokenizer.ggml.token_type", GgufValue(v.types));
  w.set("tokenizer.ggml.bos_token_id", GgufValue(std::uint32_t{1}));
  w.set("tokenizer.ggml.eos_token_id", GgufValue(std::uint32_t{2}));
  w.set("tokenizer.ggml.unknown_token_id", GgufValue(std::uint32_t{0}));

  // Each matrix takes the next seed, so its data does not depend on the sizes of earlier ones, but
  // it does depend on how many there were: leaving out output.weight shifts every layer's seeds.
  // The factor keeps neighbouring spec seeds 1000003 apart, so their matrices do not share seeds.
  std::uint64_t seed = sp.seed * 1000003u;
  auto matrix = [&](std::string name, std::size_t cols, std::size_t rows, GgmlType type) {
    w.add_tensor(std::move(name), {cols, rows}, type, random_tensor_data(type, cols * rows, cols, ++seed));
  };
  auto norm = [&](std::string name) {
    std::vector<float> vals(sp.hidden);
    // Gains lie between 0.8 and 1.2. They come from the generator that also made the vocabulary,
    // so another vocabulary size changes them too.
    for (auto& x : vals) x = 1.0f + 0.2f * rng.sym();
    std::string data;
    for (float x : vals) {
      // Norm vectors are plain floats: a norm_type other than F16 is written as F32.
      if (sp.norm_type == GgmlType::F16)
        put<std::uint16_t>(data, f32_to_f16(x));
      else
        put<float>(data, x);
    }
    w.add_tensor(std::move(name), {sp.hidden}, sp.norm_type == GgmlType::F16 ? GgmlType::F16 : GgmlType::F32,
                 std::move(data));
  };
  // The embedding rows must be whole blocks; keep it at the weights' type.
  matrix("token_embd.weight", sp.hidden, n_vocab, sp.weight_type);
  // Tied output is expressed by leaving the tensor out, so that the embedding matrix serves for
  // both.
  if (!sp.tied_output) matrix("output.weight", sp.hidden, n_vocab, sp.weight_type);
  norm("output_norm.weight");
  for (std::size_t i = 0; i < sp.layers; ++i) {
    const std::string p = "blk." + std::to_string(i) + ".";
    norm(p + "attn_norm.weight");
    matrix(p + "attn_q.weight", sp.hidden, sp.hidden, sp.weight_type);
    matrix(p + "attn_k.weight", sp.hidden, kvw, sp.weight_type);
    matrix(p + "attn_v.weight", sp.hidden, kvw, sp.weight_type);
    matrix(p + "attn_output.weight", sp.hidden, sp.hidden, sp.weight_type);
    norm(p + "ffn_norm.weight");
    matrix(p + "ffn_gate.weight", sp.hidden, sp.ffn, sp.weight_type);
    matrix(p + "ffn_up.weight", sp.hidden, sp.ffn, sp.weight_type);
    // The only matrix with rows of length ffn, so ffn as well as hidden must be a multiple of the
    // weight type's block size.
    matrix(p + "ffn_down.weight", sp.ffn, sp.hidden, sp.weight_type);
  }
  return w;
}

std::expected<void, std::string> write_test_model(const std::filesystem::path& path, const TestModelSpec& spec) {
  // The whole file is held in memory before writing starts.
  return util::write_file_atomic(path, make_test_model(spec).serialize(), 0644);
}

}  // namespace kiroe::reranker
