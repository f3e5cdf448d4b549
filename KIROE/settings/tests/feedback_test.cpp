// Recent conversions and the improvement request: the form's checks (in user-perceived
// characters), and the request against a local HTTPS server: its body and header, and
// how each answer and a transport failure are reported.
#include <gmock/gmock.h>

#include <atomic>

#include "kiroe/platform/testing/https_test_server.hpp"
#include "settings_fixture.hpp"

namespace kiroe::settings {
namespace {

using frontend::RecentConversionModel;

// Follows the feedback form from typed text to reported answer, first with a client that counts
// its calls, then over a TLS connection to a local server. In the offline tests a call count of
// zero shows that a refused form sent nothing. In the HTTPS tests the server answers on its own
// threads and the view model handles the result on the fake main loop, so a test has to run that
// loop before it reads the outcome. Handler and tests share the recorded bodies and the status to
// answer with.
std::string repeat(const std::string& unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

class Feedback : public testing::SpyFixture {};

TEST_F(Feedback, RecentConversionsRefreshClearAndPrefill) {
  auto vm = make();
  // Scripted after the view model exists, so the explicit refresh is what brings the row in.
  engine.answer("engine_list_recent_conversions_json",
                R"([{"raw_romaji":"neko","committed":"寝子","timestamp_unix":5,"used_typo_correction":false,)"
                R"("used_reranker":false,"had_english":false}])");
  vm->refresh_recent_conversions();
  ASSERT_EQ(vm->state().recent_conversions.size(), 1u);
  auto& s = vm->state();
  // Filled beforehand, so the check below shows that prefilling empties these three fields rather
  // than finding them empty.
  s.feedback_expected_surface = "x";
  s.feedback_note = "y";
  s.feedback_status = "old";
  vm->prefill_feedback(s.recent_conversions[0]);
  EXPECT_EQ(s.feedback_raw_romaji, "neko");
  EXPECT_EQ(s.feedback_actual_committed, "寝子");
  EXPECT_TRUE(s.feedback_expected_surface.empty() && s.feedback_note.empty() && s.feedback_status.empty());
  vm->clear_recent_conversions();
  // Clearing has to reach the engine too; emptying the state's list alone would let the next
  // refresh bring the rows back.
  EXPECT_EQ(engine.count("engine_clear_recent_conversions"), 1u);
  EXPECT_TRUE(s.recent_conversions.empty());
  EXPECT_EQ(s.feedback_status, "メモリ内の変換履歴を消去しました");
}

TEST_F(Feedback, TheFormIsCheckedInOrderInGraphemesAndNothingIsSentOnAFailure) {
  const std::string ga = "か\u3099";  // one user-perceived character, two code points
  struct Case {
    std::string romaji, actual, expected, note;
    const char* message;  // nullptr: passes the checks
  };
  // The rows also fix the order of the checks: the first has both romaji and expected empty and
  // reports the romaji, the sixth has actual and note too long and reports the actual. In the last
  // row 200 letters and a newline trim to 200, and 200 times "ga" is 400 code points or 1200
  // bytes, yet passes as 200 characters.
  const std::vector<Case> cases = {
      {"", "", "", "", "ローマ字を 1〜200 文字で入力してください"},
      {" \n ", "", "x", "", "ローマ字を 1〜200 文字で入力してください"},
      {repeat("a", 201), "", "x", "", "ローマ字を 1〜200 文字で入力してください"},
      {"a", "", " ", "", "期待した変換結果を 1〜200 文字で入力してください"},
      {"a", "", repeat(ga, 201), "", "期待した変換結果を 1〜200 文字で入力してください"},
      {"a", repeat(ga, 201), "x", repeat("n", 401), "実際の変換結果は 200 文字以内で入力してください"},
      {"a", "", "x", repeat("n", 401), "補足メモは 400 文字以内で入力してください"},
      {repeat("a", 200) + "\n", repeat(ga, 200), repeat(ga, 200), repeat("n", 400) + "   ", nullptr},
  };
  for (const Case& c : cases) {
    const auto message = feedback_validation_message(trimmed_form({c.romaji, c.actual, c.expected, c.note}));
    if (c.message) {
      // Comparing whole optionals turns a missing message into a plain failure; dereferencing an
      // empty one would be undefined.
      EXPECT_EQ(message, std::optional<std::string>(c.message)) << c.romaji.size();
    } else {
      EXPECT_FALSE(message) << *message;
    }
  }
  auto vm = make();
  vm->state().feedback_raw_romaji = repeat("a", 201);
  vm->state().feedback_expected_surface = "x";
  vm->submit_feedback();
  EXPECT_EQ(vm->state().feedback_status, "ローマ字を 1〜200 文字で入力してください");
  EXPECT_FALSE(vm->state().is_submitting_feedback);
  EXPECT_EQ(vm->state().feedback_raw_romaji, repeat("a", 201));
  EXPECT_EQ(offline.calls, 0);
}

TEST_F(Feedback, AnEndpointThatIsNotHttpsIsRefusedBeforeSending) {
  auto vm = std::make_unique<SettingsViewModel>(environment(nullptr, "http://example.invalid/v1/feedback"));
  // Both required fields are valid, so the endpoint alone causes the refusal.
  vm->state().feedback_raw_romaji = "a";
  vm->state().feedback_expected_surface = "b";
  vm->submit_feedback();
  EXPECT_EQ(vm->state().feedback_status, "送信先 URL が不正です");
  EXPECT_EQ(offline.calls, 0);
}

// The same view model against a real TLS server on 127.0.0.1.
class FeedbackOverHttps : public testing::SpyFixture {
 protected:
  FeedbackOverHttps() : client(options()) {
    server.server().Post("/v1/feedback", [this](const httplib::Request& req, httplib::Response& res) {
      // Handlers may run at the same time on different server threads, and each appends to bodies.
      std::lock_guard lock(mu);
      bodies.push_back(req.body);
      // Read on each request, so a test can change the answer without registering the route again.
      res.status = status.load();
      res.set_content("{\"ignored\":true}", "application/json");
    });
    server.start();
    // The source of the "1.4.2" expected as app_version in the request body.
    fake.use_bundle(platform::testing::write_test_bundle(fake.root(), {{"CFBundleShortVersionString", "1.4.2"}}));
  }
  platform::HttpsClientOptions options() {
    // Keeps the feedback client's own options and changes just the CA file, so certificates are
    // still verified and the test server's one is accepted.
    auto o = feedback_client_options();
    o.ca_file = server.ca_file();
    return o;
  }
  std::unique_ptr<SettingsViewModel> make_for(const std::string& endpoint) {
    auto vm = std::make_unique<SettingsViewModel>(environment(&client, endpoint));
    auto& s = vm->state();
    // The blanks around the values let one test see them trimmed in the body and others see the
    // form kept as typed.
    s.feedback_raw_romaji = " neko\n";
    s.feedback_actual_committed = "寝子 ";
    s.feedback_expected_surface = "\t猫";
    s.feedback_note = "";
    return vm;
  }
  // Sends and runs the main loop until the answer has been handled there.
  void send(SettingsViewModel& vm) {
    // The answer is handled on the main loop, which is not running yet, so the next two checks see
    // the sending state however fast the server is.
    vm.submit_feedback();
    EXPECT_TRUE(vm.state().is_submitting_feedback);
    EXPECT_EQ(vm.state().feedback_status, "送信中…");
    vm.set_observer([&] {
      EXPECT_TRUE(fake.main_loop.is_current());
      if (!vm.state().is_submitting_feedback) fake.main_loop.stop();
    });
    fake.main_loop.run();
    // The observer captures by reference and can stop the loop, so it must not stay behind for
    // later changes of this view model.
    vm.set_observer(nullptr);
  }

  // Must stay above client: members are initialised in declaration order, and client's options
  // read the server's CA file.
  platform::testing::HttpsTestServer server;
  platform::CurlHttpsClient client;
  std::mutex mu;
  std::vector<std::string> bodies;
  // The one status that counts as sent; even 200 is reported as a failure below.
  std::atomic<int> status{201};
};

TEST_F(FeedbackOverHttps, TheBodyHoldsExactlyTheSixTrimmedKeysAndA201EmptiesTheForm) {
  auto vm = make_for(server.url("/v1/feedback"));
  send(*vm);
  ASSERT_EQ(bodies.size(), 1u);
  // Comparing whole objects catches an extra key as well as a missing one; the order of keys does
  // not matter.
  EXPECT_EQ(nlohmann::json::parse(bodies[0]), (nlohmann::json{{"raw_romaji", "neko"},
                                                              {"actual_committed", "寝子"},
                                                              {"expected_surface", "猫"},
                                                              {"note", ""},
                                                              {"app_version", "1.4.2"},
                                                              {"os", "macOS"}}));
  // JSON escapes line feeds inside strings, so a raw one could only come from indented output;
  // this pins the compact form.
  EXPECT_EQ(bodies[0].find('\n'), std::string::npos);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json; charset=utf-8");
  const auto& s = vm->state();
  EXPECT_FALSE(s.is_submitting_feedback);
  EXPECT_EQ(s.feedback_status, "送信しました（ご協力ありがとうございます）");
  EXPECT_TRUE(s.feedback_raw_romaji.empty() && s.feedback_actual_committed.empty() &&
              s.feedback_expected_surface.empty() && s.feedback_note.empty());
}

TEST_F(FeedbackOverHttps, OtherAnswersKeepTheFormAndSayWhat) {
  struct Case {
    int status;
    const char* text;
  };
  for (const Case& c : {Case{429, "送信回数の上限に達しました。1分ほど待ってから再試行してください"},
                        Case{200, "送信に失敗しました (HTTP 200)"}, Case{500, "送信に失敗しました (HTTP 500)"},
                        Case{302, "送信に失敗しました (HTTP 302)"}}) {
    status = c.status;
    auto vm = make_for(server.url("/v1/feedback"));
    send(*vm);
    EXPECT_EQ(vm->state().feedback_status, c.text);
    EXPECT_EQ(vm->state().feedback_raw_romaji, " neko\n");  // the form as typed
    EXPECT_FALSE(vm->state().is_submitting_feedback);
  }
}

TEST_F(FeedbackOverHttps, ATransportErrorShowsItsDescription) {
  // The server's name is not in its certificate's names: TLS verification fails.
  auto vm = make_for("https://127.0.0.2:" + std::to_string(server.port()) + "/v1/feedback");
  send(*vm);
  EXPECT_THAT(vm->state().feedback_status, ::testing::StartsWith("送信エラー: "));
  // Something must follow the prefix, but its wording is left open.
  EXPECT_GT(vm->state().feedback_status.size(), std::string("送信エラー: ").size());
  EXPECT_FALSE(vm->state().is_submitting_feedback);
  EXPECT_EQ(vm->state().feedback_expected_surface, "\t猫");
}

TEST_F(FeedbackOverHttps, AnAnswerAfterTheViewModelIsGoneIsDropped) {
  auto vm = make_for(server.url("/v1/feedback"));
  vm->submit_feedback();
  vm.reset();
  // Queued behind the request on the network queue, this block then posts the stop behind the
  // answer on the main loop, so the loop cannot end before the answer has had its turn.
  network.post([this] { fake.main_loop.post([this] { fake.main_loop.stop(); }); });
  fake.main_loop.run();  // the answer's block ran (or runs now) without a view model
  fake.main_loop.run_pending();
  SUCCEED();
}

}  // namespace
}  // namespace kiroe::settings
