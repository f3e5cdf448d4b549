/*
 * Runs the spacing functions on short literal texts and compares the exact output strings, so a
 * space that is missing, doubled or misplaced fails. Joining is covered by a table of token lists,
 * each with its own context and switches, followed by separate checks for disabled spacing,
 * context and digits inside a word. The in-place append has no expected strings of its own: it is
 * compared with format_tokens, so a rule changed in one must be changed in the other. The
 * character and text helpers are then called directly.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiroe/spacing/spacing.hpp"
#include "kiroe/util/utf8.hpp"

using namespace kiroe::spacing;

namespace {

// Short names keep each table row readable. The kind matters as much as the text: inline digit
// spacing applies to JaWord alone, so "第3章" is split as Ja and left whole as Kana.
constexpr auto Ja = SpanKind::JaWord;
constexpr auto Kana = SpanKind::KanaFallback;
// Blocks a space towards neighbouring tokens but not against the left context: "か" followed by
// "ky" stays "かky", while "ky" after the context "日本" becomes " ky".
constexpr auto Pending = SpanKind::PendingTail;
constexpr auto Open = SpanKind::PunctOpen;
constexpr auto Close = SpanKind::PunctClose;
constexpr auto En = SpanKind::EnWord;
constexpr auto Lit = SpanKind::LatinLiteral;
constexpr auto Phrase = SpanKind::EnPhrase;
constexpr auto Code = SpanKind::CodeSpan;
constexpr auto Sp = SpanKind::Space;

// One table row. The tokens only borrow their text, which works here because the rows use string
// literals that live for the whole run. An absent left or right and an empty one are different
// inputs that must both give no space on that side.
struct Case {
  const char* name;
  std::vector<RenderedToken> tokens;
  std::optional<std::string> left, right;
  bool digits;
  bool pad_right;
  std::string spaced;
};

}  // namespace

TEST(FormatTokens, InsertsSpacesBetweenJapaneseAndLatinTokens) {
  const std::optional<std::string> none;
  // Edge characters decide most rows, but "/usr/bin" starts with '/', which needs_space_chars does
  // not separate from "本"; its space comes from the rule for literals containing a letter. "123"
  // has no letter, so it is spaced only while digits are on.
  const Case cases[] = {
      {"japanese then english", {{"日本", Ja}, {"API", En}}, none, none, true, false, "日本 API"},
      {"english then japanese", {{"API", En}, {"日本", Ja}}, none, none, true, false, "API 日本"},
      {"kana fallback and phrase", {{"か", Kana}, {"foo", Phrase}}, none, none, true, false, "か foo"},
      {"comma blocks both sides", {{"日本", Ja}, {"、", Close}, {"API", En}}, none, none, true, false, "日本、API"},
      {"bracket blocks", {{"「", Open}, {"API", En}, {"」", Close}}, none, none, true, false, "「API」"},
      {"space token blocks", {{"日本", Ja}, {" ", Sp}, {"API", En}}, none, none, true, false, "日本 API"},
      {"pending tail blocks", {{"か", Kana}, {"ky", Pending}}, none, none, true, false, "かky"},
      {"literal path after japanese", {{"日本", Ja}, {"/usr/bin", Lit}}, none, none, true, false, "日本 /usr/bin"},
      {"literal path before japanese", {{"/usr/bin", Lit}, {"を", Ja}}, none, none, true, false, "/usr/bin を"},
      {"letterless literal, digits on", {{"日本", Ja}, {"123", Lit}}, none, none, true, false, "日本 123"},
      {"letterless literal, digits off", {{"日本", Ja}, {"123", Lit}}, none, none, false, false, "日本123"},
      {"code digits, digits off", {{"第", Ja}, {"3", Code}}, none, none, false, false, "第3"},
      {"code digits, digits on", {{"第", Ja}, {"3", Code}}, none, none, true, false, "第 3"},
      {"two english words", {{"Hello", En}, {"World", En}}, none, none, true, false, "Hello World"},
      {"english word and literal", {{"Hello", En}, {"World", Lit}}, none, none, true, false, "HelloWorld"},
      {"inline digits on", {{"第3章", Ja}}, none, none, true, false, "第 3 章"},
      {"inline digits off", {{"第3章", Ja}}, none, none, false, false, "第3章"},
      {"inline digits only for ja words", {{"第3章", Kana}}, none, none, true, false, "第3章"},
      {"inline letters untouched", {{"Tシャツ", Ja}}, none, none, true, false, "Tシャツ"},
      {"empty token ignored", {{"日本", Ja}, {"", En}, {"API", En}}, none, none, true, false, "日本 API"},
      {"empty token after block", {{"、", Close}, {"", Ja}, {"API", En}}, none, none, true, false, "、API"},
      {"already spaced", {{"日本 ", Ja}, {"API", En}}, none, none, true, false, "日本 API"},
      {"ideographic space", {{"日本\u3000", Ja}, {"API", En}}, none, none, true, false, "日本\u3000API"},
      {"middle dot is not cjk", {{"・", Ja}, {"API", En}}, none, none, true, false, "・API"},
      // Non-ASCII at both edges: only a lettered literal still spaces.
      {"two japanese words", {{"日本", Ja}, {"語", Ja}}, none, none, true, false, "日本語"},
      {"non-ascii literal edge after japanese",
       {{"日本", Ja}, {"éa.txt", Lit}},
       none,
       none,
       true,
       false,
       "日本 éa.txt"},
      {"non-ascii literal edge before japanese", {{"aé", Lit}, {"を", Ja}}, none, none, true, false, "aé を"},
      {"english words with non-ascii edges", {{"café", En}, {"über", En}}, none, none, true, false, "caféüber"},
      // Against the context.
      {"left japanese", {{"API", En}}, "今日は", none, true, false, " API"},
      {"left ends in space", {{"API", En}}, "今日は ", none, true, false, "API"},
      {"left empty", {{"API", En}}, "", none, true, false, "API"},
      {"left latin before japanese", {{"日本", Ja}}, "see", none, true, false, " 日本"},
      {"left before lettered literal", {{"./a.sh", Lit}}, "実行", none, true, false, " ./a.sh"},
      {"left before punctuation", {{"、", Close}}, "API", none, true, false, "、"},
      {"left before pending tail", {{"ky", Pending}}, "日本", none, true, false, " ky"},
      {"right without pad", {{"API", En}}, none, "です", true, false, "API"},
      {"right with pad", {{"API", En}}, none, "です", true, true, "API "},
      {"right lettered literal", {{"a.txt", Lit}}, none, "を", true, true, "a.txt "},
      {"right space", {{"API", En}}, none, " です", true, true, "API"},
      {"right before close", {{"」", Close}}, none, "API", true, true, "」"},
      {"both sides", {{"API", En}}, "日本", "です", true, true, " API "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SurroundingContext ctx{c.left, c.right};
    // Spacing is on for every row; the disabled case has its own test.
    const FormattedText r = format_tokens(c.tokens, ctx, true, c.digits, c.pad_right);
    // The expected plain text is the bare concatenation, with no context and no added spaces.
    // Comparing it with the expected spaced text also yields the flag, so rows need not state
    // either.
    std::string plain;
    for (const auto& t : c.tokens) plain += t.text;
    EXPECT_EQ(r.spaced, c.spaced);
    EXPECT_EQ(r.plain, plain);
    EXPECT_EQ(r.spacing_changed, c.spaced != plain);
  }
}

TEST(FormatTokens, SpacingOffReturnsThePlainText) {
  const std::vector<RenderedToken> tokens = {{"日本", Ja}, {"API", En}, {"第3章", Ja}};
  // Context, digits and right padding all ask for spaces here, which shows that the main switch
  // overrides each of them.
  const FormattedText r = format_tokens(tokens, {"今日は", "です"}, false, true, true);
  EXPECT_EQ(r.spaced, "日本API第3章");
  EXPECT_EQ(r.plain, "日本API第3章");
  EXPECT_FALSE(r.spacing_changed);

  // Without a non-empty token there is nothing to pad, even though both context sides are Japanese
  // and padding is on.
  const FormattedText empty = format_tokens({}, {"日本", "日本"}, true, true, true);
  EXPECT_EQ(empty.spaced, "");
  EXPECT_FALSE(empty.spacing_changed);
}

TEST(FormatTokens, ContextTextNeverAppearsInTheResult) {
  const std::vector<RenderedToken> tokens = {{"日本", Ja}};
  // Only the characters touching the token count: 'c' against "日" gives the leading space and "本"
  // against 'x' the trailing one.
  const FormattedText r = format_tokens(tokens, {"abc", "xyz"}, true, true, true);
  EXPECT_EQ(r.spaced, " 日本 ");
}

TEST(FormatTokens, ADigitAnywhereInAJapaneseWordIsSpaced) {
  // The digit at every byte offset of the first three 8-byte blocks and the tail after
  // them; '/' and ':' beside it are the bytes just outside the digits.
  for (std::size_t off = 0; off <= 24; ++off) {
    std::string prefix;
    // Each "ア" takes three bytes and '/' fills the remainder, so the digit lands exactly at byte
    // `off`. For 7 that is two "ア" and one '/', putting '5' in the last byte of the first block.
    for (std::size_t i = 0; i < off / 3; ++i) prefix += "ア";
    prefix.append(off % 3, '/');
    // The word needs a named string because the token below keeps only a view of it; a temporary
    // would be gone before the call.
    const std::string word = prefix + "5:ザ";
    SCOPED_TRACE(word);
    const RenderedToken token{word, Ja};
    const FormattedText r = format_tokens(std::span(&token, 1), {}, true, true, false);
    // A space appears only where "ア" directly precedes the digit, that is at non-zero multiples of
    // three. Otherwise '/' or nothing stands before it, and the ':' after it never takes a space.
    EXPECT_EQ(r.spaced, prefix + (off % 3 == 0 && off > 0 ? " " : "") + "5:ザ");
  }
  // Kana whose bytes look like digits in their low seven bits (ザ ends in 0xB6) are not
  // digits; neither is anything of a word without one.
  const RenderedToken kana{"ザザザザ/:ザザ", Ja};
  EXPECT_FALSE(format_tokens(std::span(&kana, 1), {}, true, true, false).spacing_changed);
}

// Appending a token in place renders it as format_tokens does alone, after the text
// before it: every kind, edge character and setting that decides a space.
TEST(AppendSpacedToken, MatchesFormattingTheTokenAlone) {
  const RenderedToken tokens[] = {{"日本", Ja},
                                  {"API", En},
                                  {"第3章", Ja},
                                  {"/usr/bin", Lit},
                                  {"1.5", Lit},
                                  {"、", Close},
                                  {"「", Open},
                                  {" ", Sp},
                                  {"ky", Pending},
                                  {"か", Kana},
                                  {"foo bar", Phrase},
                                  {"x = 1", Code},
                                  {"", Ja},
                                  {"\xFF"
                                   "a",
                                   En}};
  // "abc日" shows that only the last character counts, and the final entry is a kana sequence cut
  // short, which belongs to no class.
  const std::string befores[] = {"", "今日は", "see", "3", "、", " ", "abc日", "\xE3\x81"};
  for (const bool spacing : {true, false}) {
    for (const bool digits : {true, false}) {
      for (const auto& t : tokens) {
        for (const auto& before : befores) {
          SCOPED_TRACE(std::string(t.text) + " after " + before);
          SurroundingContext ctx;
          ctx.left = before;
          const auto want = format_tokens(std::span(&t, 1), ctx, spacing, digits, false).spaced;
          // The buffer already ends in a Latin letter, yet "日本" with nothing before it must gain
          // no space: the decision rests on the `before` argument, not on what `out` holds.
          std::string out = "kept";
          // last_char yields an optional, so the empty string is handled before the dereference.
          // U'\0' is also what format_tokens falls back to for a text without a last character.
          const auto last = before.empty() ? U'\0' : *kiroe::util::last_char(before);
          append_spaced_token(out, t, last, spacing, digits);
          EXPECT_EQ(out, "kept" + want);
        }
      }
    }
  }
}

TEST(NeedsSpaceChars, SeparatesCjkFromLettersAndOptionallyDigits) {
  const struct {
    char32_t a, b;
    bool digits, want;
  } cases[] = {
      {U'日', U'A', false, true},     {U'A', U'日', false, true},    {U'あ', U'1', false, false},
      {U'あ', U'1', true, true},      {U'1', U'ア', true, true},     {U'1', U'ア', false, false},
      {U'ー', U'x', false, true},     {U'々', U'x', false, true},    {U'・', U'x', true, false},
      {U'、', U'x', true, false},     {U'Ａ', U'日', true, false},   {U'ｱ', U'x', true, false},
      {U'A', U'B', true, false},      {U'日', U'本', true, false},   {U'日', U' ', true, false},
      {U'\u3000', U'x', true, false}, {U'\uF900', U'x', true, true}, {U'\u3400', U'x', true, true},
  };
  // Full-width "Ａ" and half-width "ｱ" count as neither Latin nor Japanese, so they get no space
  // even with digits on, while U+F900 and U+3400 count as ideographs.
  for (const auto& c : cases)
    EXPECT_EQ(needs_space_chars(c.a, c.b, c.digits), c.want)
        << std::hex << static_cast<unsigned>(c.a) << " " << static_cast<unsigned>(c.b) << " digits " << c.digits;
}

TEST(FormatInlineCjkSpacing, SpacesInsideAWord) {
  EXPECT_EQ(format_inline_cjk_spacing("第3章", true, true), "第 3 章");
  EXPECT_EQ(format_inline_cjk_spacing("第3章", true, false), "第3章");
  EXPECT_EQ(format_inline_cjk_spacing("第3章", false, true), "第3章");
  EXPECT_EQ(format_inline_cjk_spacing("日", true, true), "日");
  EXPECT_EQ(format_inline_cjk_spacing("", true, true), "");
  EXPECT_EQ(format_inline_cjk_spacing("iPhone用", true, false), "iPhone 用");
  // The stray byte becomes the previous character, so "日" and 'a' are no longer neighbours and no
  // space goes in. The literal is split because 'a' is a hex digit and would otherwise extend the
  // escape.
  EXPECT_EQ(format_inline_cjk_spacing("日\xE6"
                                      "a",
                                      true, false),
            "日\xE6"
            "a");  // malformed byte kept
}

TEST(TokenHasLatin, LooksForAsciiLettersOnly) {
  EXPECT_TRUE(token_has_latin("/usr/bin"));
  EXPECT_FALSE(token_has_latin("123-456"));
  // Full-width letters are encoded entirely in bytes above 0x7F, so the byte-by-byte scan cannot
  // mistake them for ASCII.
  EXPECT_FALSE(token_has_latin("ＡＢＣ"));
  EXPECT_FALSE(token_has_latin(""));
}
