/*
 * Builds small models in memory, loads them from their serialized bytes, and checks the loader's
 * refusals and defaults and then the scoring. Loading tests edit the metadata or tensors of a
 * valid model before serializing it, so each case differs from a working model by a known change.
 * Scoring tests share a fixture that compares batch scores with the same sums worked out one
 * forward step at a time. A scratch object carries the caches and logits from step to step, so
 * positions must be fed in order, and independent runs use their own.
 */
#include "kiroe/reranker/model.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>

#include "kiroe/reranker/test_model.hpp"

namespace kiroe::reranker {
namespace {

// A model parsed from bytes kept alive beside it.
struct Loaded {
  // Shared ownership keeps the buffer at one address when a Loaded is copied or moved, as the
  // fixture does on assignment.
  std::shared_ptr<std::string> bytes;
  std::expected<std::shared_ptr<const LlamaModel>, std::string> model;
};

Loaded load(const GgufWriter& w) {
  auto bytes = std::make_shared<std::string>(w.serialize());
  auto f = GgufFile::parse_borrowed({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
  // A parse failure travels in the same field as a loader failure, so callers check one place.
  if (!f) return {bytes, std::unexpected(f.error())};
  return {bytes, LlamaModel::from_gguf(std::move(*f))};
}

// Each head is 64 / 4 = 16 wide, and two key/value heads make 32. Those numbers appear in the
// expected messages and shapes below.
TestModelSpec small() {
  TestModelSpec s;
  s.vocab = 300;
  s.hidden = 64;
  s.ffn = 96;
  s.layers = 2;
  s.heads = 4;
  s.kv_heads = 2;
  return s;
}

// Replaces a tensor's shape and type, with fresh data of the right size.
void reshape(GgufWriter& w, std::string_view name, std::vector<std::uint64_t> dims, GgmlType type = GgmlType::F32) {
  GgufWriter::Tensor* t = w.find_tensor(name);
  // On failure this returns from reshape alone; the calling test goes on.
  ASSERT_NE(t, nullptr) << name;
  std::uint64_t n = 1;
  for (auto d : dims) n *= d;
  t->dims = std::move(dims);
  t->type = type;
  // The row length is read back from the tensor because dims has been moved from. The list must
  // hold at least one dimension.
  t->data = random_tensor_data(type, n, t->dims[0], 3);
}

GgufValue u32(std::uint32_t v) { return GgufValue(GgufValue::Storage(v)); }

TEST(LlamaModelLoad, RefusesMalformedModelsWithTheirMessage) {
  // Read from a built model, so that the one message containing the vocabulary size does not
  // depend on a number written here.
  const std::size_t vocab = make_test_model(small()).find_tensor("token_embd.weight")->dims[1];
  const std::string v = std::to_string(vocab);
  struct Case {
    const char* message;
    std::function<void(GgufWriter&)> damage;
  };
  // A value of the wrong kind counts as missing: a block count of -2 and a feed-forward length
  // given as text both yield the "Missing" message. A key length must match the derived head size,
  // so 8 and 0 both fail against 64 / 4 = 16.
  const std::vector<Case> cases = {
      {"Unsupported GGUF architecture: Llama",
       [](GgufWriter& w) { w.set("general.architecture", GgufValue(std::string("Llama"))); }},
      {"Missing llama.block_count", [](GgufWriter& w) { w.erase("llama.block_count"); }},
      {"Missing llama.block_count",
       [](GgufWriter& w) { w.set("llama.block_count", GgufValue(GgufValue::Storage(std::int32_t{-2}))); }},
      {"Missing llama.embedding_length", [](GgufWriter& w) { w.erase("llama.embedding_length"); }},
      {"Missing llama.feed_forward_length",
       [](GgufWriter& w) { w.set("llama.feed_forward_length", GgufValue(std::string("96"))); }},
      {"Missing llama.attention.head_count", [](GgufWriter& w) { w.erase("llama.attention.head_count"); }},
      {"Invalid llama.block_count 0", [](GgufWriter& w) { w.set("llama.block_count", u32(0)); }},
      {"Invalid llama.block_count 129", [](GgufWriter& w) { w.set("llama.block_count", u32(129)); }},
      {"Invalid zero dimension in GGUF hyperparameters",
       [](GgufWriter& w) { w.set("llama.feed_forward_length", u32(0)); }},
      {"Invalid zero dimension in GGUF hyperparameters",
       [](GgufWriter& w) { w.set("llama.attention.head_count_kv", u32(0)); }},
      {"hidden_size 64 is not divisible by n_heads 5",
       [](GgufWriter& w) { w.set("llama.attention.head_count", u32(5)); }},
      {"n_heads 32 is not divisible by n_kv_heads 5",
       [](GgufWriter& w) {
         // 64 divides evenly by 32, so the hidden size check passes and 32 heads over 5 key/value
         // heads is what fails.
         w.set("llama.attention.head_count", u32(32));
         w.set("llama.attention.head_count_kv", u32(5));
       }},
      {"Invalid head_dim 8 for n_heads 4 and hidden_size 64",
       [](GgufWriter& w) { w.set("llama.attention.key_length", u32(8)); }},
      {"Invalid head_dim 0 for n_heads 4 and hidden_size 64",
       [](GgufWriter& w) { w.set("llama.attention.key_length", u32(0)); }},
      {"Missing tensor 'token_embd.weight' in GGUF", [](GgufWriter& w) { w.erase_tensor("token_embd.weight"); }},
      {"Expected 2D tensor 'token_embd.weight', got [64, 4, 2]",
       [](GgufWriter& w) {
         reshape(w, "token_embd.weight", {64, 4, 2});
       }},
      {"token_embd hidden dim 32 != 64",
       [](GgufWriter& w) {
         reshape(w, "token_embd.weight", {32, 300});
       }},
      {"Invalid zero vocab_size in token_embd",
       [](GgufWriter& w) {
         // The width is right and the row count is zero, so the check on the hidden dimension
         // passes first.
         reshape(w, "token_embd.weight", {64, 0});
       }},
      {"output.weight dims [64, 10] != [64, VOCAB]",
       [](GgufWriter& w) {
         reshape(w, "output.weight", {64, 10});
       }},
      {"output_norm len 32 != hidden_size 64", [](GgufWriter& w) { reshape(w, "output_norm.weight", {32}); }},
      {"Expected 1D tensor 'output_norm.weight', got [64, 1]",
       [](GgufWriter& w) {
         // The element count is still 64. It is the extra dimension that is refused.
         reshape(w, "output_norm.weight", {64, 1});
       }},
      {"blk.0.ffn_norm.weight len 32 != 64", [](GgufWriter& w) { reshape(w, "blk.0.ffn_norm.weight", {32}); }},
      {"blk.1.attn_k.weight dims [64, 64] != [64, 32]",
       [](GgufWriter& w) {
         reshape(w, "blk.1.attn_k.weight", {64, 64});
       }},
      {"blk.1.ffn_down.weight dims [64, 96] != [96, 64]",
       [](GgufWriter& w) {
         // Swapping the dimensions keeps the element count, so a check on size alone would not
         // notice.
         reshape(w, "blk.1.ffn_down.weight", {64, 96});
       }},
      {"Missing tensor 'blk.1.ffn_up.weight' in GGUF", [](GgufWriter& w) { w.erase_tensor("blk.1.ffn_up.weight"); }},
      // 96 x 64 elements are whole Q8_0 blocks, but a row of 96 is three blocks, and
      // one of 48 (below) would be one and a half.
      {"Tensor 'blk.0.attn_q.weight' row length 48 is not a multiple of block size 32",
       [](GgufWriter& w) {
         // 48 x 128 is 6144 elements, or 192 whole blocks, so the file itself parses and the row
         // check in the loader is reached.
         reshape(w, "blk.0.attn_q.weight", {48, 128}, GgmlType::Q8_0);
       }},
  };
  // Each case starts from a fresh model, so damage does not add up.
  for (const auto& c : cases) {
    GgufWriter w = make_test_model(small());
    c.damage(w);
    // The bytes are released at the end of this statement. That is fine here because just the
    // error text is used afterwards.
    auto r = load(w).model;
    std::string want = c.message;
    if (auto at = want.find("VOCAB"); at != std::string::npos) want.replace(at, 5, v);
    ASSERT_FALSE(r.has_value()) << want;
    EXPECT_EQ(r.error(), want);
  }
}

TEST(LlamaModelLoad, HyperparametersAndTheirDefaults) {
  {
    GgufWriter w = make_test_model(small());
    w.set("general.architecture", GgufValue(GgufValue::Storage(std::int32_t{7})));  // not text: ignored
    w.erase("general.name");
    // With this key gone the key/value head count defaults to the head count, 4, so the
    // projections must be 4 x 16 = 64 wide. The reshapes below provide that.
    w.erase("llama.attention.head_count_kv");
    w.erase("llama.attention.key_length");
    w.erase("llama.rope.freq_base");
    w.erase("llama.attention.layer_norm_rms_epsilon");
    w.erase("llama.context_length");
    w.erase("llama.rope.dimension_count");
    reshape(w, "blk.0.attn_k.weight", {64, 64});  // as many key/value heads as heads
    reshape(w, "blk.0.attn_v.weight", {64, 64});
    reshape(w, "blk.1.attn_k.weight", {64, 64});
    reshape(w, "blk.1.attn_v.weight", {64, 64});
    auto l = load(w);
    ASSERT_TRUE(l.model.has_value()) << l.model.error();
    const LlamaModel& m = **l.model;
    EXPECT_EQ(m.name(), "Tenoru");
    EXPECT_EQ(m.kv_head_count(), 4u);
    EXPECT_EQ(m.head_dim(), 16u);
    EXPECT_EQ(m.rope_dims(), 16u);
    EXPECT_EQ(m.rope_base(), 10000.0f);
    // Compared bit by bit, so a neighbouring float would fail.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(m.rms_eps()), 0x3727C5ACu);
    EXPECT_EQ(m.context_length(), 256u);
    EXPECT_EQ(m.quant_type(), "F32");
  }
  // A smaller context is kept, 4096 is cut to 256, and text falls back to 256. An explicit 0 stays
  // 0 and is not treated as missing.
  const std::vector<std::pair<GgufValue, std::size_t>> contexts = {
      {u32(100), 100}, {u32(4096), 256}, {u32(0), 0}, {GgufValue(std::string("100")), 256}};
  for (const auto& [value, want] : contexts) {
    GgufWriter w = make_test_model(small());
    w.set("llama.context_length", value);
    auto l = load(w);
    ASSERT_TRUE(l.model.has_value());
    EXPECT_EQ((*l.model)->context_length(), want);
  }
  // A rope size of 8 is kept, while 64 is cut to the head size of 16.
  for (const auto& [rope, want] : std::vector<std::pair<std::uint32_t, std::size_t>>{{8, 8}, {64, 16}}) {
    GgufWriter w = make_test_model(small());
    w.set("llama.rope.dimension_count", u32(rope));
    auto l = load(w);
    ASSERT_TRUE(l.model.has_value());
    EXPECT_EQ((*l.model)->rope_dims(), want);
  }
  {  // 128 layers load; the type reported is layer 0's query projection.
    TestModelSpec s = small();
    s.hidden = 32;
    s.ffn = 32;
    s.heads = 2;
    s.kv_heads = 1;
    // The largest accepted count; 129 is refused above. Hidden and feed-forward sizes of 32 keep
    // the model small and make each row one whole Q8_0 block.
    s.layers = 128;
    s.weight_type = GgmlType::Q8_0;
    s.tied_output = true;
    auto l = load(make_test_model(s));
    ASSERT_TRUE(l.model.has_value()) << l.model.error();
    EXPECT_EQ((*l.model)->layer_count(), 128u);
    EXPECT_EQ((*l.model)->quant_type(), "Q8_0");
    EXPECT_FALSE((*l.model)->has_output_matrix());
  }
}

class ModelRun : public ::testing::Test {
 protected:
  void SetUp() override {
    loaded_ = load(make_test_model(small()));
    ASSERT_TRUE(loaded_.model.has_value()) << loaded_.model.error();
    // Borrowed from loaded_, which must keep the model for as long as m_ is used.
    m_ = loaded_.model->get();
    s_ = ScratchAndKv::create(*m_);
  }
  // Score of one candidate computed step by step with forward_token.
  float by_hand(const std::vector<std::uint32_t>& prompt, const std::vector<std::uint32_t>& cand, std::size_t n) {
    // Uses its own scratch, so a call does not disturb s_. The prompt must not be empty, and n
    // must be between 1 and the candidate's length.
    ScratchAndKv s = ScratchAndKv::create(*m_);
    for (std::size_t i = 0; i < prompt.size(); ++i) m_->forward_token(prompt[i], i, true, s);
    // The logits left by the last prompt token already predict the first candidate token, so
    // nothing is fed before this score.
    float total = log_prob(s.logits, cand[0]);
    for (std::size_t k = 1; k < n; ++k) {
      // Feeds the previous candidate token to get the prediction for token k. The last scored
      // token is never fed, so n tokens take n - 1 steps.
      m_->forward_token(cand[k - 1], prompt.size() + k - 1, true, s);
      total += log_prob(s.logits, cand[k]);
    }
    // The sum is divided by a length factor: 1 for one token, and (8 / 6)^0.6, about 1.19, for
    // three.
    return total / std::pow((static_cast<float>(n) + 5.0f) / 6.0f, 0.6f);
  }

  Loaded loaded_;
  const LlamaModel* m_ = nullptr;
  ScratchAndKv s_;
};

TEST_F(ModelRun, OutOfRangeTokenOrPositionChangesNothing) {
  m_->forward_token(5, 0, true, s_);
  // Copies taken before the bad calls. Index 1 is the second of the two layers.
  const auto x = s_.x, logits = s_.logits, keys = s_.key_cache[1];
  // Positions and ids count from 0, so the context length and the vocabulary size are the first
  // invalid values.
  m_->forward_token(6, m_->context_length(), true, s_);
  m_->forward_token(static_cast<std::uint32_t>(m_->vocab_size()), 1, true, s_);
  EXPECT_EQ(s_.x, x);
  EXPECT_EQ(s_.logits, logits);
  EXPECT_EQ(s_.key_cache[1], keys);
}

TEST_F(ModelRun, SharedPrefixScoresEqualScoringEachCandidateAlone) {
  const std::vector<std::uint32_t> prompt = {1, 300, 301, 302};
  // Lengths 3, 1, 0 and 5 mix longer, shorter and empty candidates, so anything left in the caches
  // by one would show in the next.
  const std::vector<std::vector<std::uint32_t>> cands = {{320, 330, 340}, {321}, {}, {322, 323, 324, 325, 326}};
  const auto together = m_->score_batch_shared_prefix(prompt, cands, s_);
  ASSERT_EQ(together.size(), 4u);
  for (std::size_t c = 0; c < cands.size(); ++c) {
    ScratchAndKv fresh = ScratchAndKv::create(*m_);
    const std::vector<std::vector<std::uint32_t>> one = {cands[c]};
    // Exact equality is intended: sharing the prompt must not change even the last bit of a score.
    EXPECT_EQ(m_->score_batch_shared_prefix(prompt, one, fresh)[0], together[c]) << c;
  }
  EXPECT_EQ(together[2], -INFINITY);
  EXPECT_EQ(together[1], by_hand(prompt, cands[1], 1));  // one token: divided by 1
  EXPECT_NEAR(together[0], by_hand(prompt, cands[0], 3), 1e-5);
  // Log-probabilities are at most zero, and dividing by a positive factor keeps them so.
  for (float s : together) EXPECT_LE(s, 0.0f);
}

TEST_F(ModelRun, ContextLimitsCutCandidatesAndRefuseLongPrompts) {
  std::vector<std::uint32_t> prompt(250, 300);
  prompt[0] = 1;
  const std::vector<std::uint32_t> ten = {310, 311, 312, 313, 314, 315, 316, 317, 318, 319};
  const std::vector<std::uint32_t> six(ten.begin(), ten.begin() + 6);
  const std::vector<std::vector<std::uint32_t>> cands = {ten, six};
  const auto s = m_->score_batch_shared_prefix(prompt, cands, s_);
  EXPECT_EQ(s[0], s[1]);  // only 256 - 250 = 6 tokens fit
  // The length factor uses the 6 tokens actually scored, not the candidate's 10.
  EXPECT_NEAR(s[0], by_hand(prompt, ten, 6), 1e-4);

  // A prompt that fills the context leaves no room for a candidate token, so each candidate gets
  // minus infinity.
  std::vector<std::uint32_t> full(256, 300);
  EXPECT_EQ(m_->score_batch_shared_prefix(full, cands, s_), (std::vector<float>{-INFINITY, -INFINITY}));
  // With an empty prompt there are no logits to score a first token from. With no candidates, the
  // result is an empty list.
  EXPECT_EQ(m_->score_batch_shared_prefix({}, cands, s_), (std::vector<float>{-INFINITY, -INFINITY}));
  EXPECT_TRUE(m_->score_batch_shared_prefix(prompt, {}, s_).empty());
}

TEST(LogProb, NormalisesInDoublesAndFloorsUnknownIds) {
  const std::vector<float> two = {0.0f, 0.0f};
  EXPECT_FLOAT_EQ(log_prob(two, 1), -std::log(2.0f));
  // Id 2 is one past the end and gets the fixed floor instead of an out-of-range read.
  EXPECT_EQ(log_prob(two, 2), -20.0f);
  // Differences far below the largest logit vanish in exp but must not poison Z.
  const std::vector<float> wide = {1000.0f, -1000.0f, 999.0f};
  EXPECT_NEAR(log_prob(wide, 0), -std::log1p(std::exp(-1.0)), 1e-6);
  EXPECT_LT(log_prob(wide, 1), -1999.0f);
}

// With no positions available even a prompt of one token does not fit. Creating the scratch for an
// empty context must work as well.
TEST(LlamaModelLoad, ContextZeroScoresEverythingMinusInfinity) {
  GgufWriter w = make_test_model(small());
  w.set("llama.context_length", u32(0));
  auto l = load(w);
  ASSERT_TRUE(l.model.has_value());
  auto s = ScratchAndKv::create(**l.model);
  const std::vector<std::vector<std::uint32_t>> cands = {{5}, {6}};
  const std::vector<std::uint32_t> prompt = {1};
  EXPECT_EQ((*l.model)->score_batch_shared_prefix(prompt, cands, s), (std::vector<float>{-INFINITY, -INFINITY}));
}

}  // namespace
}  // namespace kiroe::reranker
