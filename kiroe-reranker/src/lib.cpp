// Loading and scoring are being built; until then every load reports that no model
// can be read, so the engine runs without a reranker.
#include "kiroe/reranker/reranker.hpp"

namespace kiroe::reranker {

struct NeuralReranker::Impl {};

NeuralReranker::NeuralReranker(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
NeuralReranker::~NeuralReranker() = default;

std::expected<std::shared_ptr<NeuralReranker>, std::string> NeuralReranker::load_from_path(
    const std::filesystem::path&) {
  return std::unexpected("Reranker models are not supported yet");
}

RerankerInfo NeuralReranker::info() const { return {}; }

std::optional<std::vector<float>> NeuralReranker::score_candidates(std::string_view, std::string_view, RerankStyle,
                                                                   std::span<const std::string>) const {
  return std::nullopt;
}

}  // namespace kiroe::reranker
