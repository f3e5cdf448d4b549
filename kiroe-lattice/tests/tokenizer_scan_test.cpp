// The literal scan over whole typed texts, with each combination of the agent-notation,
// line-start and code-safe flags, and the later stages called directly on chunks that
// the exclusive whole-code stage would otherwise take. The tables check which spans
// are proposed; costs are checked as an order (which cut of a chunk is the cheaper),
// not as the tuned values themselves.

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
  return s.surface == w.surface && s.start == w.start && s.end == w.end && s.kind == w.kind;
}

void run_table(const std::vector<ScanCase>& cases) {
  for (const ScanCase& c : cases) {
    std::vector<TokenSpan> spans = scan_code_and_number_spans_inner(c.text, scan_test_dict(), c.flags);
    for (const Want& w : c.present) {
      bool found = false;
      for (const TokenSpan& s : spans) found = found || matches(s, w);
      EXPECT_TRUE(found) << "'" << c.text << "' flags " << c.flags << ": missing \"" << w.surface << "\" [" << w.start
                         << "," << w.end << ")\n"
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
      {"-3  -4", kAgent, {{"-3", 0, 2, N}, {"-4", 4, 6, N}}},
      // A tab or a line feed stays inside the chunk: the second minus is no chunk start.
      {"-3\t-4", kAgent, {{"-3", 0, 2, N}, {"4", 4, 5, N}}, {{3, 5}}},
      {"-3\n-4", kAgent, {{"-3", 0, 2, N}}, {{3, 5}}},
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
    // Code wins over reading the same bytes as a run of letters.
    EXPECT_LT(spans[0].cost, tok::capitalised_word_cost(chunk.size(), false));
    EXPECT_EQ(spans[0].kind, L);
    EXPECT_EQ(spans[0].lid, d.pos_noun_sahen());
    EXPECT_EQ(spans[0].rid, d.pos_noun_sahen());
  }
}

TEST(TokenizerScan, OperatorsEllipsisAndLanguageNames) {
  run_table({
      {"x+=1", kAgent, {{"+=", 1, 3, L}}},
      {"a=b", kAgent, {{"=", 1, 2, L}}},
      {"kore;sore", kOff, {{";", 4, 5, L}}},
      {"c++wo", kAgent, {{"C++", 0, 3, L}}},
      // The c ends a longer word: no language name, but the operator stays.
      {"abc++wo", kAgent, {{"++", 3, 5, L}}, {{2, 5}}},
      {"C#wo", kAgent, {{"C#", 0, 2, L}}},
      {"F#de", kOff, {{"F#", 0, 2, L}}},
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
  EXPECT_EQ(spans[at].lid, scan_test_dict().pos_punct_period());
  EXPECT_EQ(spans[at + 1].surface, "...");
  EXPECT_EQ(spans[at + 1].kind, L);
  EXPECT_LT(spans[at].cost, spans[at + 1].cost);  // the ellipsis first
}

TEST(TokenizerScan, NumbersTimesAndUnits) {
  run_table({
      {"3,000.5", kOff, {{"3,000.5", 0, 7, N}}, {{0, 1}, {2, 5}}},
      {"1,00", kOff, {{"1", 0, 1, N}, {"00", 2, 4, N}}},
      {"12:30", kOff, {{"12:30", 0, 5, N}}, {{0, 2}, {3, 5}}},
      {"25:00", kOff, {{"25", 0, 2, N}, {"00", 3, 5, N}}, {{0, 5}}},
      {"12:60", kOff, {{"12", 0, 2, N}, {"60", 3, 5, N}}, {{0, 5}}},
      {"123:45", kOff, {{"123", 0, 3, N}}, {{0, 6}, {1, 6}}},
      {"9:05kara", kOff, {{"9:05", 0, 4, N}}},
      {"100ms", kOff, {{"100", 0, 3, N}, {"100ms", 0, 5, L}}},
      {"4GB", kOff, {{"4", 0, 1, N}, {"4GB", 0, 3, L}, {"GB", 1, 3, L}}},
      {"60fps", kOff, {{"60fps", 0, 5, L}}},
      {"5V", kOff, {{"5V", 0, 2, L}}},
      {"5v", kOff, {{"5", 0, 1, N}}, {{0, 2}}},
      {"5sai", kOff, {{"5", 0, 1, N}}, {{0, 2}}},
      {"5s", kOff, {{"5s", 0, 2, L}}},
      {"5sde", kOff, {{"5s", 0, 2, L}}},
      {"-3.5", kOff, {{"-3.5", 0, 4, N}}},
      {"-3a", kOff, {{"3", 1, 2, N}}, {{0, 2}}},
      {"h264", kOff, {{"264", 1, 4, N}}},
  });
}

TEST(TokenizerScan, IssueNumbersAndAmounts) {
  run_table({
      {"#123", kOff, {{"#123", 0, 4, N}}},
      {"#123wo", kOff, {{"#123", 0, 4, N}}},
      {"x#12!", kOff, {{"12", 2, 4, N}}, {{1, 4}}},  // not at a word start
      {"$100", kOff, {{"$100", 0, 4, N}}},
      {"$1,234.50", kOff, {{"$1,234.50", 0, 9, N}}},
      {"$5de", kOff, {{"$5", 0, 2, N}}},
      {"$5x", kAgent, {}, {{0, 2}}},
      {"$?wo", kOff, {{"$?", 0, 2, L}}},
      {"$$wo", kOff, {{"$$", 0, 2, L}}},
      // After a letter an amount needs agent notation and a romaji lead-in.
      {"korewa$100!", kAgent, {{"$100", 6, 10, N}}},
      {"korewa$100!", kOff, {}, {{6, 10}}},
      {"xyz$100!", kAgent, {}, {{3, 7}}},
  });
}

TEST(TokenizerScan, LetterDigitCodeNames) {
  run_table({
      {"gpt4o", kOff, {{"gpt4o", 0, 5, L}}},
      {"abcde4o", kOff, {}, {{0, 7}, {1, 7}}},
      {"a4sdesu", kOff, {{"a4s", 0, 3, L}}},
      {"ab4sdesu", kOff, {}, {{0, 4}}},
  });
}

TEST(TokenizerScan, PathsFlagsAndEmail) {
  run_table({
      {"@src/main.rswo", kOff, {{"@src/main.rs", 0, 12, L}}},
      {"--verbosewo", kOff, {{"--verbose", 0, 9, L}}},
      {"~/notes/plan.mdwo", kOff, {{"~/notes/plan.md", 0, 15, L}}},
      {"./src/mainwo", kOff, {{"./src/main", 0, 10, L}}},
      {".envno", kOff, {{".env", 0, 4, L}}},
      {"user_namewo", kOff, {{"user_name", 0, 9, L}}},
      {"@userwo", kOff, {{"@user", 0, 5, L}}},
      {"@my_namewo", kOff, {{"@my_name", 0, 8, L}}},
      // A relative path without an opening keeps its folders when a file name ends it.
      {"src/main.rsno", kOff, {{"src/main.rs", 0, 11, L}, {"main.rs", 4, 11, L}}},
      {"lib/utilsno", kOff, {}, {{0, 9}}},
      {"me@example.comde", kOff, {{"me@example.com", 0, 14, L}}},
      {"koreha@src/main.rswo", kAgent, {{"@src/main.rs", 6, 18, L}}},
      {"koreha@src/main.rswo", kOff, {}, {{6, 18}}},
      {"a/bwo", kOff, {}, {{0, 3}}},
  });
}

// Code typed straight into Japanese words rather than a particle, and literals that
// run into Japanese behind a folder, a date or a percentage: never one whole-code span.
TEST(TokenizerScan, LiteralsBeforeJapanese) {
  run_table({
      {"docs/index.mdwohiraku", kOff, {{"docs/index.md", 0, 13, L}}, {{0, 21}}},
      {"main.gowokaku", kOff, {{"main.go", 0, 7, L}}},
      {"..desumodoru", kOff, {{"..", 0, 2, L}}, {{0, 12}}},
      {".dejikkou", kOff, {{".", 0, 1, E}}},
      {"lsno-lawo", kOff, {{"-la", 4, 7, L}}},
      {"lsno--verbosewo", kOff, {{"--verbose", 4, 13, L}}},
      {"watasinono-towo", kOff, {}, {{10, 13}}},
      {"getNamekansuu", kOff, {{"getName", 0, 7, L}, {"getNamekansuu", 0, 13, L}}},
      {"2026/12/26nisyukka", kOff, {{"2026/12/26", 0, 10, N}}, {{0, 18}}},
      {"12/24ha", kOff, {{"12/24", 0, 5, N}}, {{0, 7}}},
      {"50%nowaribiki", kOff, {{"50%", 0, 3, N}}, {{0, 13}}},
      {"100manen", kOff, {{"100万", 0, 6, N}}},
      {"3okuen", kOff, {{"3億", 0, 4, N}}},
  });
}

TEST(TokenizerScan, DottedNamesAndDomains) {
  run_table({
      {"main.rsga", kOff, {{"main.rs", 0, 7, L}}},
      {"abc.comdesu", kOff, {{"abc.com", 0, 7, L}}},
      {"2.0.1desu", kOff, {{"2.0.1", 0, 5, L}}},
      {"desu.Kore", kOff, {}, {{0, 9}, {0, 4}}},
      {"node.jsde", kOff, {{"Node.js", 0, 7, L}}},
      // With two labels "io" ends a host only after a first label that is not romaji.
      {"github.iode", kOff, {{"github.io", 0, 9, L}}},
      {"kore.ioni", kOff, {}, {{0, 7}}},
      // A long romaji first label is a sentence, not a host.
      {"korehanihongo.comde", kOff, {}, {{0, 17}}},
  });
}

TEST(TokenizerScan, HyphenatedWords) {
  run_table({
      {"open-sourcede", kOff, {{"open-source", 0, 11, L}}},
      {"korewawi-fi", kOff, {{"Wi-Fi", 6, 11, L}}},
      {"wi-fiwo", kOff, {}, {{0, 5}}},
      {"Wi-Fiwo", kOff, {{"Wi-Fi", 0, 5, L}}},
      {"USB-Cdesu", kOff, {{"USB-C", 0, 5, L}}},
      {"kore-desu", kOff, {}, {{0, 9}}},
  });
}

TEST(TokenizerScan, WordsInsideCode) {
  run_table({
      {"don't", kOff, {{"don't", 0, 5, E}}},
      {"you're", kOff, {{"you're", 0, 6, E}}},
      {"x'y", kOff, {}, {{0, 3}}},
      {"getUserName", kOff, {{"getUserName", 0, 11, L}}},
      {"getUserNamewo", kOff, {{"getUserName", 0, 11, L}}, {{0, 13}}},
      {"github", kOff, {}, {{0, 6}, {0, 3}}},
      {"Github", kOff, {{"GitHub", 0, 6, E}, {"Git", 0, 3, E}, {"Github", 0, 6, L}}},
      {"GitHubwo", kOff, {{"GitHub", 0, 6, L}}},
      {"API", kOff, {{"API", 0, 3, E}}},
      {"XYZ", kOff, {{"XYZ", 0, 3, L}}},
      {"JP/ENde", kOff, {{"JP/EN", 0, 5, L}}},
      {"myHub", kOff, {{"Hub", 2, 5, E}, {"Hub", 2, 5, L}}},
  });
  // "GitHub" twice: the dictionary word at the capital and the PascalCase entry; the
  // entry, the cheaper, carries the proper-noun POS.
  std::vector<TokenSpan> spans = scan_code_and_number_spans_inner("Github", scan_test_dict(), kOff);
  const TokenSpan* cheapest = nullptr;
  std::size_t count = 0;
  for (const TokenSpan& s : spans) {
    if (!matches(s, {"GitHub", 0, 6, E})) continue;
    ++count;
    if (!cheapest || s.cost < cheapest->cost) cheapest = &s;
  }
  ASSERT_NE(cheapest, nullptr) << dump(spans);
  EXPECT_EQ(count, 2u) << dump(spans);
  EXPECT_EQ(cheapest->lid, scan_test_dict().pos_noun_proper()) << dump(spans);
}

TEST(TokenizerScan, SlashCommandsFollowTheFlags) {
  run_table({
      {"/review", kAgent, {{"/review", 0, 7, L}}},
      {"/reviewk", kAgent, {{"/reviewk", 0, 8, L}}},
      {"/reviewkara", kAgent, {{"/review", 0, 7, L}}},
      {"/reviewwo", kAgent, {{"/review", 0, 7, L}}},
      // A short tail that is not clean romaji keeps the span to the chunk's end.
      {"/reviewno!", kAgent, {{"/reviewno!", 0, 10, L}}},
      {"korewa/review", kAgent, {{"/review", 6, 13, L}}},
      {"xyz/review", kAgent, {}, {{3, 10}}},
      {"/gh-pr", kAgent, {{"/gh-pr", 0, 6, L}}},
      {"/ls", kAgent, {{"/ls", 0, 3, L}}},
      {"/rev", kLine, {{"/rev", 0, 4, L}}},
      {"/rev", kSafe, {{"/rev", 0, 4, L}}},
      {"/rev", kAgent, {}, {{0, 4}}},
      {"/re", kSafe, {{"/re", 0, 3, L}}},
      {"/re", kLine, {}, {{0, 3}}},
      // The tail 'shite' starts with no particle, so no command is cut off; only the
      // line-start rule proposes the chunk.
      {"/reviewshite", kAgent, {}, {{0, 7}, {0, 12}}},
      {"/reviewshite", kLine, {{"/reviewshite", 0, 12, L}}},
      // Agent notation off: none of the command rules run, whatever the other bits say.
      {"/review", kOff, {}, {{0, 7}}},
      {"/rev", kLineNoAgent, {}, {{0, 4}}},
  });
}

TEST(TokenizerScan, DollarNames) {
  run_table({
      {"$HOMEwa", kAgent, {{"$HOME", 0, 5, L}}},
      {"$skillwo", kAgent, {{"$skill", 0, 6, L}}},
      {"$foo", kAgent, {{"$foo", 0, 4, L}}},
      {"$my_configwo", kAgent, {{"$my_config", 0, 10, L}}},
      {"$reviewga", kAgent, {{"$review", 0, 7, L}}},
      {"$foo-", kAgent, {{"$foo", 0, 4, L}}},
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

  // 'koreha' + 'github.com': nothing from the chunk start, the domain after the lead-in.
  spans = run_stage(tok::scan_dotted_names, "korehagithub.com", kOff);
  ASSERT_EQ(spans.size(), 1u) << dump(spans);
  EXPECT_EQ(spans[0].surface, "github.com");
  EXPECT_EQ(spans[0].start, 6u);

  spans = run_stage(tok::scan_dotted_names, "example.com/docs", kOff);
  ASSERT_EQ(spans.size(), 2u) << dump(spans);
  EXPECT_EQ(spans[0].surface, "example.com");
  EXPECT_EQ(spans[1].surface, "example.com/docs");
  EXPECT_EQ(spans[1].lid, scan_test_dict().pos_noun_proper());

  // The path runs into a particle: the domain path up to the English word.
  const auto cost_of = [](std::string_view chunk, std::string_view surface) -> std::optional<std::int32_t> {
    for (const TokenSpan& s : run_stage(tok::scan_dotted_names, chunk, kOff)) {
      if (s.surface == surface) return s.cost;
    }
    return std::nullopt;
  };
  const std::optional<std::int32_t> cut = cost_of("example.com/docswo", "example.com/docs");
  // No English word in the path: cut before the first strong tail that leaves 4 bytes,
  // weaker evidence than an English word, so dearer.
  const std::optional<std::int32_t> split = cost_of("example.com/abcdesuka", "example.com/abc");
  ASSERT_TRUE(cut);
  ASSERT_TRUE(split);
  EXPECT_LT(*cut, *split);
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
  // Dearer with every byte, also where the long-run rate takes over; a camelCase run
  // (two letters at least) is cheaper than a plain capitalised one until both grow at
  // the long-run rate.
  for (std::size_t n = 1; n < 40; ++n) {
    SCOPED_TRACE(n);
    EXPECT_LT(tok::capitalised_word_cost(n, false), tok::capitalised_word_cost(n + 1, false));
    if (n < 2) continue;
    EXPECT_LT(tok::capitalised_word_cost(n, true), tok::capitalised_word_cost(n + 1, true));
    EXPECT_LE(tok::capitalised_word_cost(n, true), tok::capitalised_word_cost(n, false));
  }
  EXPECT_LT(tok::capitalised_word_cost(6, true), tok::capitalised_word_cost(6, false));
  EXPECT_LT(tok::capitalised_word_cost(16, true), tok::capitalised_word_cost(16, false));
  EXPECT_EQ(tok::capitalised_word_cost(30, true), tok::capitalised_word_cost(30, false));
  // Absurd lengths saturate instead of overflowing.
  EXPECT_EQ(tok::capitalised_word_cost(std::size_t{1} << 40, false), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(tok::capitalised_word_cost(std::size_t{1} << 40, true), std::numeric_limits<std::int32_t>::max());
}

// Which of two spans is the cheaper: alternative cuts of one chunk, and the same kind
// of literal with and without the evidence that makes it likelier.
TEST(TokenizerScan, CostsOrderTheAlternatives) {
  struct Side {
    std::string text;
    std::uint32_t flags;
    Want span;
  };
  struct Case {
    Side cheaper;
    Side dearer;
  };
  constexpr SpanKind P = SpanKind::PunctClose;
  const Case cases[] = {
      // Cuts of one chunk.
      {{"wait...", kAgent, {"\u2026", 4, 7, P}}, {"wait...", kAgent, {"...", 4, 7, L}}},
      {{"Github", kOff, {"GitHub", 0, 6, E}}, {"Github", kOff, {"Github", 0, 6, L}}},
      {{"myHub", kOff, {"Hub", 2, 5, E}}, {"myHub", kOff, {"Hub", 2, 5, L}}},
      {{"getNamekansuu", kOff, {"getName", 0, 7, L}}, {"getNamekansuu", kOff, {"getNamekansuu", 0, 13, L}}},
      {{"100ms", kOff, {"100ms", 0, 5, L}}, {"100ms", kOff, {"100", 0, 3, N}}},
      {{"4GB", kOff, {"4GB", 0, 3, L}}, {"4GB", kOff, {"4", 0, 1, N}}},
      {{"src/main.rsno", kOff, {"src/main.rs", 0, 11, L}}, {"src/main.rsno", kOff, {"main.rs", 4, 11, L}}},
      // A command before its particle, while the particle is typed, and alone.
      {{"/reviewk", kAgent, {"/reviewk", 0, 8, L}}, {"/reviewkara", kAgent, {"/review", 0, 7, L}}},
      {{"/reviewkara", kAgent, {"/review", 0, 7, L}}, {"/review", kAgent, {"/review", 0, 7, L}}},
      // Known against unknown: a listed command, an English acronym, a dictionary
      // hyphenation, a valid time against a plain number.
      {{"/review", kAgent, {"/review", 0, 7, L}}, {"/ls", kAgent, {"/ls", 0, 3, L}}},
      {{"API", kOff, {"API", 0, 3, E}}, {"XYZ", kOff, {"XYZ", 0, 3, L}}},
      {{"Wi-Fiwo", kOff, {"Wi-Fi", 0, 5, L}}, {"open-sourcede", kOff, {"open-source", 0, 11, L}}},
      {{"12:30", kOff, {"12:30", 0, 5, N}}, {"123:45", kOff, {"123", 0, 3, N}}},
      // A name cut before a particle against a name taken whole.
      {{"getUserNamewo", kOff, {"getUserName", 0, 11, L}}, {"getUserName", kOff, {"getUserName", 0, 11, L}}},
      {{"$HOMEwa", kAgent, {"$HOME", 0, 5, L}}, {"$foo", kAgent, {"$foo", 0, 4, L}}},
  };
  // The cheapest span that fits, as the search would take it.
  const auto cost_of = [](const Side& side) -> std::optional<std::int32_t> {
    std::optional<std::int32_t> best;
    for (const TokenSpan& s : scan_code_and_number_spans_inner(side.text, scan_test_dict(), side.flags)) {
      if (matches(s, side.span) && (!best || s.cost < *best)) best = s.cost;
    }
    return best;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.cheaper.text + "' " + c.cheaper.span.surface + " < '" + c.dearer.text + "' " +
                 c.dearer.span.surface);
    const std::optional<std::int32_t> cheaper = cost_of(c.cheaper);
    const std::optional<std::int32_t> dearer = cost_of(c.dearer);
    ASSERT_TRUE(cheaper && dearer);
    EXPECT_LT(*cheaper, *dearer);
  }
  // A known command whose particle is still being typed stays ahead of any reading of
  // the same bytes while the user finishes the tail.
  const std::optional<std::int32_t> typing = cost_of({"/reviewk", kAgent, {"/reviewk", 0, 8, L}});
  ASSERT_TRUE(typing);
  EXPECT_LT(*typing, 0);
}

TEST(TokenizerScan, WrapperFixesTheFlags) {
  const dict::Dictionary& d = scan_test_dict();
  EXPECT_EQ(scan_code_and_number_spans("/review", d), scan_code_and_number_spans_inner("/review", d, kAgent));
}

}  // namespace
}  // namespace kiroe::lattice
