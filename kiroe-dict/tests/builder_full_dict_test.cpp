// Checks the full base dictionary that scripts/build-dict.sh makes from Debian's
// IPADIC and scowl data. Skipped when that file has not been built in this tree.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiroe/dict/dictionary.hpp"

using kiroe::dict::Dictionary;

namespace {

class FullDict : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::filesystem::path path = KIROE_BINARY_DIR "/kiroe.dict";
    if (!std::filesystem::exists(path)) return;
    auto d = Dictionary::open(path);
    ASSERT_TRUE(d) << d.error();
    dict_ = new Dictionary(std::move(*d));
  }
  static void TearDownTestSuite() {
    delete dict_;
    dict_ = nullptr;
  }
  void SetUp() override {
    if (dict_ == nullptr) GTEST_SKIP() << "kiroe.dict not built (run scripts/build-dict.sh)";
  }

  static bool has_surface(std::string_view reading, std::string_view surface) {
    const auto entries = dict_->lookup_ja_exact(reading);
    return std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.surface == surface; });
  }

  static inline Dictionary* dict_ = nullptr;
};

TEST_F(FullDict, PosTableComesFromIpadic) {
  // IPADIC's 1,316 classes, then the connection classes of the most frequent words.
  EXPECT_GE(dict_->pos_size(), 1316u);
  // The converter rewrites IPADIC's period and comma features so that these are found
  // rather than left at out-of-range defaults.
  EXPECT_EQ(dict_->pos_punct_period(), 8);
  EXPECT_EQ(dict_->pos_punct_comma(), 10);
  EXPECT_EQ(dict_->pos_bos_eos(), 0);
  EXPECT_EQ(dict_->pos_noun_general(), 1285);
  EXPECT_EQ(dict_->pos_noun_number(), 1295);
}

TEST_F(FullDict, EverydayWordsAreThere) {
  struct Case {
    const char* reading;
    const char* surface;
  } cases[] = {
      {"あめ", "雨"},       {"あめ", "飴"}, {"きょう", "今日"},   {"わたし", "私"}, {"にほん", "日本"},
      {"がっこう", "学校"}, {"は", "は"},   {"たべる", "食べる"}, {"。", "。"},     {"ゔぁいおりん", "ヴァイオリン"},
  };
  for (const Case& c : cases) EXPECT_TRUE(has_surface(c.reading, c.surface)) << c.reading << " " << c.surface;
  EXPECT_GT(dict_->ja_entry_count(), 350'000u);
}

TEST_F(FullDict, EnglishTiersGlossaryAndCorrections) {
  const auto the = dict_->lookup_en_exact("the");
  ASSERT_TRUE(the);
  EXPECT_TRUE(the->common_tier35());
  const auto github = dict_->lookup_en_exact("github");
  ASSERT_TRUE(github);
  EXPECT_EQ(github->surface, "GitHub");
  EXPECT_TRUE(github->dev_glossary());

  const auto fuinki = dict_->lookup_ja_correction("ふいんき");
  ASSERT_TRUE(fuinki);
  EXPECT_EQ(fuinki->right, "ふんいき");
  EXPECT_TRUE(has_surface("ふんいき", "雰囲気"));
}

// A strong correction puts a cheap node over its wrong reading, so a wrong reading that
// is the proper reading of another word would take that word's place: がいしゅつ would
// turn into 既出 instead of 外出, and the じさ inside おじさん into 示唆.
TEST_F(FullDict, CorrectionsDoNotShadowWordsOfTheirOwn) {
  struct Case {
    const char* reading;
    const char* word;
  } cases[] = {
      {"がいしゅつ", "外出"},
      {"じさ", "時差"},
      {"けんりつ", "県立"},
      {"いちよう", "一様"},
      {"せいすい", "盛衰"},
      {"しんしょう", "心証"},
      {"いっしょけんめい", "一所懸命"},
      {"でんぱん", "伝搬"},
      {"おうい", "王位"},
      {"おうう", "奥羽"},
      {"たいく", "体躯"},
      {"とうい", "糖衣"},
      {"じゅうほう", "銃砲"},
      {"はじょう", "波状"},
      {"ふしゅう", "腐臭"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reading);
    EXPECT_TRUE(has_surface(c.reading, c.word));
    EXPECT_FALSE(dict_->lookup_ja_correction(c.reading));
  }

  // 一家言 is read いっかげん; いっかごん is the slip, not the other way round.
  EXPECT_TRUE(dict_->lookup_ja_corrections("いっかげん").empty());
  const auto ikkagon = dict_->lookup_ja_corrections("いっかごん");
  ASSERT_EQ(ikkagon.size(), 1u);
  EXPECT_EQ(ikkagon[0].right, "いっかげん");
  EXPECT_EQ(ikkagon[0].surface, "一家言");
}

}  // namespace
