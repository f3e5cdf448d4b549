// The view model on the real engine with its user store under a temporary data
// directory: words added, edited, removed, imported and exported round-trip through
// the engine's own files; the configuration and profile are stored by the engine.
#include <gmock/gmock.h>

#include <fstream>

#include "kiroe/util/file_io.hpp"
#include "settings_fixture.hpp"

namespace kiroe::settings {
namespace {

using frontend::UserDictEntryModel;
using Entries = std::vector<UserDictEntryModel>;

// Runs the settings view model on an engine from KiroeSharedEngine::create instead of scripted
// answers, so the tests cover what both sides make of the same data. The other partners stay
// fakes; panels and alerts get their answer before the action that asks for it. A second call of
// open() on the same data directory acts as a restart, and what the new view model shows then has
// come from stored files. References into the state die with the old view model, so after open()
// the tests go through vm again.
class RealEngine : public ::testing::Test {
 protected:
  RealEngine() { open(); }
  void open() {
    // The view model was given *bridge, so it goes before the engine, and the old engine is gone
    // before a new one opens the same directory.
    vm.reset();
    bridge.reset();
    frontend::SharedEngineOptions o;
    o.log = &fake.log;
    o.data_directory = fake.root() / "data";
    bridge = frontend::KiroeSharedEngine::create(o);
    vm = std::make_unique<SettingsViewModel>(SettingsEnvironment{*bridge, fake.main_loop, network, https, fake.bundle,
                                                                 panels, alerts, apps, trust, workspace, analytics,
                                                                 no_dictionary_status_refresher(), kFeedbackEndpoint});
  }

  // This and the other partners stand above bridge and vm, so they are destroyed after the objects
  // that were given them.
  platform::testing::FakePlatform fake;
  platform::SerialQueue network{"feedback"};
  testing::NoHttps https;
  platform::testing::ScriptedPanels panels;
  platform::testing::ScriptedAlerts alerts;
  platform::testing::FakeRunningApplications apps;
  platform::testing::FakeAccessibilityTrust trust;
  platform::testing::RecordingWorkspace workspace;
  testing::RecordingAnalytics analytics;
  std::unique_ptr<frontend::KiroeSharedEngine> bridge;
  std::unique_ptr<SettingsViewModel> vm;
};

TEST_F(RealEngine, WordsAddedEditedAndRemovedAreTheEnginesList) {
  ASSERT_TRUE(bridge->has_engine());
  auto& s = vm->state();
  // A copy, because s refers to the live state. Later checks are relative to it, whatever the
  // starter words are.
  const Entries initial = s.user_dict_entries;  // the engine's own starter words
  s.new_reading = "せってい";
  s.new_surface = "設定";
  vm->add_user_entry();
  EXPECT_EQ(s.user_dict_feedback, "「せってい → 設定」を登録しました");
  const UserDictEntryModel added{"せってい", "設定", ""};
  ASSERT_THAT(s.user_dict_entries, ::testing::Contains(added));
  EXPECT_EQ(s.user_dict_entries.size(), initial.size() + 1);

  vm->begin_edit_user_entry(added);
  // Stored trimmed: the blanks on both sides are gone in the expected entry.
  s.edit_note = " 画面 ";
  vm->save_edited_user_entry();
  EXPECT_EQ(s.user_dict_feedback, "「せってい → 設定」を更新しました");
  const UserDictEntryModel edited{"せってい", "設定", "画面"};
  EXPECT_THAT(s.user_dict_entries, ::testing::Contains(edited));

  open();  // the engine wrote its files; a new engine reads them back
  EXPECT_THAT(vm->state().user_dict_entries, ::testing::Contains(edited));
  vm->remove_user_entry(edited);
  // Equality includes order, so the starter words also came through the restart and the edits in
  // place.
  EXPECT_EQ(vm->state().user_dict_entries, initial);
  EXPECT_EQ(vm->state().user_dict_feedback, "「せってい → 設定」を削除しました");
}

TEST_F(RealEngine, AnExportImportsBackIntoAnEmptyDictionary) {
  auto& s = vm->state();
  for (auto [r, w] : {std::pair{"ねこ", "猫"}, std::pair{"いぬ", "犬"}}) {
    s.new_reading = r;
    s.new_surface = w;
    vm->add_user_entry();
  }
  const Entries before = s.user_dict_entries;
  ASSERT_GE(before.size(), 2u);
  const auto file = fake.root() / "words.csv";
  panels.choose_save(file);
  vm->export_user_dict();
  EXPECT_EQ(s.user_dict_feedback, std::to_string(before.size()) + " 件を書き出しました");
  // Walks the copy, since each removal changes the list in the state.
  for (const auto& e : before) vm->remove_user_entry(e);
  ASSERT_TRUE(s.user_dict_entries.empty());

  panels.choose_open(file);
  vm->import_tsv();
  EXPECT_EQ(s.user_dict_feedback, std::to_string(before.size()) + " 件の単語をインポートしました");
  // Compared without regard to order, though each entry must still occur as often as before.
  EXPECT_THAT(s.user_dict_entries, ::testing::UnorderedElementsAreArray(before));
}

TEST_F(RealEngine, TheConfigurationAndProfileAreStoredByTheEngine) {
  auto c = vm->state().config;
  // Flipped rather than set to a fixed value, so the reloaded value differs from the starting one
  // whatever the default is.
  c.cmd_tap_switch = !c.cmd_tap_switch;
  vm->set_config(c);
  EXPECT_EQ(vm->state().saved_status, "自動保存済み");
  vm->state().excluded_input = " com.example.vault ";
  vm->add_excluded_bundle_id(vm->state().excluded_input);
  vm->state().profile_avoid_input = "回避語";
  vm->add_profile_avoid();
  EXPECT_EQ(vm->state().profile_status, "抑制する候補を追加しました");
  open();
  EXPECT_EQ(vm->state().config.cmd_tap_switch, c.cmd_tap_switch);
  EXPECT_THAT(vm->state().config.excluded_bundle_ids, ::testing::Contains("com.example.vault"));
  EXPECT_THAT(vm->state().profile.avoid, ::testing::Contains("回避語"));
}

TEST_F(RealEngine, ResettingLearningKeepsTheUserDictionary) {
  vm->state().new_reading = "ねこ";
  vm->state().new_surface = "猫";
  vm->add_user_entry();
  const Entries words = vm->state().user_dict_entries;
  // Queued before the call that shows the alert; 0 is the choice that goes ahead with the reset.
  alerts.answer(0);
  vm->confirm_clear_learning();
  EXPECT_EQ(vm->state().user_dict_feedback, "学習データをリセットしました");
  EXPECT_TRUE(vm->state().learning_entries.empty());
  EXPECT_EQ(vm->state().user_dict_entries, words);
}

}  // namespace
}  // namespace kiroe::settings
