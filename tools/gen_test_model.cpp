// kiroe-gen-test-model: writes a llama GGUF model with seeded random weights and a
// small unigram vocabulary, for tests and benchmarks of the reranker (no real model is
// installable here). The same options always give the same file.
//
//   kiroe-gen-test-model --out model.gguf [--type F32|F16|Q8_0|Q4_K|Q6_K] [--seed N]
//       [--vocab N] [--hidden N] [--ffn N] [--layers N] [--heads N] [--kv-heads N]
//       [--context N] [--rope-dims N] [--norm-type F32|F16] [--tied] [--name TEXT]
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "kiroe/reranker/test_model.hpp"

namespace {

using kiroe::reranker::GgmlType;

std::optional<GgmlType> parse_type(std::string_view s) {
  for (GgmlType t : {GgmlType::F32, GgmlType::F16, GgmlType::Q8_0, GgmlType::Q4_K, GgmlType::Q6_K}) {
    if (kiroe::reranker::type_name(t) == s) return t;
  }
  return std::nullopt;
}

bool parse_size(std::string_view s, std::size_t& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

int usage(const char* why) {
  std::fprintf(stderr, "kiroe-gen-test-model: %s\n", why);
  std::fprintf(stderr,
               "usage: kiroe-gen-test-model --out PATH [--type F32|F16|Q8_0|Q4_K|Q6_K] [--seed N] [--vocab N]\n"
               "       [--hidden N] [--ffn N] [--layers N] [--heads N] [--kv-heads N] [--context N]\n"
               "       [--rope-dims N] [--norm-type F32|F16] [--tied] [--name TEXT]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  kiroe::reranker::TestModelSpec spec;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--tied") {
      spec.tied_output = true;
      continue;
    }
    if (i + 1 >= argc) return usage("missing value after an option");
    const std::string_view v = argv[++i];
    std::size_t n = 0;
    const bool is_num = parse_size(v, n);
    if (a == "--out") {
      out = v;
    } else if (a == "--name") {
      spec.name = v;
    } else if (a == "--type" || a == "--norm-type") {
      auto t = parse_type(v);
      if (!t) return usage("unknown tensor type");
      if (a == "--norm-type" && *t != GgmlType::F32 && *t != GgmlType::F16) {
        return usage("--norm-type must be F32 or F16");
      }
      (a == "--type" ? spec.weight_type : spec.norm_type) = *t;
    } else if (!is_num) {
      return usage("expected a number");
    } else if (a == "--seed") {
      spec.seed = n;
    } else if (a == "--vocab") {
      spec.vocab = n;
    } else if (a == "--hidden") {
      spec.hidden = n;
    } else if (a == "--ffn") {
      spec.ffn = n;
    } else if (a == "--layers") {
      spec.layers = n;
    } else if (a == "--heads") {
      spec.heads = n;
    } else if (a == "--kv-heads") {
      spec.kv_heads = n;
    } else if (a == "--context") {
      spec.context = n;
    } else if (a == "--rope-dims") {
      spec.rope_dims = n;
    } else {
      return usage("unknown option");
    }
  }
  if (out.empty()) return usage("--out is required");
  if (spec.heads == 0 || spec.kv_heads == 0 || spec.hidden % spec.heads != 0) {
    return usage("hidden must be a multiple of heads, and heads and kv-heads above 0");
  }
  const std::size_t bs = kiroe::reranker::block_size(spec.weight_type);
  if (spec.hidden % bs != 0 || spec.ffn % bs != 0) return usage("hidden and ffn must be multiples of the block size");
  if (auto r = kiroe::reranker::write_test_model(out, spec); !r) {
    std::fprintf(stderr, "kiroe-gen-test-model: %s\n", r.error().c_str());
    return 1;
  }
  return 0;
}
