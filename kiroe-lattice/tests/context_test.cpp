/*
 * Pins down how text around the caret, typed keys and kana become topic bits, code and HR flags
 * and term sets, and how those weight a Japanese candidate. The first tests run the analysis on
 * small strings and compare whole results, so an unexpected extra topic fails as surely as a
 * missing one. The bonus table then skips the analysis and fills a profile by hand, which isolates
 * the scoring rules. The last test joins the two stages by scoring candidates with an analysed
 * profile.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiroe/lattice/context.hpp"

using kiroe::lattice::ContextProfile;
namespace lt = kiroe::lattice;

namespace {

// A count of zero or less gives an empty string.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Filler of three-byte characters, so a window that counted bytes instead of
// characters would cut a different place.
std::string pad(int chars) { return repeat("あ", chars); }

// Passes an empty buffer and empty kana, so the topics can come from nothing but the text on the
// two sides of the caret.
std::uint32_t topics_of(const std::string& left, const std::string& right) {
  return ContextProfile::analyze_with_buffer(left, right, "", "").topics;
}

}  // namespace

// Keywords are counted as distinct words: 経費 ten times is still one, and gives no topic once it
// lies far from the caret.
TEST(ContextProfileWindows, TopicNeedsTwoKeywordsOrOneNearTheCaret) {
  const struct {
    const char* name;
    // The caret sits at the end of left and the start of right, so padding after a left keyword or
    // before a right one moves it away. Window edges are hit by one character: 経費予算 plus 997
    // fillers is 1001 characters, so a window of 1000 loses 経 and 予算 alone is left, too far away
    // to count. On the right, 253 fillers plus 経費予算 is 257, so 算 falls outside 256 and 経費 alone
    // remains.
    std::string left, right;
    // Compared for equality, so a row expecting two topics must list both bits.
    std::uint32_t want;
  } cases[] = {
      {"one keyword far before the caret", "実装" + pad(100), "", 0},
      {"one keyword within 64 characters", pad(100) + "実装" + pad(60), "", lt::kTopicTechnology},
      {"one keyword far after the caret", "", pad(100) + "実装", 0},
      {"one keyword just after the caret", "", "実装" + pad(100), lt::kTopicTechnology},
      {"two finance keywords far apart", "経費" + pad(300) + "予算" + pad(300), "", lt::kTopicFinance},
      {"two keywords split across sides", "経費" + pad(100), pad(100) + "予算", lt::kTopicFinance},
      {"one keyword ten times", repeat("経費" + pad(10), 10) + pad(100), "", 0},
      {"left window is the last 1000 characters", "経費予算" + pad(997), "", 0},
      {"left window counts characters", "経費予算" + pad(990), "", lt::kTopicFinance},
      {"right window is the first 256 characters", "", pad(253) + "経費予算", 0},
      {"right window counts characters", "", pad(200) + "経費予算", lt::kTopicFinance},
      {"near window counts characters", "人事" + pad(60), "", lt::kTopicHumanResources},
      {"weather", "天気予報", "", lt::kTopicWeather},
      {"research", "論文" + pad(10), "", lt::kTopicResearch},
      {"two topics", "経費と異動", "", lt::kTopicFinance | lt::kTopicHumanResources},
      // Technology tokens stand alone; some only in their exact case.
      {"API token", "the API", "", lt::kTopicTechnology},
      {"lower-case api", "the api", "", 0},
      {"APIs", "APIs", "", 0},
      {"Code in any case", "Code", "", lt::kTopicTechnology},
      {"codebase", "codebase", "", 0},
      {"GitHub lower-cased", "on github.", "", lt::kTopicTechnology},
      {"AIモデル counts twice", "AIモデル" + pad(100), "", lt::kTopicTechnology},
      {"token and keyword far away", "API" + pad(100), "", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(topics_of(c.left, c.right), c.want) << c.name;
}

TEST(ContextProfileWindows, CodeAndHrFlags) {
  const auto hr = ContextProfile::analyze("人事の", "");
  EXPECT_TRUE(hr.hr_context);
  EXPECT_FALSE(hr.code_context);

  // The code hint: two technology keywords anywhere, or an accuracy term on the left,
  // which sets no topic of its own.
  const auto far_tech = ContextProfile::analyze("実装と設計" + pad(100), "");
  // The filler puts both words beyond the near window, so this flag comes from the count of two
  // and not from closeness.
  EXPECT_TRUE(far_tech.code_context);
  const auto accuracy = ContextProfile::analyze("変換精度", "");
  EXPECT_TRUE(accuracy.code_context);
  EXPECT_EQ(accuracy.topics, 0u);
  EXPECT_FALSE(ContextProfile::analyze("", "変換精度").code_context);
  // The counterpart of far_tech: at the same distance a single keyword leaves the flag off.
  EXPECT_FALSE(ContextProfile::analyze("実装" + pad(100), "").code_context);

  // Kana technology words set both the topic and the code flag.
  const auto kana = ContextProfile::analyze_with_kana("", "", "ばぐをなおす");
  EXPECT_EQ(kana.topics, lt::kTopicTechnology);
  EXPECT_TRUE(kana.code_context);
}

TEST(ContextProfileBuffer, KanaAndTypedBufferApplyWithoutContext) {
  const auto p = ContextProfile::analyze_with_buffer("", "", "git push", "てんきがいい");
  EXPECT_EQ(p.topics, lt::kTopicTechnology | lt::kTopicWeather);
  EXPECT_TRUE(p.code_context);
  EXPECT_FALSE(p.hr_context);
  // "git" and "push" are long enough to be collected as Latin words, yet the set stays empty:
  // terms come from the text around the caret, not from what is being typed.
  EXPECT_TRUE(p.cjk_terms.empty());
  EXPECT_TRUE(p.latin_terms.empty());
  // The analysis leaves this at zero; the bonus tests below set it themselves to stand for the
  // user's roles.
  EXPECT_EQ(p.profile_topics, 0u);

  // The edge rules differ by word. "trust" matches through "rust" inside it, while "git" needs a
  // boundary, so "gitpush" fails. Capital PR may touch lower-case letters, as in "myPR" and "PRs",
  // but not another capital, as in "APR"; lower-case "pr" matches before a hyphen but not inside
  // "april".
  const struct {
    const char* buffer;
    bool code_like;
  } cases[] = {
      {"trust", true},  // a code word as a plain substring
      {"Docker", true},    {"git push", true}, {"gitpush", false}, {"PRs", true}, {"APR", false},    {"myPR", true},
      {"pr-review", true}, {"april", false},   {"k8s", true},      {"K8S", true}, {"kyouha", false}, {"SQLite", true},
  };
  for (const auto& c : cases) {
    const auto q = ContextProfile::analyze_with_buffer("", "", c.buffer, "");
    EXPECT_EQ(q.topics, c.code_like ? lt::kTopicTechnology : 0u) << c.buffer;
    EXPECT_EQ(q.code_context, c.code_like) << c.buffer;
  }
}

// A change of script ends a run, so 東京タワー gives two terms, and so does the middle dot. The long
// vowel mark and 々 belong to the run they stand in. A lone kanji is dropped.
TEST(ContextProfileTerms, CollectsKanjiAndKatakanaRuns) {
  const struct {
    std::string text;
    std::vector<std::string> terms;
  } cases[] = {
      {"東京都の天気", {"東京都", "天気"}},
      {"東京タワー", {"東京", "タワー"}},
      {"コーヒー・ラテ", {"コーヒー", "ラテ"}},
      {"一二三四五六七八九", {}},  // nine kanji: skipped whole, not cut
      {"一二三四五六七八", {"一二三四五六七八"}},
      {"人々", {"人々"}},
      {"木", {}},
  };
  for (const auto& c : cases) {
    const auto p = ContextProfile::analyze(c.text, "");
    // The size check together with the lookups below proves the set is exactly the expected one,
    // with no stray terms.
    EXPECT_EQ(p.cjk_terms.size(), c.terms.size()) << c.text;
    for (const auto& t : c.terms) EXPECT_TRUE(p.cjk_terms.contains(t)) << c.text << " / " << t;
  }

  // Seventy distinct two-kanji runs: the set stops at 64.
  std::string distinct;
  // Pairs never overlap: i = 0 uses 0x4E00 and 0x4E01, i = 69 uses 0x4E8A and 0x4E8B. That whole
  // range takes three bytes in UTF-8, which the fixed encoding below relies on; 0x4E00 becomes E4
  // B8 80.
  const char32_t base = 0x4E00;
  for (int i = 0; i < 70; ++i) {
    std::string run;
    for (char32_t c : {base + 2 * i, base + 2 * i + 1}) {
      run += static_cast<char>(0xE0 | (c >> 12));
      run += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      run += static_cast<char>(0x80 | (c & 0x3F));
    }
    // The separator is essential: without it the 140 kanji would form one run, which is over the
    // length limit and would be skipped whole.
    distinct += run + "、";
  }
  EXPECT_EQ(ContextProfile::analyze(distinct, "").cjk_terms.size(), 64u);
}

TEST(ContextProfileTerms, CollectsLatinWordsPreferringCapitals) {
  const auto p = ContextProfile::analyze("github と GitHub、GitLab と GITLAB ..foo.. 1234 x9 ab v1.2", "");
  // A capitalised spelling replaces the lower-case one seen first, but a later capitalised one
  // does not replace it again: GitLab stays although GITLAB follows.
  EXPECT_EQ(p.en_echo_surface("github"), "GitHub");
  EXPECT_EQ(p.en_echo_surface("gitlab"), "GitLab");
  // Dots at the ends are trimmed, while the one inside "v1.2" is kept.
  EXPECT_EQ(p.en_echo_surface("foo"), "foo");
  EXPECT_EQ(p.en_echo_surface("v1.2"), "v1.2");
  // Digits without a letter are no word, and the two-character "x9" and "ab" are too short.
  EXPECT_FALSE(p.en_echo_surface("1234"));
  EXPECT_FALSE(p.en_echo_surface("x9"));
  EXPECT_FALSE(p.en_echo_surface("ab"));
  EXPECT_FALSE(p.en_echo_surface("GitHub"));  // keys are lower case
  // The four are github, gitlab, foo and v1.2; spelling variants share one entry.
  EXPECT_EQ(p.latin_terms.size(), 4u);

  // The map stops taking new words at 48 but still upgrades the ones it has.
  std::string words;
  // word0 to word47 fill the map exactly, so "extra" is the first word to be refused, while
  // "Word1" still finds its existing entry.
  for (int i = 0; i < 48; ++i) words += "word" + std::to_string(i) + " ";
  words += "extra word0 Word1";
  const auto q = ContextProfile::analyze(words, "");
  EXPECT_EQ(q.latin_terms.size(), 48u);
  EXPECT_FALSE(q.en_echo_surface("extra"));
  EXPECT_EQ(q.en_echo_surface("word1"), "Word1");
  EXPECT_FALSE(ContextProfile::analyze("", "").en_echo_surface("word1"));
}

namespace {

// One row of the scoring table. The rows give topics and roles as raw bits: 1 technology, 2
// finance, 4 HR, 8 weather, 16 research, 32 writing, 64 food, 128 clothing, 256 forest; 511 sets
// all nine.
struct BonusCase {
  const char* name;
  std::uint32_t topics = 0;
  // Goes into profile_topics, which weighs less than a topic found in the text: 異動 gets 600 from
  // the role but 1800 from an HR text.
  std::uint32_t roles = 0;
  bool code = false;
  bool hr = false;
  std::vector<std::string> terms;
  std::string before;  // kana before the word's reading
  std::string from;    // the word's reading and what follows
  std::string left;
  std::string surface;
  std::int32_t want;
};

}  // namespace

// A cue word just before the reading, a topic, or a role can each earn the bonus, and a context
// term adds 250 on top: 表現 gets 1900 + 250 = 2150, and 異動 after 人事 gets 2100 + 250 = 2350. A role
// counts for nothing when the text points to another topic or a cue of another field precedes.
TEST(JaSurfaceBonus, FavoursFormsTheContextPointsTo) {
  // What follows the reading matters too. しよう before と, かな, ね or よ is the verb ending "let's" or
  // "shall", so 仕様 gets nothing there even in a technology text. 表 needs a verb such as つくる or
  // まとめる after ひょう.
  const BonusCase cases[] = {
      {"異動 without context", 0, 0, false, false, {}, "", "いどう", "", "異動", 0},
      {"異動 after じんじ", 0, 0, false, false, {}, "じんじの", "いどう", "", "異動", 2100},
      {"異動 after 部署", 0, 0, false, false, {}, "", "いどう", "部署の", "異動", 2100},
      {"異動 in an hr text", 4, 0, false, true, {}, "", "いどう", "", "異動", 1800},
      {"異動 hr bit without hr flag", 4, 0, false, false, {}, "", "いどう", "", "異動", 0},
      {"異動 hr role only", 0, 4, false, false, {}, "", "いどう", "", "異動", 600},
      {"異動 hr role with hr topic", 4, 4, false, false, {}, "", "いどう", "", "異動", 600},
      {"異動 hr role, other topic", 1, 4, false, false, {}, "", "いどう", "", "異動", 0},
      {"異動 hr role, a cue blocks", 0, 4, false, false, {}, "", "いどう", "経費", "異動", 0},
      {"配属 after 人事", 0, 0, false, false, {}, "", "はいぞく", "人事", "配属", 0},
      {"精算 after 交通費", 0, 0, false, false, {}, "", "せいさん", "交通費の", "精算", 2100},
      {"精算 after けいひ", 0, 0, false, false, {}, "けいひの", "せいさん", "", "精算", 2100},
      {"決済 after 交通費", 0, 0, false, false, {}, "", "けっさい", "交通費の", "決済", 0},
      {"納品 in finance", 2, 0, false, false, {}, "", "のうひん", "", "納品", 1850},
      {"請求 finance role", 0, 2, false, false, {}, "", "せいきゅう", "", "請求", 600},
      {"史料 after 歴史", 0, 0, false, false, {}, "", "しりょう", "歴史の", "史料", 2100},
      {"考察 in research", 16, 0, false, false, {}, "", "こうさつ", "", "考察", 1850},
      {"仮説 research role", 0, 16, false, false, {}, "", "かせつ", "", "仮説", 600},
      {"仕様 in tech", 1, 0, false, false, {}, "", "しようを", "", "仕様", 1200},
      {"仕様 しようと", 1, 0, false, false, {}, "", "しようとおもう", "", "仕様", 0},
      {"仕様 しようかな", 1, 0, false, false, {}, "", "しようかな", "", "仕様", 0},
      {"仕様 しようね", 1, 0, false, false, {}, "", "しようね", "", "仕様", 0},
      {"仕様 しようよ, role", 0, 1, false, false, {}, "", "しようよ", "", "仕様", 0},
      {"実装 tech role", 0, 1, false, false, {}, "", "じっそう", "", "実装", 480},
      {"精度 in tech", 1, 0, false, false, {}, "", "せいど", "", "精度", 1400},
      {"精度 new system", 1, 0, false, false, {}, "あたらしい", "せいどをつくる", "", "精度", 0},
      {"精度 new system in code", 1, 0, true, false, {}, "あたらしい", "せいどをつくる", "", "精度", 1400},
      {"精度 tech role", 0, 1, false, false, {}, "", "せいど", "", "精度", 560},
      {"精度 tech role, new system", 0, 1, true, false, {}, "あたらしい", "せいどをかえる", "", "精度", 0},
      {"校正 writing role", 0, 32, false, false, {}, "", "こうせい", "", "校正", 600},
      {"着 after きもの", 0, 0, false, false, {}, "きものを", "き", "", "着", 1600},
      {"着る clothing role", 0, 128, false, false, {}, "", "きる", "", "着る", 600},
      {"蜘蛛 in forest", 256, 0, false, false, {}, "", "くも", "", "蜘蛛", 1900},
      {"蜘蛛 any role", 0, 511, false, false, {}, "", "くも", "", "蜘蛛", 0},
      {"森林 has no rule", 256, 0, false, false, {}, "", "しんりん", "", "森林", 0},
      {"飴 after をなめ", 0, 0, false, false, {}, "あめをなめ", "", "", "飴", 1800},
      {"箸 food role", 0, 64, false, false, {}, "", "はし", "", "箸", 600},
      {"降る after 雨が", 0, 0, false, false, {}, "", "ふる", "雨が", "降る", 350},
      {"降る mid-kana ignores left", 0, 0, false, false, {}, "きょうは", "ふる", "雨が", "降る", 0},
      {"降る after あめが", 0, 0, false, false, {}, "あめが", "ふる", "", "降る", 350},
      {"振る after あめが", 0, 0, false, false, {}, "あめが", "ふる", "", "振る", 0},
      {"降る after ゆうが in weather", 8, 0, false, false, {}, "ゆうが", "ふる", "", "降る", 350},
      {"降る after ゆうが", 0, 0, false, false, {}, "ゆうが", "ふる", "", "降る", 0},
      {"表 ひょうをつくる", 0, 0, false, false, {}, "", "ひょうをつくる", "", "表", 2200},
      {"表 ひょうにまとめる", 0, 0, false, false, {}, "", "ひょうにまとめる", "", "表", 2200},
      {"表 ひょうを alone", 0, 0, false, false, {}, "", "ひょうを", "", "表", 0},
      {"票 never", 0, 0, false, false, {}, "", "ひょうをつくる", "", "票", 0},
      // The term bonus: two or more characters found in the context.
      {"term only", 0, 0, false, false, {"天気"}, "", "てんき", "", "天気", 250},
      {"表現 in writing and terms", 32, 0, false, false, {"表現"}, "", "ひょうげん", "", "表現", 2150},
      {"single character term", 0, 0, false, false, {"表"}, "", "ひょう", "", "表", 0},
      {"異動 cue and term", 0, 0, false, false, {"異動"}, "", "いどう", "人事", "異動", 2350},
  };
  for (const auto& c : cases) {
    // Fields are set directly, so rows can hold combinations such as the HR bit without the HR
    // flag, which shows that 異動 needs both.
    ContextProfile p;
    p.topics = c.topics;
    p.profile_topics = c.roles;
    p.code_context = c.code;
    p.hr_context = c.hr;
    for (const auto& t : c.terms) p.cjk_terms.insert(t);
    const std::string kana = c.before + c.from;
    // The offset is in bytes, not characters: じんじの puts the reading at 12. With an offset of 0 the
    // text before the reading is the left context; 降る after きょうは shows that 雨が on the left no
    // longer counts once kana stand between.
    EXPECT_EQ(p.ja_surface_bonus(kana, c.before.size(), c.left, c.surface), c.want) << c.name;
  }
}

TEST(JaSurfaceBonus, AnOffsetPastTheEndReadsAsTheEnd) {
  ContextProfile p;
  // あめが is nine bytes, so 1000 is treated as 9. The whole string then counts as the text before
  // the word, and the rain cue still gives 降る its 350.
  EXPECT_EQ(p.ja_surface_bonus("あめが", 1000, "", "降る"), 350);
  EXPECT_EQ(p.ja_surface_bonus("", 0, "", ""), 0);
}

TEST(JaSurfaceBonus, WorksOnAnAnalysedProfile) {
  // The lattice feeds the analysed profile straight in: a finance text makes 精算 win.
  const auto p = ContextProfile::analyze_with_buffer("来月の予算と経費について", "", "seisan", "せいさん");
  // 予算 and 経費 are two finance keywords, enough for the topic. 精算 reaches the amount of the cue
  // rows, while 決済 stays at the 1850 of the finance topic rows, so 精算 ranks higher by 250.
  EXPECT_EQ(p.ja_surface_bonus("せいさん", 0, "来月の予算と経費について", "精算"), 2100);
  EXPECT_EQ(p.ja_surface_bonus("せいさん", 0, "来月の予算と経費について", "決済"), 1850);
  // 予算 is not read せいさん, yet it scores: the term bonus compares the surface with the collected
  // terms and ignores the reading.
  EXPECT_EQ(p.ja_surface_bonus("せいさん", 0, "来月の予算と経費について", "予算"), 250);  // a context term
}
