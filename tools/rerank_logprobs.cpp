// kiroe-rerank-logprobs MODEL.gguf: runs the reranker's C++ runtime on requests read
// from standard input, one JSON object per line, and answers one JSON line each:
//
//   {"ids": [1, 356, ...]}            -> {"logprobs": [...]}  log P(ids[k+1] | ids[..k])
//   {"encode": "きょうは", "prefix": true} -> {"ids": [...]}
//   {"left": "明日の", "right": "に", "style": "standard", "candidates": ["会議", "会期"]}
//                                     -> {"scores": [...], "micros": 812}
//
// The model export compares these with the training code's numbers; the same answers
// let a person look at what the model thinks of a sentence. A bad request line gets
// {"error": "..."} and the tool goes on with the next line.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kiroe/reranker/gguf.hpp"
#include "kiroe/reranker/model.hpp"
#include "kiroe/reranker/reranker.hpp"
#include "kiroe/reranker/tokenizer.hpp"

namespace {

using nlohmann::json;
using namespace kiroe::reranker;

// JSON has no infinity: an unscored candidate is written as null.
json number_or_null(float v) { return std::isfinite(v) ? json(v) : json(nullptr); }

json logprobs_of(const LlamaModel& model, ScratchAndKv& s, const std::vector<std::uint32_t>& ids) {
  json out = json::array();
  for (std::size_t k = 0; k + 1 < ids.size(); ++k) {
    model.forward_token(ids[k], k, true, s);
    out.push_back(number_or_null(log_prob(s.logits, ids[k + 1])));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kiroe-rerank-logprobs MODEL.gguf < requests.jsonl\n");
    return 2;
  }
  auto file = GgufFile::open(argv[1]);
  if (!file) {
    std::fprintf(stderr, "kiroe-rerank-logprobs: %s\n", file.error().c_str());
    return 1;
  }
  auto tok = UnigramTokenizer::from_gguf(file->metadata());
  if (!tok) {
    std::fprintf(stderr, "kiroe-rerank-logprobs: %s\n", tok.error().c_str());
    return 1;
  }
  auto model = LlamaModel::from_gguf(std::move(*file));
  if (!model) {
    std::fprintf(stderr, "kiroe-rerank-logprobs: %s\n", model.error().c_str());
    return 1;
  }
  auto reranker = NeuralReranker::load_from_path(argv[1]);
  if (!reranker) {
    std::fprintf(stderr, "kiroe-rerank-logprobs: %s\n", reranker.error().c_str());
    return 1;
  }
  ScratchAndKv scratch = ScratchAndKv::create(**model);

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    json out;
    try {
      const json req = json::parse(line);
      if (req.contains("ids")) {
        std::vector<std::uint32_t> ids = req.at("ids").get<std::vector<std::uint32_t>>();
        if (ids.size() > (*model)->context_length()) throw std::runtime_error("more ids than the model's context");
        out["logprobs"] = logprobs_of(**model, scratch, ids);
      } else if (req.contains("encode")) {
        out["ids"] = tok->encode(req.at("encode").get<std::string>(), req.value("prefix", false));
      } else {
        const auto cands = req.at("candidates").get<std::vector<std::string>>();
        const auto style = RerankStyle::from_config_str(req.value("style", std::string()));
        const auto t0 = std::chrono::steady_clock::now();
        auto scores = (*reranker)->score_candidates(req.value("left", std::string()),
                                                    req.value("right", std::string()), style, cands);
        const auto t1 = std::chrono::steady_clock::now();
        if (!scores) throw std::runtime_error("the reranker gave no scores (fewer than two candidates?)");
        json arr = json::array();
        for (float v : *scores) arr.push_back(number_or_null(v));
        out["scores"] = arr;
        out["micros"] = std::chrono::duration_cast<std::chrono::microseconds>(t1 - t0).count();
      }
    } catch (const std::exception& e) {
      out = json{{"error", e.what()}};
    }
    std::cout << out.dump() << '\n' << std::flush;
  }
  return 0;
}
