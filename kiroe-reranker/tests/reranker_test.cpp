/*
 * Exercises the reranker from model file to scores, on small models with generated weights. The
 * fixture writes a GGUF file and loads it for each test; questions go in through score_candidates,
 * while RerankerTestPeer opens the implementation so that token ids, cache entries and the
 * poisoned flag can be checked directly. Expected ids and scores come from the same tokenizer and
 * model code, so the tests pin how the parts are joined rather than particular numbers. The load
 * tests build their own files, some of them damaged before they are written.
 */
#include "kiroe/reranker/reranker.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "kiroe/reranker/test_model.hpp"
#include "reranker_impl.hpp"
#include "test_support.hpp"

namespace kiroe::reranker {
namespace {

using testing::TempDir;

// The error and info tests spell out these values (600 tokens, 2 layers, "tiny", "Q8_0"), so a
// change here must be carried over to them. Widths 64 and 96 are whole multiples of the 32 values
// in a Q8_0 block.
TestModelSpec small() {
  TestModelSpec s;
  s.vocab = 600;
  s.hidden = 64;
  s.ffn = 96;
  s.layers = 2;
  s.heads = 4;
  s.kv_heads = 2;
  s.weight_type = GgmlType::Q8_0;
  s.name = "tiny";
  return s;
}

// GoogleTest builds a new fixture object for each test, so the cache starts empty and the entry
// counts below are exact.
class Reranker : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so bodies may use rr_ without checking
  // it.
  void SetUp() override {
    path_ = dir_.path() / "m.gguf";
    ASSERT_TRUE(write_test_model(path_, small()).has_value());
    auto r = NeuralReranker::load_from_path(path_);
    ASSERT_TRUE(r.has_value()) << r.error();
    rr_ = *r;
  }
  NeuralReranker::Impl& impl() { return RerankerTestPeer::impl(*rr_); }
  std::size_t cache_size() { return impl().state.cache.size(); }
  // For questions that must be answered: a missing result is recorded as a failure and becomes an
  // empty vector. Tests that expect a refusal call score_candidates themselves.
  std::vector<float> score(std::string_view l, std::string_view r, std::vector<std::string> c,
                           RerankStyle st = RerankStyle::Standard) {
    auto s = rr_->score_candidates(l, r, st, c);
    EXPECT_TRUE(s.has_value());
    return s.value_or(std::vector<float>{});
  }

  // Members are destroyed in reverse order, so the fixture drops its hold on the model before the
  // directory with its file goes.
  TempDir dir_;
  std::filesystem::path path_;
  std::shared_ptr<NeuralReranker> rr_;
};

TEST_F(Reranker, InfoDescribesTheLoadedModel) {
  const RerankerInfo i = rr_->info();
  EXPECT_TRUE(i.ready);
  EXPECT_EQ(i.model_path, path_.string());
  EXPECT_EQ(i.model_name, "tiny");
  EXPECT_EQ(i.quant_type, "Q8_0");
  EXPECT_EQ(i.vocab_size, 600u);
  EXPECT_EQ(i.layers, 2u);

  // The byte FF cannot occur in UTF-8. The file must still open under its raw name, while the
  // reported path shows U+FFFD (EF BF BD) in its place.
  const auto odd = dir_.path() / "m\xff.gguf";
  std::filesystem::copy_file(path_, odd);
  auto r = NeuralReranker::load_from_path(odd);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ((*r)->info().model_path, (dir_.path() / "m\xEF\xBF\xBD.gguf").string());
}

TEST_F(Reranker, FewerThanTwoCandidatesGiveNothing) {
  EXPECT_FALSE(rr_->score_candidates("きょうは", "", RerankStyle::Standard, std::vector<std::string>{"晴れ"}));
  EXPECT_FALSE(rr_->score_candidates("きょうは", "", RerankStyle::Standard, std::vector<std::string>{}));
  EXPECT_EQ(cache_size(), 0u);
}

TEST_F(Reranker, PromptLayoutFollowsStyleAndLeftContext) {
  const UnigramTokenizer& tok = impl().tokenizer;
  std::vector<std::uint32_t> want = {tok.bos_id()};
  for (auto id : tok.encode("きょうは", true)) want.push_back(id);
  EXPECT_EQ(impl().prompt_ids(RerankStyle::Untagged, "きょうは"), want);
  EXPECT_EQ(impl().prompt_ids(RerankStyle::Untagged, ""), std::vector<std::uint32_t>{tok.bos_id()});
  auto tagged = impl().prompt_ids(RerankStyle::Kana, "");
  EXPECT_EQ(tagged.size(), 1 + tok.encode("[表記:かな]", true).size());

  const std::vector<std::string> cands = {"今日", ""};
  const auto right = tok.encode("です", false);
  // Spaces, including U+3000, count as no left context. The candidate then begins the text and is
  // encoded with the prefix flag set; after a real left context the flag is off. The right context
  // is encoded on its own and appended, never joined to the candidate first.
  for (std::string_view blank : {"", "  ", "\u3000"}) {
    const auto ids = impl().candidate_ids(blank, "です", cands);
    auto marked = tok.encode("今日", true);
    marked.insert(marked.end(), right.begin(), right.end());
    EXPECT_EQ(ids[0], marked);
    EXPECT_EQ(ids[1], right);  // an empty candidate is its right context alone
  }
  auto plain = tok.encode("今日", false);
  plain.insert(plain.end(), right.begin(), right.end());
  EXPECT_EQ(impl().candidate_ids("きょうは", "です", cands)[0], plain);
}

TEST_F(Reranker, ScoresMatchTheModelOnTheSamePrompt) {
  const std::vector<std::string> cands = {"今日", "", "きょう"};
  const auto got = score("あしたも", "", cands);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1], -INFINITY);  // no tokens at all
  // Separate buffers keep this computation independent of whatever the earlier call left in the
  // reranker's own state.
  ScratchAndKv s = ScratchAndKv::create(*impl().model);
  const auto want = impl().model->score_batch_shared_prefix(impl().prompt_ids(RerankStyle::Standard, "あしたも"),
                                                            impl().candidate_ids("あしたも", "", cands), s);
  EXPECT_EQ(got, want);
  for (float f : got) EXPECT_LE(f, 0.0f);
  // With a right context an empty candidate is scored on it.
  EXPECT_TRUE(std::isfinite(score("あしたも", "です", cands)[1]));
}

// Left contexts that agree in their last 64 characters share one entry, as do right contexts that
// agree in their first 24. Both "zzz" and "qq" fall off the front, so the second call adds
// nothing.
TEST_F(Reranker, ContextsAreCutBeforeTheyReachTheCacheKey) {
  const std::string tail(64, 'a');
  const std::vector<std::string> cands = {"x", "y"};
  const auto a = score("zzz" + tail, "", cands);
  const auto b = score("qq" + tail, "", cands);
  EXPECT_EQ(a, b);
  EXPECT_EQ(cache_size(), 1u);

  const std::string right30 = "123456789012345678901234ABCDEF";
  EXPECT_EQ(score("l", right30, cands), score("l", right30.substr(0, 24), cands));
  EXPECT_EQ(cache_size(), 2u);
  // Characters, not bytes: 64 kana are 192 bytes.
  std::string kana;
  for (int i = 0; i < 64; ++i) kana += "あ";
  score("漢" + kana, "", cands);
  score(kana, "", cands);
  EXPECT_EQ(cache_size(), 3u);
}

TEST_F(Reranker, CacheKeysCoverStyleAndCandidateOrder) {
  const auto fwd = score("きょうは", "", {"晴れ", "雨", "くもり"});
  const auto rev = score("きょうは", "", {"くもり", "雨", "晴れ"});
  EXPECT_EQ(cache_size(), 2u);
  // Scores are stored by position, so a reversed list needs its own entry, yet each candidate's
  // score must not depend on its neighbours: first in one list equals last in the other.
  EXPECT_EQ(fwd[0], rev[2]);
  EXPECT_EQ(fwd[1], rev[1]);
  EXPECT_EQ(fwd[2], rev[0]);
  score("きょうは", "", {"晴れ", "雨", "くもり"}, RerankStyle::Hard);
  EXPECT_EQ(cache_size(), 3u);
  EXPECT_EQ(score("きょうは", "", {"晴れ", "雨", "くもり"}), fwd);  // answered from the cache
  EXPECT_EQ(cache_size(), 3u);
}

TEST_F(Reranker, CacheEvictsInInsertionOrderAt512) {
  auto ask = [&](int i) { return score("q" + std::to_string(i), "", {"a", "b"}); };
  const auto first = ask(0);
  for (int i = 1; i < 512; ++i) {
    ask(i);
    // If hits renewed an entry, q0 would be the newest here and q1 would be evicted first. In
    // insertion order question 512 pushes out q0, and 513 pushes out q1.
    ask(0);  // hits do not refresh the entry's place
  }
  EXPECT_EQ(cache_size(), 512u);
  CacheKey k0{RerankStyle::Standard, "q0", "", {"a", "b"}};
  CacheKey k1{RerankStyle::Standard, "q1", "", {"a", "b"}};
  EXPECT_TRUE(impl().state.cache.contains(k0));
  ask(512);
  EXPECT_EQ(cache_size(), 512u);
  EXPECT_FALSE(impl().state.cache.contains(k0));
  EXPECT_TRUE(impl().state.cache.contains(k1));
  ask(513);
  EXPECT_FALSE(impl().state.cache.contains(k1));
  EXPECT_EQ(ask(0), first);  // recomputed on the same buffers, same numbers
}

// After a scoring call died holding the work state, its buffers may be half written:
// nothing is answered any more, not even a question the cache already holds.
TEST_F(Reranker, PoisonedStateAnswersNothingButInfo) {
  const std::vector<std::string> cands = {"今日", "きょう"};
  // Filling the cache first makes the repeated question below prove that the poisoned flag is
  // checked before a stored answer is returned.
  ASSERT_TRUE(rr_->score_candidates("あしたも", "", RerankStyle::Standard, cands).has_value());
  impl().state.poisoned = true;
  EXPECT_FALSE(rr_->score_candidates("あしたも", "", RerankStyle::Standard, cands).has_value());
  EXPECT_FALSE(rr_->score_candidates("べつの", "", RerankStyle::Standard, cands).has_value());
  EXPECT_EQ(cache_size(), 1u);
  EXPECT_TRUE(rr_->info().ready);
}

TEST_F(Reranker, ThreadsGetTheSerialResults) {
  std::vector<std::vector<std::string>> questions;
  for (int i = 0; i < 24; ++i) questions.push_back({"候補" + std::to_string(i), "こうほ", std::to_string(i * 7)});
  // The serial answers come from a second instance, so the shared one starts with an empty cache
  // and its threads have to compute.
  auto other = NeuralReranker::load_from_path(path_);
  ASSERT_TRUE(other.has_value());
  std::vector<std::vector<float>> serial;
  for (const auto& q : questions) serial.push_back(*(*other)->score_candidates("左", "右", RerankStyle::Standard, q));

  std::vector<std::vector<float>> got(questions.size());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Thread t takes questions t, t + 4, t + 8 and so on, six each. No two threads write the
      // same element of got, which was sized beforehand, so it needs no lock.
      for (std::size_t i = t; i < questions.size(); i += 4) {
        got[i] = *rr_->score_candidates("左", "右", RerankStyle::Standard, questions[i]);
        (void)rr_->info();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(got, serial);
}

TEST(RerankerLoad, ErrorsComeFromTheFailingStep) {
  TempDir dir;
  auto missing = NeuralReranker::load_from_path(dir.path() / "none.gguf");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("Failed to open ")) << missing.error();
  EXPECT_EQ(NeuralReranker::load_from_path(dir.write("bad.gguf", "GGML....")).error(), "Invalid GGUF magic header");

  struct Case {
    const char* message;
    std::function<void(GgufWriter&)> damage;
  };
  // Resizes the embedding and output tensors together, with data to match, so that they still
  // agree with each other and only the token count differs.
  auto rows = [](GgufWriter& w, std::uint64_t n) {
    for (const char* name : {"token_embd.weight", "output.weight"}) {
      auto* t = w.find_tensor(name);
      t->dims[1] = n;
      t->data = random_tensor_data(t->type, t->dims[0] * n, t->dims[0], 1);
    }
  };
  const std::vector<Case> cases = {
      {"Missing tokenizer.ggml.tokens in GGUF", [](GgufWriter& w) { w.erase("tokenizer.ggml.tokens"); }},
      {"Unsupported GGUF architecture: gpt2",
       [](GgufWriter& w) { w.set("general.architecture", GgufValue(std::string("gpt2"))); }},
      // Ids the tokenizer can produce must have embedding rows.
      {"Tokenizer has 600 tokens but token_embd has 599 rows", [&](GgufWriter& w) { rows(w, 599); }},
      {"bos_token_id 600 is not below vocab_size 600",
       [](GgufWriter& w) { w.set("tokenizer.ggml.bos_token_id", GgufValue(GgufValue::Storage(std::uint32_t{600}))); }},
      {"unknown_token_id 999 is not below vocab_size 600",
       [](GgufWriter& w) {
         w.set("tokenizer.ggml.unknown_token_id", GgufValue(GgufValue::Storage(std::int64_t{999})));
       }},
  };
  for (const auto& c : cases) {
    // Starts from an undamaged model each time, so that the message can only come from this case's
    // change.
    GgufWriter w = make_test_model(small());
    c.damage(w);
    auto r = NeuralReranker::load_from_path(dir.write("m.gguf", w.serialize()));
    ASSERT_FALSE(r.has_value()) << c.message;
    EXPECT_EQ(r.error(), c.message);
  }
  {  // More embedding rows than tokens is fine (padding rows).
    GgufWriter w = make_test_model(small());
    rows(w, 620);
    auto r = NeuralReranker::load_from_path(dir.write("pad.gguf", w.serialize()));
    ASSERT_TRUE(r.has_value()) << r.error();
    // The reported vocabulary size is the number of embedding rows, 620, not the 600 tokens.
    EXPECT_EQ((*r)->info().vocab_size, 620u);
  }
}

TEST(RerankerLoad, PromptFillingTheContextScoresMinusInfinityAndIsCached) {
  TempDir dir;
  TestModelSpec s = small();
  // With 12 positions, the start token, style tag and left text leave no room for a candidate.
  // That is still an answer, one minus infinity per candidate, and is cached like others, unlike a
  // refused call, which returns no value.
  s.context = 12;
  const auto p = dir.path() / "short.gguf";
  ASSERT_TRUE(write_test_model(p, s).has_value());
  auto r = NeuralReranker::load_from_path(p);
  ASSERT_TRUE(r.has_value());
  const std::vector<std::string> cands = {"a", "b"};
  auto got = (*r)->score_candidates("とてもながいひだりのぶんみゃく", "", RerankStyle::Standard, cands);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, (std::vector<float>{-INFINITY, -INFINITY}));
  EXPECT_EQ(RerankerTestPeer::impl(**r).state.cache.size(), 1u);
}

}  // namespace
}  // namespace kiroe::reranker
