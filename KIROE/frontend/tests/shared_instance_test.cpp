// The process-wide bridge (its own test program, since the instance lives for the
// process): created once on first use from the configured options, with the start-up
// hook given the bridge being created, so the hook's calls complete instead of
// re-entering the instance's initialisation.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kiroe/frontend/session_client.hpp"
#include "kiroe/frontend/shared_engine.hpp"
#include "kiroe/frontend/testing/scripted_engine.hpp"
#include "kiroe/platform/testing/fakes.hpp"

namespace kiroe::frontend {
namespace {

class Hook final : public StartupReapplier {
 public:
  void apply_cached_dictionaries(KiroeSharedEngine& bridge) override {
    ++calls;
    given = &bridge;
    thread = std::this_thread::get_id();
    reloaded = bridge.reload_base_dict("/cache/base.dict", std::nullopt);
  }
  std::atomic<int> calls{0};
  KiroeSharedEngine* given = nullptr;
  std::thread::id thread;
  bool reloaded = false;
};

TEST(SharedInstance, IsCreatedOnceFromTheConfiguredOptionsAndHandsItselfToTheHook) {
  static testing::ScriptedEngine engine;
  static platform::testing::CapturingLog log;
  static Hook hook;
  int factory_calls = 0;
  KiroeSharedEngine::configure_shared([&] {
    ++factory_calls;
    SharedEngineOptions o;
    o.api = &engine;
    o.log = &log;
    o.dictionary = "/bundle/Contents/Resources/kiroe.dict";
    o.reapplier = &hook;
    return o;
  });

  KiroeSharedEngine* seen[3] = {};
  std::thread threads[3];
  for (int i = 0; i < 3; ++i) threads[i] = std::thread([&, i] { seen[i] = &KiroeSharedEngine::shared(); });
  for (auto& t : threads) t.join();

  EXPECT_EQ(factory_calls, 1);
  EXPECT_EQ(hook.calls.load(), 1);
  EXPECT_TRUE(hook.reloaded);
  for (auto* s : seen) EXPECT_EQ(s, hook.given);
  EXPECT_EQ(&KiroeSharedEngine::shared(), hook.given);
  EXPECT_NE(hook.thread, std::this_thread::get_id());  // it ran on the creating thread
  EXPECT_EQ(engine.count("engine_new"), 1u);
  KiroeSessionClient client;  // the default constructor uses the shared bridge
  EXPECT_TRUE(client.has_session());
  KiroeSharedEngine::shared().shutdown();
}

}  // namespace
}  // namespace kiroe::frontend
