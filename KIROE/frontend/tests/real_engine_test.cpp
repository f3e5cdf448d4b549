// The bridge and the session client on the real engine (libkiroe_ffi): its texts decode
// into the models, settings and the user dictionary round-trip through the data
// directory, and typed romaji converts and commits through a session.
#include <gtest/gtest.h>

#include "kiroe/frontend/session_client.hpp"
#include "kiroe/frontend/shared_engine.hpp"
#include "kiroe/platform/testing/fakes.hpp"
#include "kiroe/test/temp_dir.hpp"

namespace kiroe::frontend {
namespace {

// Each call to open() builds a separate bridge on the same temporary directory, which is how a
// test can reopen what an earlier bridge stored. The bridges keep using the log and directory, so
// they are held as locals in the test bodies and are gone before these members are destroyed.
class RealEngine : public ::testing::Test {
 protected:
  std::unique_ptr<KiroeSharedEngine> open() {
    SharedEngineOptions o;
    o.log = &log;
    o.data_directory = dir.path() / "KIROE";
    return KiroeSharedEngine::create(o);  // no dictionary resource: the mini dictionary
  }
  kiroe::test::TempDir dir;
  platform::testing::CapturingLog log;
};

TEST_F(RealEngine, EveryTextTheEngineWritesDecodes) {
  auto bridge = open();
  ASSERT_TRUE(bridge->has_engine());
  EXPECT_EQ(log.lines().size(), 1u);  // the missing-dictionary line only
  const EngineConfigModel config = bridge->get_config();
  EXPECT_FALSE(config.code_safe_bundle_ids.empty());  // the engine's terminal list, not the fallback
  EXPECT_EQ(bridge->get_cached_config(), config);
  EXPECT_GT(bridge->get_dict_info().ja_entry_count, 0u);
  EXPECT_FALSE(bridge->get_reranker_info().ready);
  // The profile, learning and recent lists are empty because the fixture's directory is new for
  // each test.
  EXPECT_EQ(bridge->get_profile(), UserProfileModel::empty());
  EXPECT_TRUE(bridge->list_learning().empty());
  EXPECT_TRUE(bridge->list_recent_conversions().empty());
}

TEST_F(RealEngine, SettingsAndUserWordsPersistInTheDataDirectory) {
  {
    auto bridge = open();
    EngineConfigModel c = bridge->get_config();
    c.cmd_tap_switch = true;
    c.excluded_bundle_ids = {"com.example.vault"};
    ASSERT_TRUE(bridge->update_config(c));
    EXPECT_EQ(bridge->get_cached_config(), c);
    ASSERT_TRUE(bridge->add_user_dict_entry("きろえ", "KIROE", ""));
    EXPECT_EQ(bridge->list_user_dict(), (std::vector<UserDictEntryModel>{{"きろえ", "KIROE", ""}}));
    // The explicit length is needed because building the string from the bare literal would stop
    // at the NUL. Only the row before the NUL is counted, which together with きろえ makes the two
    // entries found after reopening.
    EXPECT_EQ(bridge->import_user_dict_tsv(std::string("かな\t仮名\n\0あ\t亜\n", 20)), 1);
    EXPECT_FALSE(bridge->reload_base_dict((dir.path() / "missing.dict").string(), "x"));
    // The first bridge is shut down and destroyed before the second opens, so the values read
    // below come from the directory and not from shared memory.
    bridge->shutdown();
  }
  auto again = open();
  // Reading the cached config, without calling get_config first, shows that opening the bridge
  // already loads the stored settings.
  EXPECT_TRUE(again->get_cached_config().cmd_tap_switch);
  EXPECT_EQ(again->get_cached_config().excluded_bundle_ids, std::vector<std::string>{"com.example.vault"});
  EXPECT_EQ(again->list_user_dict().size(), 2u);
}

TEST_F(RealEngine, TypedRomajiConvertsAndCommitsThroughASession) {
  auto bridge = open();
  KiroeSessionClient client(*bridge);
  ASSERT_TRUE(client.has_session());
  EngineResponseModel last;
  for (char c : std::string("kyou")) {
    const std::string chars(1, c);
    // The key code is 0 for all four letters, so the characters argument is what drives the
    // conversion.
    ASSERT_TRUE(client.will_consume_key(0, chars, 0));
    last = client.process_key(0, chars, 0, std::string(), std::string());
    ASSERT_TRUE(last.handled);
  }
  EXPECT_FALSE(last.preedit.empty());
  EXPECT_EQ(last.raw_romaji, "kyou");
  EXPECT_TRUE(client.has_preedit());
  const EngineResponseModel committed = client.force_commit(std::nullopt, std::nullopt);
  EXPECT_TRUE(committed.handled);
  // With nothing selected, a forced commit yields exactly the preedit shown after the last key,
  // and the session's preedit is then gone.
  EXPECT_EQ(committed.committed, last.preedit);
  EXPECT_FALSE(client.has_preedit());
  EXPECT_FALSE(client.select_candidate(-1, std::nullopt, std::nullopt).handled);
  EXPECT_EQ(client.set_direct_english(true).mode_badge, "A 直接英数");
}

}  // namespace
}  // namespace kiroe::frontend
