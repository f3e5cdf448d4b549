// The literal scan over whole typed texts, with each combination of the agent-notation,
// line-start and code-safe flags, and the later stages called directly on chunks that
// the exclusive whole-code stage would otherwise take.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "kiroe/lattice/tokenizer.hpp"
#include "tokenizer/scan_stages.hpp"
#include "tokenizer_test_dict.hpp"

namespace kiroe::lattice {

void PrintTo(const TokenSpan& s, std::ostream* os) {
  *os << "{\"" << s.surface << "\" [" << s.start << "," << s.end << ") cost " << s.cost << " kind "
      << int(to_byte(s.kind)) << " pos " << s.lid << "}";
}

namespace {

using testing::scan_test_dict;
constexpr std::uint32_t kAgent = kScanAgentNotation;
constexpr std::uint32_t kOff = 0;
constexpr std::uint32_t kLine = kScanAgentNotation | kScanLineStart;
constexpr std::uint32_t kSafe = kScanAgentNotation | kScanCodeSafe;
constexpr std::uint32_t kLineNoAgent = kScanLineStart | kScanCodeSafe;

struct Want {
  std::string surface;
  std::size_t start;
  std::size_t end;
  int cost;
  SpanKind kind;
};

struct Range {
  std::size_t start;
  std::size_t end;
};

struct ScanCase {
  std::string text;
  std::uint32_t flags;
  std::vector<Want> present;
  std::vector<Range> absent = {};  // no span of any kind over these bytes
};

std::string dump(const std::vector<TokenSpan>& spans) {
  std::string out;
  for (const TokenSpan& s : spans) {
    out += "  \"" + s.surface + "\" [" + std::to_string(s.start) + "," + std::to_string(s.end) + ") " +
           std::to_string(s.cost) + " k" + std::to_string(to_byte(s.kind)) + "\n";
  }
  return out;
}

bool matches(const TokenSpan& s, const Want& w) {
  return s.surface == w.surface && s.start == w.start && s.end == w.end && s.cost == w.cost && s.kind == w.kind;
}

void run_table(const std::vector<ScanCase>& cases) {
  for (const ScanCase& c : cases) {
    std::vector<TokenSpan> spans = scan_code_and_number_spans_inner(c.text, scan_test_dict(), c.flags);
    for (const Want& w : c.present) {
      bool found = false;
      for (const TokenSpan& s : spans) found = found || matches(s, w);
      EXPECT_TRUE(found) << "'" << c.text << "' flags " << c.flags << ": missing \"" << w.surface << "\" [" << w.start
                         << "," << w.end << ") " << w.cost << "\n"
                         << dump(spans);
    }
    for (const Range& r : c.absent) {
      for (const TokenSpan& s : spans) {
        EXPECT_FALSE(s.start == r.start && s.end == r.end)
            << "'" << c.text << "' flags " << c.flags << ": unexpected span\n"
            << dump(spans);
      }
    }
  }
}

constexpr SpanKind L = SpanKind::LatinLiteral;
constexpr SpanKind N = SpanKind::CodeSpan;
constexpr SpanKind E = SpanKind::EnWord;

TEST(TokenizerScan, ChunksSplitOnlyAtSpaces) {
  EXPECT_TRUE(scan_code_and_number_spans_inner("", scan_test_dict(), kAgent).empty());
  EXPECT_TRUE(scan_code_and_number_spans_inner("    ", scan_test_dict(), kAgent).empty());
  run_table({
      // Two spaces make two chunks, each starting with its own minus.
      {"-3  -4", kAgent, {{"-3", 0, 2, 1700, N}, {"-4", 4, 6, 1700, N}}},
      // A tab or a line feed stays inside the chunk: the second minus is no chunk start.
      {"-3\t-4", kAgent, {{"-3", 0, 2, 1700, N}, {"4", 4, 5, 2200, N}}, {{3, 5}}},
      {"-3\n-4", kAgent, {{"-3", 0, 2, 1700, N}}, {{3, 5}}},
  });
}

TEST(TokenizerScan, WholeCodeChunkIsExclusive) {
  const dict::Dictionary& d = scan_test_dict();
  for (std::string chunk : {"argv[1]", "<div>", "C:\\Users", "--verbose", "node.js", "i++;", "1.2.3"}) {
    std::vector<TokenSpan> spans = scan_code_and_number_spans_inner("kore " + chunk, d, kAgent);
    ASSERT_EQ(spans.size(), 1u) << chunk << "\n" << dump(spans);
    EXPECT_EQ(spans[0].surface, chunk == "node.js" ? "Node.js" : chunk);
    EXPECT_EQ(spans[0].start, 5u);
    EXPECT_EQ(spans[0].end, 5 + chunk.size());
    EXPECT_EQ(spans[0].cost, 1550);
    EXPECT_EQ(spans[0].kind, L);
    EXPECT_EQ(spans[0].lid, d.pos_noun_sahen());
    EXPECT_EQ(spans[0].rid, d.pos_noun_sahen());
  }
}

TEST(TokenizerScan, OperatorsEllipsisAndLanguageNames) {
  run_table({
      {"x+=1", kAgent, {{"+=", 1, 3, 1550, L}}},
      {"a=b", kAgent, {{"=", 1, 2, 1650, L}}},
      {"kore;sore", kOff, {{";", 4, 5, 1650, L}}},
      {"c++wo", kAgent, {{"C++", 0, 3, 1500, L}}},
      // The c ends a longer word: no language name, but the operator stays.
      {"abc++wo", kAgent, {{"++", 3, 5, 1550, L}}, {{2, 5}}},
      {"C#wo", kAgent, {{"C#", 0, 2, 1500, L}}},
      {"F#de", kOff, {{"F#", 0, 2, 1500, L}}},
      {"c#wo", kAgent, {}, {{0, 2}}},
  });
  std::vector<TokenSpan> spans = scan_code_and_number_spans_inner("wait...", scan_test_dict(), kAgent);
  std::size_t at = spans.size();
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (spans[i].start == 4 && spans[i].end == 7 && at == spans.size()) at = i;
  }
  ASSERT_LT(at + 1, spans.size()) << dump(spans);
  EXPECT_EQ(spans[at].surface, "\u2026");
  EXPECT_EQ(spans[at].kind, SpanKind::PunctClose);
  EXPECT_EQ(spans[at].cost, 1100);
  EXPECT_EQ(spans[at].lid, scan_test_dict().pos_punct_period());
  EXPECT_EQ(spans[at + 1].surface, "...");
  EXPECT_EQ(spans[at + 1].cost, 2900);
  EXPECT_EQ(spans[at + 1].kind, L);
}

TEST(TokenizerScan, NumbersTimesAndUnits) {
  run_table({
      {"3,000.5", kOff, {{"3,000.5", 0, 7, 2200, N}}, {{0, 1}, {2, 5}}},
      {"1,00", kOff, {{"1", 0, 1, 2200, N}, {"00", 2, 4, 2200, N}}},
      {"12:30", kOff, {{"12:30", 0, 5, 1600, N}}, {{0, 2}, {3, 5}}},
      {"25:00", kOff, {{"25", 0, 2, 2200, N}, {"00", 3, 5, 2200, N}}, {{0, 5}}},
      {"12:60", kOff, {{"12", 0, 2, 2200, N}, {"60", 3, 5, 2200, N}}, {{0, 5}}},
      {"123:45", kOff, {{"123", 0, 3, 2200, N}}, {{0, 6}, {1, 6}}},
      {"9:05kara", kOff, {{"9:05", 0, 4, 1600, N}}},
      {"100ms", kOff, {{"100", 0, 3, 2200, N}, {"100ms", 0, 5, 1800, L}}},
      {"4GB", kOff, {{"4", 0, 1, 2200, N}, {"4GB", 0, 3, 1800, L}, {"GB", 1, 3, 2300, L}}},
      {"60fps", kOff, {{"60fps", 0, 5, 1800, L}}},
      {"5V", kOff, {{"5V", 0, 2, 1800, L}}},
      {"5v", kOff, {{"5", 0, 1, 2200, N}}, {{0, 2}}},
      {"5sai", kOff, {{"5", 0, 1, 2200, N}}, {{0, 2}}},
      {"5s", kOff, {{"5s", 0, 2, 1800, L}}},
      {"5sde", kOff, {{"5s", 0, 2, 1800, L}}},
      {"-3.5", kOff, {{"-3.5", 0, 4, 1700, N}}},
      {"-3a", kOff, {{"3", 1, 2, 2200, N}}, {{0, 2}}},
      {"h264", kOff, {{"264", 1, 4, 2200, N}}},
  });
}

TEST(TokenizerScan, IssueNumbersAndAmounts) {
  run_table({
      {"#123", kOff, {{"#123", 0, 4, 1450, N}}},
      {"#123wo", kOff, {{"#123", 0, 4, 1450, N}}},
      {"x#12!", kOff, {{"12", 2, 4, 2200, N}}, {{1, 4}}},  // not at a word start
      {"$100", kOff, {{"$100", 0, 4, 1450, N}}},
      {"$1,234.50", kOff, {{"$1,234.50", 0, 9, 1450, N}}},
      {"$5de", kOff, {{"$5", 0, 2, 1450, N}}},
      {"$5x", kAgent, {}, {{0, 2}}},
      {"$?wo", kOff, {{"$?", 0, 2, 1450, L}}},
      {"$$wo", kOff, {{"$$", 0, 2, 1450, L}}},
      // After a letter an amount needs agent notation and a romaji lead-in.
      {"korewa$100!", kAgent, {{"$100", 6, 10, 1450, N}}},
      {"korewa$100!", kOff, {}, {{6, 10}}},
      {"xyz$100!", kAgent, {}, {{3, 7}}},
  });
}

TEST(TokenizerScan, LetterDigitCodeNames) {
  run_table({
      {"gpt4o", kOff, {{"gpt4o", 0, 5, 1700, L}}},
      {"abcde4o", kOff, {}, {{0, 7}, {1, 7}}},
      {"a4sdesu", kOff, {{"a4s", 0, 3, 1700, L}}},
      {"ab4sdesu", kOff, {}, {{0, 4}}},
  });
}

TEST(TokenizerScan, PathsFlagsAndEmail) {
  run_table({
      {"@src/main.rswo", kOff, {{"@src/main.rs", 0, 12, 1350, L}}},
      {"--verbosewo", kOff, {{"--verbose", 0, 9, 1450, L}}},
      {"~/notes/plan.mdwo", kOff, {{"~/notes/plan.md", 0, 15, 1400, L}}},
      {"./src/mainwo", kOff, {{"./src/main", 0, 10, 1400, L}}},
      {".envno", kOff, {{".env", 0, 4, 1450, L}}},
      {"user_namewo", kOff, {{"user_name", 0, 9, 1450, L}}},
      {"@userwo", kOff, {{"@user", 0, 5, 1450, L}}},
      {"@my_namewo", kOff, {{"@my_name", 0, 8, 1450, L}}},
      // A relative path without an opening keeps its folders when a file name ends it.
      {"src/main.rsno", kOff, {{"src/main.rs", 0, 11, 1400, L}, {"main.rs", 4, 11, 1500, L}}},
      {"lib/utilsno", kOff, {}, {{0, 9}}},
      {"me@example.comde", kOff, {{"me@example.com", 0, 14, 1400, L}}},
      {"koreha@src/main.rswo", kAgent, {{"@src/main.rs", 6, 18, 1350, L}}},
      {"koreha@src/main.rswo", kOff, {}, {{6, 18}}},
      {"a/bwo", kOff, {}, {{0, 3}}},
  });
}

// Code typed straight into Japanese words rather than a particle, and literals that
// run into Japanese behind a folder, a date or a percentage: never one whole-code span.
TEST(TokenizerScan, LiteralsBeforeJapanese) {
  run_table({
      {"docs/index.mdwohiraku", kOff, {{"docs/index.md", 0, 13, 1400, L}}, {{0, 21}}},
      {"main.gowokaku", kOff, {{"main.go", 0, 7, 1450, L}}},
      {"..desumodoru", kOff, {{"..", 0, 2, 1450, L}}, {{0, 12}}},
      {".dejikkou", kOff, {{".", 0, 1, 1450, E}}},
      {"lsno-lawo", kOff, {{"-la", 4, 7, 1450, L}}},
      {"lsno--verbosewo", kOff, {{"--verbose", 4, 13, 1450, L}}},
      {"watasinono-towo", kOff, {}, {{10, 13}}},
      {"getNamekansuu", kOff, {{"getName", 0, 7, 1750, L}, {"getNamekansuu", 0, 13, 7950, L}}},
      {"2026/12/26nisyukka", kOff, {{"2026/12/26", 0, 10, 1600, N}}, {{0, 18}}},
      {"12/24ha", kOff, {{"12/24", 0, 5, 1600, N}}, {{0, 7}}},
      {"50%nowaribiki", kOff, {{"50%", 0, 3, 2200, N}}, {{0, 13}}},
      {"100manen", kOff, {{"100万", 0, 6, 3800, N}}},
      {"3okuen", kOff, {{"3億", 0, 4, 3800, N}}},
  });
}

TEST(TokenizerScan, DottedNamesAndDomains) {
  run_table({
      {"main.rsga", kOff, {{"main.rs", 0, 7, 1500, L}}},
      {"abc.comdesu", kOff, {{"abc.com", 0, 7, 1500, L}}},
      {"2.0.1desu", kOff, {{"2.0.1", 0, 5, 1500, L}}},
      {"desu.Kore", kOff, {}, {{0, 9}, {0, 4}}},
      {"node.jsde", kOff, {{"Node.js", 0, 7, 1500, L}}},
      // With two labels "io" ends a host only after a first label that is not romaji.
      {"github.iode", kOff, {{"github.io", 0, 9, 1500, L}}},
      {"kore.ioni", kOff, {}, {{0, 7}}},
      // A long romaji first label is a sentence, not a host.
      {"korehanihongo.comde", kOff, {}, {{0, 17}}},
  });
}

TEST(TokenizerScan, HyphenatedWords) {
  run_table({
      {"open-sourcede", kOff, {{"open-source", 0, 11, 1500, L}}},
      {"korewawi-fi", kOff, {{"Wi-Fi", 6, 11, 1400, L}}},
      {"wi-fiwo", kOff, {}, {{0, 5}}},
      {"Wi-Fiwo", kOff, {{"Wi-Fi", 0, 5, 1400, L}}},
      {"USB-Cdesu", kOff, {{"USB-C", 0, 5, 1500, L}}},
      {"kore-desu", kOff, {}, {{0, 9}}},
  });
}

TEST(TokenizerScan, WordsInsideCode) {
  run_table({
      {"don't", kOff, {{"don't", 0, 5, 1850, E}}},
      {"you're", kOff, {{"you're", 0, 6, 1850, E}}},
      {"x'y", kOff, {}, {{0, 3}}},
      {"getUserName", kOff, {{"getUserName", 0, 11, 1950, L}}},
      {"getUserNamewo", kOff, {{"getUserName", 0, 11, 1750, L}}, {{0, 13}}},
      {"github", kOff, {}, {{0, 6}, {0, 3}}},
      {"Github",
       kOff,
       {{"GitHub", 0, 6, 1950, E}, {"Git", 0, 3, 1950, E}, {"GitHub", 0, 6, 1750, E}, {"Github", 0, 6, 2800 + 750 * 6, L}}},
      {"GitHubwo", kOff, {{"GitHub", 0, 6, 1700, L}}},
      {"API", kOff, {{"API", 0, 3, 2000, E}}},
      {"XYZ", kOff, {{"XYZ", 0, 3, 2300, L}}},
      {"JP/ENde", kOff, {{"JP/EN", 0, 5, 1550, L}}},
      {"myHub", kOff, {{"Hub", 2, 5, 1950, E}, {"Hub", 2, 5, 2800 + 750 * 3, L}}},
  });
  // The PascalCase entry span carries the proper-noun POS.
  std::vector<TokenSpan> spans = scan_code_and_number_spans_inner("Github", scan_test_dict(), kOff);
  bool proper = false;
  for (const TokenSpan& s : spans) proper = proper || (s.cost == 1750 && s.lid == scan_test_dict().pos_noun_proper());
  EXPECT_TRUE(proper) << dump(spans);
}

TEST(TokenizerScan, SlashCommandsFollowTheFlags) {
  run_table({
      {"/review", kAgent, {{"/review", 0, 7, 1500, L}}},
      {"/reviewk", kAgent, {{"/reviewk", 0, 8, -1500, L}}},
      {"/reviewkara", kAgent, {{"/review", 0, 7, 200, L}}},
      {"/reviewwo", kAgent, {{"/review", 0, 7, 200, L}}},
      // A short tail that is not clean romaji keeps the span to the chunk's end.
      {"/reviewno!", kAgent, {{"/reviewno!", 0, 10, 200, L}}},
      {"korewa/review", kAgent, {{"/review", 6, 13, 1500, L}}},
      {"xyz/review", kAgent, {}, {{3, 10}}},
      {"/gh-pr", kAgent, {{"/gh-pr", 0, 6, 1550, L}}},
      {"/ls", kAgent, {{"/ls", 0, 3, 1900, L}}},
      {"/rev", kLine, {{"/rev", 0, 4, 1200, L}}},
      {"/rev", kSafe, {{"/rev", 0, 4, 1200, L}}},
      {"/rev", kAgent, {}, {{0, 4}}},
      {"/re", kSafe, {{"/re", 0, 3, 1200, L}}},
      {"/re", kLine, {}, {{0, 3}}},
      // The tail 'shite' starts with no particle, so no command is cut off; only the
      // line-start rule proposes the chunk.
      {"/reviewshite", kAgent, {}, {{0, 7}, {0, 12}}},
      {"/reviewshite", kLine, {{"/reviewshite", 0, 12, 1200, L}}},
      // Agent notation off: none of the command rules run, whatever the other bits say.
      {"/review", kOff, {}, {{0, 7}}},
      {"/rev", kLineNoAgent, {}, {{0, 4}}},
  });
}

TEST(TokenizerScan, DollarNames) {
  run_table({
      {"$HOMEwa", kAgent, {{"$HOME", 0, 5, 1400, L}}},
      {"$skillwo", kAgent, {{"$skill", 0, 6, 1400, L}}},
      {"$foo", kAgent, {{"$foo", 0, 4, 1450, L}}},
      {"$my_configwo", kAgent, {{"$my_config", 0, 10, 1400, L}}},
      {"$reviewga", kAgent, {{"$review", 0, 7, 1400, L}}},
      {"$foo-", kAgent, {{"$foo", 0, 4, 1450, L}}},
      {"$HOMEwa", kOff, {}, {{0, 5}}},
      {"$foo", kOff, {}, {{0, 4}}},
  });
}

// Stages called on their own, for chunks the whole-code stage takes first.
std::vector<TokenSpan> run_stage(void (*stage)(tok::ChunkScan&), std::string_view chunk, std::uint32_t flags) {
  std::vector<TokenSpan> out;
  tok::ChunkScan c(chunk, 0, chunk.size(), scan_test_dict(), flags, out);
  stage(c);
  return out;
}

TEST(TokenizerStages, DottedNameStage) {
  auto spans = run_stage(tok::scan_dotted_names, "x.abc.com", kOff);
  ASSERT_EQ(spans.size(), 2u) << dump(spans);
  EXPECT_EQ(spans[0].surface, "x.abc.com");
  EXPECT_EQ(spans[1].surface, "abc.com");
  EXPECT_EQ(spans[1].start, 2u);

  EXPECT_TRUE(run_stage(tok::scan_dotted_names, "1.2", kOff).empty());
  spans = run_stage(tok::scan_dotted_names, "1.2.3", kOff);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].cost, 1500);

  // 'koreha' + 'github.com': nothing from the chunk start, the domain after the lead-in.
  spans = run_stage(tok::scan_dotted_names, "korehagithub.com", kOff);
  ASSERT_EQ(spans.size(), 1u) << dump(spans);
  EXPECT_EQ(spans[0].surface, "github.com");
  EXPECT_EQ(spans[0].start, 6u);

  spans = run_stage(tok::scan_dotted_names, "example.com/docs", kOff);
  ASSERT_EQ(spans.size(), 2u) << dump(spans);
  EXPECT_EQ(spans[0].surface, "example.com");
  EXPECT_EQ(spans[1].surface, "example.com/docs");
  EXPECT_EQ(spans[1].cost, 1550);
  EXPECT_EQ(spans[1].lid, scan_test_dict().pos_noun_proper());

  // The path runs into a particle: the domain path up to the English word.
  spans = run_stage(tok::scan_dotted_names, "example.com/docswo", kOff);
  bool cut = false;
  for (const TokenSpan& s : spans) cut = cut || (s.surface == "example.com/docs" && s.cost == 1550);
  EXPECT_TRUE(cut) << dump(spans);

  // No English word in the path: cut before the first strong tail that leaves 4 bytes.
  spans = run_stage(tok::scan_dotted_names, "example.com/abcdesuka", kOff);
  bool split = false;
  for (const TokenSpan& s : spans) split = split || (s.surface == "example.com/abc" && s.cost == 1750);
  EXPECT_TRUE(split) << dump(spans);
}

TEST(TokenizerStages, SlashCommandStagesOnPaths) {
  // '/usr/bin' is taken whole by the first stage; on their own the command stages see a
  // path segment and a second slash and propose nothing.
  EXPECT_TRUE(run_stage([](tok::ChunkScan& c) { tok::scan_slash_command_spans(c); }, "/usr/bin", kAgent).empty());
  EXPECT_TRUE(run_stage(tok::scan_line_start_command, "/usr/bin", kLine).empty());
}

TEST(TokenizerStages, DollarAmountAfterLeadIn) {
  std::vector<TokenSpan> out;
  std::string_view chunk = "korewa$100";
  tok::ChunkScan c(chunk, 0, chunk.size(), scan_test_dict(), kAgent, out);
  EXPECT_EQ(tok::scan_dollar_rules(c, 6), 10u);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].surface, "$100");
  tok::ChunkScan off(chunk, 0, chunk.size(), scan_test_dict(), kOff, out);
  EXPECT_EQ(tok::scan_dollar_rules(off, 6), std::nullopt);
  EXPECT_EQ(out.size(), 1u);
}

TEST(TokenizerStages, CapitalisedWordCost) {
  EXPECT_EQ(tok::capitalised_word_cost(6, false), 2800 + 750 * 6);
  EXPECT_EQ(tok::capitalised_word_cost(11, false), 1450 * 11 - 4200);
  EXPECT_EQ(tok::capitalised_word_cost(16, true), 2500 + 450 * 16);
  EXPECT_EQ(tok::capitalised_word_cost(17, true), 1450 * 17 - 4200);
  EXPECT_EQ(tok::capitalised_word_cost(std::size_t{1} << 40, false), std::numeric_limits<std::int32_t>::max());
}

TEST(TokenizerScan, WrapperFixesTheFlags) {
  const dict::Dictionary& d = scan_test_dict();
  EXPECT_EQ(scan_code_and_number_spans("/review", d), scan_code_and_number_spans_inner("/review", d, kAgent));
}

}  // namespace
}  // namespace kiroe::lattice
