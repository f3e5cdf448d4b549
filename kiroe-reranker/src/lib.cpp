// NeuralReranker: loading, the prompt layout and the score cache. One mutex guards the
// work buffers and the cache for the whole of a scoring call; everything else is
// immutable after loading and read without locks, so `info` never waits behind the
// model.
#include <exception>
#include <limits>

#include "kiroe/reranker/gguf.hpp"
#include "kiroe/util/text.hpp"
#include "kiroe/util/utf8.hpp"
#include "reranker_impl.hpp"

namespace kiroe::reranker {
namespace {

void mix(std::size_t& h, std::size_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); }

void append(std::vector<std::uint32_t>& to, const std::vector<std::uint32_t>& ids) {
  to.insert(to.end(), ids.begin(), ids.end());
}

}  // namespace

std::size_t CacheKeyHash::operator()(const CacheKey& k) const noexcept {
  std::hash<std::string_view> hs;
  std::size_t h = static_cast<std::size_t>(RerankStyle::Value(k.style));
  mix(h, hs(k.left));
  mix(h, hs(k.right));
  mix(h, k.candidates.size());
  for (const auto& c : k.candidates) mix(h, hs(c));
  return h;
}

std::vector<std::uint32_t> NeuralReranker::Impl::prompt_ids(RerankStyle style, std::string_view left) const {
  std::vector<std::uint32_t> ids{tokenizer.bos_id()};
  if (style != RerankStyle::Untagged) append(ids, tokenizer.encode(style.tag(), true));
  if (!left.empty()) append(ids, tokenizer.encode(left, true));
  return ids;
}

std::vector<std::vector<std::uint32_t>> NeuralReranker::Impl::candidate_ids(
    std::string_view left, std::string_view right, std::span<const std::string> candidates) const {
  // After a blank left context the candidate starts the text and carries the space
  // marker, as words did at the start of a line in the training data.
  const bool starts_text = util::trim(left).empty();
  const std::vector<std::uint32_t> right_ids = tokenizer.encode(right, false);
  std::vector<std::vector<std::uint32_t>> out;
  out.reserve(candidates.size());
  for (const auto& c : candidates) {
    auto ids = tokenizer.encode(c, starts_text);
    append(ids, right_ids);
    out.push_back(std::move(ids));
  }
  return out;
}

NeuralReranker::NeuralReranker(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
NeuralReranker::~NeuralReranker() = default;

std::expected<std::shared_ptr<NeuralReranker>, std::string> NeuralReranker::load_from_path(
    const std::filesystem::path& path) {
  try {
    auto file = GgufFile::open(path);
    if (!file) return std::unexpected(std::move(file.error()));
    auto tok = UnigramTokenizer::from_gguf(file->metadata());
    if (!tok) return std::unexpected(std::move(tok.error()));
    auto model = LlamaModel::from_gguf(std::move(*file));
    if (!model) return std::unexpected(std::move(model.error()));

    // An id past the embedding rows would be skipped by the forward step, leaving the
    // logits of an earlier call in place: refuse such a model rather than score on
    // stale numbers.
    const std::size_t vocab = (*model)->vocab_size();
    if (tok->token_count() > vocab) {
      return std::unexpected("Tokenizer has " + std::to_string(tok->token_count()) + " tokens but token_embd has " +
                             std::to_string(vocab) + " rows");
    }
    if (tok->bos_id() >= vocab) {
      return std::unexpected("bos_token_id " + std::to_string(tok->bos_id()) + " is not below vocab_size " +
                             std::to_string(vocab));
    }
    if (tok->unk_id() >= vocab) {
      return std::unexpected("unknown_token_id " + std::to_string(tok->unk_id()) + " is not below vocab_size " +
                             std::to_string(vocab));
    }

    auto impl = std::make_unique<Impl>(std::move(*tok), std::move(*model));
    impl->state.scratch = ScratchAndKv::create(*impl->model);
    impl->state.queue.reserve(kCacheCapacity);
    impl->state.cache.reserve(kCacheCapacity);
    impl->info =
        RerankerInfo{impl->model->name(),       to_valid_utf8(path.native()), std::string(impl->model->quant_type()),
                     impl->model->vocab_size(), impl->model->layer_count(),   true};
    return std::shared_ptr<NeuralReranker>(new NeuralReranker(std::move(impl)));
  } catch (const std::exception& e) {
    return std::unexpected(std::string("Failed to load reranker: ") + e.what());
  }
}

RerankerInfo NeuralReranker::info() const { return impl_->info; }

std::optional<std::vector<float>> NeuralReranker::score_candidates(std::string_view left, std::string_view right,
                                                                   RerankStyle style,
                                                                   std::span<const std::string> candidates) const {
  if (candidates.size() < 2) return std::nullopt;
  Impl& im = *impl_;
  CacheKey key;
  try {
    key = CacheKey{style, std::string(util::last_chars(left, kLeftContextChars)),
                   std::string(util::first_chars(right, kRightContextChars)),
                   std::vector<std::string>(candidates.begin(), candidates.end())};
  } catch (...) {
    return std::nullopt;
  }

  std::lock_guard lock(im.mutex);
  RerankerState& st = im.state;
  if (st.poisoned) return std::nullopt;
  try {
    if (auto it = st.cache.find(key); it != st.cache.end()) return it->second;

    const auto prompt = im.prompt_ids(style, key.left);
    const auto cands = im.candidate_ids(key.left, key.right, key.candidates);
    std::vector<float> scores = im.model->score_batch_shared_prefix(prompt, cands, st.scratch);

    if (st.queue.size() < kCacheCapacity) {
      st.queue.push_back(key);
    } else {
      st.cache.erase(st.queue[st.oldest]);
      st.queue[st.oldest] = key;
      st.oldest = (st.oldest + 1) % kCacheCapacity;
    }
    st.cache.emplace(std::move(key), scores);
    return scores;
  } catch (...) {
    // The work buffers or the cache may be half written: refuse every later call.
    st.poisoned = true;
    return std::nullopt;
  }
}

}  // namespace kiroe::reranker
