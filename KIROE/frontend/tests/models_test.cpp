// The strict decoders of the engine's replies and data, one table of cases per model,
// plus the identities the panels and the settings window find rows by.
#include <gtest/gtest.h>

#include "kiroe/frontend/data_models.hpp"
#include "kiroe/frontend/reply_models.hpp"

namespace kiroe::frontend {
namespace {

// ok says whether the decoder must return a value; a refused text gives an error instead.
struct Case {
  const char* name;
  std::string json;
  bool ok;
};

// Builds a valid reply, leaving out the member named by drop and appending extra at the end. To
// change a member, drop it and insert the new one; otherwise the key appears twice, which the
// decoder refuses for its own reason.
std::string full_reply(const std::string& extra = "", const std::string& drop = "") {
  std::string fields[] = {
      R"("handled":true)",
      R"("preedit":"きょう")",
      R"("clauses":[{"start_utf16":0,"len_utf16":3,"focused":true}])",
      R"("raw_romaji":"kyou")",
      R"("committed":"")",
      R"("mode_badge":"あ 自動")",
      R"("candidates":[{"surface":"今日","source":"dict","annotation":""}])",
      R"("selected_index":0)",
      R"("page":0)",
      R"("total_pages":1)",
      R"("total_candidates":1)",
      R"("show_panel":false)",
      R"("latency_us":120)",
  };
  std::string out = "{";
  for (const auto& f : fields) {
    // rfind with position 0 is a starts-with test. The closing quote belongs to the pattern, so
    // only the full key matches.
    if (!drop.empty() && f.rfind("\"" + drop + "\"", 0) == 0) continue;
    // A size above 1 means that something follows the brace. This keeps the commas right even when
    // the first field is the dropped one.
    if (out.size() > 1) out += ",";
    out += f;
  }
  if (!extra.empty()) out += "," + extra;
  return out + "}";
}

TEST(EngineResponseModel, DecodesStrictly) {
  // 18446744073709551615 is 2^64 - 1, the largest unsigned 64-bit value. A decoder that went
  // through double would round it to 2^64.
  const std::string metrics =
      R"("commit_metrics":{"clause_count":1,"char_count":2,"has_japanese":true,"has_english":false,)"
      R"("used_live_conversion":true,"candidate_changed":false,"max_selected_rank":0,)"
      R"("used_typo_correction":false,"latency_us":18446744073709551615})";
  const std::string notice =
      R"("correction_notice":{"kind":"typo","raw_fragment":"kyuo","corrected_surface":"今日","original_surface":"きゅお"})";
  // insert(1, ...) puts a replacement right after the opening brace, so its text ends in a comma.
  // Null stands for absence in the optional members but is an error in a required one. Integers
  // are strict: 1.0 is refused for page although it is whole. A second "page" makes the reply
  // invalid rather than overriding the first.
  const Case cases[] = {
      {"all required keys", full_reply(), true},
      {"with both optional members", full_reply(metrics + "," + notice), true},
      {"optional member null", full_reply(R"("commit_metrics":null,"correction_notice":null)"), true},
      {"extra keys ignored", full_reply(R"("future":{"x":[1,2]},"more":null)"), true},
      {"no latency_us", full_reply("", "latency_us"), false},
      {"no page", full_reply("", "page"), false},
      {"required key null", full_reply("", "handled").insert(1, R"("handled":null,)"), false},
      {"handled as number", full_reply("", "handled").insert(1, R"("handled":1,)"), false},
      {"page with fraction", full_reply("", "page").insert(1, R"("page":1.0,)"), false},
      {"negative latency", full_reply("", "latency_us").insert(1, R"("latency_us":-1,)"), false},
      {"negative signed field is fine", full_reply("", "page").insert(1, R"("page":-1,)"), true},
      {"clause without focused", full_reply("", "clauses").insert(1, R"("clauses":[{"start_utf16":0,"len_utf16":3}],)"),
       false},
      {"candidate missing source",
       full_reply("", "candidates").insert(1, R"("candidates":[{"surface":"a","annotation":""}],)"), false},
      {"metrics missing a key", full_reply(R"("commit_metrics":{"clause_count":1})"), false},
      {"notice of the wrong type", full_reply(R"("correction_notice":"typo")"), false},
      {"the engine's last-resort reply", R"({"handled":false})", false},
      {"duplicate key", full_reply(R"("page":1)"), false},
      {"not an object", "[]", false},
      {"not JSON", "{", false},
      {"empty text", "", false},
  };
  for (const auto& c : cases) {
    auto r = decode_engine_response(c.json);
    // On a mismatch the message shows the input and, for a refusal, the decoder's own error.
    EXPECT_EQ(r.has_value(), c.ok) << c.name << ": " << c.json << (r ? "" : " -> " + r.error());
  }

  auto full = decode_engine_response(full_reply(metrics + "," + notice));
  ASSERT_TRUE(full);
  EXPECT_TRUE(full->handled);
  EXPECT_EQ(full->preedit, "きょう");
  // The three values are start, length and focus, as in the JSON.
  EXPECT_EQ(full->clauses, (std::vector<ClauseDisplayModel>{{0, 3, true}}));
  EXPECT_EQ(full->candidates.at(0).surface, "今日");
  EXPECT_EQ(full->latency_us, 120u);
  ASSERT_TRUE(full->commit_metrics);
  EXPECT_EQ(full->commit_metrics->latency_us, 18446744073709551615u);
  ASSERT_TRUE(full->correction_notice);
  EXPECT_EQ(full->correction_notice->original_surface, "きゅお");
  auto bare = decode_engine_response(full_reply(R"("commit_metrics":null)"));
  // An explicit null and a missing key both decode to an empty optional.
  EXPECT_FALSE(bare->commit_metrics);
  EXPECT_FALSE(bare->correction_notice);
}

TEST(EngineResponseModel, UnhandledAndEncodingRoundTrip) {
  const auto& u = EngineResponseModel::unhandled();
  EXPECT_FALSE(u.handled);
  EXPECT_TRUE(u.preedit.empty() && u.committed.empty() && u.clauses.empty() && u.candidates.empty());
  EXPECT_EQ(u.latency_us, 0u);
  EXPECT_FALSE(u.commit_metrics || u.correction_notice);
  auto text = encode_json(u);
  ASSERT_TRUE(text);
  // Empty optionals are left out of the text, not written as null.
  EXPECT_EQ(text->find("commit_metrics"), std::string::npos);
  // Whatever the encoder writes must satisfy the strict decoder, including an unhandled reply with
  // all its required keys.
  auto back = decode_engine_response(*text);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->handled);
  EngineResponseModel bad;
  // The byte 0xff cannot occur in valid UTF-8. Encoding reports that through an empty result, so
  // callers have to check before dereferencing.
  bad.preedit = "\xff";
  EXPECT_FALSE(encode_json(bad));
}

TEST(EngineConfigModel, EveryKeyOptionalButNeverWronglyTyped) {
  struct ConfigCase {
    const char* json;
    bool ok;
    // A plain function pointer is enough because the lambdas capture nothing. Refused inputs have
    // nullptr here.
    void (*check)(const EngineConfigModel&);
  };
  // For settings, null means the same as a missing key: the default applies. Unknown keys are
  // ignored, but one wrong type fails the whole decode, even a single number inside a list of
  // strings.
  const ConfigCase cases[] = {
      {"{}", true, [](const EngineConfigModel& c) { EXPECT_EQ(c, EngineConfigModel::fallback()); }},
      {R"({"live_conversion":false})", true,
       [](const EngineConfigModel& c) {
         EngineConfigModel want;
         want.live_conversion = false;
         EXPECT_EQ(c, want);
       }},
      {R"({"excluded_bundle_ids":null,"reranker_style":null})", true,
       [](const EngineConfigModel& c) { EXPECT_EQ(c, EngineConfigModel::fallback()); }},
      {R"({"code_safe_bundle_ids":["a","b"],"reranker_style":"tagged","unknown":5})", true,
       [](const EngineConfigModel& c) {
         EXPECT_EQ(c.code_safe_bundle_ids, (std::vector<std::string>{"a", "b"}));
         EXPECT_EQ(c.reranker_style, "tagged");
       }},
      {R"({"live_conversion":"yes"})", false, nullptr},
      {R"({"excluded_bundle_ids":"com.x"})", false, nullptr},
      {R"({"excluded_bundle_ids":["a",1]})", false, nullptr},
      {R"({"cmd_tap_switch":0})", false, nullptr},
      {R"({"reranker_style":true})", false, nullptr},
      {"[]", false, nullptr},
  };
  for (const auto& c : cases) {
    auto r = decode_engine_config(c.json);
    // ASSERT rather than EXPECT: if an input were wrongly accepted, the next line would call a
    // null check.
    ASSERT_EQ(r.has_value(), c.ok) << c.json;
    if (r) c.check(*r);
  }
  // These defaults decide how the input method behaves when no configuration can be read.
  const auto& f = EngineConfigModel::fallback();
  EXPECT_TRUE(f.live_conversion && f.agent_notation && f.auto_dict_update && f.neural_reranker_enabled);
  EXPECT_FALSE(f.show_candidates_while_composing || f.cmd_tap_switch || f.use_accessibility_context);
  EXPECT_TRUE(f.code_safe_bundle_ids.empty());
  EXPECT_EQ(f.reranker_style, "standard");
}

TEST(EngineConfigModel, EncodesAll19KeysInOrderAndComparesListOrder) {
  EngineConfigModel c;
  c.excluded_bundle_ids = {"b", "a"};
  auto text = encode_json(c);
  ASSERT_TRUE(text);
  // Compared as text, which pins the order of the keys and shows that values equal to their
  // defaults are written too.
  EXPECT_EQ(*text, R"({"live_conversion":true,"auto_english":true,"space_continues_english":true,)"
                   R"("typo_correction":true,"show_correction_badge":true,"cjk_latin_spacing":true,)"
                   R"("space_around_digits":true,"agent_notation":true,"show_candidates_while_composing":false,)"
                   R"("cmd_tap_switch":false,"auto_dict_update":true,"use_full_field_context":true,)"
                   R"("use_accessibility_context":false,"excluded_bundle_ids":["b","a"],"code_safe_bundle_ids":[],)"
                   R"("learning_paused":false,"show_debug_overlay":false,"neural_reranker_enabled":true,)"
                   R"("reranker_style":"standard"})");
  EXPECT_EQ(decode_engine_config(*text).value(), c);
  EngineConfigModel d = c;
  // The same two ids in another order make a different configuration, so merely reordering a list
  // counts as a change.
  d.excluded_bundle_ids = {"a", "b"};
  EXPECT_NE(c, d);
}

TEST(UserProfileModel, AllFiveKeysRequired) {
  // Unlike the configuration, the profile has no defaults for missing keys, so "{}" is an error
  // and not an empty profile.
  const Case cases[] = {
      {"complete",
       R"({"version":1,"enabled":true,"roles":["engineer"],"keywords":[{"reading":"きろえ","surface":"KIROE"}],"avoid":[]})",
       true},
      {"missing avoid", R"({"version":1,"enabled":true,"roles":[],"keywords":[]})", false},
      {"version as text", R"({"version":"1","enabled":true,"roles":[],"keywords":[],"avoid":[]})", false},
      {"keyword without surface", R"({"version":1,"enabled":true,"roles":[],"keywords":[{"reading":"a"}],"avoid":[]})",
       false},
      {"the engine's empty reply", "{}", false},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_user_profile(c.json).has_value(), c.ok) << c.name;
  UserProfileModel p;
  p.keywords = {{"きろえ", "KIROE"}};
  p.avoid = {"x"};
  // p sets neither version nor enabled; the 1 and the false in the text are the model's defaults.
  EXPECT_EQ(
      *encode_json(p),
      R"({"version":1,"enabled":false,"roles":[],"keywords":[{"reading":"きろえ","surface":"KIROE"}],"avoid":["x"]})");
  EXPECT_EQ(decode_user_profile(*encode_json(p)).value(), p);
  // The tab keeps reading and surface apart, so pairs such as "a" + "bc" and "ab" + "c" get
  // different ids.
  EXPECT_EQ(p.keywords[0].id(), "きろえ\tKIROE");
}

TEST(DictAndRerankerInfo, DecodeAsTheEngineWritesThem) {
  // Entry counts are unsigned, so -5 is refused instead of wrapping to a huge number.
  const Case dict_cases[] = {
      {"no overlay",
       R"({"base_version":"bundled","en_entry_count":5,"ja_entry_count":7,"overlay_correction_count":0,"overlay_en_count":0,"overlay_ja_count":0,"overlay_version":null})",
       true},
      {"overlay",
       R"({"base_version":"2026.1","en_entry_count":5,"ja_entry_count":7,"overlay_correction_count":1,"overlay_en_count":2,"overlay_ja_count":3,"overlay_version":"o1"})",
       true},
      {"negative entry count",
       R"({"base_version":"b","en_entry_count":-5,"ja_entry_count":7,"overlay_correction_count":0,"overlay_en_count":0,"overlay_ja_count":0})",
       false},
      {"missing base version",
       R"({"en_entry_count":5,"ja_entry_count":7,"overlay_correction_count":0,"overlay_en_count":0,"overlay_ja_count":0})",
       false},
      {"the engine's empty reply", "{}", false},
  };
  for (const auto& c : dict_cases) EXPECT_EQ(decode_dict_info(c.json).has_value(), c.ok) << c.name;
  // Picks the overlay case by index, so new cases must not be put before it.
  auto overlay = decode_dict_info(dict_cases[1].json).value();
  EXPECT_EQ(overlay.overlay_version, "o1");
  EXPECT_EQ(overlay.ja_entry_count, 7u);
  const auto& empty = DictInfoModel::empty();
  EXPECT_EQ(empty.base_version, "bundled");
  EXPECT_FALSE(empty.overlay_version);
  EXPECT_EQ(empty.ja_entry_count + empty.en_entry_count, 0u);

  // An unloaded model is described by null names and zero sizes. Dropping the sizes is an error
  // even when ready is false.
  const Case reranker_cases[] = {
      {"unloaded", R"({"layers":0,"model_name":null,"model_path":null,"quant_type":null,"ready":false,"vocab_size":0})",
       true},
      {"loaded",
       R"({"layers":4,"model_name":"m","model_path":"/p","quant_type":"Q8_0","ready":true,"vocab_size":8000})", true},
      {"only ready", R"({"ready":false})", false},
      {"layers as text", R"({"layers":"4","ready":true,"vocab_size":1})", false},
  };
  for (const auto& c : reranker_cases) EXPECT_EQ(decode_reranker_info(c.json).has_value(), c.ok) << c.name;
  // Indexes 0 and 1 are the unloaded and loaded cases above, so their order matters.
  auto unloaded = decode_reranker_info(reranker_cases[0].json).value();
  // The null names decode to empty optionals, not to empty strings, so each can be tested for
  // presence.
  EXPECT_FALSE(unloaded.ready || unloaded.model_name || unloaded.model_path || unloaded.quant_type);
  auto loaded = decode_reranker_info(reranker_cases[1].json).value();
  EXPECT_TRUE(loaded.ready);
  EXPECT_EQ(loaded.model_path, "/p");
  EXPECT_EQ(loaded.layers, 4);
}

TEST(RowLists, OneBadRowFailsTheWholeList) {
  EXPECT_EQ(
      decode_user_dict_list(R"([{"note":"","reading":"a","surface":"A"},{"note":"n","reading":"b","surface":"B"}])")
          ->size(),
      2u);
  // The first row is valid, but the second lacks its note and the result is an error, not a list
  // of one. A caller cannot mistake a damaged list for a short one.
  EXPECT_FALSE(decode_user_dict_list(R"([{"note":"","reading":"a","surface":"A"},{"reading":"b","surface":"B"}])"));
  // A single object is not taken as a list of one row.
  EXPECT_FALSE(decode_user_dict_list(R"({"note":"","reading":"a","surface":"A"})"));
  // An empty array is a success with no rows, distinct from a failure.
  EXPECT_TRUE(decode_user_dict_list("[]")->empty());

  auto learning =
      decode_learning_list(R"([{"contexts":["x"],"frequency":3,"last_ts":1767225600,"reading":"a","surface":"A"}])");
  ASSERT_TRUE(learning);
  EXPECT_EQ(learning->at(0).last_ts, 1767225600u);
  // Strictness reaches into each row: a time stamp with a fraction fails here, a number among the
  // contexts on the next line.
  EXPECT_FALSE(decode_learning_list(R"([{"contexts":["x"],"frequency":3,"last_ts":1.5,"reading":"a","surface":"A"}])"));
  EXPECT_FALSE(decode_learning_list(R"([{"contexts":[1],"frequency":3,"last_ts":1,"reading":"a","surface":"A"}])"));

  // Both rows share romaji, text and second and differ only in their flags. The decoder must keep
  // both and not merge them.
  const char* recent =
      R"([{"raw_romaji":"kyou","committed":"今日","timestamp_unix":1767225600,"used_typo_correction":false,"used_reranker":true,"had_english":false},)"
      R"({"raw_romaji":"kyou","committed":"今日","timestamp_unix":1767225600,"used_typo_correction":true,"used_reranker":false,"had_english":false}])";
  auto rows = decode_recent_conversions(recent);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_FALSE(decode_recent_conversions(
      R"([{"raw_romaji":"kyou","committed":"今日","timestamp_unix":-1,"used_typo_correction":false,"used_reranker":true,"had_english":false}])"));
}

TEST(Identities, AreBuiltFromTheFieldsTheRowsAreFoundBy) {
  // The same surface from two sources makes two rows. The annotation is left out of the id, so
  // editing it does not change which row is meant.
  EXPECT_NE((CandidateDisplayModel{"今日", "dict", ""}.id()), (CandidateDisplayModel{"今日", "user", ""}.id()));
  EXPECT_EQ((CandidateDisplayModel{"今日", "dict", "note"}.id()), "今日|dict");
  EXPECT_EQ((UserDictEntryModel{"きろえ", "KIROE", "n"}.id()), "きろえ\tKIROE");
  EXPECT_EQ((LearningEntryModel{"a", "A", {}, 1, 2}.id()), "a\tA");
  RecentConversionModel r{"kyou", "今日", 1767225600, false, true, false};
  // Differs from r only in the flags, which are not part of the id.
  RecentConversionModel same_second{"kyou", "今日", 1767225600, true, false, false};
  EXPECT_EQ(r.id(), "1767225600-kyou-今日");
  // Two conversions alike in text within the same second share an id, so code that looks rows up
  // by id cannot count on it being unique.
  EXPECT_EQ(r.id(), same_second.id());
  // The encoder writes reading, surface, note, while the lists decoded above begin with note:
  // decoding does not depend on key order, but this text does.
  EXPECT_EQ(*encode_json(UserDictEntryModel{"a", "A", ""}), R"({"reading":"a","surface":"A","note":""})");
}

}  // namespace
}  // namespace kiroe::frontend
