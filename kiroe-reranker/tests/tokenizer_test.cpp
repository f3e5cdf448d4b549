#include "kiroe/reranker/tokenizer.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "kiroe/reranker/reranker.hpp"

namespace kiroe::reranker {
namespace {

const std::string kMarker = "\xE2\x96\x81";

TEST(RerankStyle, SettingTextsMapToStyles) {
  const std::vector<std::pair<const char*, RerankStyle>> cases = {
      {"hard", RerankStyle::Hard},         {"  Kanji\t", RerankStyle::Hard},
      {"FORMAL", RerankStyle::Hard},       {"kana", RerankStyle::Kana},
      {"SOFT", RerankStyle::Kana},         {"none", RerankStyle::Untagged},
      {"Raw", RerankStyle::Untagged},      {"\u3000raw\u3000", RerankStyle::Untagged},
      {"", RerankStyle::Standard},         {"standard", RerankStyle::Standard},
      {"hard-ish", RerankStyle::Standard}, {"ｈａｒｄ", RerankStyle::Standard},  // full-width letters are not folded
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(RerankStyle::from_config_str(text), want) << text;
  EXPECT_EQ(RerankStyle(RerankStyle::Standard).tag(), "[表記:標準]");
  EXPECT_EQ(RerankStyle(RerankStyle::Hard).tag(), "[表記:硬め]");
  EXPECT_EQ(RerankStyle(RerankStyle::Kana).tag(), "[表記:かな]");
  EXPECT_EQ(RerankStyle(RerankStyle::Untagged).tag(), "");
  for (auto s : {RerankStyle::Standard, RerankStyle::Hard, RerankStyle::Kana}) {
    EXPECT_EQ(RerankStyle(s).tag().size(), 15u);
  }
}

UnigramTokenizer make(std::vector<std::string> tokens, std::vector<float> scores = {},
                      std::vector<std::int32_t> types = {}) {
  auto t = UnigramTokenizer::build(tokens, scores.empty() ? nullptr : &scores, types.empty() ? nullptr : &types, 1, 0);
  EXPECT_TRUE(t.has_value());
  return std::move(*t);
}

using Ids = std::vector<std::uint32_t>;

TEST(UnigramTokenizer, SpaceMarkerAndPrefixFlag) {
  auto t = make({"<unk>", "<s>", kMarker, "a", "b"});
  EXPECT_EQ(t.encode("a b", true), (Ids{2, 3, 2, 4}));
  EXPECT_EQ(t.encode(" a", true), (Ids{2, 3}));  // no second marker
  EXPECT_EQ(t.encode(kMarker + "a", true), (Ids{2, 3}));
  EXPECT_EQ(t.encode("a", false), (Ids{3}));
  EXPECT_EQ(t.encode("", true), Ids{});
  EXPECT_EQ(t.encode("", false), Ids{});
}

TEST(UnigramTokenizer, UncoveredCharactersFallBackToBytesOrUnknown) {
  // "あ" is E3 81 82; "い" is E3 81 84 and has no byte token for 0x84.
  auto t = make({"<unk>", "<s>", "<0xE3>", "<0x81>", "<0x82>", "x", "<0x09>", "<0xe3>"});
  EXPECT_EQ(t.encode("あ", false), (Ids{7, 3, 4}));  // the later <0xe3> replaced <0xE3>
  EXPECT_EQ(t.encode("い", false), (Ids{0}));
  EXPECT_EQ(t.encode("xい\tx", false), (Ids{5, 0, 6, 5}));  // the tab is kept, not a space
  EXPECT_EQ(t.encode("\xE3\x80\x80", false), (Ids{0}));     // U+3000 is not a space marker
}

TEST(UnigramTokenizer, TokenTypesDecideWhatMatchesText) {
  // Types: 2 unknown, 3 control, 5 unused, 6 byte never match; 1 normal and 4 user-defined
  // do, the latter with score 0 whatever the score list says.
  auto t = make({"<unk>", "<s>", "p", "q", "r", "s", "ab", "a", "b", "<0x70>"}, {0, 0, -1, -1, -1, -1, -50, -1, -1, 0},
                {2, 3, 2, 3, 5, 6, 4, 1, 1, 6});
  EXPECT_EQ(t.encode("p", false), (Ids{9}));  // "p" is unknown-typed: its byte token serves
  EXPECT_EQ(t.encode("q", false), (Ids{0}));
  EXPECT_EQ(t.encode("ab", false), (Ids{6}));  // user-defined 0 beats -1 + -1
  EXPECT_EQ(t.unk_score(), -11.0f);            // lowest joined (-1; "ab" scores 0) minus 10
}

TEST(UnigramTokenizer, DefaultScoresAndTies) {
  auto t = make({"<unk>", "<s>", "a", "b", "ab"});
  EXPECT_EQ(t.unk_score(), -20.0f);  // every piece -10 without scores
  EXPECT_EQ(t.encode("ab", false), (Ids{4}));
  EXPECT_EQ(t.encode("abc", false), (Ids{4, 0}));

  // "ab" totals the same as "a" + "b": the first path found (the one piece, reached
  // from offset 0) stays.
  auto tie = make({"<unk>", "<s>", "a", "b", "ab"}, {0, 0, -1, -1, -2});
  EXPECT_EQ(tie.encode("ab", false), (Ids{4}));

  // A later token with the same text takes over its id and score.
  auto dup = make({"<unk>", "<s>", "a", "a"}, {0, 0, -1, -3});
  EXPECT_EQ(dup.encode("a", false), (Ids{3}));

  // Everything filtered out: unknown score -35, one unknown id per character.
  std::vector<std::string> toks = {"<unk>", "<s>", "a"};
  std::vector<std::int32_t> types = {2, 3, 5};
  auto none = UnigramTokenizer::build(toks, nullptr, &types, 1, 0);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->unk_score(), -35.0f);
  EXPECT_EQ(none->encode("aa", false), (Ids{0, 0}));
}

TEST(UnigramTokenizer, MalformedUtf8IsSegmentedByteByByte) {
  auto t = make({"<unk>", "<s>", "a", "<0xFF>"});
  EXPECT_EQ(t.encode("a\xFF\xE3\x81", false), (Ids{2, 3, 0, 0}));
}

TEST(UnigramTokenizer, FromGgufReadsKeysAndDefaults) {
  using S = GgufValue::Storage;
  std::unordered_map<std::string, GgufValue> md;
  EXPECT_EQ(UnigramTokenizer::from_gguf(md).error(), "Missing tokenizer.ggml.tokens in GGUF");
  md["tokenizer.ggml.tokens"] = GgufValue(S(std::vector<std::int32_t>{1}));
  EXPECT_EQ(UnigramTokenizer::from_gguf(md).error(), "Missing tokenizer.ggml.tokens in GGUF");
  md["tokenizer.ggml.tokens"] = GgufValue(S(std::vector<std::string>{}));
  EXPECT_EQ(UnigramTokenizer::from_gguf(md).error(), "Empty vocabulary");

  md["tokenizer.ggml.tokens"] = GgufValue(S(std::vector<std::string>{"<unk>", "<s>", "a"}));
  md["tokenizer.ggml.scores"] = GgufValue(S(std::vector<std::int32_t>{1, 2, 3}));  // wrong kind: absent
  md["tokenizer.ggml.token_type"] = GgufValue(S(std::vector<float>{1, 1, 1}));     // wrong kind: absent
  auto d = UnigramTokenizer::from_gguf(md);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->bos_id(), 1u);
  EXPECT_EQ(d->unk_id(), 0u);
  EXPECT_EQ(d->unk_score(), -20.0f);

  const std::vector<std::pair<S, std::uint32_t>> ids = {
      {S(std::uint8_t{7}), 7}, {S(std::uint16_t{7}), 7}, {S(std::uint64_t{7}), 7},
      {S(std::int64_t{7}), 7}, {S(std::int32_t{-7}), 1}, {S(7.0f), 1},
      {S(std::int16_t{7}), 1},
  };
  for (const auto& [v, want] : ids) {
    md["tokenizer.ggml.bos_token_id"] = GgufValue(v);
    md["tokenizer.ggml.unknown_token_id"] = GgufValue(v);
    auto t = UnigramTokenizer::from_gguf(md);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->bos_id(), want) << v.index();
    EXPECT_EQ(t->unk_id(), want == 1 ? 0u : want) << v.index();
  }
}

std::string unhex(const std::string& h) {
  std::string out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

// A vocabulary trained by sentencepiece and the ids it gave (tests/data/
// make_spm_fixture.py): an independent unigram implementation must agree with ours.
TEST(UnigramTokenizer, AgreesWithSentencepieceOnMixedText) {
  std::ifstream vf(std::string(KIROE_TEST_DATA_DIR) + "/spm_vocab.txt");
  ASSERT_TRUE(vf) << "missing fixture";
  std::vector<std::string> tokens;
  std::vector<float> scores;
  std::vector<std::int32_t> types;
  std::string line;
  while (std::getline(vf, line)) {
    std::istringstream in(line);
    std::size_t id;
    std::int32_t type;
    std::string score, hex;
    in >> id >> type >> score >> hex;
    ASSERT_EQ(id, tokens.size());
    tokens.push_back(unhex(hex));
    scores.push_back(std::stof(score));
    types.push_back(type);
  }
  auto t = UnigramTokenizer::build(tokens, &scores, &types, 1, 0);
  ASSERT_TRUE(t.has_value());
  std::ifstream cf(std::string(KIROE_TEST_DATA_DIR) + "/spm_cases.txt");
  int cases = 0;
  while (std::getline(cf, line)) {
    std::istringstream in(line);
    std::string hex;
    in >> hex;
    Ids want;
    for (std::uint32_t id; in >> id;) want.push_back(id);
    const std::string text = unhex(hex);
    EXPECT_EQ(t->encode(text, true), want) << text;
    ++cases;
  }
  EXPECT_GE(cases, 10);
}

}  // namespace
}  // namespace kiroe::reranker
