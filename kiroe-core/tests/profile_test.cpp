/*
 * Drives a user profile from JSON text through reading, sanitising and compiling into lookup
 * hints, and through a save and load in a test directory. The JSON tests go through one helper
 * that joins reading and sanitising into a single message, so a table row can pin the exact
 * refusal. Sanitising changes the profile in place, and its result is compared field by field. The
 * compile test fills a profile by hand and skips both earlier steps.
 */
#include "kiroe/core/profile.hpp"

#include <gtest/gtest.h>

#include "test_dir.hpp"

namespace kiroe::core {
namespace {

using test::TestDir;

// Reads and sanitises; the first failing step's message, or "" on success.
std::string check(const std::string& json, UserProfile* out = nullptr) {
  auto p = UserProfile::from_json(json);
  // The prefix separates a reader refusal from a broken profile rule. The caller's profile is
  // written only after both steps pass, so on failure it keeps its old value.
  if (!p) return "read: " + p.error();
  if (auto ok = p->sanitize_or_err(); !ok) return ok.error();
  if (out) *out = *p;
  return "";
}

std::string keyword_json(const std::string& reading, const std::string& surface) {
  // Both values are pasted in unescaped, so a quote or backslash in them would change the JSON. An
  // empty reading is written as "", not left out.
  return R"({"keywords":[{"reading":")" + reading + R"(","surface":")" + surface + R"("}]})";
}

// The item is inserted as raw JSON, so a string must bring its own quotes. Key avoid with n = 3
// and item 1 gives {"avoid":[1,1,1]}.
std::string many(const char* key, int n, const std::string& item) {
  std::string s = std::string("{\"") + key + "\":[";
  for (int i = 0; i < n; ++i) s += (i ? "," : "") + item;
  return s + "]}";
}

TEST(UserProfile, EmptyObjectIsTheDefaultProfile) {
  UserProfile p;
  ASSERT_EQ(check("{}", &p), "");
  EXPECT_EQ(p, UserProfile{});
  EXPECT_EQ(p.to_json().value(), R"({"version":1,"enabled":false,"roles":[],"keywords":[],"avoid":[]})");
}

TEST(UserProfile, ValidationRulesAndMessages) {
  const std::string kw33(33, 'a');
  const std::string kana33 = [] {
    std::string s;
    for (int i = 0; i < 33; ++i) s += "あ";
    return s;
  }();
  struct Case {
    std::string json;
    std::string message;  // exact; "read: ..." prefix for reader failures
  };
  // Limits apply to the lists as read: the 201 keywords are identical, and the 101 avoid terms are
  // empty strings that a shorter list would simply lose. The readings か and かぶしきがいしゃかぶし have 1 and
  // 11 characters, just outside 2 to 10. The surface of two spaces is trimmed before the message
  // is built, so nothing follows the colon.
  const Case cases[] = {
      {R"({"version":2})", "unsupported profile version: 2"},
      {R"({"version":0})", "unsupported profile version: 0"},
      {R"({"roles":["engineer","writer","hr","finance"]})", "too many profile roles (max 3)"},
      // An unknown role is reported before the count, lowered and trimmed.
      {R"({"roles":["engineer","writer","hr"," Chef "]})", "unsupported profile role: chef"},
      {many("keywords", 201, R"({"reading":"かぶ","surface":"株"})"), "too many profile keywords (max 200)"},
      {keyword_json("か", "蚊"), "hiragana reading must be 2..=10 chars: か"},
      {keyword_json("かぶしきがいしゃかぶし", "株"), "hiragana reading must be 2..=10 chars: かぶしきがいしゃかぶし"},
      {keyword_json("カブ", "株"), "invalid profile keyword reading: カブ"},
      {keyword_json("k", "株"), "invalid profile keyword reading: k"},
      {keyword_json("k 8", "株"), "invalid profile keyword reading: k 8"},
      {keyword_json("", "A"), "empty reading requires 2..=32 ASCII graphic keyword surface: A"},
      {keyword_json("", "my api"), "empty reading requires 2..=32 ASCII graphic keyword surface: my api"},
      {keyword_json("", "日本"), "empty reading requires 2..=32 ASCII graphic keyword surface: 日本"},
      {keyword_json("かぶ", "HTTPS://x"), "invalid profile keyword surface: HTTPS://x"},
      {keyword_json("かぶ", "a\u200bb"), "invalid profile keyword surface: a\u200bb"},
      {keyword_json("かぶ", "\uE000"), "invalid profile keyword surface: \uE000"},
      {keyword_json("かぶ", kana33), "invalid profile keyword surface: " + kana33},
      {keyword_json("かぶ", "  "), "invalid profile keyword surface: "},
      {many("avoid", 101, R"("")"), "too many profile avoid items (max 100)"},
      {R"({"avoid":[")" + kw33 + R"("]})", "invalid avoid term: " + kw33},
      {R"({"avoid":["javascript:alert"]})", "invalid avoid term: javascript:alert"},
  };
  // The JSON is cut in the failure text because the row of 201 keywords runs to over 7,000 bytes.
  for (const auto& c : cases) EXPECT_EQ(check(c.json), c.message) << c.json.substr(0, 80);
}

TEST(UserProfile, ReaderRefusals) {
  // The version must be written as a plain non-negative integer, so 1.0 and 1e0 are refused
  // although they equal 1. Versions 0 and 2 pass the reader and fail in sanitising instead.
  const char* cases[] = {
      R"({"version":1.0})",
      R"({"version":-1})",
      R"({"version":1e0})",
      R"({"enabled":null})",
      R"({"roles":"engineer"})",
      R"({"keywords":[{"reading":"かぶ"}]})",
      R"({"avoid":[1]})",
      R"({"enabled":true,"enabled":true})",
      R"({} x)",
      "\xEF\xBB\xBF{}",
      R"([])",
  };
  for (const char* json : cases) EXPECT_TRUE(check(json).starts_with("read: ")) << json;
  EXPECT_NE(check(R"({"keywords":[{"reading":"かぶ"}]})").find("missing field `surface`"), std::string::npos);
}

TEST(UserProfile, NormalisesWhatItAccepts) {
  UserProfile p;
  ASSERT_EQ(check(R"({"enabled":true,"roles":[" Engineer ","engineer","","\u3000hr"],
      "keywords":[{"reading":" かぶ ","surface":" 株 "},{"reading":"K8s","surface":"Kubernetes"},
                  {"surface":"API"},{"reading":"かぶ","surface":"株"},{"reading":"けーき","surface":"ケーキ"}],
      "avoid":[" 御社 ","","御社","弊社"],"extra":{"ignored":[1,2]}})",
                  &p),
            "");
  EXPECT_TRUE(p.enabled);
  EXPECT_EQ(p.roles, (std::vector<std::string>{"engineer", "hr"}));
  // Keywords are trimmed but keep their case, order and duplicates: かぶ with 株 stays twice, and
  // compiling drops the repeat later.
  EXPECT_EQ(p.keywords, (std::vector<ProfileKeyword>{
                            {"かぶ", "株"}, {"K8s", "Kubernetes"}, {"", "API"}, {"かぶ", "株"}, {"けーき", "ケーキ"}}));
  // Here duplicates do go, and they are compared after trimming: the spaced 御社 and the plain one
  // become one entry.
  EXPECT_EQ(p.avoid, (std::vector<std::string>{"御社", "弊社"}));
}

TEST(UserProfile, SafeText) {
  // Control characters, the combining accent, invisible and direction marks, the variation
  // selectors and private-use characters are refused. So are the URL schemes, whatever their case,
  // yet http:/x passes with its single slash.
  const std::pair<std::string, bool> cases[] = {
      {"", true},         {"株式会社", true},    {"k8s", true},         {"a\tb", false},       {"\x7f", false},
      {"e\u0301", false}, {"a\u202eb", false},   {"\u2060", false},     {"\u2067", false},     {"\uFE0F", false},
      {"\uFEFF", false},  {"\U000E0100", false}, {"\U000F0000", false}, {"\U00100000", false}, {"file://x", false},
      {"Data:x", false},  {"http:/x", true},     {"データ", true},
  };
  for (const auto& [text, safe] : cases) EXPECT_EQ(is_safe_profile_text(text), safe) << text;
}

TEST(UserProfile, FilesRoundTripAndBadFilesGiveTheDefault) {
  TestDir dir;
  UserProfile p;
  p.enabled = true;
  p.roles = {"writer"};
  p.keywords = {{"かぶ", "株"}};
  ASSERT_TRUE(p.save_to_dir(dir.path()).has_value());
  // The saved file is indented by two spaces and has no final newline, unlike the one-line text of
  // to_json.
  EXPECT_EQ(dir.read("profile.json"),
            "{\n  \"version\": 1,\n  \"enabled\": true,\n  \"roles\": [\n    \"writer\"\n  ],\n"
            "  \"keywords\": [\n    {\n      \"reading\": \"かぶ\",\n      \"surface\": \"株\"\n    }\n  ],\n"
            "  \"avoid\": []\n}");
  EXPECT_EQ(test::mode_of(dir / "profile.json"), 0600u);
  EXPECT_EQ(UserProfile::load_from_dir(dir.path()), p);

  // This is valid JSON that breaks a rule, since か is one character. Loading gives the whole
  // default, so even enabled is not kept, and the file's text stays untouched.
  const std::string invalid = R"({"enabled":true,"keywords":[{"reading":"か","surface":"蚊"}]})";
  dir.write("profile.json", invalid);
  EXPECT_EQ(UserProfile::load_from_dir(dir.path()), UserProfile{});
  EXPECT_EQ(dir.read("profile.json"), invalid);
}

TEST(ProfileHints, CompileFollowsTheKeywordRules) {
  UserProfile p;
  p.enabled = true;
  p.roles = {"engineer", "designer", "academic"};
  p.keywords = {{"かぶ", "株"},   {"かぶ", "カブ"},      {"かぶ", "株"}, {"かぶ", "蕪"},   {"かぶ", "下部"},
                {"かぶ", "KABU"}, {"K8S", "Kubernetes"}, {"", "Abc"},    {"abc", "other"}, {"", "API"}};
  p.avoid = {"御社"};
  const auto hints = p.compile();
  // 17 is 16 + 1, so these three roles yield two bits, whereas finance, hr and writer below yield
  // three (32 + 4 + 2 = 38).
  EXPECT_EQ(hints.role_bits, 17u);
  // First-seen order is kept, the second 株 is dropped, and KABU, the fifth distinct surface, is
  // absent.
  EXPECT_EQ(hints.kana_keywords.at("かぶ"), (std::vector<std::string>{"株", "カブ", "蕪", "下部"}));
  // ASCII keys are lowered. An empty reading makes the surface the key, so Abc takes abc first and
  // the later pair of abc and other does not replace it.
  EXPECT_EQ(hints.ascii_keywords.size(), 3u);
  EXPECT_EQ(hints.ascii_keywords.at("k8s"), "Kubernetes");
  EXPECT_EQ(hints.ascii_keywords.at("abc"), "Abc");
  EXPECT_EQ(hints.ascii_keywords.at("api"), "API");
  EXPECT_TRUE(hints.avoid.contains("御社"));

  const std::pair<std::vector<std::string>, std::uint32_t> roles[] = {
      {{"legal", "medical"}, 0}, {{"finance", "hr", "writer"}, 38}, {{}, 0}};
  for (const auto& [r, bits] : roles) {
    UserProfile q;
    q.enabled = true;
    q.roles = r;
    EXPECT_EQ(q.compile().role_bits, bits);
  }
  // Turning the profile off empties the hints although its lists are still filled.
  p.enabled = false;
  const auto off = p.compile();
  EXPECT_TRUE(off.kana_keywords.empty() && off.ascii_keywords.empty() && off.avoid.empty());
  EXPECT_EQ(off.role_bits, 0u);
}

}  // namespace
}  // namespace kiroe::core
