/*
 * Checks how overlay JSON turns into an OverlayDict, or into an error text that is compared word
 * for word or by its start. Small helpers paste items into a minimal valid file and hand it to
 * from_json_bytes; two tests go through load_file and real files instead. Two kinds of failure are
 * kept apart. Wrong JSON types or structure refuse the whole file, while an item that breaks a
 * content rule is dropped and counted, and the file is refused only when more than 5% of its items
 * are invalid. The last tests cover what merging does with the items that remain.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kiroe/dict/dictionary.hpp"
#include "kiroe/test/temp_dir.hpp"

using kiroe::dict::EnEntry;
using kiroe::dict::JaCorrection;
using kiroe::dict::JaEntry;
using kiroe::dict::OverlayDict;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// The POS id given to items that name none. It differs from the ids 5, 7 and 9 used in the items
// below, so a defaulted id can be told from a given one.
constexpr std::uint16_t kDefaultPos = 1851;

// Takes the lists as raw JSON members without a leading comma. An empty string gives the smallest
// file that loads, with just the schema and the version.
std::string file_with(const std::string& lists) {
  return R"({"schema_version": 1, "version": "2026.1")" + (lists.empty() ? "" : ", " + lists) + "}";
}

std::expected<OverlayDict, std::string> load(const std::string& json) {
  return OverlayDict::from_json_bytes(json, kDefaultPos);
}

// The marker text makes a file that loads by mistake fail the comparison with a readable message,
// instead of reading an error that is not there.
std::string error_of(const std::string& json) {
  auto r = load(json);
  return r ? std::string("<loaded>") : r.error();
}

// A valid Japanese item, distinct per n, as filler around the item under test.
std::string ja_item(int n, int cost = 3000) {
  // None of these readings is used by an item under test, so filler cannot merge with it or use up
  // its reading's limit of eight words. The 25 readings repeat, so up to 200 fillers fit before
  // that limit cuts any.
  static const char* kReadings[] = {"あい", "あう", "あお", "いえ", "うえ", "おい", "かい", "かお", "きく",
                                    "くつ", "こい", "さけ", "しお", "すし", "せき", "そら", "たこ", "ちず",
                                    "つき", "てら", "とり", "なし", "にく", "ぬの", "ねこ"};
  return std::string(R"({"reading": ")") + kReadings[n % 25] + R"(", "surface": "語)" + std::to_string(n) +
         R"(", "cost": )" + std::to_string(cost) + "}";
}

// Returns one member of the root object, without braces, ready for file_with or for joining with
// another list.
std::string ja_list(const std::vector<std::string>& items) {
  std::string s = "\"ja_entries\": [";
  for (std::size_t i = 0; i < items.size(); ++i) s += (i ? ", " : "") + items[i];
  return s + "]";
}

using kiroe::test::TempDir;

TEST(OverlayLoadFile, SizeLimitIsCheckedBeforeReading) {
  TempDir dir;
  // Pad a valid file with trailing white space up to exactly the limit.
  std::string exact = file_with("");
  // 16,777,216 is 16 × 1024 × 1024. White space after the root object is valid JSON, so the padded
  // file still loads and the limit itself is shown to be allowed.
  exact.resize(16'777'216, ' ');
  auto ok = OverlayDict::load_file(dir.write("exact.json", exact), kDefaultPos);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->version(), "2026.1");

  // One more space would still be valid JSON, so size is the only reason left to refuse it.
  auto big = OverlayDict::load_file(dir.write("big.json", exact + " "), kDefaultPos);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "overlay file exceeds 16777216 bytes");

  // Bytes passed in directly have the same limit, but the message says payload instead of file.
  EXPECT_EQ(OverlayDict::from_json_bytes(exact + " ", kDefaultPos).error(), "overlay payload exceeds 16777216 bytes");
}

TEST(OverlayLoadFile, FileSystemFailuresNameThePath) {
  TempDir dir;
  // The whole message is compared, including the system's own text for a missing file.
  auto missing = OverlayDict::load_file(dir.path() / "none.json", kDefaultPos);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "failed to stat overlay \"" + (dir.path() / "none.json").string() + "\": No such file or directory");

  // A directory gets past the stat step and fails on reading, so it has the other message. The
  // system's reason after the path is left open.
  auto directory = OverlayDict::load_file(dir.path(), kDefaultPos);
  ASSERT_FALSE(directory);
  EXPECT_THAT(directory.error(), StartsWith("failed to read overlay \"" + dir.path().string() + "\": "));

  auto good = OverlayDict::load_file(dir.write("ok.json", file_with(ja_list({ja_item(0)}))), kDefaultPos);
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(good->ja_count(), 1u);
}

TEST(OverlayJson, MalformedOrMistypedFilesFailWhole) {
  // These errors concern JSON structure and types, and a single one refuses the file whatever else
  // it holds. A cost of 40000 does not fit an i16 and ends here, while 10001 fits and is only
  // counted as an invalid item by the validation rules.
  struct Case {
    const char* name;
    std::string json;
    std::string message;  // expected start of the error
  } cases[] = {
      {"byte order mark", "\xEF\xBB\xBF" + file_with(""), "invalid overlay JSON: byte order mark"},
      {"two objects", file_with("") + " {}", "invalid overlay JSON: trailing characters at line 1 column"},
      {"not an object", "42", "invalid overlay JSON: invalid type: integer `42`, expected struct OverlayFileRaw"},
      {"schema 2", R"({"schema_version": 2, "version": "x"})", "unsupported overlay schema_version: 2"},
      {"schema as float", R"({"schema_version": 1.0, "version": "x"})",
       "invalid overlay JSON: invalid type: floating point `1.0`, expected u32"},
      {"schema negative", R"({"schema_version": -1, "version": "x"})",
       "invalid overlay JSON: invalid value: integer `-1`, expected u32"},
      {"no schema", R"({"version": "x"})", "invalid overlay JSON: missing field `schema_version` at line 1"},
      {"neither root key", R"({})", "invalid overlay JSON: missing field `schema_version`"},
      {"no version", R"({"schema_version": 1})", "invalid overlay JSON: missing field `version`"},
      {"version twice", "{\"schema_version\": 1, \"version\": \"a\",\n \"version\": \"b\"}",
       "invalid overlay JSON: duplicate field `version` at line 2 column 2"},
      {"version not text", R"({"schema_version": 1, "version": 3})",
       "invalid overlay JSON: invalid type: integer `3`, expected a string"},
      {"null list", file_with(R"("ja_entries": null)"),
       "invalid overlay JSON: invalid type: null, expected a sequence"},
      {"list not array", file_with(R"("en_entries": {})"),
       "invalid overlay JSON: invalid type: map, expected a sequence"},
      {"item not record", file_with(R"("ja_entries": ["かな"])"),
       "invalid overlay JSON: invalid type: string \"かな\", expected struct OverlayJaInput"},
      {"cost beyond i16", file_with(R"("ja_entries": [{"reading": "かな", "surface": "仮名", "cost": 40000}])"),
       "invalid overlay JSON: invalid value: integer `40000`, expected i16"},
      {"negative lid", file_with(R"("ja_entries": [{"reading": "かな", "surface": "仮名", "lid": -1}])"),
       "invalid overlay JSON: invalid value: integer `-1`, expected u16"},
      {"fractional cost", file_with(R"("ja_entries": [{"reading": "かな", "surface": "仮名", "cost": 3000.5}])"),
       "invalid overlay JSON: invalid type: floating point `3000.5`, expected i16"},
      {"null cost", file_with(R"("ja_entries": [{"reading": "かな", "surface": "仮名", "cost": null}])"),
       "invalid overlay JSON: invalid type: null, expected i16"},
      {"item field twice", file_with(R"("ja_entries": [{"reading": "かな", "reading": "かな", "surface": "仮名"}])"),
       "invalid overlay JSON: duplicate field `reading`"},
      {"item without surface", file_with(R"("ja_entries": [{"reading": "かな"}])"),
       "invalid overlay JSON: missing field `surface`"},
      {"flag as text", file_with(R"("en_entries": [{"key": "git", "surface": "git", "upper_only": "yes"}])"),
       "invalid overlay JSON: invalid type: string \"yes\", expected a boolean"},
      {"short array item", file_with(R"("ja_entries": [["かな"]])"),
       "invalid overlay JSON: invalid length 1, expected struct OverlayJaInput with 5 elements"},
      {"long array item", file_with(R"("ja_corrections": [["ふいんき", "ふんいき", "", "r", true, 1]])"),
       "invalid overlay JSON: invalid length 6, expected struct OverlayJaCorrInput with 5 elements"},
      {"short array en item", file_with(R"("en_entries": [[]])"),
       "invalid overlay JSON: invalid length 0, expected struct OverlayEnInput with 8 elements"},
      {"short array root", R"([1])",
       "invalid overlay JSON: invalid length 1, expected struct OverlayFileRaw with 5 elements"},
  };
  // Only the start is compared, because many of the messages go on with a line and column that the
  // table leaves out.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(error_of(c.json), StartsWith(c.message));
  }
}

TEST(OverlayJson, UnknownKeysAndArrayFormsAreAccepted) {
  // Unknown keys are skipped whatever their value, even when repeated.
  auto a = load(R"({"schema_version": 1, "note": [1, {"x": null}], "note": 2, "version": "v",
                    "ja_entries": [{"reading": "かな", "surface": "仮名", "extra": true}]})");
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->ja_count(), 1u);

  // Records may be arrays of their values in field order; missing tail values default.
  auto b = load(R"([1, "v", [["かな", "仮名", 3000, null, 7]], [["git", "Git"]], [["ふいんき", "ふんいき"]]])");
  // The root array holds schema, version, Japanese entries, English entries and corrections, in
  // that order. A Japanese item holds reading, surface, cost, lid and rid.
  ASSERT_TRUE(b) << b.error();
  ASSERT_EQ(b->lookup_ja_exact("かな").size(), 1u);
  // The null lid falls back to the default id, while the given rid of 7 and cost of 3000 are kept.
  EXPECT_EQ(b->lookup_ja_exact("かな")[0], (JaEntry{"仮名", kDefaultPos, 7, 3000}));
  ASSERT_NE(b->lookup_en_exact("git"), nullptr);
  // 2600 is the cost of an English item that gives none; Japanese items default to 3500.
  EXPECT_EQ(b->lookup_en_exact("git")->cost, 2600);
  ASSERT_EQ(b->lookup_ja_corrections("ふいんき").size(), 1u);
  // The two-element correction gets the default reason.
  EXPECT_EQ(b->lookup_ja_corrections("ふいんき")[0].reason, "読み補正");
}

TEST(OverlayJson, VersionIsTrimmedAndBounded) {
  // Trimming also removes the ideographic space U+3000. After it, 64 letters pass and 65 are
  // refused. A zero-width space inside the text or a web address is refused as well.
  struct Case {
    std::string version;                // JSON string body
    std::optional<std::string> stored;  // nullopt: refused
  } cases[] = {
      {"  1.2  ", "1.2"},
      {"\\u3000v\\u3000", "v"},
      {std::string(64, 'a'), std::string(64, 'a')},
      {"   ", std::nullopt},
      {std::string(65, 'a'), std::nullopt},
      {"1\u200B2", std::nullopt},
      {"https://x", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    auto r = load(R"({"schema_version": 1, "version": ")" + c.version + "\"}");
    if (!c.stored) {
      ASSERT_FALSE(r);
      // The refused versions share this one message, even those that are too long or hold a
      // forbidden character.
      EXPECT_EQ(r.error(), "overlay version must not be empty");
    } else {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->version(), *c.stored);
      // A file without any list is valid and gives an empty overlay.
      EXPECT_EQ(r->ja_count() + r->en_count() + r->correction_count(), 0u);
    }
  }
}

TEST(OverlayJson, ItemCountLimitCountsEveryList) {
  // Builds a file with the given number of Japanese and English items. The English keys w0, w1 and
  // so on are distinct, so none of them merge.
  auto many = [](int ja, int en) {
    std::vector<std::string> items;
    for (int i = 0; i < ja; ++i) items.push_back(ja_item(i));
    std::string s = ja_list(items) + ", \"en_entries\": [";
    for (int i = 0; i < en; ++i)
      s += std::string(i ? ", " : "") + R"({"key": "w)" + std::to_string(i) + R"(", "surface": "w)" +
           std::to_string(i) + "\"}";
    return file_with(s + "]");
  };
  // Readings repeat every 25 items, so most Japanese items are cut by the limit of 8
  // per reading; an English-only file keeps the count test apart from validity.
  auto ok = load(many(0, 10'000));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->en_count(), 10'000u);
  // 1 + 10,000 = 10,001. The added Japanese item is valid in itself, so only a count over both
  // lists can refuse this file.
  EXPECT_EQ(error_of(many(1, 10'000)), "overlay entry count 10001 exceeds limit 10000");
}

// Each item alone in a file: a valid one loads, an invalid one makes 1/1 invalid.
void expect_item_validity(const std::string& list_key, const std::string& item, bool valid) {
  // A lone invalid item is 100% of its file, far above the 5% allowed, so whether the file loads
  // shows the verdict on that item. The ASSERT below leaves only this helper, and the caller's
  // loop goes on with its next case.
  SCOPED_TRACE(item);
  auto r = load(file_with("\"" + list_key + "\": [" + item + "]"));
  if (valid) {
    EXPECT_TRUE(r) << r.error();
  } else {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "overlay validation failed: 1/1 invalid entries (>5%)");
  }
}

TEST(OverlayValidation, JapaneseItemRules) {
  // Readings take 2 to 10 characters, not bytes, of hiragana, with ゔ and ー allowed but ゕ, ゝ and
  // katakana refused. Surfaces take 1 to 32 characters, and costs run from 1500 to 10000 with both
  // ends included. Script and data schemes are refused anywhere in a surface, whatever their case.
  struct Case {
    std::string reading, surface;
    int cost;
    bool valid;
  } cases[] = {
      {"かな", "仮名", 3000, true},
      {"か", "蚊", 3000, false},
      {"あいうえおかきくけこ", "十字", 3000, true},
      {"あいうえおかきくけこさ", "十一字", 3000, false},
      {"ゔゔ", "ヴヴ", 3000, true},
      {"らーめん", "ラーメン", 3000, true},
      {"カナ", "仮名", 3000, false},
      {"かゕ", "x", 3000, false},
      {"かゝ", "x", 3000, false},
      {"かa", "x", 3000, false},
      {"  かな\\t", "\\t仮名 ", 3000, true},  // trimmed first
      {"かな", "", 3000, false},
      {"かな", std::string(32, 'x'), 3000, true},
      {"かな", std::string(33, 'x'), 3000, false},
      {"かな", "仮名", 1499, false},
      {"かな", "仮名", 1500, true},
      {"かな", "仮名", 10000, true},
      {"かな", "仮名", 10001, false},
      {"かな", "e\u0301", 3000, false},           // combining acute
      {"かな", "か\u3099", 3000, true},           // combining voiced mark is allowed
      {"かな", "a\\ufeffb", 3000, false},         // zero-width no-break space
      {"かな", "a\\tb", 3000, false},             // tab inside
      {"かな", "\xEE\x80\x80", 3000, false},      // U+E000 private use
      {"かな", "\xF3\xB0\x80\x80", 3000, false},  // U+F0000 private use
      {"かな", "a\u202Eb", 3000, false},          // bidi override
      {"かな", "xJavaScript:y", 3000, false},
      {"かな", "see data:", 3000, false},
  };
  for (const Case& c : cases)
    expect_item_validity("ja_entries",
                         R"({"reading": ")" + c.reading + R"(", "surface": ")" + c.surface + R"(", "cost": )" +
                             std::to_string(c.cost) + "}",
                         c.valid);
}

TEST(OverlayValidation, EnglishAndCorrectionItemRules) {
  // Keys are 2 to 32 ASCII characters without a space inside. A two-kana wrong reading is refused
  // here, although two kana are enough for a Japanese entry. Both readings must be hiragana and
  // must differ. A reason that is given but blank is invalid, while one left out gets the default
  // text.
  struct Case {
    const char* list;
    std::string item;
    bool valid;
  } cases[] = {
      {"en_entries", R"({"key": "git", "surface": "git"})", true},
      {"en_entries", R"({"key": "a", "surface": "a"})", false},
      {"en_entries", R"({"key": "git hub", "surface": "x"})", false},
      {"en_entries", R"({"key": "café", "surface": "café"})", false},
      {"en_entries", R"({"key": ")" + std::string(32, 'k') + R"(", "surface": "k"})", true},
      {"en_entries", R"({"key": ")" + std::string(33, 'k') + R"(", "surface": "k"})", false},
      {"en_entries", R"({"key": "xJAVASCRIPT:", "surface": "x"})", false},
      {"en_entries", R"({"key": "js", "surface": "javascript:alert"})", false},
      {"en_entries", R"({"key": "js", "surface": ")" + std::string(49, 's') + R"("})", false},
      {"en_entries", R"({"key": "js", "surface": "js", "cost": 1499})", false},
      {"ja_corrections", R"({"wrong_reading": "ふいんき", "right_reading": "ふんいき"})", true},
      {"ja_corrections", R"({"wrong_reading": "ふんいき", "right_reading": "ふんいき"})", false},
      {"ja_corrections", R"({"wrong_reading": "ふい", "right_reading": "ふんいき"})", false},
      {"ja_corrections", R"({"wrong_reading": "ふいんき", "right_reading": "フンイキ"})", false},
      {"ja_corrections", R"({"wrong_reading": "ふいんき", "right_reading": "ふんいき", "reason": ""})", false},
      {"ja_corrections", R"({"wrong_reading": "ふいんき", "right_reading": "ふんいき", "reason": "  "})", false},
      {"ja_corrections", R"({"wrong_reading": "ふいんき", "right_reading": "ふんいき", "surface": "雰囲気"})", true},
      {"ja_corrections", R"({"wrong_reading": "ふいんき", "right_reading": "ふんいき", "surface": "a\u200Bb"})", false},
  };
  for (const Case& c : cases) expect_item_validity(c.list, c.item, c.valid);
}

TEST(OverlayValidation, PosIdsDefaultFromEachOther) {
  auto ok = load(file_with(ja_list({
      R"({"reading": "いち", "surface": "一", "lid": 5})",
      R"({"reading": "にい", "surface": "二", "rid": 7})",
      R"({"reading": "さん", "surface": "三"})",
      R"({"reading": "よん", "surface": "四", "lid": null, "rid": null})",
  })));
  ASSERT_TRUE(ok) << ok.error();
  // A lid given alone is copied to the rid, which gives 5, 5.
  EXPECT_EQ(ok->lookup_ja_exact("いち")[0], (JaEntry{"一", 5, 5, 3500}));
  // The reverse does not hold: with only a rid of 7, the lid takes the default id and not 7.
  EXPECT_EQ(ok->lookup_ja_exact("にい")[0], (JaEntry{"二", kDefaultPos, 7, 3500}));
  EXPECT_EQ(ok->lookup_ja_exact("さん")[0], (JaEntry{"三", kDefaultPos, kDefaultPos, 3500}));
  // An explicit null for either id means the same as leaving it out.
  EXPECT_EQ(ok->lookup_ja_exact("よん")[0], (JaEntry{"四", kDefaultPos, kDefaultPos, 3500}));
}

TEST(OverlayMerge, JapaneseEntriesMergeSortAndCap) {
  auto merged = load(file_with(ja_list({
      R"({"reading": "はし", "surface": "橋", "cost": 4000})",
      R"({"reading": "はし", "surface": "箸", "cost": 3000})",
      R"({"reading": "はし", "surface": "橋", "cost": 3000})",            // same word: the cheaper cost stays
      R"({"reading": "はし", "surface": "橋", "cost": 3000, "lid": 9})",  // other POS: its own entry
      R"({"reading": "あめ", "surface": "雨"})",
  })));
  ASSERT_TRUE(merged) << merged.error();
  // The two 橋 entries with default ids become one, so はし keeps three words and あめ has one. A
  // merged duplicate is not counted as invalid; 1 of 5 items would be 20% and would refuse the
  // file.
  EXPECT_EQ(merged->ja_count(), 4u);
  // ja() holds one group per reading, while ja_count() counts words.
  ASSERT_EQ(merged->ja().size(), 2u);
  EXPECT_EQ(merged->ja()[0].reading, "あめ");  // readings in byte order
  EXPECT_EQ(merged->ja()[1].reading, "はし");
  // Cost first, then surface bytes (橋 E6A98B < 箸 E7AEB8), then file order.
  const std::vector<JaEntry> want = {
      {"橋", kDefaultPos, kDefaultPos, 3000}, {"橋", 9, 9, 3000}, {"箸", kDefaultPos, kDefaultPos, 3000}};
  EXPECT_EQ(std::vector<JaEntry>(merged->ja()[1].entries.begin(), merged->ja()[1].entries.end()), want);

  // Nine words for one reading keep the eight cheapest; the ninth counts as invalid.
  std::vector<std::string> nine;
  // Costs fall from 2080 for 紙0 to 2000 for 紙8, so the dearest word comes first in the file. A cap
  // that simply kept the first eight items would drop 紙8 instead.
  for (int i = 0; i < 9; ++i)
    nine.push_back(R"({"reading": "かみ", "surface": "紙)" + std::to_string(i) + R"(", "cost": )" +
                   std::to_string(2000 + (8 - i) * 10) + "}");
  // One cut word in nine is about 11%, so the cap alone is enough to refuse this file.
  EXPECT_EQ(error_of(file_with(ja_list(nine))), "overlay validation failed: 1/9 invalid entries (>5%)");
  // Eleven fillers bring the total to 20. One in 20 is exactly 5%, and the limit is passed only
  // above that.
  for (int i = 0; i < 11; ++i) nine.push_back(ja_item(i));  // 20 items, 1 invalid: loads
  auto capped = load(file_with(ja_list(nine)));
  ASSERT_TRUE(capped) << capped.error();
  auto kami = capped->lookup_ja_exact("かみ");
  ASSERT_EQ(kami.size(), 8u);
  EXPECT_EQ(kami.front().surface, "紙8");
  EXPECT_EQ(kami.back().surface, "紙1");  // 紙0, the dearest, was cut
}

TEST(OverlayMerge, WholeFileRejectsMoreThanOneInTwenty) {
  auto with_invalid = [](int valid) {
    std::vector<std::string> items;
    for (int i = 0; i < valid; ++i) items.push_back(ja_item(i));
    // The one-kana reading か is below the minimum of two, so exactly one item is invalid.
    items.push_back(R"({"reading": "か", "surface": "蚊"})");
    return file_with(ja_list(items));
  };
  // 1 of 20 is 5% and loads; 1 of 19 is about 5.3% and does not.
  EXPECT_TRUE(load(with_invalid(19)));
  EXPECT_EQ(error_of(with_invalid(18)), "overlay validation failed: 1/19 invalid entries (>5%)");
}

TEST(OverlayMerge, EnglishKeysFoldCaseAndKeepTheCheapest) {
  auto r = load(file_with(R"("en_entries": [
      {"key": "  GitHub ", "surface": "GitHub"},
      {"key": "Foo", "surface": "Foo", "cost": 3000},
      {"key": "foo", "surface": "foo", "cost": 2500},
      {"key": "bar", "surface": "bar", "cost": 2500, "dev_glossary": false, "code_token": true},
      {"key": "BAR", "surface": "BAR", "cost": 2500},
      {"key": "npm", "surface": "npm", "proper_cased": true, "common_tier35": true, "upper_only": true}
  ])"));
  ASSERT_TRUE(r) << r.error();
  // Six items fold to four keys after trimming and lowering. As with Japanese words, the two that
  // lose are not counted as invalid, or 2 of 6 would refuse the file.
  EXPECT_EQ(r->en_count(), 4u);
  std::vector<std::string> keys;
  for (const auto& e : r->en()) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"bar", "foo", "github", "npm"}));
  // The surface differs from the lowered key, so the entry counts as proper-cased.
  EXPECT_EQ(*r->lookup_en_exact("github"), (EnEntry{"github", "GitHub", 2600, 1 | 2}));
  // foo at 2500 beats Foo at 3000 and brings its own surface and flags. Its surface equals the
  // key, so the proper-cased bit 1 is not set and only the default glossary bit 2 remains.
  EXPECT_EQ(*r->lookup_en_exact("foo"), (EnEntry{"foo", "foo", 2500, 2}));
  // Equal cost: the first in file order stays.
  EXPECT_EQ(*r->lookup_en_exact("bar"), (EnEntry{"bar", "bar", 2500, 16}));
  // The surface equals the key here, yet bit 1 is set because the item asks for proper_cased
  // itself.
  EXPECT_EQ(r->lookup_en_exact("npm")->flags, 1 | 2 | 4 | 8);
}

TEST(OverlayMerge, CorrectionsKeepEveryItemInFileOrder) {
  auto r = load(file_with(R"("ja_corrections": [
      {"wrong_reading": "ふいんき", "right_reading": "ふんいき", "surface": "雰囲気", "reason": "誤読", "strong": false},
      {"wrong_reading": "ていんき", "right_reading": "でんき"},
      {"wrong_reading": "ふいんき", "right_reading": "ふんいき", "surface": "雰囲気", "reason": "誤読", "strong": false}
  ])"));
  ASSERT_TRUE(r) << r.error();
  // Repeats are counted too, while corrections() groups them by wrong reading and so has two
  // groups.
  EXPECT_EQ(r->correction_count(), 3u);
  ASSERT_EQ(r->corrections().size(), 2u);
  // Groups are sorted by the bytes of the wrong reading, so ていんき comes before ふいんき although the
  // file names it second.
  EXPECT_EQ(r->corrections()[0].wrong, "ていんき");
  // Fields left out become an empty surface, the default reason and strong set to true.
  EXPECT_EQ(r->lookup_ja_corrections("ていんき")[0], (JaCorrection{"ていんき", "でんき", "", "読み補正", true}));
  auto fuinki = r->lookup_ja_corrections("ふいんき");
  ASSERT_EQ(fuinki.size(), 2u);
  EXPECT_EQ(fuinki[0], (JaCorrection{"ふいんき", "ふんいき", "雰囲気", "誤読", false}));
  // The third item repeats the first exactly and is still kept. Corrections are not deduplicated,
  // unlike words and English keys.
  EXPECT_EQ(fuinki[1], fuinki[0]);
}

}  // namespace
