// kiroe-sim from the outside: a script in, the JSON trace out, on the real engine with
// the bundle's dictionary; its script errors and set-up failures.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "process_support.hpp"

namespace {

using nlohmann::json;

// Each test gets a new scratch folder holding the script, the data folder and the captured output.
// `run` writes the script and starts the program, and `steps` turns its output into one JSON value
// per line.
class Simulator : public ::testing::Test {
 protected:
  // A second run in the same test replaces the script and the captured output but keeps the data
  // folder, so state stored there carries over.
  kiroe::test::RunResult run(const std::string& script, std::vector<std::string> extra = {}) {
    const auto path = dir.path() / "script.txt";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the program reads it.
    std::ofstream(path) << script;
    std::vector<std::string> args{KIROE_SIM_EXECUTABLE, "--data-dir", (dir.path() / "data").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(path.string());
    return kiroe::test::run_program(args, dir.path());
  }
  // json::parse throws on a line that is not JSON, so stray output on standard output fails the
  // test.
  static std::vector<json> steps(const std::string& out) {
    std::vector<json> v;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) v.push_back(json::parse(line));
    return v;
  }
  kiroe::test::TempDir dir;
};

TEST_F(Simulator, TracesMarkedTextCommitsPanelsAndUsageEvents) {
  const auto r =
      run("# comments and blank lines are skipped\n\n"
          "type kyou\n"
          "key space\n"
          "key space\n"
          "click 0\n"
          "config cmd_tap_switch true\n"
          "flags lcmd command\n"
          "flags lcmd\n"
          "type ka\n"
          "mode japanese\n"
          "secure on\n"
          "type ka\n"
          "secure off\n"
          "menu 2\n"
          "menu 3\n"
          "key return\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto s = steps(r.out);
  // One step per command, and none for the comment or the blank line: "type kyou" is step 0,
  // "click 0" step 3, "menu 3" step 13 and "key return" step 14. Inserting a command shifts all
  // later indexes.
  ASSERT_EQ(s.size(), 15u);
  EXPECT_EQ(s[0]["consumed"], true);
  EXPECT_EQ(s[0]["marked"]["text"], "今日");
  // The length counts characters, not bytes: the two kanji take six bytes in UTF-8.
  EXPECT_EQ(s[0]["marked"]["underlines"][0], (json{{"start", 0}, {"length", 2}, {"style", "single"}}));
  EXPECT_EQ(s[2]["candidate_window"]["visible"], true);
  EXPECT_FALSE(s[2]["candidate_window"]["rows"].empty());
  EXPECT_EQ(s[2]["badge"]["visible"], false);
  // Clicking the first row chooses it for the focused clause.
  const std::string chosen = s[2]["candidate_window"]["rows"][0];
  // The choice may stay in the composition or be committed at once; either result is accepted.
  EXPECT_TRUE(s[3]["marked"]["text"] == chosen || s[3]["text"] == chosen) << s[3].dump();
  // Step 5 presses the left command key and step 6 releases it with no key between, so the toggle
  // is reported on the release.
  EXPECT_EQ(s[6]["usage_events"][0], (json{{"event", "mode_toggled"}, {"properties", {{"direct_english", true}}}}));
  EXPECT_EQ(s[7]["consumed"], false);   // direct English: letters pass
  EXPECT_EQ(s[10]["consumed"], false);  // secure input
  EXPECT_EQ(s[12]["usage_events"][0]["event"], "user_dict_reloaded");
  EXPECT_EQ(s[13]["services"][0], "dictionary update check (forced)");
}

TEST_F(Simulator, ReturnCommitsIntoTheField) {
  const auto r = run("type kyou\nkey return\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto s = steps(r.out);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[1]["inserted"], json::array({"今日"}));
  EXPECT_EQ(s[1]["text"], "今日");
  EXPECT_EQ(s[1]["marked"]["text"], "");
  EXPECT_EQ(s[1]["usage_events"][0]["event"], "commit_metrics");
}

// The last wait is measured from the delete, not from the start. Typing "a" and deleting it
// restores the text of step 0, so the final check can expect the plain sentence.
TEST_F(Simulator, TheIdleRerankRunsAfterAPauseOnlyWithAModel) {
  const std::string model = std::string(KIROE_SOURCE_DIR) + "/data/reranker/kiroe-reranker.gguf";
  const std::string script = "type kyouhaiitenkidesune\nwait 0.1\ntype a\nkey delete\nwait 0.18\n";
  const auto with = run(script, {"--model", model});
  ASSERT_EQ(with.status, 0) << with.err;
  const auto s = steps(with.out);
  EXPECT_EQ(s[0]["idle_rerank_pending"], true);
  EXPECT_EQ(s[1]["idle_rerank_pending"], true);   // 0.1 s: not yet
  EXPECT_EQ(s[3]["idle_rerank_pending"], true);   // the last key started it again
  EXPECT_EQ(s[4]["idle_rerank_pending"], false);  // fired
  // The expected sentence depends on the full dictionary, so it is checked only where that has
  // been built; the pending flags are checked either way.
  if (std::filesystem::exists(std::filesystem::path(KIROE_BINARY_DIR) /
                              "KIROE/app/KIROE.app/Contents/Resources/kiroe.dict")) {
    EXPECT_EQ(s[4]["marked"]["text"], "今日はいい天気ですね");  // the full dictionary's reading
  }
  const auto without = run(script);
  ASSERT_EQ(without.status, 0) << without.err;
  // The same script without a model must not schedule a rerank at any step.
  for (const auto& step : steps(without.out)) EXPECT_EQ(step["idle_rerank_pending"], false);
}

TEST_F(Simulator, ScriptErrorsNameTheirLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"type ka\nfly away\n", "line 2: unknown command \"fly\""},
      {"key hyperspace\n", "line 1: unknown key \"hyperspace\""},
      {"key a meta\n", "line 1: unknown modifier \"meta\""},
      {"wait -1\n", "line 1: a wait needs a duration"},
      {"menu 9\n", "line 1: no menu item 9"},
      {"config no_such_key true\n", "line 1: unknown setting \"no_such_key\""},
      {"config cmd_tap_switch \"yes\"\n", "line 1: bad value for \"cmd_tap_switch\""},
  };
  for (const auto& [script, message] : cases) {
    SCOPED_TRACE(script);
    const auto r = run(script);
    // Script errors exit with 2, set-up failures with 1.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  }
}

TEST_F(Simulator, SetUpFailures) {
  // Started directly because `run` would create the script file, and here the file must not exist.
  const auto missing = kiroe::test::run_program({KIROE_SIM_EXECUTABLE, (dir.path() / "nope").string()}, dir.path());
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot read"), std::string::npos);
  // The file exists but holds plain text, so the failure comes from loading the model, not from
  // finding it.
  std::ofstream(dir.path() / "bad.gguf") << "not a model";
  const auto r = run("type ka\n", {"--model", (dir.path() / "bad.gguf").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("does not load"), std::string::npos);
}

TEST_F(Simulator, DrawsTheLastCandidateWindowAsSvg) {
  // The final return comes after the window was shown, yet the drawing must still contain the
  // candidates. The test does not create the svg folder itself.
  const auto r = run("type kyou\nkey space\nkey space\nkey return\n", {"--svg-dir", (dir.path() / "svg").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = kiroe::test::slurp(dir.path() / "svg" / "candidate_window.svg");
  EXPECT_EQ(svg.rfind("<svg", 0), 0u);
  EXPECT_NE(svg.find("今日"), std::string::npos);
}

}  // namespace
