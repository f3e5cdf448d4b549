/*
 * Tests the JSON reader in three layers: parsing raw text, typed reads of a parsed value, and
 * records read against a field list. Most checks compare error messages, since their wording and
 * position are part of what the reader promises. Two helpers turn a result into a plain string,
 * with a marker for success, so that accepted and refused inputs can share one table. Tables
 * mostly match the start of a message, which lets a row leave out the position.
 */
#include <array>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kiroe/util/strict_json.hpp"

using namespace kiroe::util::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// On success the marker is returned instead of an error, so an input accepted by mistake shows up
// as a readable mismatch.
std::string parse_error(std::string_view text, DuplicateKeys dup = DuplicateKeys::Reject) {
  auto r = parse(text, dup);
  return r ? std::string("<parsed>") : r.error();
}

TEST(StrictJsonParse, RefusesWhatLenientReadersAccept) {
  struct Case {
    const char* name;
    std::string text;
    const char* message;  // the start of the expected message
  } cases[] = {
      {"bom", "\xEF\xBB\xBF{}", "byte order mark is not allowed at line 1 column 1"},
      {"two objects", "{} {}", "trailing characters at line 1 column 4"},
      {"trailing garbage", "[1]x", "trailing characters"},
      {"empty", "", "EOF while parsing a value"},
      {"only blanks", " \n\t", "EOF while parsing a value at line 2 column 2"},
      {"unterminated", "{\"a\": [1, 2", "EOF while parsing a list"},
      {"trailing comma array", "[1,]", "trailing comma"},
      {"trailing comma object", "{\"a\":1,}", "trailing comma"},
      {"single quotes", "{'a': 1}", "key must be a string"},
      {"leading zero", "01", "invalid number"},
      {"bare minus", "-", "EOF while parsing a value"},
      {"dot without digits", "1.", "EOF while parsing a value"},
      {"plus sign", "+1", "expected value"},
      {"NaN", "NaN", "expected value"},
      {"overflowing float", "1e400", "number out of range"},
      {"raw tab in string", "\"a\tb\"", "control character"},
      {"raw line feed in string", "\"a\nb\"", "control character"},
      {"bad escape", R"("\x")", "invalid escape"},
      {"lone leading surrogate", R"("\ud800")", "lone leading surrogate"},
      {"leading surrogate then letter", R"("\ud800\u0041")", "lone leading surrogate"},
      {"lone trailing surrogate", R"("\udc00")", "lone trailing surrogate"},
      {"overlong utf-8", "\"\xC0\xAF\"", "invalid UTF-8 in string at line 1 column 2"},
      {"truncated utf-8", "\"\xE3\x81\"", "invalid UTF-8"},
      {"invalid utf-8 in key", "{\"a\xFF\": 1}", "invalid UTF-8"},
      {"literal typo", "tru", "EOF while parsing a value"},
      {"uppercase literal", "True", "expected value"},
      {"non-ws blank", "\xC2\xA0{}", "expected value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Prefix matching lets a row check the position or omit it. Rows that include one pin down
    // where reading stopped: in "{} {}" the second brace is column 4.
    EXPECT_THAT(parse_error(c.text), StartsWith(c.message));
  }
}

TEST(StrictJsonParse, NestingIsBoundedSoDeepInputCannotExhaustTheStack) {
  // Exactly at the limit, then one level past it; moving the bound by one in either direction
  // breaks one of these two checks.
  EXPECT_TRUE(parse(std::string(128, '[') + std::string(128, ']')));
  EXPECT_THAT(parse_error(std::string(129, '[') + std::string(129, ']')), HasSubstr("recursion limit exceeded"));
  // Far past the limit, as a hostile 16 MiB file could be.
  EXPECT_THAT(parse_error(std::string(1 << 20, '[')), HasSubstr("recursion limit exceeded"));
}

// The class follows the spelling, not the value: 1.0 and 1e0 are whole yet Float, and -0 is
// Signed. The long rows are the 64-bit limits and their nearest neighbours beyond.
TEST(StrictJsonParse, NumbersKeepTheirClass) {
  struct Case {
    const char* text;
    Kind kind;
  } cases[] = {
      {"0", Kind::Unsigned},
      {"18446744073709551615", Kind::Unsigned},
      {"-1", Kind::Signed},
      {"-9223372036854775808", Kind::Signed},
      {"-0", Kind::Signed},
      {"1.0", Kind::Float},
      {"1e0", Kind::Float},
      {"1E+2", Kind::Float},
      {"18446744073709551616", Kind::Float},  // beyond 64 bits
      {"-9223372036854775809", Kind::Float},
      {"1e-400", Kind::Float},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = parse(c.text);
    // Must be an ASSERT, because v->kind() on the next step needs a parsed value.
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(v->kind(), c.kind);
  }
  // The extremes are compared exactly; a detour through double would round UINT64_MAX.
  EXPECT_EQ(parse("18446744073709551615")->unsigned_value(), UINT64_MAX);
  EXPECT_EQ(parse("-9223372036854775808")->signed_value(), INT64_MIN);
  EXPECT_DOUBLE_EQ(parse("-2.5e1")->float_value(), -25.0);
  EXPECT_EQ(parse("1e-400")->float_value(), 0.0);
}

TEST(StrictJsonParse, StringsDecodeEscapesAndKeepUtf8) {
  // The raw literal leaves the backslashes for the parser to decode. The pair d83d de00 must
  // combine into one four-byte character, F0 9F 98 80, rather than two separate halves.
  auto v = parse(R"(["\"\\\/\b\f\n\r\t", "\u3042\ud83d\ude00", "きょうは", ""])");
  ASSERT_TRUE(v) << v.error();
  ASSERT_EQ(v->items().size(), 4u);
  EXPECT_EQ(v->items()[0].string_value(), "\"\\/\b\f\n\r\t");
  EXPECT_EQ(v->items()[1].string_value(), "あ\xF0\x9F\x98\x80");
  EXPECT_EQ(v->items()[2].string_value(), "きょうは");
  EXPECT_EQ(v->items()[3].string_value(), "");
  // An escaped NUL is a legitimate character, not a terminator.
  EXPECT_EQ(parse(R"("a\u0000b")")->string_value(), std::string("a\0b", 3));
}

TEST(StrictJsonParse, ObjectsKeepDocumentOrderAndPositions) {
  auto v = parse("{\n  \"b\": 1,\n  \"a\": [true, null],\n  \"c\": {}\n}");
  ASSERT_TRUE(v) << v.error();
  ASSERT_EQ(v->members().size(), 3u);
  EXPECT_EQ(v->members()[0].key, "b");
  EXPECT_EQ(v->members()[1].key, "a");
  EXPECT_EQ(v->members()[2].key, "c");
  EXPECT_EQ(v->members()[1].key_pos, (Position{3, 3}));
  EXPECT_EQ(v->members()[1].value.pos(), (Position{3, 8}));
  EXPECT_EQ(v->end_pos(), (Position{5, 2}));
  ASSERT_NE(v->find("a"), nullptr);
  EXPECT_TRUE(v->find("a")->items()[0].bool_value());
  EXPECT_TRUE(v->find("a")->items()[1].is_null());
  EXPECT_EQ(v->find("zzz"), nullptr);
  EXPECT_EQ(v->find("a")->find("b"), nullptr);  // not an object
}

TEST(StrictJsonParse, RepeatedKeysAreRefusedUnlessKept) {
  EXPECT_EQ(parse_error("{\"version\": \"1\",\n \"version\": \"2\"}"), "duplicate field `version` at line 2 column 2");
  // Nested objects are checked too, and keys are compared after unescaping.
  EXPECT_THAT(parse_error(R"({"x": {"a": 1, "\u0061": 2}})"), StartsWith("duplicate field `a`"));
  // Equal keys in different objects are fine.
  EXPECT_TRUE(parse(R"([{"a": 1}, {"a": 2}])"));

  // Large objects switch to a hashed check; the repeat is still found.
  std::string big = "{";
  // Forty keys go well past the sixteen that are scanned linearly. The text is left open after a
  // comma so that each check can append its own last member; k3 is among the keys loaded into the
  // set in bulk.
  for (int i = 0; i < 40; ++i) big += "\"k" + std::to_string(i) + "\": 0, ";
  EXPECT_TRUE(parse(big + "\"last\": 0}"));
  EXPECT_THAT(parse_error(big + "\"k3\": 0}"), StartsWith("duplicate field `k3`"));

  // With Keep both members survive, and find returns the earlier one.
  auto kept = parse(R"({"a": 1, "a": 2})", DuplicateKeys::Keep);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(kept->members().size(), 2u);
  EXPECT_EQ(kept->find("a")->unsigned_value(), 1u);
}

// Two kinds of refusal are told apart: a value that is not an integer at all is an "invalid type",
// and an integer that does not fit is an "invalid value". The message shows the parsed value, not
// its spelling, so 1e0 is reported as `1.0`.
TEST(StrictJsonTyped, IntegersMustBeWholeAndInRange) {
  struct Case {
    const char* text;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"1", nullptr},
      {"4294967295", nullptr},
      {"-0", nullptr},
      {"1.0", "invalid type: floating point `1.0`, expected u32 at line 1 column 1"},
      {"1e0", "invalid type: floating point `1.0`, expected u32"},
      {"-1", "invalid value: integer `-1`, expected u32 at line 1 column 1"},
      {"4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"\"1\"", "invalid type: string \"1\", expected u32"},
      {"null", "invalid type: null, expected u32"},
      {"true", "invalid type: boolean `true`, expected u32"},
      {"[1]", "invalid type: sequence, expected u32"},
      {"{}", "invalid type: map, expected u32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = parse(c.text);
    ASSERT_TRUE(v) << v.error();
    auto n = get_integer<std::uint32_t>(*v);
    if (c.error == nullptr) {
      EXPECT_TRUE(n) << n.error();
    } else {
      ASSERT_FALSE(n);
      EXPECT_THAT(n.error(), StartsWith(c.error));
    }
  }
  // Signed bounds: a cost of 40000 does not fit i16, -32768 does.
  EXPECT_EQ(get_integer<std::int16_t>(*parse("-32768")).value(), -32768);
  EXPECT_EQ(get_integer<std::int16_t>(*parse("40000")).error(),
            "invalid value: integer `40000`, expected i16 at line 1 column 1");
  EXPECT_EQ(get_integer<std::int16_t>(*parse("-32769")).error(),
            "invalid value: integer `-32769`, expected i16 at line 1 column 1");
  // A negative integer is stored as Signed, so reading it as u16 must fail the range check instead
  // of wrapping to 65535.
  EXPECT_EQ(get_integer<std::uint16_t>(*parse("-1")).error(),
            "invalid value: integer `-1`, expected u16 at line 1 column 1");
}

TEST(StrictJsonTyped, StringsBooleansAndLists) {
  auto v = parse(R"({"s": "x\"y", "b": false, "l": ["a", "b"], "bad": ["a", 1]})");
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(get_string(*v->find("s")).value(), "x\"y");
  EXPECT_EQ(get_bool(*v->find("b")).value(), false);
  EXPECT_EQ(get_string_array(*v->find("l")).value(), (std::vector<std::string>{"a", "b"}));
  // Column 57 is the number inside the list, not the list's own bracket at column 51.
  EXPECT_THAT(get_string_array(*v->find("bad")).error(),
              StartsWith("invalid type: integer `1`, expected a string at line 1 column 57"));
  EXPECT_THAT(get_string(*v->find("b")).error(), StartsWith("invalid type: boolean `false`, expected a string"));
  // The message quotes the offending string with its quotes escaped.
  EXPECT_THAT(get_bool(*v->find("s")).error(), StartsWith(R"(invalid type: string "x\"y", expected a boolean)"));
  EXPECT_THAT(get_array(*v->find("s")).error(), HasSubstr("expected a sequence"));
}

// The tests below use these positions as indexes 0, 1 and 2. With the optional field last, an
// array of two elements is the shortest one accepted.
constexpr std::array<FieldSpec, 3> kFields{{{"id", true}, {"name", true}, {"level", false}}};

// Parsed with Keep so that repeated keys reach RecordReader, whose own check is under test. The
// "parse: " prefix separates a broken test input from a record error.
std::string record_error(std::string_view text, RecordShape shape = RecordShape::ObjectOrArray) {
  auto v = parse(text, DuplicateKeys::Keep);
  if (!v) return "parse: " + v.error();
  auto r = RecordReader::read(*v, "Thing", kFields, shape);
  return r ? std::string("<read>") : r.error();
}

TEST(StrictJsonRecord, ShapeErrorsNameTheRecord) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"id": 1, "name": "n"})", "<read>"},
      {R"({"name": "n", "id": 1, "level": 3, "other": [1, {"x": 2}]})", "<read>"},
      {R"({"name": "n"})", "missing field `id` at line 1 column 14"},
      {R"({})", "missing field `id`"},  // first missing in field order
      {R"({"id": 1})", "missing field `name`"},
      {R"({"id": 1, "name": "n", "id": 2})", "duplicate field `id` at line 1 column 24"},
      // Unlisted keys are skipped even when repeated.
      {R"({"id": 1, "name": "n", "x": 1, "x": 2})", "<read>"},
      {R"([1, "n"])", "<read>"},
      {R"([1, "n", 3])", "<read>"},
      {R"([1])", "invalid length 1, expected struct Thing with 3 elements at line 1 column 1"},
      {R"([])", "invalid length 0, expected struct Thing with 3 elements"},
      {R"([1, "n", 3, 4])", "invalid length 4, expected struct Thing with 3 elements"},
      {R"("thing")", "invalid type: string \"thing\", expected struct Thing at line 1 column 1"},
      {R"(null)", "invalid type: null, expected struct Thing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_THAT(record_error(c.text), StartsWith(c.error));
  }
  // The same text is accepted in the table above, where arrays are allowed; only the shape
  // argument differs.
  EXPECT_THAT(record_error("[1, \"n\"]", RecordShape::ObjectOnly),
              StartsWith("invalid type: sequence, expected struct Thing"));
}

TEST(StrictJsonRecord, TypedFieldReadsApplyDefaultsAndTypes) {
  auto v = parse(R"({"id": 7, "name": "n", "level": null})", DuplicateKeys::Keep);
  ASSERT_TRUE(v);
  auto r = RecordReader::read(*v, "Thing", kFields);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->integer_or<std::uint16_t>(0, 0).value(), 7);
  EXPECT_EQ(r->string_or(1, "d").value(), "n");
  // A written null is absent only for optional reads.
  EXPECT_EQ(r->optional_integer<std::uint16_t>(2).value(), std::nullopt);
  // The null was written, so the fallback of 5 must not hide it.
  EXPECT_THAT(r->integer_or<std::uint16_t>(2, 5).error(), StartsWith("invalid type: null, expected u16"));

  auto arr = parse(R"([7, "n"])");
  auto ra = RecordReader::read(*arr, "Thing", kFields);
  ASSERT_TRUE(ra);
  // The two-element array leaves slot 2 null. The reads that follow use that one slot as three
  // types, and each returns its fallback because there is no value whose type could be checked.
  EXPECT_EQ(ra->get(2), nullptr);
  EXPECT_EQ(ra->integer_or<std::int16_t>(2, 3500).value(), 3500);
  EXPECT_EQ(ra->bool_or(2, true).value(), true);
  EXPECT_EQ(ra->string_or(2, "読み補正").value(), "読み補正");
  // A present value of the wrong type is an error even though a fallback was given.
  EXPECT_THAT(ra->bool_or(0, true).error(), StartsWith("invalid type: integer `7`, expected a boolean"));
}

}  // namespace
