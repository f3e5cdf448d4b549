// The engine-level C functions: creation, neutral replies, configuration, profile,
// persistence at release, and the session handle's hold on the engine.
#include <gtest/gtest.h>

#include <chrono>

#include "ffi_fixture.hpp"
#include "kiroe.h"

namespace {

using kiroe::test::mode_of;
using kiroe::test::ScratchDir;
using kiroe::test::take;

// Checks the C functions by exact reply text and by the files an engine leaves behind. Most tests
// create an engine on a scratch directory, call it, and compare its JSON with a literal such as
// this one, so key order and spacing count as well as values. Releasing the engine is part of what
// is tested: it writes config.json, so tests look for that file after the free or open a second
// engine on the same directory. A session shares ownership of its engine, which moves the final
// save to whichever handle goes last.
constexpr const char* kDefaultConfig =
    R"({"live_conversion":true,"auto_english":true,"space_continues_english":true,"typo_correction":true,)"
    R"("show_correction_badge":true,"cjk_latin_spacing":true,"space_around_digits":true,"agent_notation":true,)"
    R"("show_candidates_while_composing":false,"cmd_tap_switch":false,"auto_dict_update":true,)"
    R"("use_full_field_context":true,"use_accessibility_context":false,"excluded_bundle_ids":[],)"
    R"("code_safe_bundle_ids":["com.apple.Terminal","com.googlecode.iterm2","com.mitchellh.ghostty",)"
    R"("dev.warp.Warp-Stable","com.github.wez.wezterm","org.alacritty","net.kovidgoyal.kitty"],)"
    R"("learning_paused":false,"show_debug_overlay":false,"neural_reranker_enabled":true,)"
    R"("reranker_style":"standard"})";

// The reply of the session calls that return text when the session is NULL. It is a full object,
// not "{}", and its latency is a fixed 0, so plain string equality works.
constexpr const char* kUnhandled =
    R"({"handled":false,"preedit":"","clauses":[],"raw_romaji":"","committed":"","mode_badge":"",)"
    R"("candidates":[],"selected_index":0,"page":0,"total_pages":0,"total_candidates":0,)"
    R"("show_panel":false,"latency_us":0})";

// Every call gets a NULL handle. The neutral reply depends on the return type: an empty object or
// list as text, false, NULL or -1. The void calls have nothing to compare and pass by returning.
TEST(FfiEngine, NullHandlesGiveNeutralReplies) {
  KiroeEngineHandle* e = nullptr;
  EXPECT_EQ(take(kiroe_engine_get_config(e)), "{}");
  EXPECT_EQ(take(kiroe_engine_get_profile(e)), "{}");
  EXPECT_EQ(take(kiroe_engine_get_dict_info(e)), "{}");
  // This differs from an engine without a model, which lists all its reranker fields with null and
  // 0 values.
  EXPECT_EQ(take(kiroe_engine_get_reranker_info(e)), "{\"ready\":false}");
  EXPECT_EQ(take(kiroe_engine_list_user_dict(e)), "[]");
  EXPECT_EQ(take(kiroe_engine_list_learning(e)), "[]");
  EXPECT_EQ(take(kiroe_engine_list_recent_conversions_json(e)), "[]");
  EXPECT_FALSE(kiroe_engine_update_config(e, "{}"));
  EXPECT_FALSE(kiroe_engine_update_profile(e, "{}"));
  EXPECT_FALSE(kiroe_engine_load_reranker(e, "/x"));
  EXPECT_FALSE(kiroe_engine_reload_base_dict(e, "/x", nullptr));
  EXPECT_FALSE(kiroe_engine_reload_overlay_dict(e, "/x"));
  EXPECT_FALSE(kiroe_engine_add_user_dict_entry(e, "かぶ", "株", nullptr));
  EXPECT_FALSE(kiroe_engine_update_user_dict_entry(e, "a", "b", "c", "d", nullptr));
  EXPECT_FALSE(kiroe_engine_remove_user_dict_entry(e, "かぶ", "株"));
  // The line itself is a well-formed entry, so -1 can only come from the missing handle; 0 would
  // read as an import that added nothing.
  EXPECT_EQ(kiroe_engine_import_user_dict_tsv(e, "かぶ\t株\n"), -1);
  EXPECT_FALSE(kiroe_engine_remove_learning_entry(e, "かぶ", "株"));
  EXPECT_FALSE(kiroe_engine_clear_learning(e));
  kiroe_engine_unload_reranker(e);
  kiroe_engine_clear_overlay_dict(e);
  kiroe_engine_reload_user_dict(e);
  kiroe_engine_clear_recent_conversions(e);
  kiroe_engine_free(e);

  KiroeSessionHandle* s = nullptr;
  EXPECT_EQ(kiroe_session_new(e), nullptr);
  EXPECT_EQ(take(kiroe_session_process_key(s, 0, "a", 0, nullptr, nullptr)), kUnhandled);
  EXPECT_EQ(take(kiroe_session_process_win32_key(s, 0x41, "a", 0, nullptr, nullptr)), kUnhandled);
  EXPECT_EQ(take(kiroe_session_select_candidate(s, 0, "", "")), kUnhandled);
  EXPECT_EQ(take(kiroe_session_force_commit(s, nullptr, nullptr)), kUnhandled);
  EXPECT_EQ(take(kiroe_session_apply_idle_rerank(s, nullptr, nullptr)), kUnhandled);
  EXPECT_EQ(take(kiroe_session_set_direct_english(s, true)), kUnhandled);
  EXPECT_FALSE(kiroe_session_will_consume_macos_key(s, 0, "a", 0));
  EXPECT_FALSE(kiroe_session_will_consume_win32_key(s, 0x41, "a", 0));
  EXPECT_FALSE(kiroe_session_has_preedit(s));
  kiroe_session_set_code_safe(s, true);
  kiroe_session_reset_context(s);
  kiroe_session_free(s);
  kiroe_string_free(nullptr);
}

TEST(FfiEngine, CreationPicksTheDictionary) {
  ScratchDir dir;
  struct Case {
    const char* name;
    const char* dict_path;
    const char* data_dir;
    bool created;
  };
  // These strings are named because the table keeps only their c_str() pointers, which must stay
  // valid until the loop ends.
  const std::string missing = (dir / "missing.dict").string();
  const std::string folder = dir.str();
  // A dictionary path that is NULL, blank or not UTF-8 falls back to the bundled dictionary. A
  // readable path that names no usable file makes creation fail instead of falling back. U+3000
  // counts as blank too.
  const Case cases[] = {
      {"both NULL", nullptr, nullptr, true},
      {"blank path, empty data dir", "   ", "", true},
      {"full-width space only", "\u3000", " \t", true},
      {"path not UTF-8 counts as absent", "\xFF/x.dict", nullptr, true},
      {"missing file", missing.c_str(), nullptr, false},
      {"directory", folder.c_str(), nullptr, false},
  };
  for (const auto& c : cases) {
    KiroeEngineHandle* e = kiroe_engine_new(c.dict_path, c.data_dir);
    EXPECT_EQ(e != nullptr, c.created) << c.name;
    if (e) {
      EXPECT_NE(take(kiroe_engine_get_dict_info(e)).find("\"base_version\":\"bundled\""), std::string::npos);
    }
    // For the refused cases this passes NULL, which the free function accepts.
    kiroe_engine_free(e);
  }
  // Every data directory in the table is NULL or blank, so none of the engines had a place to save
  // to.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no data directory: nothing written";

  // The data directory is trimmed like the dictionary path: " /x/KIROE\n" is /x/KIROE.
  const std::string padded = "\u3000" + (dir / "KIROE").string() + " \n";
  KiroeEngineHandle* e = kiroe_engine_new(nullptr, padded.c_str());
  ASSERT_NE(e, nullptr);
  // The free has to come before the file checks, because config.json is written at release and not
  // at creation.
  kiroe_engine_free(e);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "KIROE" / "user_dict.tsv"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "KIROE" / "config.json"));
}

TEST(FfiEngine, FreshConfigIsTheDefaults) {
  ScratchDir dir;
  KiroeEngineHandle* e = kiroe_engine_new(nullptr, dir.str().c_str());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(take(kiroe_engine_get_config(e)), kDefaultConfig);
  EXPECT_EQ(take(kiroe_engine_get_reranker_info(e)),
            R"({"layers":0,"model_name":null,"model_path":null,"quant_type":null,"ready":false,"vocab_size":0})");
  kiroe_engine_free(e);
}

TEST(FfiEngine, ConfigUpdateReplacesTheWholeRecordAndPersists) {
  ScratchDir root;
  // The subdirectory doesn't exist yet, so the engine creates it and the mode checked below is the
  // engine's choice.
  const auto dir = root / "KIROE";
  KiroeEngineHandle* e = kiroe_engine_new(nullptr, dir.c_str());
  ASSERT_NE(e, nullptr);
  // Sets two fields away from their defaults so that the next update, which names neither, can
  // show that both are reset and not merged.
  ASSERT_TRUE(kiroe_engine_update_config(e, R"({"typo_correction":false,"reranker_style":"かな"})"));
  ASSERT_TRUE(kiroe_engine_update_config(e, R"({"live_conversion":false})"));
  std::string expected = kDefaultConfig;
  // 22 is the length of "live_conversion":true with its quotes: 17 for the quoted key, 1 for the
  // colon and 4 for the value.
  expected.replace(expected.find("\"live_conversion\":true"), 22, "\"live_conversion\":false");
  EXPECT_EQ(take(kiroe_engine_get_config(e)), expected) << "keys left out return to their defaults";

  // Read while the engine is still open, so the update itself must have saved. The file is
  // indented, unlike the compact text the getter returns.
  const std::string file = root.read("KIROE/config.json");
  EXPECT_TRUE(file.starts_with("{\n  \"live_conversion\": false,\n")) << file;
  EXPECT_FALSE(file.ends_with("\n"));
  // Only the owner may read or write the file, and only the owner may enter the directory.
  EXPECT_EQ(mode_of(dir / "config.json"), 0600u);
  EXPECT_EQ(mode_of(dir), 0700u);

  // In order: a duplicate key, a string for a boolean, null for a list, text after the object, a
  // byte order mark, an overlong UTF-8 sequence, empty text and NULL.
  const char* refused[] = {
      R"({"live_conversion":true,"live_conversion":true})",
      R"({"live_conversion":"true"})",
      R"({"excluded_bundle_ids":null})",
      R"({"live_conversion":true} trailing)",
      "\xEF\xBB\xBF{\"live_conversion\":true}",
      "{\"reranker_style\":\"\xC0\xAF\"}",
      "",
      nullptr,
  };
  for (const char* json : refused) {
    EXPECT_FALSE(kiroe_engine_update_config(e, json)) << (json ? json : "NULL");
    // Checked after each input, so a refusal that changed memory or the file is tied to the text
    // that caused it.
    EXPECT_EQ(take(kiroe_engine_get_config(e)), expected);
    EXPECT_EQ(root.read("KIROE/config.json"), file);
  }
  kiroe_engine_free(e);

  e = kiroe_engine_new(nullptr, dir.c_str());
  EXPECT_EQ(take(kiroe_engine_get_config(e)), expected) << "survives a restart";
  kiroe_engine_free(e);
}

TEST(FfiEngine, ProfileUpdate) {
  ScratchDir dir;
  KiroeEngineHandle* e = kiroe_engine_new(nullptr, dir.str().c_str());
  EXPECT_EQ(take(kiroe_engine_get_profile(e)), R"({"version":1,"enabled":false,"roles":[],"keywords":[],"avoid":[]})");
  // Values are normalised on the way in: "HR" is stored as "hr" and " x " as "x". The omitted
  // keywords stay an empty list.
  ASSERT_TRUE(kiroe_engine_update_profile(e, R"({"enabled":true,"roles":["HR"],"avoid":[" x "]})"));
  const std::string stored = R"({"version":1,"enabled":true,"roles":["hr"],"keywords":[],"avoid":["x"]})";
  EXPECT_EQ(take(kiroe_engine_get_profile(e)), stored);
  EXPECT_TRUE(dir.read("profile.json").starts_with("{\n  \"version\": 1,\n  \"enabled\": true,"));
  // One unknown role refuses the whole update, and the stored profile must stay as it was.
  EXPECT_FALSE(kiroe_engine_update_profile(e, R"({"roles":["chef"]})"));
  EXPECT_FALSE(kiroe_engine_update_profile(e, nullptr));
  EXPECT_EQ(take(kiroe_engine_get_profile(e)), stored);
  kiroe_engine_free(e);
}

TEST(FfiEngine, FreeFlushesAndReturnsPromptly) {
  ScratchDir dir;
  KiroeEngineHandle* e = kiroe_engine_new(nullptr, dir.str().c_str());
  // Shows that creation alone doesn't write the file, so finding it later proves that the free
  // saved it.
  ASSERT_FALSE(dir.exists("config.json"));
  const auto start = std::chrono::steady_clock::now();
  kiroe_engine_free(e);
  // Two seconds is less than the 3 s maximum save delay the durability test reckons with, so a
  // free that waited out that delay would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // The first 26 characters end inside the word true, enough to show the layout and the first
  // default.
  EXPECT_EQ(dir.read("config.json").substr(0, 26), "{\n  \"live_conversion\": tru");
}

TEST(FfiEngine, SessionKeepsTheEngineAfterItsHandleIsFreed) {
  ScratchDir dir;
  KiroeEngineHandle* e = kiroe_engine_new(nullptr, dir.str().c_str());
  KiroeSessionHandle* s = kiroe_session_new(e);
  ASSERT_NE(s, nullptr);
  kiroe_engine_free(e);  // flushes: config.json is written now
  ASSERT_TRUE(dir.exists("config.json"));
  // Removing the file makes a second save visible: if it comes back, the engine wrote it again.
  std::filesystem::remove(dir / "config.json");

  // The session must still answer after the engine handle is gone, because it holds its own
  // reference.
  EXPECT_FALSE(kiroe_session_has_preedit(s));
  EXPECT_FALSE(dir.exists("config.json")) << "the engine has not ended yet";

  kiroe_session_free(s);  // the last reference: the final save happens here
  // The file is back, so the engine ended with the session and not with its own handle.
  EXPECT_TRUE(dir.exists("config.json"));
}

}  // namespace
