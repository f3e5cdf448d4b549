// Re-ranking of close alternatives with the local language model: the best paths of a
// conversion when selection starts or at idle, and the Japanese candidates after the
// first one of a clause's list. Both hand the model only the parts of the texts that
// differ and refuse where the user's dictionary or learning, strong context, the ASCII
// content, a writing convention or the sentence's punctuation already decide.
//
// The model is reached through RerankScorer so tests can script its scores; the
// session passes NeuralReranker::score_candidates. Runs on the caller's thread while
// the caller holds the user store's read lock.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <kiroe/dict/user_store.hpp>
#include <kiroe/lattice/types.hpp>
#include <kiroe/reranker/reranker.hpp>

namespace kiroe::core {

// One score per candidate, higher is more likely; nullopt when the model cannot score.
using RerankScorer = std::function<std::optional<std::vector<float>>(std::string_view left, std::string_view right,
                                                                     reranker::RerankStyle style,
                                                                     std::span<const std::string> candidates)>;

RerankScorer scorer_for(const reranker::NeuralReranker& model);

// May move one of the first paths to the front; true when it did.
bool rerank_best_path(std::vector<lattice::PathCandidate>& paths, std::string_view raw,
                      const lattice::ConvertOptions& options, std::string_view reranker_style,
                      const dict::UserStore& store, const RerankScorer& scorer);

// Reorders up to six Japanese candidates after position 0 by score alone.
void rerank_clause_tail_candidates(std::vector<lattice::ClauseCandidate>& list, std::string_view left,
                                   std::string_view right, std::string_view reranker_style,
                                   const dict::UserStore& store, const RerankScorer& scorer);

struct DivergentParts {
  std::string prefix;
  std::vector<std::string> middles;
  std::string suffix;
};
// The common prefix and suffix (in characters, taken from the first text) and each
// text's differing middle.
DivergentParts extract_divergent_parts(std::span<const std::string> texts);

// ASCII letters (lower-cased) and digits of the text, in order.
std::string ascii_alnum_signature(std::string_view text);
// Non-empty and only ぁ..ゖ or ー.
bool is_pure_hiragana_str(std::string_view text);
// Holds a Japanese character (util::is_japanese_char).
bool contains_japanese(std::string_view text);

}  // namespace kiroe::core
