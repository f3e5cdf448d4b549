// Activation, deactivation, the commit request, the input-mode call and the menu of
// the input controller, on the real engine.
#include <gtest/gtest.h>

#include "kiroe/frontend/testing/controller_harness.hpp"

namespace kiroe::frontend {
namespace {

using testing::ControllerHarness;
namespace keys = testing::keys;

// Drives a controller through the harness and checks what reaches the client, the panels, the
// engine and the journal. Tests that need converted text use the real engine; those that compare
// exact engine calls pass a scripted one. Recorded calls are cleared just before the step under
// test, so that set-up does not show in the comparison.
TEST(InputModes, RomanWhileComposingCommitsFirstAndTheSameModeTwiceAppliesOnce) {
  ControllerHarness h;
  h.controller();
  h.type("kyou");
  h.controller().set_value(kRomanModeId, 0, h.client);
  EXPECT_EQ(h.client->text(), "今日");
  EXPECT_TRUE(h.client->marked().text.empty());
  h.client->calls.clear();
  h.controller().set_value(kRomanModeId, 0, h.client);
  EXPECT_TRUE(h.client->calls.empty());
  h.type("ka");
  EXPECT_TRUE(h.client->marked().text.empty());  // direct English
  h.controller().set_value(kJapaneseModeId, 0, h.client);
  EXPECT_TRUE(h.client->calls.empty());  // nothing composed: nothing changes in the client
  h.type("ka");
  EXPECT_EQ(h.client->marked().text, "か");
}

TEST(InputModes, OtherValuesChangeNothing) {
  testing::ScriptedEngine engine;
  ControllerHarness h(&engine);
  h.controller();
  const std::uint64_t g = h.controller().idle_rerank_generation();
  h.controller().set_value(std::string("dev.kiroe.inputmethod.KIROE"), 0, h.client);
  // The identifier names no input mode, yet being a string it raises the generation by one. The
  // missing value below leaves it there.
  EXPECT_EQ(h.controller().idle_rerank_generation(), g + 1);  // a string still cancels the timer
  h.controller().set_value(std::nullopt, 0, h.client);
  EXPECT_EQ(h.controller().idle_rerank_generation(), g + 1);
  EXPECT_EQ(engine.count("session_set_direct_english"), 0u);
}

TEST(Activation, DeactivationCommitsAndHidesThePanels) {
  ControllerHarness h;
  h.controller();
  h.type("kyou");
  h.press(keys::kSpace, " ");
  h.press(keys::kSpace, " ");
  // Fatal on failure, because the later check that the panel is hidden would prove nothing had it
  // never been shown.
  ASSERT_TRUE(h.candidates.panel().is_visible());
  h.controller().deactivate_server(h.client);
  EXPECT_FALSE(h.client->text().empty());
  EXPECT_FALSE(h.candidates.panel().is_visible());
  EXPECT_FALSE(h.badge.panel().is_visible());
  h.controller().activate_server(h.client);
  // Nothing of the old composition comes back on activation.
  EXPECT_FALSE(h.controller().session().has_preedit());
}

TEST(Activation, ACommitRequestWithoutACompositionStillResetsAndHides) {
  testing::ScriptedEngine engine;
  ControllerHarness h(&engine);
  h.controller();
  engine.clear_calls();
  h.controller().commit_composition(h.client);
  // The scripted default reply is "unhandled" with no text, so the engine sees both calls while
  // the client sees none.
  EXPECT_EQ(engine.call_names(), (std::vector<std::string>{"session_force_commit", "session_reset_context"}));
  EXPECT_TRUE(h.client->calls.empty());
  // Activation keeps what the session holds.
  engine.clear_calls();
  h.controller().activate_server(h.client);
  EXPECT_TRUE(engine.calls().empty());
}

TEST(Menu, TitleItemsAndActions) {
  ControllerHarness h;
  const platform::Menu menu = h.controller().menu();
  EXPECT_EQ(menu.title, "KIROE");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"KIROE の設定…", "openSettings:"},
      {"ユーザー辞書フォルダを開く", "openDataDirectory:"},
      {"ユーザー辞書を再読み込み", "reloadUserDict:"},
      {"辞書アップデートを確認", "checkDictUpdates:"},
      {"アプリのアップデートを確認", "checkAppUpdates:"},
  };
  ASSERT_EQ(menu.items.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(menu.items[i].title, expected[i].first);
    EXPECT_EQ(menu.items[i].action, expected[i].second);
    EXPECT_EQ(menu.items[i].key_equivalent, i == 0 ? "," : "");
    // Performed in menu order, so the journal entries below follow the same order.
    menu.items[i].perform();
  }
  // Five items leave four entries: opening the data folder goes to the workspace fake instead,
  // which is checked next.
  EXPECT_EQ(h.journal.entries(), (std::vector<std::string>{"settings shown", "statistics capture user_dict_reloaded {}",
                                                           "dictionary check force=true", "app check force=true"}));
  ASSERT_EQ(h.desktop.workspace.opened.size(), 1u);
  EXPECT_EQ(h.desktop.workspace.opened[0], platform::file_url(h.bridge->data_directory()));
  // Three slashes: an empty host followed by an absolute path.
  EXPECT_EQ(h.desktop.workspace.opened[0].rfind("file:///", 0), 0u);
}

// Escapes work on bytes and leave the slashes alone: a space becomes %20, and each of the three
// katakana becomes three escapes, one per UTF-8 byte.
TEST(Menu, FileUrlsEscapeWhatAShellOrUrlWouldReadDifferently) {
  EXPECT_EQ(platform::file_url("/a b/Application Support/KIROE;$(x)"),
            "file:///a%20b/Application%20Support/KIROE%3B%24%28x%29");
  EXPECT_EQ(platform::file_url("/データ"), "file:///%E3%83%87%E3%83%BC%E3%82%BF");
}

}  // namespace
}  // namespace kiroe::frontend
