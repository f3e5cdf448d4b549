// The session client against the scripted engine: modifier bits, how contexts and
// indexes reach the engine, neutral replies, and the session's lifetime.
#include <gtest/gtest.h>

#include <thread>

#include "kiroe/frontend/session_client.hpp"
#include "kiroe/frontend/testing/scripted_engine.hpp"
#include "kiroe/platform/testing/fakes.hpp"

namespace kiroe::frontend {
namespace {

using testing::reply_json;
using testing::ScriptedEngine;
using Args = std::vector<std::optional<std::string>>;
namespace mf = platform::modifier_flag;

// Creating the bridge already calls the engine, so those calls are cleared and a test sees only
// its own. The destructor body runs after the test's local clients are gone but while the bridge
// still exists, and checks that each text the engine handed out was freed exactly once. The engine
// and log are declared before the bridge so that they outlive it.
class SessionClientTest : public ::testing::Test {
 protected:
  SessionClientTest() {
    SharedEngineOptions o;
    o.api = &engine;
    o.log = &log;
    bridge = KiroeSharedEngine::create(o);
    engine.clear_calls();
  }
  ~SessionClientTest() override {
    EXPECT_EQ(engine.outstanding_texts(), 0u);
    EXPECT_EQ(engine.bad_frees(), 0);
  }
  ScriptedEngine engine;
  platform::testing::CapturingLog log;
  std::unique_ptr<KiroeSharedEngine> bridge;
};

TEST_F(SessionClientTest, ModifierFlagsMapToTheEnginesBits) {
  struct Case {
    platform::ModifierFlags flags;
    std::uint32_t bits;
  };
  // Shift, Control, Option and Command become 1, 2, 4 and 8 and are combined, so Shift with
  // Command is 9. Caps Lock, the other flags and the low 0xff bits must be dropped, or the engine
  // would see a different shortcut.
  const Case cases[] = {
      {0, 0},
      {mf::kShift, 1},
      {mf::kControl, 2},
      {mf::kOption, 4},
      {mf::kCommand, 8},
      {mf::kShift | mf::kCommand, 9},
      {mf::kCapsLock, 0},
      {mf::kCapsLock | mf::kShift | mf::kFunction | mf::kNumericPad | mf::kHelp | 0xff, 1},
      {mf::kShift | mf::kControl | mf::kOption | mf::kCommand, 15},
  };
  for (const auto& c : cases) EXPECT_EQ(KiroeSessionClient::raw_modifier_flags(c.flags), c.bits) << c.flags;

  KiroeSessionClient client(*bridge);
  engine.answer_bool("session_will_consume_macos_key", true);
  EXPECT_TRUE(client.will_consume_key(40, "K", mf::kShift | mf::kCommand | mf::kCapsLock));
  // The scripted engine records arguments as text. The 9 is Shift plus Command, with Caps Lock
  // removed on the real call path as well as in the static helper.
  EXPECT_EQ(engine.calls().back().args, (Args{"40", "K", "9"}));
}

TEST_F(SessionClientTest, ContextsAndIndexesReachTheEngineAsGiven) {
  KiroeSessionClient client(*bridge);
  // This drops the session_new call, so index 0 below is the first process_key.
  engine.clear_calls();
  // An absent context and an empty one are different inputs: the first must arrive as null and the
  // second as an empty string.
  client.process_key(0, "a", 0, std::nullopt, std::string());
  // The literal is 3 + 1 + 3 = 7 bytes. The text crosses to the engine as a C string, so it ends
  // at the NUL and only 右 arrives.
  client.process_key(0, "", mf::kShift, std::string("左"), std::string("右\0後", 7));
  client.select_candidate(3, std::nullopt, std::nullopt);
  client.select_candidate(-1, std::string("x"), std::nullopt);
  // Cut down to 32 bits this index would become 0 and pick the first candidate, so it has to be
  // refused rather than narrowed. The shift needs the 64-bit type, as shifting a 32-bit int that
  // far is undefined.
  client.select_candidate(std::int64_t{1} << 32, std::nullopt, std::nullopt);
  client.force_commit(std::nullopt, std::nullopt);
  client.apply_idle_rerank(std::string(""), std::string("r"));
  client.set_direct_english(true);
  client.set_code_safe(false);
  client.reset_context();
  const auto calls = engine.calls();
  ASSERT_EQ(calls.size(), 8u);  // the negative and the too-large index made no call
  EXPECT_EQ(calls[0].args, (Args{"0", "a", "0", std::nullopt, ""}));
  EXPECT_EQ(calls[1].args, (Args{"0", "", "1", "左", "右"}));
  EXPECT_EQ(calls[2].name, "session_select_candidate");
  EXPECT_EQ(calls[2].args, (Args{"3", std::nullopt, std::nullopt}));
  EXPECT_EQ(calls[3].name, "session_force_commit");
  EXPECT_EQ(calls[4].args, (Args{"", "r"}));
  EXPECT_EQ(calls[5].args, (Args{"true"}));
  EXPECT_EQ(calls[6].args, (Args{"false"}));
  // Session calls run under the session's lock alone, so a long operation holding the bridge's
  // lock does not hold up typing.
  for (const auto& c : calls) EXPECT_FALSE(c.bridge_lock_held) << c.name;
  for (const auto& c : calls) EXPECT_TRUE(c.session_lock_held) << c.name;
}

TEST_F(SessionClientTest, RepliesThatAreMissingOrBrokenGiveTheUnhandledResponse) {
  KiroeSessionClient client(*bridge);
  engine.answer_once("session_process_key", reply_json(true, "か"));
  auto ok = client.process_key(0, "k", 0, std::nullopt, std::nullopt);
  EXPECT_TRUE(ok.handled);
  EXPECT_EQ(ok.preedit, "か");
  // The third text claims to be handled and carries a preedit, yet the loop expects neither to
  // survive: a reply that fails to decode is replaced whole, not used in part.
  const std::optional<std::string> bad[] = {std::nullopt, R"({"handled":false})", R"({"handled":true,"preedit":"x"})",
                                            "not json"};
  for (const auto& text : bad) {
    engine.answer_once("session_process_key", text);
    auto r = client.process_key(0, "k", 0, std::nullopt, std::nullopt);
    EXPECT_FALSE(r.handled);
    EXPECT_TRUE(r.preedit.empty());
  }
  // A good reply after the broken ones still decodes, so a failure leaves no lasting state in the
  // client.
  engine.answer_once("session_force_commit", reply_json(true, "", "今日"));
  EXPECT_EQ(client.force_commit(std::nullopt, std::nullopt).committed, "今日");
}

TEST_F(SessionClientTest, OneSessionPerClientFreedWithIt) {
  {
    KiroeSessionClient a(*bridge);
    KiroeSessionClient b(*bridge);
    EXPECT_TRUE(a.has_session() && b.has_session());
    EXPECT_EQ(engine.live_sessions(), 2u);
    const auto calls = engine.calls();
    ASSERT_EQ(calls[0].name, "session_new");
    // Creating a session uses the engine handle, which the bridge's lock guards. There is no
    // session yet whose lock could be held.
    EXPECT_TRUE(calls[0].bridge_lock_held);
    EXPECT_FALSE(calls[0].session_lock_held);
  }
  EXPECT_EQ(engine.live_sessions(), 0u);
  EXPECT_EQ(engine.count("session_free"), 2u);

  // A session outlives the bridge's own handle.
  KiroeSessionClient c(*bridge);
  // The client is used after the shutdown on purpose: its session must keep answering from the
  // engine, not fall back to the neutral false.
  bridge->shutdown();
  engine.answer_bool("session_has_preedit", true);
  EXPECT_TRUE(c.has_preedit());
}

TEST_F(SessionClientTest, WithoutAnEngineTheClientHasNoSessionAndAnswersNeutrally) {
  ScriptedEngine failing;
  failing.fail_engine_new();
  SharedEngineOptions o;
  o.api = &failing;
  o.log = &log;
  // create still returns a bridge when the engine cannot be made, so callers get an object to use
  // and not a null pointer.
  auto none = KiroeSharedEngine::create(o);
  KiroeSessionClient client(*none);
  failing.clear_calls();
  EXPECT_FALSE(client.has_session());
  EXPECT_FALSE(client.will_consume_key(0, "a", 0));
  EXPECT_FALSE(client.process_key(0, "a", 0, std::nullopt, std::nullopt).handled);
  EXPECT_FALSE(client.set_direct_english(true).handled);
  EXPECT_FALSE(client.has_preedit());
  client.set_code_safe(true);
  client.reset_context();
  // The empty list shows that the methods called above, including the two that return nothing,
  // stop before the engine is reached.
  EXPECT_TRUE(failing.calls().empty());
}

// The other tests' lock checks depend on this fake, so it is driven here directly, with no bridge
// whose locks would prevent the overlap.
TEST(ScriptedEngine, DetectsOverlappingCalls) {
  ScriptedEngine engine;
  KiroeEngineHandle* e = engine.engine_new(nullptr, nullptr);
  auto gate = engine.hold_next("engine_reload_base_dict");
  std::thread held([&] { engine.engine_reload_base_dict(e, "/d", nullptr); });
  // Waiting until the held call is inside the engine makes the overlap certain instead of a matter
  // of thread timing.
  gate->wait_entered();
  engine.string_free(engine.engine_get_config(e));
  EXPECT_EQ(engine.engine_overlaps(), 1);
  // The gate must open before the join, or the held thread would not return and the test would
  // hang.
  gate->open();
  held.join();

  KiroeSessionHandle* s = engine.session_new(e);
  auto session_gate = engine.hold_next("session_reset_context");
  std::thread in_session([&] { engine.session_reset_context(s); });
  session_gate->wait_entered();
  engine.session_set_code_safe(s, true);
  // Sessions have their own overlap count, separate from the engine's.
  EXPECT_EQ(engine.session_overlaps(), 1);
  session_gate->open();
  in_session.join();
  engine.session_free(s);

  char* t = engine.engine_get_config(e);
  engine.string_free(t);
  // The second free is deliberate: the fake counts it as bad, which is what the fixture's
  // destructor relies on.
  engine.string_free(t);
  EXPECT_EQ(engine.bad_frees(), 1);
  engine.engine_free(e);
}

}  // namespace
}  // namespace kiroe::frontend
