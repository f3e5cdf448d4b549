/*
 * Builds dictionaries from a small source tree on disk and checks the opened result, the build
 * statistics and the exact error texts. SetUp writes a tree that builds as it stands, with ids 0
 * to 9 and a matching 10 by 10 connection matrix; a test then overwrites, adds or removes files
 * before it builds. It calls build() for the raw image and its statistics, build_and_open() for a
 * Dictionary, or error() for the message alone. A test whose added ids must survive the build also
 * has to write a matrix of the new size.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kiroe/dict/builder.hpp"
#include "kiroe/dict/dictionary.hpp"
#include "kiroe/dict/testing/source_tree.hpp"

using namespace kiroe::dict;
using kiroe::dict::testing::kSourceIdDef;
using kiroe::dict::testing::source_matrix;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

std::string replace_line(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A source tree in a private temporary directory; files are (re)written per test.
class BuilderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep test processes that run side by side out of each other's
    // trees. The remove_all below clears what an earlier run with the same id may have left, since
    // a stray dictionary file would change the entry counts.
    root_ = std::filesystem::temp_directory_path() / ("kiroe_builder_test_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(src());
    std::filesystem::create_directories(lists());
    put(src() / "id.def", kSourceIdDef);
    // The matrix header must not exceed the number of id.def entries, so 10 here belongs to the
    // ten ids of kSourceIdDef.
    put(src() / "connection_single_column.txt", source_matrix(10));
    put(glossary(), "# key\tsurface\tnote\tkind\ngithub\tGitHub\tvcs\tproper\n");
    put(corrections(), "# wrong\tright\tsurface\treason\nふいんき\tふんいき\t雰囲気\tよくある誤読\n");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::filesystem::path src() const { return root_ / "src"; }
  std::filesystem::path lists() const { return root_ / "lists"; }
  std::filesystem::path glossary() const { return root_ / "glossary.tsv"; }
  std::filesystem::path corrections() const { return root_ / "corrections.tsv"; }

  static void put(const std::filesystem::path& p, const std::string& text) {
    // Opening truncates, so a second put() to the same path replaces the whole file. The temporary
    // stream is closed at the end of the statement, which gets the text to disk before a build
    // reads it. Binary mode keeps the \r\n endings that some tests depend on.
    std::ofstream(p, std::ios::binary) << text;
  }

  std::expected<BuiltDict, std::string> build() const {
    return build_dict_from_files(src(), lists(), glossary(), corrections());
  }
  // Records the error itself and returns nullopt, because the ASSERT macros need a function
  // returning void. Callers still have to ASSERT_TRUE the result before they dereference it.
  std::optional<Dictionary> build_and_open() const {
    auto built = build();
    if (!built) {
      ADD_FAILURE() << built.error();
      return std::nullopt;
    }
    auto d = Dictionary::from_bytes(std::move(built->bytes));
    if (!d) {
      ADD_FAILURE() << d.error();
      return std::nullopt;
    }
    return std::move(*d);
  }
  // Success gives a marker instead of an empty string, so a build that unexpectedly succeeds shows
  // up plainly in a comparison with a message, and tests can also expect "<built>".
  std::string error() const {
    auto built = build();
    return built ? std::string("<built>") : built.error();
  }

  std::filesystem::path root_;
};

TEST_F(BuilderFixture, SourcesWithoutWordFilesGiveThePunctuationWords) {
  auto built = build();
  ASSERT_TRUE(built) << built.error();
  EXPECT_EQ(built->stats.pos_size, 10u);
  // No dictionary file exists in this tree, so all eight entries are the built-in punctuation
  // words listed below.
  EXPECT_EQ(built->stats.ja_entries, 8u);
  auto d = Dictionary::from_bytes(built->bytes);
  ASSERT_TRUE(d) << d.error();

  const SpecialPosIds& pos = d->special_pos();
  EXPECT_EQ(pos.pos_bos_eos, 0);
  EXPECT_EQ(pos.pos_noun_general, 1);
  EXPECT_EQ(pos.pos_noun_sahen, 2);
  EXPECT_EQ(pos.pos_noun_proper, 3);
  EXPECT_EQ(pos.pos_noun_number, 4);
  EXPECT_EQ(pos.pos_punct_open, 5);
  EXPECT_EQ(pos.pos_punct_close, 6);
  EXPECT_EQ(pos.pos_punct_period, 7);
  EXPECT_EQ(pos.pos_punct_comma, 8);

  // The ids are the special ids checked above: 。？！ take the period's 7, 、 and ・ the comma's 8, the
  // brackets 5 and 6, and ー the general noun's 1.
  struct Want {
    const char* text;
    std::uint16_t id;
    std::int16_t cost;
  } words[] = {{"。", 7, 1200}, {"、", 8, 1200}, {"？", 7, 1200}, {"！", 7, 1200},
               {"「", 5, 1400}, {"」", 6, 1400}, {"・", 8, 2200}, {"ー", 1, 3000}};
  for (const Want& w : words) {
    SCOPED_TRACE(w.text);
    // Comparing the whole vector also proves that each word has one entry, with the same id on its
    // left and right side.
    EXPECT_EQ(d->lookup_ja_exact(w.text), (std::vector<JaEntry>{{w.text, w.id, w.id, w.cost}}));
  }
  EXPECT_EQ(d->lookup_en_exact("github")->surface, "GitHub");
  auto c = d->lookup_ja_correction("ふいんき");
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, (JaCorrection{"ふいんき", "ふんいき", "雰囲気", "よくある誤読", true}));
}

// Word classes repeat their class's feature under later ids; the special ids stay
// those of the classes themselves.
TEST_F(BuilderFixture, SpecialIdsComeFromTheFirstIdWithTheirFeature) {
  std::string id_def = kSourceIdDef;
  id_def +=
      "10 名詞,一般,*,*,*,*,*\n"
      "11 名詞,サ変接続,*,*,*,*,*\n"
      "12 名詞,固有名詞,一般,*,*,*,*\n"
      "13 名詞,数,*,*,*,*,*\n"
      "14 記号,括弧開,*,*,*,*,*\n"
      "15 記号,句点,*,*,*,*,。\n"
      "16 BOS/EOS,*,*,*,*,*,BOS/EOS\n";
  put(src() / "id.def", id_def);
  // Ids 10 to 16 make 17 classes. With the default matrix of 10 they would be dropped as lying
  // beyond pos_size, and the test would not show that the first id wins.
  put(src() / "connection_single_column.txt", source_matrix(17));
  auto d = build_and_open();
  ASSERT_TRUE(d);
  const SpecialPosIds& pos = d->special_pos();
  EXPECT_EQ(pos.pos_bos_eos, 0);
  EXPECT_EQ(pos.pos_noun_general, 1);
  EXPECT_EQ(pos.pos_noun_sahen, 2);
  EXPECT_EQ(pos.pos_noun_proper, 3);
  EXPECT_EQ(pos.pos_noun_number, 4);
  EXPECT_EQ(pos.pos_punct_open, 5);
  EXPECT_EQ(pos.pos_punct_period, 7);
}
TEST_F(BuilderFixture, PosClassesFollowTheFeatures) {
  put(src() / "id.def",
      std::string(kSourceIdDef) +
          "10 名詞,接尾,助数詞,*,*,*,*\n"
          "11 名詞,接尾,一般,*,*,*,*\n"
          "12 名詞,非自立,一般,*,*,*,*\n"
          "13 名詞,固有名詞,人名,姓,*,*,*\n"
          "14 動詞,自立,*,*,サ変・スル,基本形,する\n"
          "15 動詞,非自立,*,*,一段,基本形,*\n"
          "16 動詞,接尾,*,*,五段・ラ行,基本形,*\n"
          "17 助詞,終助詞,*,*,*,*,*\n"
          "18 接頭詞,名詞接続,*,*,*,*,*\n"
          "19 副詞,一般,*,*,*,*,*\n"
          "20 形容詞,非自立,*,*,*,*,*\n"
          "21 助動詞,*,*,*,*,*,*\n"
          "22 動詞,自立,*,*,五段・カ行イ音便,基本形,*\n"
          "+23 感動詞\n"
          "x 名詞,一般,*,*,*,*,*\n");  // not an id: skipped
  // Covers ids 0 to 23; the line starting with x adds none, while +23 counts as 23.
  put(src() / "connection_single_column.txt", source_matrix(24));
  auto opened = build_and_open();
  ASSERT_TRUE(opened);
  const Dictionary& d = *opened;
  // Maps an id to its expected class. Subdivisions matter: the counter suffix 10 gives 9 but the
  // general suffix 11 gives 4, and among the verbs する (14) gives 3, an independent verb (22) 1, a
  // dependent one (15) 5 and a suffix (16) 4.
  const std::map<int, int> want = {{0, 0},  {1, 1},  {2, 1},  {7, 0},  {9, 7},  {10, 9}, {11, 4},
                                   {12, 5}, {13, 8}, {14, 3}, {15, 5}, {16, 4}, {17, 6}, {18, 2},
                                   {19, 1}, {20, 5}, {21, 0}, {22, 1}, {23, 1}};
  for (const auto& [id, cls] : want) EXPECT_EQ(d.pos_class(static_cast<std::uint32_t>(id)), cls) << "id " << id;
}

TEST_F(BuilderFixture, WordFileLinesAreParsedStrictlyAndSkippedQuietly) {
  // Four of these lines survive: 雨, whose carriage return is trimmed, 飴, whose plus sign and extra
  // fields are accepted, and the two words with clamped costs. The others are dropped without
  // failing the build.
  put(src() / "dictionary00.txt",
      "# comment\n"
      "あめ\t1\t1\t3000\t雨\r\n"
      "あめ\t+1\t1\t2500\t飴\textra\tfields\n"
      "あめ\t10\t1\t3000\t天\n"   // lid == pos_size
      "あめ\t1\t1\t3000\n"        // four fields
      "あめ\t1\t1\tx\t編\n"       // cost not a number
      "ひく\t1\t1\t-40000\t低\n"  // clamped
      "たかい\t1\t1\t40000\t高\n"
      "\t1\t1\t3000\t空\n");                               // empty reading after the line is trimmed
  put(src() / "dictionary03.txt", "。\t9\t9\t500\t。\n");  // 03 without 01 and 02
  auto opened = build_and_open();
  ASSERT_TRUE(opened);
  const Dictionary& d = *opened;
  // Entries come back by ascending cost, not in file order: 飴 at 2500 precedes 雨 at 3000.
  EXPECT_EQ(d.lookup_ja_exact("あめ"), (std::vector<JaEntry>{{"飴", 1, 1, 2500}, {"雨", 1, 1, 3000}}));
  // Costs are stored as 16-bit signed values, so -40000 becomes -32768 and, below, 40000 becomes
  // 32767.
  EXPECT_EQ(d.lookup_ja_exact("ひく"), (std::vector<JaEntry>{{"低", 1, 1, -32768}}));
  EXPECT_EQ(d.lookup_ja_exact("たかい"), (std::vector<JaEntry>{{"高", 1, 1, 32767}}));
  // The word file's 。 stays and the built-in one is not added.
  EXPECT_EQ(d.lookup_ja_exact("。"), (std::vector<JaEntry>{{"。", 9, 9, 500}}));
  EXPECT_EQ(d.ja_entry_count(), 5u + 7u);  // 雨 飴 低 高 。 and seven built-ins
}

TEST_F(BuilderFixture, ConnectionFileRules) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  } cases[] = {
      {"empty", "", "empty connection_single_column.txt"},
      {"not a number", "x\n", "invalid pos_size header: x"},
      {"untrimmed in message", " x \r\n", "invalid pos_size header:  x "},
      {"negative", "-3\n", "invalid pos_size header: -3"},
      {"mismatch", "2\n1\n2\n3\n", "connection matrix size mismatch: got 3, expected 4"},
      {"bad cost", "2\n1\n12a\n3\n4\n", "invalid connection cost '12a'"},
      {"more ids than id.def", source_matrix(12), "id.def entries (10) < pos_size (12)"},
      {"absurd header", "100000\n", "pos_size 100000 exceeds the limit of 16384"},
  };
  // The messages also pin the order of the checks: the absurd header has no cost lines at all, yet
  // the limit is reported and not a size mismatch. The untrimmed case keeps the spaces around x
  // but loses the carriage return.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put(src() / "connection_single_column.txt", c.text);
    EXPECT_EQ(error(), c.message);
  }

  // " 10\r" is 10; blank lines are skipped; 40000 saturates at 32767.
  std::string m = " 10\r\n40000\n\n-40000\n";
  // Two costs are already written, so the loop starts at 2 and fills up to the 100 that a header
  // of 10 demands. Costs run row by row: the second is (0, 1) and the last is (9, 9).
  for (int i = 2; i < 100; ++i) m += "+7\n";
  put(src() / "connection_single_column.txt", m);
  auto opened = build_and_open();
  ASSERT_TRUE(opened);
  const Dictionary& d = *opened;
  EXPECT_EQ(d.conn_cost(0, 0), 32767);
  EXPECT_EQ(d.conn_cost(0, 1), -32768);
  EXPECT_EQ(d.conn_cost(9, 9), 7);
}

TEST_F(BuilderFixture, PosTablesThatCannotOpenAreRefused) {
  // Without a 名詞,数 line pos_noun_number keeps its default 2043, beyond pos_size 10:
  // the writer would produce an image that never opens, so the build reports the
  // reader's message instead of success.
  put(src() / "id.def", replace_line(kSourceIdDef, "4 名詞,数,*,*,*,*,*", "4 名詞,代名詞,一般,*,*,*,*"));
  EXPECT_EQ(error(), "pos_noun_number (2043) >= pos_size (10)");

  // IPADIC's own period line ends in BOS/EOS and is not the period feature.
  put(src() / "id.def", replace_line(kSourceIdDef, "7 記号,句点,*,*,*,*,。", "7 記号,句点,*,*,*,*,BOS/EOS"));
  EXPECT_EQ(error(), "pos_punct_period (2652) >= pos_size (10)");

  // An id far beyond the format's limit is refused before a table is sized for it.
  put(src() / "id.def", std::string(kSourceIdDef) + "4000000000 名詞,一般,*,*,*,*,*\n");
  EXPECT_EQ(error(), "id.def id 4000000000 exceeds the limit of 16384");
  put(src() / "id.def", std::string(kSourceIdDef) + "16385 名詞,一般,*,*,*,*,*\n");
  EXPECT_EQ(error(), "id.def id 16385 exceeds the limit of 16384");
  // Up to the limit an unused high id is only dropped with the classes beyond pos_size.
  put(src() / "id.def", std::string(kSourceIdDef) + "16384 助動詞,*,*,*,*,*,*\n");
  EXPECT_EQ(error(), "<built>");
}

TEST_F(BuilderFixture, UnreadableFilesNameThePath) {
  // One file is missing at a time: each is put back before the next is removed, so the message can
  // only be about that one. The two fixed source names appear bare in the message, the glossary
  // and corrections as quoted full paths.
  std::filesystem::remove(src() / "id.def");
  EXPECT_EQ(error(), "failed to read id.def: No such file or directory");
  put(src() / "id.def", kSourceIdDef);

  std::filesystem::remove(src() / "connection_single_column.txt");
  EXPECT_EQ(error(), "failed to read connection_single_column.txt: No such file or directory");
  put(src() / "connection_single_column.txt", source_matrix(10));

  std::filesystem::remove(glossary());
  EXPECT_EQ(error(), "failed to read \"" + glossary().string() + "\": No such file or directory");
  put(glossary(), "");

  std::filesystem::remove(corrections());
  EXPECT_EQ(error(), "failed to read \"" + corrections().string() + "\": No such file or directory");
  put(corrections(), "");

  // The byte 0xFF never occurs in valid UTF-8. In a word file it fails the build, whereas the same
  // byte in an English list below does not. Only the start of the message is compared, leaving the
  // decoder's wording open.
  put(src() / "dictionary05.txt", "あめ\t1\t1\t3000\t\xFF\n");
  EXPECT_THAT(error(), StartsWith("failed to read \"" + (src() / "dictionary05.txt").string() + "\": "));
  std::filesystem::remove(src() / "dictionary05.txt");

  // A broken word list is only an empty list.
  put(lists() / "en_35.txt", "the\n\xFF\n");
  EXPECT_EQ(error(), "<built>");
}

TEST(BuilderQuotePath, EscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(quote_path("/a b/c.txt"), "\"/a b/c.txt\"");
  EXPECT_EQ(quote_path("a\"b\\c\nd\x01"), "\"a\\\"b\\\\c\\nd\\u{1}\"");
}

TEST_F(BuilderFixture, CorrectionsCuratedFirstThenMozcWithoutRepeats) {
  put(corrections(),
      "ふいんき\tふんいき\t雰囲気\tよくある誤読\n"
      "ふいんき\tふんいき\n"                            // no reason: skipped
      "おなじ\tおなじ\t同じ\t理由\n"                    // equal readings: skipped
      "  でふぉると \t でふぉるとう\t\t 表記ゆれ \n");  // empty surface is fine
  // The columns here are surface, wrong, right, unlike the curated file's wrong, right, surface,
  // reason. An empty surface drops the line in this file, as から shows, though the curated file
  // allows one.
  put(src() / "reading_correction.tsv",
      "雰囲気\tふいんき\tふんいき\n"  // repeats a curated pair: dropped
      "既存\tきそん\tきぞん\n"
      "既存\tきそん\tきぞん\n"  // repeats an earlier line: dropped
      "早急\tそうきゅう\tさっきゅう\textra\n"
      "x\tおなじ\tおなじ\n"
      "\tから\tもじ\n");
  auto opened = build_and_open();
  ASSERT_TRUE(opened);
  const Dictionary& d = *opened;
  // The last member is true for curated corrections and false for those from
  // reading_correction.tsv, whose reason text is made from the two readings. The single ふいんき entry
  // keeps the curated reason, so the curated pair won over its repeat.
  EXPECT_EQ(d.lookup_ja_corrections("ふいんき"),
            (std::vector<JaCorrection>{{"ふいんき", "ふんいき", "雰囲気", "よくある誤読", true}}));
  EXPECT_EQ(d.lookup_ja_corrections("でふぉると"),
            (std::vector<JaCorrection>{{"でふぉると", "でふぉるとう", "", "表記ゆれ", true}}));
  EXPECT_EQ(d.lookup_ja_corrections("きそん"),
            (std::vector<JaCorrection>{{"きそん", "きぞん", "既存", "読み訂正: きそん → きぞん", false}}));
  EXPECT_EQ(d.lookup_ja_corrections("そうきゅう").size(), 1u);
  EXPECT_TRUE(d.lookup_ja_corrections("おなじ").empty());
  EXPECT_TRUE(d.lookup_ja_corrections("から").empty());
}

TEST_F(BuilderFixture, WordListsFeedTheEnglishTiers) {
  put(lists() / "en_35.txt", "  the \n\nApple\napple\n");
  put(lists() / "en_60.txt", "zebra\n");  // en_50.txt is absent: an empty tier
  auto opened = build_and_open();
  ASSERT_TRUE(opened);
  const Dictionary& d = *opened;
  ASSERT_TRUE(d.lookup_en_exact("the"));
  EXPECT_TRUE(d.lookup_en_exact("the")->common_tier35());
  // Apple stands before apple in the list, yet the lookup gives the lower-case surface.
  EXPECT_EQ(d.lookup_en_exact("apple")->surface, "apple");
  EXPECT_EQ(d.lookup_en_exact("zebra")->cost, 6100);
  // The reader trims lines but keeps the blank one and both spellings, so its result is not yet
  // the set of entries. An absent file gives an empty list, not an error.
  EXPECT_EQ(read_optional_wordlist(lists() / "en_35.txt"), (std::vector<std::string>{"the", "", "Apple", "apple"}));
  EXPECT_TRUE(read_optional_wordlist(lists() / "en_50.txt").empty());
}

TEST_F(BuilderFixture, ContextPairsFileIsOptionalAndFeedsTheSection) {
  auto none = build();
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(none->stats.context_pairs, 0u);
  // Without the file the header slot stays all zero, offset as well as count.
  EXPECT_EQ(DictHeader::decode(none->bytes)->section(SectionId::ContextPairs), (DictSection{0, 0}));

  put(src() / "context_pairs.tsv",
      "# noun\tparticle\tword\tbonus\n"
      "\n"
      "ドア\tを\t閉めて\t400\r\n"
      "ドア\tを\t閉めて\t900\n"  // the larger bonus of a repeated pair stays
      "写真\tを\t撮り\t32767\n"
      "犬\tを\t飼って\t1");  // no final line feed
  auto built = build();
  ASSERT_TRUE(built) << built.error();
  // Four data lines give three pairs, as the repeated one is merged. The first ends in \r\n, so
  // the carriage return has to go before its bonus is parsed as a whole number.
  EXPECT_EQ(built->stats.context_pairs, 3u);
  auto d = Dictionary::from_bytes(std::move(built->bytes));
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->context_bonus(context_left_key("ドア"), context_right_key("を", "閉めて")), 900);
  EXPECT_EQ(d->context_bonus(context_left_key("写真"), context_right_key("を", "撮り")), 32767);
  EXPECT_EQ(d->context_bonus(context_left_key("犬"), context_right_key("を", "飼って")), 1);
  // Both keys are stored, but in different pairs, and that earns no bonus.
  EXPECT_EQ(d->context_bonus(context_left_key("犬"), context_right_key("を", "撮り")), 0);
}

TEST_F(BuilderFixture, BadContextPairLinesFailTheBuildNamingFileAndLine) {
  struct Case {
    const char* line;
    const char* why;
  };
  // Bonuses are parsed more strictly than word file numbers: +5 is refused here, while a word file
  // may write +1. The twenty-digit value is too large for 64 bits and must give the same range
  // message.
  const Case cases[] = {
      {"ドア\tを\t閉めて", "expected 4 tab-separated fields (noun, particle, word, bonus), got 3"},
      {"ドア\tを\t閉めて\t5\textra", "expected 4 tab-separated fields (noun, particle, word, bonus), got 5"},
      {"ドア を 閉めて 5", "expected 4 tab-separated fields (noun, particle, word, bonus), got 1"},
      {"ドア\t\t閉めて\t5", "empty particle"},
      {"ドア\tを\t\t5", "empty word"},
      {"ドア\tを\t閉めて\t0", "bonus '0' is not a whole number from 1 to 32767"},
      {"ドア\tを\t閉めて\t32768", "bonus '32768' is not a whole number from 1 to 32767"},
      {"ドア\tを\t閉めて\t-5", "bonus '-5' is not a whole number from 1 to 32767"},
      {"ドア\tを\t閉めて\t+5", "bonus '+5' is not a whole number from 1 to 32767"},
      {"ドア\tを\t閉めて\t5x", "bonus '5x' is not a whole number from 1 to 32767"},
      {"ドア\tを\t閉めて\t1.5", "bonus '1.5' is not a whole number from 1 to 32767"},
      {"ドア\tを\t閉めて\t99999999999999999999", "bonus '99999999999999999999' is not a whole number from 1 to 32767"},
  };
  const std::filesystem::path file = src() / "context_pairs.tsv";
  for (const Case& c : cases) {
    // A comment, a blank line and a good line come first: the bad one is line 4.
    put(file, std::string("# pairs\n\n写真\tを\t撮り\t600\n") + c.line + "\n犬\tを\t飼って\t0\n");
    EXPECT_EQ(error(), quote_path(file) + " line 4: " + c.why) << c.line;
  }
  put(file, "ドア\tを\t閉めて\t5\n\xFF\n");
  EXPECT_THAT(error(), StartsWith("failed to read " + quote_path(file) + ": "));
}

TEST_F(BuilderFixture, TwoBuildsAreByteIdentical) {
  // Words with the same reading and cost, within one file (雨 and 飴) and across two (橋 and 箸),
  // leave cost unable to decide the order. The build must settle such ties the same way each time.
  put(src() / "dictionary00.txt", "あめ\t1\t1\t3000\t雨\nあめ\t1\t1\t3000\t飴\nはし\t1\t1\t2000\t橋\n");
  put(src() / "dictionary01.txt", "はし\t1\t1\t2000\t箸\nかな\t1\t1\t4000\t仮名\n");
  put(lists() / "en_35.txt", "the\nof\nrain\n");
  put(src() / "reading_correction.tsv", "既存\tきそん\tきぞん\n");
  auto a = build();
  auto b = build();
  ASSERT_TRUE(a && b);
  // Compared inside EXPECT_TRUE so that a mismatch does not print two whole images.
  EXPECT_TRUE(a->bytes == b->bytes);
  EXPECT_EQ(a->stats.total_bytes, a->bytes.size());
}

}  // namespace
