// kiroe-rerank-logprobs MODEL.gguf [--dict PATH]: runs the reranker's C++ runtime on
// requests read from standard input, one JSON object per line, and answers one JSON
// line each:
//
//   {"ids": [1, 356, ...]}            -> {"logprobs": [...]}  log P(ids[k+1] | ids[..k])
//   {"encode": "きょうは", "prefix": true} -> {"ids": [...]}
//   {"left": "明日の", "right": "に", "style": "standard", "candidates": ["会議", "会期"]}
//                                     -> {"scores": [...], "micros": 812}
//   {"romaji": "kaigini", "left": "明日の", "rerank": true}   (needs --dict)
//                                     -> {"committed": "会議に", "idle_micros": 2400,
//                                         "used_reranker": false}
//
// The model export compares these with the training code's numbers; the same answers
// let a person look at what the model thinks of a sentence. The romaji request types
// the text key by key through the C interface with `left` as the text before the
// caret, then, with "rerank", lets the idle re-rank run as the front end does when the
// typist pauses, and commits with Enter; without "rerank" re-ranking is switched off.
// Learning is paused so that requests never influence each other. A bad request line
// gets {"error": "..."} and the tool goes on with the next line.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiroe.h"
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

json take(char* text) {
  json j = json::parse(text ? text : "{}", nullptr, false);
  kiroe_string_free(text);
  return j;
}

// An engine over the dictionary with the model as its reranker, learning paused.
class Typist {
 public:
  static std::unique_ptr<Typist> open(const std::string& dict, const char* model) {
    KiroeEngineHandle* e = kiroe_engine_new(dict.c_str(), nullptr);
    if (e == nullptr) return nullptr;
    auto t = std::unique_ptr<Typist>(new Typist(e));
    if (!kiroe_engine_load_reranker(e, model)) return nullptr;
    if (!t->configure(true)) return nullptr;
    return t;
  }
  ~Typist() { kiroe_engine_free(engine_); }

  json type(const std::string& romaji, const std::string& left, const std::string& right, bool rerank) {
    if (!configure(rerank)) throw std::runtime_error("the engine refused the configuration");
    KiroeSessionHandle* s = kiroe_session_new(engine_);
    if (s == nullptr) throw std::runtime_error("no session");
    std::string committed;
    for (char c : romaji) {
      const char chars[2] = {c, '\0'};
      committed += take(kiroe_session_process_key(s, c == ' ' ? 49 : 0, chars, 0, left.c_str(), right.c_str()))
                       .value("committed", "");
    }
    json out;
    if (rerank) {
      const auto t0 = std::chrono::steady_clock::now();
      json reply = take(kiroe_session_apply_idle_rerank(s, left.c_str(), right.c_str()));
      const auto t1 = std::chrono::steady_clock::now();
      out["idle_micros"] = std::chrono::duration_cast<std::chrono::microseconds>(t1 - t0).count();
      committed += reply.value("committed", "");
    }
    committed += take(kiroe_session_process_key(s, 36, "\r", 0, left.c_str(), right.c_str())).value("committed", "");
    kiroe_session_free(s);
    out["committed"] = committed;
    // The recent-conversion entry records whether the model moved another path first.
    const json recent = take(kiroe_engine_list_recent_conversions_json(engine_));
    kiroe_engine_clear_recent_conversions(engine_);
    out["used_reranker"] = recent.is_array() && !recent.empty() && recent[0].value("used_reranker", false);
    return out;
  }

 private:
  explicit Typist(KiroeEngineHandle* e) : engine_(e) {}

  bool configure(bool rerank) {
    if (configured_ && rerank == rerank_) return true;
    json cfg = take(kiroe_engine_get_config(engine_));
    cfg["neural_reranker_enabled"] = rerank;
    cfg["learning_paused"] = true;
    if (!kiroe_engine_update_config(engine_, cfg.dump().c_str())) return false;
    configured_ = true;
    rerank_ = rerank;
    return true;
  }

  KiroeEngineHandle* engine_;
  bool configured_ = false;
  bool rerank_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> dict;
  if (argc == 4 && std::string_view(argv[2]) == "--dict") dict = argv[3];
  if (argc != 2 && !dict) {
    std::fprintf(stderr, "usage: kiroe-rerank-logprobs MODEL.gguf [--dict PATH] < requests.jsonl\n");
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
  std::unique_ptr<Typist> typist;
  if (dict) {
    typist = Typist::open(*dict, argv[1]);
    if (!typist) {
      std::fprintf(stderr, "kiroe-rerank-logprobs: cannot open the engine with %s and %s\n", dict->c_str(), argv[1]);
      return 1;
    }
  }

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
      } else if (req.contains("romaji")) {
        if (!typist) throw std::runtime_error("romaji requests need --dict");
        out = typist->type(req.at("romaji").get<std::string>(), req.value("left", std::string()),
                           req.value("right", std::string()), req.value("rerank", false));
      } else if (req.contains("encode")) {
        out["ids"] = tok->encode(req.at("encode").get<std::string>(), req.value("prefix", false));
      } else {
        const auto cands = req.at("candidates").get<std::vector<std::string>>();
        const auto style = RerankStyle::from_config_str(req.value("style", std::string()));
        const auto t0 = std::chrono::steady_clock::now();
        auto scores = (*reranker)->score_candidates(req.value("left", std::string()), req.value("right", std::string()),
                                                    style, cands);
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
