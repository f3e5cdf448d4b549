// Unigram tokenizer over the vocabulary stored in the model file. Text is turned into
// the ids of the most probable segmentation (highest summed piece score); a character
// no piece covers falls back to its byte tokens, or to the unknown token when one of
// its bytes has none. Spaces become the marker "▁" as in the model's training data.
//
// Built once per loaded model and read-only afterwards: `encode` may be called from
// any thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kiroe/reranker/gguf.hpp"

namespace kiroe::reranker {

struct TrieNode {
  std::vector<std::pair<std::uint8_t, std::uint32_t>> children;  // (byte, node index), insertion order
  bool is_end = false;
  std::uint32_t id = 0;
  float score = 0.0f;
};

class UnigramTokenizer {
 public:
  // Reads tokenizer.ggml.tokens (required), .scores, .token_type, .bos_token_id and
  // .unknown_token_id from the model's metadata.
  static std::expected<UnigramTokenizer, std::string> from_gguf(
      const std::unordered_map<std::string, GgufValue>& metadata);
  static std::expected<UnigramTokenizer, std::string> build(std::span<const std::string> tokens,
                                                            const std::vector<float>* scores,
                                                            const std::vector<std::int32_t>* types,
                                                            std::uint32_t bos_id, std::uint32_t unk_id);

  // The prefix flag asks for a leading space marker (a word that starts a text).
  std::vector<std::uint32_t> encode(std::string_view text, bool prefix) const;

  std::uint32_t bos_id() const { return bos_id_; }
  std::uint32_t unk_id() const { return unk_id_; }
  float unk_score() const { return unk_score_; }
  std::size_t token_count() const { return token_count_; }
  // Byte token of a byte value, if the vocabulary has one.
  std::optional<std::uint32_t> byte_token(std::uint8_t b) const {
    return byte_fallback_[b].first ? std::optional<std::uint32_t>(byte_fallback_[b].second) : std::nullopt;
  }

 private:
  UnigramTokenizer() = default;

  std::vector<TrieNode> nodes_;
  std::array<std::pair<bool, std::uint32_t>, 256> byte_fallback_{};
  std::uint32_t bos_id_ = 1;
  std::uint32_t unk_id_ = 0;
  float unk_score_ = -35.0f;
  std::size_t token_count_ = 0;
};

}  // namespace kiroe::reranker
