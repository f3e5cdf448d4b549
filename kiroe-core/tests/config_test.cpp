/*
 * Checks how an EngineConfig passes between memory, JSON text and config.json, and what a Guarded
 * value is like after a writer throws. The text tests use to_json and from_json alone, where a
 * refused text comes back as an error string. The file tests give save and load a temporary
 * directory and look at what is left on disk; load has no error result, so it answers with the
 * stored record or the complete defaults. Comparing whole records with == shows a field that was
 * lost or only half applied.
 */
#include "kiroe/core/config.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kiroe/core/guarded.hpp"

#include "kiroe/util/file_io.hpp"
#include "test_dir.hpp"

namespace kiroe::core {
namespace {

using test::TestDir;

// Compared byte for byte, so key order and the absence of white space count as much as the values.
// A new field or a changed default has to be entered here too.
constexpr std::string_view kDefaultJson =
    R"({"live_conversion":true,"auto_english":true,"space_continues_english":true,"typo_correction":true,)"
    R"("show_correction_badge":true,"cjk_latin_spacing":true,"space_around_digits":true,"agent_notation":true,)"
    R"("show_candidates_while_composing":false,"cmd_tap_switch":false,"auto_dict_update":true,)"
    R"("use_full_field_context":true,"use_accessibility_context":false,"excluded_bundle_ids":[],)"
    R"("code_safe_bundle_ids":["com.apple.Terminal","com.googlecode.iterm2","com.mitchellh.ghostty",)"
    R"("dev.warp.Warp-Stable","com.github.wez.wezterm","org.alacritty","net.kovidgoyal.kitty"],)"
    R"("learning_paused":false,"show_debug_overlay":false,"neural_reranker_enabled":true,)"
    R"("reranker_style":"standard"})";

TEST(EngineConfig, DefaultsSerialiseInDeclarationOrder) {
  EXPECT_EQ(EngineConfig::defaults().to_json(), kDefaultJson);
  // The compact text reads back as the same record.
  auto back = EngineConfig::from_json(kDefaultJson);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, EngineConfig::defaults());
}

// A key that is left out takes its default: the result is built from the text alone and is not
// merged into settings already in force.
TEST(EngineConfig, ReadingReplacesTheWholeRecord) {
  auto c = EngineConfig::from_json(R"({"live_conversion":false})");
  ASSERT_TRUE(c.has_value());
  EngineConfig expected;
  expected.live_conversion = false;
  EXPECT_EQ(*c, expected);

  // Values are stored as given: no trimming, no de-duplication, an empty style stays.
  c = EngineConfig::from_json(
      " \n{\"excluded_bundle_ids\":[\" a \",\"a\",\"a\"],\"code_safe_bundle_ids\":[],\"reranker_style\":\"\","
      "\"unknown\":[{\"x\":null}],\"unknown\":1}\t\r\n");
  // "unknown" appears twice, once with nested data, and is still skipped. Repetition is refused
  // only for a known key, as the duplicate row of the next test shows.
  ASSERT_TRUE(c.has_value()) << c.error();
  EXPECT_EQ(c->excluded_bundle_ids, (std::vector<std::string>{" a ", "a", "a"}));
  EXPECT_TRUE(c->code_safe_bundle_ids.empty());
  EXPECT_EQ(c->reranker_style, "");
  EXPECT_TRUE(c->live_conversion);
}

TEST(EngineConfig, RefusesMalformedText) {
  struct Case {
    const char* name;
    std::string text;
    std::string message_part;  // empty: any message
  };
  // The object is valid by itself in the rows for trailing text, a second value and the byte order
  // mark. They show that the input must be one object with nothing around it except white space,
  // which the test above accepts.
  const Case cases[] = {
      {"duplicate key", R"({"learning_paused":true,"learning_paused":false})", "duplicate field `learning_paused`"},
      {"bool as string", R"({"live_conversion":"true"})", ""},
      {"null list", R"({"excluded_bundle_ids":null})", ""},
      {"null style", R"({"reranker_style":null})", ""},
      {"number in list", R"({"code_safe_bundle_ids":["a",1]})", ""},
      {"trailing text", R"({"live_conversion":true} x)", ""},
      {"second value", R"({} {})", ""},
      {"byte order mark", "\xEF\xBB\xBF{}", ""},
      {"not an object", R"(["live_conversion"])", ""},
      {"empty text", "", ""},
      {"invalid UTF-8", "{\"reranker_style\":\"\xFF\"}", ""},
  };
  for (const auto& c : cases) {
    auto r = EngineConfig::from_json(c.text);
    EXPECT_FALSE(r.has_value()) << c.name;
    // EXPECT_FALSE lets the loop go on after a failure, so the error may be read only once r is
    // known to hold one.
    if (!r && !c.message_part.empty()) {
      EXPECT_NE(r.error().find(c.message_part), std::string::npos) << r.error();
    }
  }
}

TEST(EngineConfig, SaveWritesTheIndentedFilePrivately) {
  TestDir root;
  const auto dir = root / "fresh" / "KIROE";  // missing: save creates it
  EngineConfig c;
  c.excluded_bundle_ids = {"com.example.ある"};
  c.code_safe_bundle_ids.clear();
  ASSERT_TRUE(c.save(dir));
  auto text = util::read_file(dir / "config.json");
  ASSERT_TRUE(text.has_value());
  EXPECT_TRUE(text->starts_with("{\n  \"live_conversion\": true,\n  \"auto_english\": true,\n"));
  EXPECT_NE(text->find("  \"excluded_bundle_ids\": [\n    \"com.example.ある\"\n  ],\n"), std::string::npos);
  EXPECT_NE(text->find("  \"code_safe_bundle_ids\": [],\n"), std::string::npos);
  EXPECT_TRUE(text->ends_with("  \"reranker_style\": \"standard\"\n}"));
  // Only the owner can read or write the file, and only the owner can enter the directory that
  // save created.
  EXPECT_EQ(test::mode_of(dir / "config.json"), 0600u);
  EXPECT_EQ(test::mode_of(dir), 0700u);
  // The emptied code-safe list must come back empty. Since its default is not empty, this also
  // shows that load does not fill in defaults for a list stored as [].
  EXPECT_EQ(EngineConfig::load(dir), c);
}

TEST(EngineConfig, SaveFailureKeepsTheOldFile) {
  TestDir dir;
  // A directory where the file should be makes the final rename fail.
  std::filesystem::create_directory(dir / "config.json");
  EXPECT_FALSE(EngineConfig::defaults().save(dir.path()));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "config.json"));
}

TEST(EngineConfig, LoadFallsBackToDefaultsAsAWhole) {
  // Some rows carry a valid live_conversion of false, which differs from the default true. A load
  // that kept the good keys and dropped the bad one would therefore fail the comparison below.
  const std::pair<const char*, std::string> cases[] = {
      {"empty file", ""},
      {"one bad key among good ones", R"({"live_conversion":false,"typo_correction":1})"},
      {"duplicate key", R"({"live_conversion":false,"live_conversion":false})"},
      {"not UTF-8", "{\"reranker_style\":\"\xC3\"}"},
      {"byte order mark", "\xEF\xBB\xBF{\"live_conversion\":false}"},
  };
  // A new directory for each case, so a config.json.bak found below cannot come from an earlier
  // row.
  for (const auto& [name, text] : cases) {
    TestDir dir;
    dir.write("config.json", text);
    EXPECT_EQ(EngineConfig::load(dir.path()), EngineConfig::defaults()) << name;
    // The settings are written back at every exit: the unusable file is kept aside so
    // that save cannot destroy what the user had.
    EXPECT_FALSE(dir.exists("config.json")) << name;
    // The copy must match to the byte, including text that is not valid UTF-8.
    EXPECT_EQ(dir.read("config.json.bak"), text) << name;
    ASSERT_TRUE(EngineConfig::defaults().save(dir.path()));
    EXPECT_EQ(dir.read("config.json.bak"), text) << name;
  }
  // A missing file is no failure: load gives the defaults and creates nothing.
  TestDir missing;
  EXPECT_EQ(EngineConfig::load(missing.path()), EngineConfig::defaults());
  EXPECT_FALSE(missing.exists("config.json"));
}

TEST(EngineConfig, ConcurrentSavesOfOneFileNeverCollide) {
  // An update's save and the persistence thread's save can meet; they name the same
  // temporary file, so overlapping writes would fail or leave a torn file.
  TestDir dir;
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      EngineConfig c;
      // Each writer's list has its own length, 50, 100, 150 or 200 entries, so the files differ
      // greatly in size and a mixture of two is unlikely to parse.
      c.excluded_bundle_ids.assign(50 * (t + 1), "com.example.writer" + std::to_string(t));
      for (int i = 0; i < 40; ++i) {
        if (!c.save(dir.path())) ++failures;
      }
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(failures.load(), 0);
  auto text = util::read_file(dir / "config.json");
  ASSERT_TRUE(text.has_value());
  // Whichever save came last wins, so the test asks only that the file is whole, not whose
  // settings it holds.
  EXPECT_TRUE(EngineConfig::from_json(*text).has_value());
}

TEST(Guarded, AFailedWriterLeavesTheLockUsableWithAMark) {
  Guarded<EngineConfig> slot;
  EXPECT_FALSE(slot.faulted());
  // The exception passes through write to the caller. The field is changed before the throw, so
  // the read below can tell a kept change from one rolled back.
  EXPECT_THROW(slot.write([](EngineConfig& c) {
    c.live_conversion = false;
    throw std::runtime_error("half-way");
  }),
               std::runtime_error);
  EXPECT_TRUE(slot.faulted());
  // Still usable: the half-made change is there for those who use the data as found.
  EXPECT_FALSE(slot.read([](const EngineConfig& c) { return c.live_conversion; }));
  // A later write must neither block nor throw. Whether it removes the mark is left unchecked.
  slot.write([](EngineConfig& c) { c.live_conversion = true; });
}

}  // namespace
}  // namespace kiroe::core
