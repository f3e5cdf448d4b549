// Inside of NeuralReranker: the immutable model and tokenizer, and the work state and
// score cache behind one mutex. Private to the library and its tests.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "kiroe/reranker/model.hpp"
#include "kiroe/reranker/reranker.hpp"
#include "kiroe/reranker/tokenizer.hpp"

namespace kiroe::reranker {

inline constexpr std::size_t kCacheCapacity = 512;
inline constexpr std::size_t kLeftContextChars = 64;
inline constexpr std::size_t kRightContextChars = 24;

struct CacheKey {
  RerankStyle style;
  std::string left, right;
  std::vector<std::string> candidates;
  bool operator==(const CacheKey&) const = default;
};

struct CacheKeyHash {
  std::size_t operator()(const CacheKey& k) const noexcept;
};

// The cache's insertion order is a ring of kCacheCapacity keys: once full, the slot of
// the oldest key is reused for the newest, whatever was asked in between.
struct RerankerState {
  ScratchAndKv scratch;
  std::vector<CacheKey> queue;
  std::size_t oldest = 0;
  std::unordered_map<CacheKey, std::vector<float>, CacheKeyHash> cache;
  bool poisoned = false;
};

struct NeuralReranker::Impl {
  Impl(UnigramTokenizer t, std::shared_ptr<const LlamaModel> m) : tokenizer(std::move(t)), model(std::move(m)) {}

  UnigramTokenizer tokenizer;
  RerankerInfo info;
  std::shared_ptr<const LlamaModel> model;
  std::mutex mutex;
  RerankerState state;  // guarded by mutex

  // The ids the model is run on, before the candidates: beginning of sequence, the
  // style tag and the left context.
  std::vector<std::uint32_t> prompt_ids(RerankStyle style, std::string_view left) const;
  std::vector<std::vector<std::uint32_t>> candidate_ids(std::string_view left, std::string_view right,
                                                        std::span<const std::string> candidates) const;
};

struct RerankerTestPeer {
  static NeuralReranker::Impl& impl(const NeuralReranker& r) { return *r.impl_; }
};

}  // namespace kiroe::reranker
