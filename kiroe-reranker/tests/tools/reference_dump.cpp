// Helper of reference_forward.py: writes generated models and prints what our
// transformer computes on them, so that an independent numpy implementation can check
// the numbers.
//
//   reference_dump gen PATH SEED HIDDEN FFN LAYERS HEADS KV_HEADS ROPE_DIMS TIED [BASE EPS [TYPE]]
//   reference_dump logits PATH ID...            one line of logits per position
//   reference_dump score PATH "PROMPT IDS" "CANDIDATE IDS"...   one score per line
//   reference_dump kernels TYPE ROWS COLS WEIGHTS INPUT   decoded rows, the quantised
//       input (scales, values), then matvec and matvec_scalar; WEIGHTS holds the raw
//       blocks, INPUT COLS little-endian floats
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kiroe/reranker/model.hpp"
#include "kiroe/reranker/quant.hpp"
#include "kiroe/reranker/test_model.hpp"

using namespace kiroe::reranker;

namespace {

std::vector<std::uint32_t> ids(const char* text) {
  std::vector<std::uint32_t> out;
  std::istringstream in(text);
  for (std::uint32_t id; in >> id;) out.push_back(id);
  return out;
}

std::shared_ptr<const LlamaModel> open_model(const char* path) {
  auto f = GgufFile::open(path);
  if (!f) {
    std::fprintf(stderr, "%s\n", f.error().c_str());
    std::exit(1);
  }
  auto m = LlamaModel::from_gguf(std::move(*f));
  if (!m) {
    std::fprintf(stderr, "%s\n", m.error().c_str());
    std::exit(1);
  }
  return *m;
}

}  // namespace

std::string slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void print_line(const float* v, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) std::printf(i ? " %.9g" : "%.9g", v[i]);
  std::printf("\n");
}

std::optional<GgmlType> parse_type(std::string_view name) {
  for (GgmlType t : {GgmlType::F32, GgmlType::F16, GgmlType::Q8_0, GgmlType::Q4_K, GgmlType::Q6_K}) {
    if (type_name(t) == name) return t;
  }
  return std::nullopt;
}

int kernels(char** argv) {
  const std::optional<GgmlType> type = parse_type(argv[2]);
  if (!type) return 2;
  const std::size_t rows = std::strtoull(argv[3], nullptr, 10), cols = std::strtoull(argv[4], nullptr, 10);
  const std::string w = slurp(argv[5]), in_bytes = slurp(argv[6]);
  if (w.size() != rows * cols / block_size(*type) * type_size(*type) || in_bytes.size() != cols * 4) return 2;
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(w.data()), w.size());
  std::vector<float> in(cols), out(cols);
  std::memcpy(in.data(), in_bytes.data(), in_bytes.size());
  for (std::size_t r = 0; r < rows; ++r) {
    dequant_row(bytes, r, cols, *type, out.data());
    print_line(out.data(), cols);
  }
  QuantizedVec q;
  quantize_row_q8_0(in, q);
  print_line(q.scales.data(), q.scales.size());
  for (std::size_t i = 0; i < q.qs.size(); ++i) std::printf(i ? " %d" : "%d", q.qs[i]);
  std::printf("\n");
  matvec(bytes, rows, cols, *type, in.data(), q, out.data());
  print_line(out.data(), rows);
  matvec_scalar(bytes, rows, cols, *type, in.data(), q, out.data());
  print_line(out.data(), rows);
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string cmd = argv[1];
  if (cmd == "kernels" && argc == 7) return kernels(argv);
  if (cmd == "gen" && (argc == 11 || argc == 13 || argc == 14)) {
    TestModelSpec s;
    s.seed = std::strtoull(argv[3], nullptr, 10);
    s.hidden = std::strtoull(argv[4], nullptr, 10);
    s.ffn = std::strtoull(argv[5], nullptr, 10);
    s.layers = std::strtoull(argv[6], nullptr, 10);
    s.heads = std::strtoull(argv[7], nullptr, 10);
    s.kv_heads = std::strtoull(argv[8], nullptr, 10);
    s.rope_dims = std::strtoull(argv[9], nullptr, 10);
    s.tied_output = std::string(argv[10]) == "1";
    s.vocab = 600;
    if (argc == 14) {
      const auto t = parse_type(argv[13]);
      if (!t) return 2;
      s.weight_type = *t;
      // An F16 model (what an exporter writes unquantised) keeps its norms in F16 too.
      if (*t == GgmlType::F16) s.norm_type = GgmlType::F16;
    }
    GgufWriter w = make_test_model(s);
    // Generated models carry the default rotary base and epsilon; a trained model may
    // not, and a runtime that ignored the file's values would still match on defaults.
    if (argc >= 13) {
      w.set("llama.rope.freq_base", GgufValue(std::strtof(argv[11], nullptr)));
      w.set("llama.attention.layer_norm_rms_epsilon", GgufValue(std::strtof(argv[12], nullptr)));
    }
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) return 1;
    const std::string bytes = w.serialize();
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return (std::fclose(out) == 0 && ok) ? 0 : 1;
  }
  auto m = open_model(argv[2]);
  ScratchAndKv s = ScratchAndKv::create(*m);
  if (cmd == "logits") {
    for (int i = 3; i < argc; ++i) {
      m->forward_token(static_cast<std::uint32_t>(std::strtoul(argv[i], nullptr, 10)), i - 3, true, s);
      for (std::size_t v = 0; v < s.logits.size(); ++v) std::printf(v ? " %.9g" : "%.9g", s.logits[v]);
      std::printf("\n");
    }
    return 0;
  }
  if (cmd == "score" && argc >= 4) {
    const auto prompt = ids(argv[3]);
    std::vector<std::vector<std::uint32_t>> cands;
    for (int i = 4; i < argc; ++i) cands.push_back(ids(argv[i]));
    for (float f : m->score_batch_shared_prefix(prompt, cands, s)) std::printf("%.9g\n", f);
    return 0;
  }
  return 2;
}
