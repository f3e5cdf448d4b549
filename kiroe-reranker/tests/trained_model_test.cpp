// The shipped model (data/reranker/kiroe-reranker.gguf) against the numbers its
// training code computed in torch (data/reranker/reference_logprobs.json, written by
// tools/export_gguf.py): the tokenizer must give the ids the model was trained on,
// and the runtime's next-token log-probabilities and candidate scores must agree with
// torch's within the tolerance stated in that file. A misplaced rotary pair, a wrong
// key/value head or a transposed matrix moves log-probabilities by whole nats; the
// 8-bit weights and activations move them by hundredths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kiroe/reranker/gguf.hpp"
#include "kiroe/reranker/model.hpp"
#include "kiroe/reranker/reranker.hpp"
#include "kiroe/reranker/tokenizer.hpp"
#include "kiroe/util/text.hpp"

namespace kiroe::reranker {
namespace {

using nlohmann::json;

const std::filesystem::path kDataDir = std::filesystem::path(KIROE_SOURCE_DIR) / "data" / "reranker";

const json& reference() {
  static const json ref = [] {
    std::ifstream in(kDataDir / "reference_logprobs.json");
    return json::parse(in);
  }();
  return ref;
}

std::vector<std::uint32_t> ids_of(const json& j) { return j.get<std::vector<std::uint32_t>>(); }

// One run per exported file: the shipped Q8_0 model and its F16 twin, each with the
// tolerance the export states for it.
class TrainedModel : public ::testing::TestWithParam<std::size_t> {
 protected:
  const json& entry() const { return reference().at("models").at(GetParam()); }
  std::filesystem::path model_path() const { return kDataDir / entry().at("file").get<std::string>(); }
  double tolerance(const char* key) const { return entry().at("tolerance").at(key).get<double>(); }
};

TEST_P(TrainedModel, LoadsWithTheFactsOfItsExport) {
  auto rr = NeuralReranker::load_from_path(model_path());
  ASSERT_TRUE(rr.has_value()) << rr.error();
  const RerankerInfo info = (*rr)->info();
  EXPECT_TRUE(info.ready);
  EXPECT_EQ(info.model_name, reference().at("name").get<std::string>());
  EXPECT_EQ(info.quant_type, entry().at("quant_type").get<std::string>());
  EXPECT_EQ(info.vocab_size, reference().at("vocab_size").get<std::uint64_t>());
  EXPECT_EQ(info.layers, reference().at("layers").get<std::uint64_t>());
  EXPECT_LE(std::filesystem::file_size(model_path()), 16u << 20);
}

// The prompts are rebuilt here the way the reranker builds them (start token, style
// tag, left context, then the text, each encoded on its own), so a change in either
// the tokenizer or the prompt layout shows up as different ids.
TEST_P(TrainedModel, TokenizerGivesTheIdsTheModelWasTrainedOn) {
  auto file = GgufFile::open(model_path());
  ASSERT_TRUE(file.has_value()) << file.error();
  auto tok = UnigramTokenizer::from_gguf(file->metadata());
  ASSERT_TRUE(tok.has_value()) << tok.error();
  for (const json& s : reference().at("sentences")) {
    const std::string left = s.at("left");
    const std::string text = s.at("text");
    const RerankStyle style = RerankStyle::from_config_str(s.at("style").get<std::string>());
    std::vector<std::uint32_t> ids{tok->bos_id()};
    auto append = [&](const std::vector<std::uint32_t>& part) { ids.insert(ids.end(), part.begin(), part.end()); };
    if (!style.tag().empty()) append(tok->encode(style.tag(), true));
    if (!left.empty()) append(tok->encode(left, true));
    append(tok->encode(text, util::trim(left).empty()));
    EXPECT_EQ(ids, ids_of(s.at("ids"))) << s.at("source").get<std::string>() << ": " << text;
  }
}

TEST_P(TrainedModel, NextTokenLogProbabilitiesMatchTheTrainingCode) {
  auto file = GgufFile::open(model_path());
  ASSERT_TRUE(file.has_value()) << file.error();
  auto model = LlamaModel::from_gguf(std::move(*file));
  ASSERT_TRUE(model.has_value()) << model.error();
  ScratchAndKv scratch = ScratchAndKv::create(**model);

  const double tol_max = tolerance("logprob_max");
  const double tol_mean = tolerance("logprob_mean");
  double sum = 0, worst = 0;
  std::size_t count = 0;
  for (const json& s : reference().at("sentences")) {
    const auto ids = ids_of(s.at("ids"));
    const auto expected = s.at("logprobs").get<std::vector<double>>();
    ASSERT_EQ(expected.size() + 1, ids.size());
    for (std::size_t k = 0; k + 1 < ids.size(); ++k) {
      (*model)->forward_token(ids[k], k, true, scratch);
      const double got = log_prob(scratch.logits, ids[k + 1]);
      const double diff = std::abs(got - expected[k]);
      EXPECT_LE(diff, tol_max) << s.at("text").get<std::string>() << " token " << k + 1 << ": runtime " << got
                               << ", torch " << expected[k];
      worst = std::max(worst, diff);
      sum += diff;
      ++count;
    }
  }
  ASSERT_GT(count, 100u);
  EXPECT_LE(sum / count, tol_mean) << "largest difference " << worst;
}

TEST_P(TrainedModel, CandidateScoresMatchTheTrainingCodeAndRankAlike) {
  auto rr = NeuralReranker::load_from_path(model_path());
  ASSERT_TRUE(rr.has_value()) << rr.error();
  const double tol = tolerance("score_max");
  for (const json& c : reference().at("score_cases")) {
    const auto cands = c.at("candidates").get<std::vector<std::string>>();
    const auto expected = c.at("scores").get<std::vector<double>>();
    auto scores = (*rr)->score_candidates(c.at("left").get<std::string>(), c.at("right").get<std::string>(),
                                          RerankStyle::from_config_str(c.at("style").get<std::string>()), cands);
    ASSERT_TRUE(scores.has_value());
    ASSERT_EQ(scores->size(), cands.size());
    for (std::size_t i = 0; i < cands.size(); ++i) {
      EXPECT_NEAR((*scores)[i], expected[i], tol) << cands[i];
    }
    // Where torch prefers one candidate clearly, the runtime must prefer the same.
    for (std::size_t i = 0; i < cands.size(); ++i) {
      for (std::size_t j = 0; j < cands.size(); ++j) {
        if (expected[i] > expected[j] + 2 * tol) {
          EXPECT_GT((*scores)[i], (*scores)[j]) << cands[i] << " over " << cands[j];
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Exports, TrainedModel, ::testing::Range<std::size_t>(0, reference().at("models").size()),
                         [](const ::testing::TestParamInfo<std::size_t>& p) {
                           std::string q = reference().at("models").at(p.param).at("quant_type");
                           std::erase(q, '_');
                           return q;
                         });

}  // namespace
}  // namespace kiroe::reranker
