// Helper of reference_forward.py: writes generated models and prints what our
// transformer computes on them, so that an independent numpy implementation can check
// the numbers.
//
//   reference_dump gen PATH SEED HIDDEN FFN LAYERS HEADS KV_HEADS ROPE_DIMS TIED [BASE EPS]
//   reference_dump logits PATH ID...            one line of logits per position
//   reference_dump score PATH "PROMPT IDS" "CANDIDATE IDS"...   one score per line
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "kiroe/reranker/model.hpp"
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

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string cmd = argv[1];
  if (cmd == "gen" && (argc == 11 || argc == 13)) {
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
    GgufWriter w = make_test_model(s);
    // Generated models carry the default rotary base and epsilon; a trained model may
    // not, and a runtime that ignored the file's values would still match on defaults.
    if (argc == 13) {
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
