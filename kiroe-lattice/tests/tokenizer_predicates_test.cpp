// The literal scanner's text tests, each called on its own with tables of typed words.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kiroe/lattice/tokenizer.hpp"
#include "tokenizer_test_dict.hpp"

namespace kiroe::lattice {
namespace {

using testing::scan_test_dict;

// One row of a yes/no table, filled by position as {"kara", true}. The text is a std::string
// rather than a char pointer, so a row can also be computed, as the long dotted name built from 37
// letters is.
struct BoolCase {
  std::string text;
  bool expected;
};

struct LenCase {
  std::string text;
  // std::nullopt means no prefix was found, which is a different answer from a length of 0; the
  // comparison keeps the two apart.
  std::optional<std::size_t> expected;
};

// F is deduced, so a plain function can be passed as it is, while a test that also needs the
// dictionary is wrapped in a lambda taking just the text.
template <class F>
void expect_bool_table(const char* name, F f, const std::vector<BoolCase>& cases) {
  // A failure is reported at this line whichever table it came from, so the message carries the
  // function's name and the text to identify the row. EXPECT rather than ASSERT lets the remaining
  // rows run after a mismatch.
  for (const BoolCase& c : cases) EXPECT_EQ(f(c.text), c.expected) << name << "('" << c.text << "')";
}

// The counterpart for functions returning an optional byte count. An expected 12 matches an
// engaged result holding 12, and std::nullopt matches just an empty one.
template <class F>
void expect_len_table(const char* name, F f, const std::vector<LenCase>& cases) {
  for (const LenCase& c : cases) EXPECT_EQ(f(c.text), c.expected) << name << "('" << c.text << "')";
}

// clang-format off
const auto& D = scan_test_dict;

// The particle has to open the text but may be followed by more, as in "desuka". "ka" and "te" are
// refused although "kara" and "tte" pass, so a shortened or similar particle is not enough.
TEST(TokenizerJaTail, StrongParticleIsCaseSensitivePrefix) {
  expect_bool_table("starts_with_strong_ja_particle", starts_with_strong_ja_particle,
                    {{"kara", true}, {"tte", true}, {"wo", true}, {"desuka", true}, {"ka", false},
                     {"te", false}, {"Wo", false}, {"w", false}, {"", false}});
}

// This test is wider than the strong-particle one: "ka" passes here and fails there. In "wok" the
// final "k" is a syllable still being typed, while the "x" of "xwo" stands before the particle and
// spoils the match.
TEST(TokenizerJaTail, ParticleTailAllowsPendingSyllable) {
  expect_bool_table("is_valid_ja_romaji_with_particle", is_valid_ja_romaji_with_particle,
                    {{"ka", true}, {"wok", true}, {"kara", true}, {"nokoto", true},
                     // 'noq': a pending consonant is still allowed after the particle.
                     {"noq", true},
                     // 'toxq' fails after "to" (x is passed through) and no other entry fits.
                     {"toxq", false}, {"xwo", false}, {"", false}});
}

// An empty tail and bare punctuation count as valid, since nothing after the English word
// contradicts it. In "kakuA" the romaji is read up to the capital and "kaku" is complete; a
// capital, digit or hyphen at the very start fails.
TEST(TokenizerJaTail, TailAfterEnglish) {
  expect_bool_table("is_valid_ja_tail_after_en", is_valid_ja_tail_after_en,
                    {{"", true}, {".", true}, {")", true}, {"desu", true}, {"kakuA", true},
                     {"Desu", false}, {"1desu", false}, {"-desu", false}, {"xyz", false},
                     // a syllable cut off by a capital does not count
                     {"kakyA", false}});
}

TEST(TokenizerJaTail, AgentLeadIn) {
  // D is a reference to the function that returns the dictionary, not to the dictionary itself,
  // hence the call D() inside the lambdas. The rows need both halves: "config" lacks the particle,
  // and "xqzni" ends in "ni" after letters that are no word.
  expect_bool_table("is_agent_lhs_with_particle", [](const std::string& t) { return is_agent_lhs_with_particle(t, D()); },
                    {{"koreni", true}, {"korewa", true}, {"configwo", true},
                     {"API", false}, {"ABCDE", false}, {"a/bni", false}, {"kore1", false},
                     {"", false}, {".koreni", false}, {"config", false}, {"xqzni", false}});
}

// Three tests for a Japanese tail, each after a different kind of text, so the same ending can get
// different answers: "githubwo" has a handle tail but "gitwo" has none, and "a/bwo" fails the
// slash test despite its "wo".
TEST(TokenizerJaTail, SlashHandleAndPathTails) {
  auto slash = [](const std::string& t) { return has_slash_ja_tail(t, D()); };
  expect_bool_table("has_slash_ja_tail", slash,
                    {{"korehanihongodesu", true},  // 17 letters of romaji, no English word
                     {"APIwo", true}, {"configwo", true}, {"config", false}, {"a/bwo", false},
                     {"", false}, {"gitx", false}});
  auto handle = [](const std::string& t) { return has_handle_ja_tail(t, D()); };
  expect_bool_table("has_handle_ja_tail", handle,
                    {{"user_namewo", true}, {"githubwo", true}, {"gitwo", false}, {"github", false}});
  auto path = [](const std::string& t) { return has_dotfile_or_path_ja_tail(t, D()); };
  expect_bool_table("has_dotfile_or_path_ja_tail", path,
                    {{"main.rsga", true}, {"configwo", true}, {"main.rs", false}, {"src/mainwo", false}});
}

// The sign, capital or English word is required and so is a readable tail: "#3ka" splits into "#3"
// and "ka", while "#3" has nothing left over and the "x" of "#3x" is no syllable. A second
// capital, as in "ABo", rules out the single-letter form.
TEST(TokenizerJaTail, NumberCapitalAndEnglishPrefixTails) {
  expect_bool_table("has_currency_or_issue_ja_tail", has_currency_or_issue_ja_tail,
                    {{"#3ka", true}, {"#12ka", true}, {"$5wo", true}, {"#3", false}, {"$5", false}, {"#3x", false}, {"ab", false}});
  expect_bool_table("has_upper_letter_plus_ja_tail", has_upper_letter_plus_ja_tail,
                    {{"Ano", true}, {"Bga", true}, {"AB", false}, {"Ab1", false}, {"ano", false}, {"ABo", false}});
  auto en = [](const std::string& t) { return has_en_prefix_plus_ja_tail(t, D()); };
  // "pr" is an upper-only entry and never heads a tail.
  expect_bool_table("has_en_prefix_plus_ja_tail", en,
                    {{"configwo", true}, {"config", false}, {"configw", false}, {"prwo", false},
                     // "ka" counts after a number but is no strong particle after English
                     {"configka", false}});
}

// The hyphen must join two non-empty sides, so "-ab", "ab-" and "a--b" fail. Romaji on both sides
// ("kore-sore") or a particle run onto the end ("open-sourcede") also keeps the chunk from
// counting as code.
TEST(TokenizerHyphenDotted, HyphenatedChunks) {
  auto f = [](const std::string& t) { return is_hyphen_code_or_en(t, D()); };
  expect_bool_table("is_hyphen_code_or_en", f,
                    {{"x86-64", true}, {"Wi-Fi", true}, {"ABC-DEF", true}, {"open-source", true},
                     {"10-20kara", false}, {"kore-sore", false}, {"a--b", false},
                     {"-ab", false}, {"ab-", false}, {"A-B-C", false}, {"open-sourcede", false},
                     {"ab", false}});
}

// Extensions match in capitals too ("README.MD"), and a version may carry a hyphenated suffix
// ("2.0.0-rc1"). Two Japanese words around a dot, as in "desu.Sorede", are a sentence break and
// must stay convertible.
TEST(TokenizerHyphenDotted, DottedChunks) {
  auto f = [](const std::string& t) { return is_dotted_code_or_domain(t, D()); };
  expect_bool_table("is_dotted_code_or_domain", f,
                    {{"v1.2.3", true}, {"1.0", true}, {"2.0.0-rc1", true}, {"main.rs", true},
                     {"README.MD", true}, {"config.review", true},
                     {".hidden", false}, {"a..b", false}, {std::string(37, 'a') + ".rs1", false},
                     {"desu.Sorede", false}, {"kore.sore", false}, {"main.", false}});
}

// A final "s" does not decide by itself: "files" passes and "cats" does not. "opensource" passes
// as two words written together, whereas one stray letter after a word, as in "filex", fails.
TEST(TokenizerHyphenDotted, CompoundOrPlural) {
  auto f = [](const std::string& t) { return is_en_compound_or_plural_word(t, D()); };
  expect_bool_table("is_en_compound_or_plural_word", f,
                    {{"files", true}, {"opensource", true}, {"cats", false}, {"filex", false}, {"mainx", false}});
}

// The two functions divide the input between them: "@src/main.rs" is a whole path and has no
// prefix length, while "@src/main.rswo" is not whole and yields 12, the bytes before "wo".
TEST(TokenizerPaths, AtPaths) {
  auto whole = [](const std::string& t) { return is_whole_at_path(t, D()); };
  expect_bool_table("is_whole_at_path", whole,
                    {{"@src/main.rs", true}, {"@README.md", true}, {"@src/main.rswo", false}, {"@notes", false},
                     {"@.env", false}, {"@src//main.rs", false}, {"@src/", false}, {"@a/../b.rs", false},
                     {"@src/main.zz", false}});
  auto prefix = [](const std::string& t) { return find_at_path_prefix_len(t, D()); };
  expect_len_table("find_at_path_prefix_len", prefix,
                   {{"@src/main.rswo", 12}, {"@README.mdno", 10}, {"@src/main.rs", std::nullopt},
                    {"@notes", std::nullopt}, {"src/main.rswo", std::nullopt}});
}

// Two plain romaji segments ("kore/sore") are left as Japanese, but a digit and underscore in one
// of them ("kore_1/sore") or a third segment ("foo/bar/baz") tips the answer to code. A leading
// slash is refused here, though is_whole_code_chunk accepts "/usr/bin".
TEST(TokenizerPaths, SlashCodePaths) {
  auto f = [](const std::string& t) { return is_slash_code_path(t, D()); };
  expect_bool_table("is_slash_code_path", f,
                    {{"foo/bar/baz", true}, {"src/lib.rs", true}, {"kore_1/sore", true}, {"JP/EN", true},
                     {"example.com/docs", true},
                     {"/usr", false}, {"a/", false}, {"kore/sore", false}, {"korewa/review", false},
                     {"example.com/configwo", false}, {"nothing", false},
                     // However many folders lead to it, a last segment that runs into
                     // Japanese makes no code path.
                     {"foo/bar/main.rswo", false}, {"docs/main.rsno", false}, {"2026/12/26ni", false},
                     {"12/24ha", false}});
}

TEST(TokenizerPaths, EmailAndDomainEnd) {
  expect_bool_table("is_exact_email_chunk", is_exact_email_chunk,
                    {{"me@example.com", true}, {"me@example.dev", true}, {"a+b@mail.example.com", true},
                     {"me@example.co", false}, {"me@example.com.", false}, {"me@ex@ample.com", false},
                     {"@example.com", false}, {"me@com", false}, {"me@.example.com", false}});
  auto end = [](const std::string& t) { return find_domain_or_ext_end(t, 0, t.size()); };
  expect_len_table("find_domain_or_ext_end", end,
                   {{"example.comwo", 11}, {"example.com", 11}, {"example.com.", 11}, {"example.jp/x", 10},
                    {"example", std::nullopt}, {"-ex.com", std::nullopt}, {"ex-.com", std::nullopt},
                    {"example.comxq", std::nullopt}, {"example.rs", std::nullopt}});
  // The start and the limit cut the text: the host after an "@", and nothing past the limit.
  EXPECT_EQ(find_domain_or_ext_end("me@example.comde", 3, 16), 14u);
  // A limit of 9 leaves "example.c", so the ending cannot be completed from the two bytes beyond
  // it.
  EXPECT_EQ(find_domain_or_ext_end("example.com", 0, 9), std::nullopt);
}

// A length is given just when Japanese follows, so "main.rs" alone has none. The longest known
// name wins: "main.jsonwo" gives 9 rather than stopping after "main.js" at 7, and ".gitignorede"
// gives 10 rather than ending at ".git".
TEST(TokenizerPaths, FileNameBeforeJapanese) {
  auto f = [](const std::string& t) { return find_filename_or_ext_prefix_len(t, D()); };
  expect_len_table("find_filename_or_ext_prefix_len", f,
                   {{"main.rsga", 7}, {"index.htmlno", 10}, {".bashrcwo", 7}, {"binwo", 3}, {"configwo", 6},
                    {"main.rs", std::nullopt}, {"a/b.rswo", std::nullopt}, {"", std::nullopt},
                    {"main.jsonwo", 9}, {"main.rskorekara", 7}, {"main.rsx", std::nullopt},
                    {".zshprofilewo", 11}, {".gitignorede", 10}, {"prwo", std::nullopt},
                    // The second dot of ".." opens no extension.
                    {"..haoya", std::nullopt}});
}

// A spelling is replaced when the dictionary knows the dotted form; otherwise the text comes back
// as typed, including the empty string. The dot is part of the lookup, so "nodejs" is not turned
// into "Node.js".
TEST(TokenizerPaths, CanonicalDottedSurface) {
  EXPECT_EQ(canonical_dotted_surface("node.js", D()), "Node.js");
  EXPECT_EQ(canonical_dotted_surface("Node.JS", D()), "Node.JS");  // typed capitals win
  EXPECT_EQ(canonical_dotted_surface("nodejs", D()), "nodejs");
  EXPECT_EQ(canonical_dotted_surface("main.rs", D()), "main.rs");
  EXPECT_EQ(canonical_dotted_surface("", D()), "");
}

TEST(TokenizerCodeChunk, WholeCodeChunks) {
  auto f = [](const std::string& t) { return is_whole_code_chunk(t, D()); };
  // Accepted chunks come first and refused ones in the next call, so near pairs sit apart: ".." is
  // code and "..." is not, "argv[1]" is and "a[]" is not, "abc1!x" is and "abc1!" is not.
  expect_bool_table("is_whole_code_chunk", f,
                    {{"..", true}, {"#include", true}, {"'foo'),", true}, {"{\"a\":1}", true}, {"[1,", true},
                     {"<stdio.h>", true}, {"1.2]", true}, {"TODO:", true}, {"FIX_ME:", true}, {"+abc", true},
                     {"obj.run()", true}, {"<div>", true}, {"</div>", true}, {"<br/>", true}, {"<svg:rect>", true},
                     {"argv[1]", true}, {"items[idx]", true}, {"e.g.", true}, {"i++", true}, {"i++;", true}, {"x--", true}, {"count--;", true},
                     {".env", true}, {".gitignore", true}, {"https://example.com", true},
                     {"https://example.com/docs", true}, {"./run.sh", true}, {"a::b", true}, {"a->b", true},
                     {"/usr/bin", true}, {"@src/main.rs", true}, {"@user", true}, {"$?", true}, {"$$", true},
                     {"$(pwd)", true}, {"${HOME}", true}, {"abc1!x", true}, {"++", true}, {"+=", true},
                     {"=", true}, {"Wi-Fi", true}, {"x86-64", true}, {"me@example.com", true},
                     {"C:\\Users", true}, {"--verbose", true}, {"-n", true}, {"user_id", true},
                     {"main.rs", true}, {"foo/bar/baz", true}, {"v1.2.3", true}});
  // Many of these are accepted chunks with a particle added, such as "--verbosewo" or
  // "foo/bar/main.rswo". Taking them whole would swallow the Japanese, so they have to be refused
  // here and split by the prefix functions.
  expect_bool_table("is_whole_code_chunk", f,
                    {{"", false}, {"A:", false}, {"<>", false}, {"</>", false}, {"a[]", false}, {"a[b][c]", false},
                     {"configwo", false}, {"--verbosewo", false}, {"https://example.com/configwo", false},
                     {"hello,world", false}, {"kore!", false}, {"user_namewo", false}, {"#123wo", false},
                     {"./src/mainwo", false}, {"@userwo", false}, {"korewa", false}, {"...", false},
                     {"abc1!", false}, {"..desumodoru", false}, {"50%nowaribiki", false}, {"30%ijou", false},
                     {"foo/bar/main.rswo", false}, {"user_data.jsonwo", false}});
}

TEST(TokenizerCodeChunk, PhraseTokens) {
  // The function judges a token together with the raw text it came from, and the two can differ:
  // "a::b" comes from "a::b,", and ".." passes when the raw text is "...".
  struct Case {
    std::string token, raw;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"", "x", false},           {"a::b", "a::b,", true},  {"me@example.com", "me@example.com", true},
      {"me@x", "me@x", false},    {"./", "./run", true},    {"./x", "./x", true},
      {"src/lib.rs", "src/lib.rs", true}, {"obj.run()", "obj.run()", true}, {"...", "...", true},
      {"..", "...", true},        {"-x", "-x", true},       {"-verbosewo", "-verbosewo", false},
      // "--" marks code even when a particle follows the flag
      {"--verbosewo", "--verbosewo", true},
      {"+3ka", "+3ka", true},     {"user_id", "user_id", true}, {"user_namewo", "user_namewo", false},
      {"hello", "hello", false},  {"kore.sore", "kore.sore", false},
  };
  for (const Case& c : cases) {
    // Both strings are printed because the token alone may not explain the answer.
    EXPECT_EQ(is_clean_code_phrase_token(c.token, c.raw, D()), c.expected) << c.token << " / " << c.raw;
  }
}

// A call needs a receiver, a method name and one closed pair of parentheses, so "run()", "obj.(x)"
// and "obj.run(x" fail, and so does the nested pair in "obj.run(a(b))".
TEST(TokenizerCodeChunk, MethodCallsFlagsAmounts) {
  expect_bool_table("is_method_call_chunk", is_method_call_chunk,
                    {{"obj.run()", true}, {"a.b(x,\"y\")", true}, {"run()", false}, {".run()", false},
                     {"obj.run(a(b))", false}, {"obj.(x)", false}, {"obj.run(x", false}});
  auto flag = [](const std::string& t) { return find_cli_flag_prefix_len(t, D()); };
  // The length covers the dashes: "--verbosewo" gives 2 + 7 = 9. Without a tail there is nothing
  // to cut off, so "--verbose" gives no length.
  expect_len_table("find_cli_flag_prefix_len", flag,
                   {{"--verbosewo", 9}, {"--no-verbosega", 12}, {"-verbosede", 8}, {"--verbose", std::nullopt},
                    {"-vwo", std::nullopt}, {"verbosewo", std::nullopt}, {"--verbose_wo", std::nullopt},
                    {"--prwoxx", std::nullopt}});
  // A comma is taken only before a group of exactly three digits: "$1,0000" stops after "$1" at 2,
  // while "$1,000,000" runs to 10. Issue numbers have no grouping, so "#4,200" also gives 2, and a
  // dot with no digit after it is left out, as in "$3.".
  expect_len_table("scan_currency_or_issue_prefix_len", scan_currency_or_issue_prefix_len,
                   {{"$1,000.50yen", 9}, {"$1,0000", 2}, {"#42", 3}, {"#4,200", 2}, {"$1,000,000", 10},
                    {"$3.", 2}, {"$x", std::nullopt}, {"$", std::nullopt}, {"1", std::nullopt}});
  auto cheap = [](const std::string& t) { return has_low_cost_ja_entry(t, D()); };
  // The whole text must be an entry; "nekoda" fails although it begins with "neko".
  expect_bool_table("has_low_cost_ja_entry", cheap,
                    {{"kore", true}, {"neko", true}, {"xyz", false}, {"nekoda", false}, {"", false}});
}
// clang-format on

}  // namespace
}  // namespace kiroe::lattice
