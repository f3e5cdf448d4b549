// The window, reload, configuration auto-save, the per-application lists, the profile,
// the running applications, accessibility and the statistics switch, driven through
// the spy bridge.
#include <gmock/gmock.h>

#include "kiroe/settings/settings_window_controller.hpp"
#include "settings_fixture.hpp"

namespace kiroe::settings {
namespace {

using Names = std::vector<std::string>;
using frontend::EngineConfigModel;
using frontend::UserProfileModel;

// Host and windows write into one shared event list, so a single comparison can check the order of
// creating, activating and fronting across both objects.
class RecordingHost final : public WindowHost {
 public:
  class Window final : public HostedWindow {
   public:
    explicit Window(RecordingHost& host) : host_(host) {}
    void make_key_and_order_front() override { host_.events.push_back("front"); }

   private:
    // A reference back to the host, so the host has to outlive its windows. ShowTwice declares the
    // host before the controller, which means it is destroyed after it.
    RecordingHost& host_;
  };
  std::unique_ptr<HostedWindow> create_window(const WindowSpec& spec, SettingsViewModel& model) override {
    specs.push_back(spec);
    // The address is kept rather than a copy, which lets a test check that the window was given
    // the controller's own model.
    models.push_back(&model);
    events.push_back("create");
    return std::make_unique<Window>(*this);
  }
  void activate_ignoring_other_apps() override { events.push_back("activate"); }
  std::vector<WindowSpec> specs;
  std::vector<SettingsViewModel*> models;
  std::vector<std::string> events;
};

class ViewModel : public testing::SpyFixture {};

// Four fields are planted that a reload must clear and five that it must leave alone, so typed but
// unsaved input survives.
TEST_F(ViewModel, ReloadReadsInOrderClearsTheFourStatusFieldsAndKeepsTheRest) {
  auto vm = make();
  auto& s = vm->state();
  s.profile_status = "p";
  s.saved_status = "s";
  s.user_dict_feedback = "u";
  s.editing_entry_id = "a\tb";
  s.feedback_status = "f";
  s.user_dict_query = "q";
  s.new_reading = "ねこ";
  s.feedback_raw_romaji = "neko";
  s.excluded_input = "com.x";
  // Scripted after make() has already loaded, so reload() is the first read to see this answer.
  engine.answer("engine_get_config", R"({"live_conversion":false})");
  // Creation refreshes once too, so the count is compared with this baseline and not with zero.
  const int refreshes = refresher.count;
  vm->reload();
  // The match is exact, so the reads made during creation must already be out of the record when
  // make() returns.
  EXPECT_EQ(calls(), (Names{"engine_get_config", "engine_list_user_dict", "engine_list_learning",
                            "engine_list_recent_conversions_json", "engine_get_profile"}));
  EXPECT_FALSE(s.config.live_conversion);
  EXPECT_TRUE(s.profile_status.empty());
  EXPECT_TRUE(s.saved_status.empty());
  EXPECT_TRUE(s.user_dict_feedback.empty());
  EXPECT_FALSE(s.editing_entry_id);
  EXPECT_EQ(s.feedback_status, "f");
  EXPECT_EQ(s.user_dict_query, "q");
  EXPECT_EQ(s.new_reading, "ねこ");
  EXPECT_EQ(s.feedback_raw_romaji, "neko");
  EXPECT_EQ(s.excluded_input, "com.x");
  EXPECT_EQ(refresher.count, refreshes + 1);
  // The refresher notes how many engine calls came before it. The five names above give 5; a
  // refresh placed ahead of engine_get_profile would give 4.
  EXPECT_EQ(refresher.calls_before.back(), 5u);  // after every engine read
  // If reload() left suppression on, later edits through set_config() would silently go unsaved,
  // as SuppressedAutoSaveWritesNothing shows.
  EXPECT_FALSE(vm->suppress_auto_save());
  EXPECT_EQ(engine.count("engine_update_config"), 0u);  // reloading saves nothing
}

// Both fakes are set before make() because the model reads them while it is being built. Reading
// the trust state must not raise the system prompt, hence zero prompts.
TEST_F(ViewModel, CreationAsksTheSwitchesAndLoads) {
  analytics.enabled = true;
  trust.trusted = true;
  auto vm = make();
  EXPECT_TRUE(vm->state().analytics_enabled);
  EXPECT_TRUE(vm->state().ax_trusted);
  EXPECT_EQ(trust.prompts, 0);
  EXPECT_EQ(refresher.count, 1);
}

TEST_F(ViewModel, ShowTwiceMakesOneWindowAndReloadsEachTime) {
  RecordingHost host;
  SettingsWindowController controller(environment(), host);
  // Drops whatever was read while the controller was built, so the two engine_get_config calls
  // counted below are one per show().
  engine.clear_calls();
  controller.show();
  // Planted between the two calls: the second show() must reload, and reloading empties this
  // field.
  controller.view_model().state().user_dict_feedback = "x";
  controller.show();
  // An ASSERT, because the next line indexes specs[0] and must not run on an empty list.
  ASSERT_EQ(host.specs.size(), 1u);
  const WindowSpec& spec = host.specs[0];
  EXPECT_EQ(spec.width, 700);
  EXPECT_EQ(spec.height, 800);
  EXPECT_EQ(spec.title, "KIROE 設定");
  EXPECT_TRUE(spec.titled && spec.closable && spec.resizable && spec.centred);
  EXPECT_FALSE(spec.miniaturizable);
  // The second show() fronts the existing window without another create, so closing must not free
  // it.
  EXPECT_FALSE(spec.released_when_closed);
  EXPECT_EQ(host.models[0], &controller.view_model());
  EXPECT_EQ(host.events, (Names{"create", "activate", "front", "activate", "front"}));
  EXPECT_EQ(engine.count("engine_get_config"), 2u);
  EXPECT_TRUE(controller.view_model().state().user_dict_feedback.empty());
}

// Changing one field still sends the complete configuration: the engine's argument has to equal
// the JSON of the whole edited object. The observer check is a lower bound, so the number of
// notifications per save is left open.
TEST_F(ViewModel, EveryConfigurationChangeIsSavedWhole) {
  auto vm = make();
  int notified = 0;
  vm->set_observer([&] { ++notified; });
  EngineConfigModel c = vm->state().config;
  c.cmd_tap_switch = true;
  vm->set_config(c);
  ASSERT_EQ(engine.count("engine_update_config"), 1u);
  EXPECT_EQ(args_of("engine_update_config")[0], *frontend::encode_json(c));
  EXPECT_EQ(vm->state().saved_status, "自動保存済み");
  EXPECT_GE(notified, 1);
}

// When the engine answers false, the edited value stays in the state without the saved text.
// Screen and engine then differ until a later save is accepted or a reload reads the engine's copy
// back.
TEST_F(ViewModel, ARefusedSaveShowsNothingAndKeepsTheEdit) {
  auto vm = make();
  engine.answer_bool("engine_update_config", false);
  EngineConfigModel c = vm->state().config;
  c.learning_paused = true;
  vm->set_config(c);
  EXPECT_TRUE(vm->state().saved_status.empty());
  EXPECT_TRUE(vm->state().config.learning_paused);
}

// With the flag set, set_config() skips both the engine call and the status text.
TEST_F(ViewModel, SuppressedAutoSaveWritesNothing) {
  auto vm = make();
  vm->set_suppress_auto_save(true);
  vm->set_config(EngineConfigModel{});
  EXPECT_EQ(engine.count("engine_update_config"), 0u);
  EXPECT_TRUE(vm->state().saved_status.empty());
}

TEST_F(ViewModel, AddingBundleIdsTrimsSkipsEmptyAndPresentAndClearsTheField) {
  auto vm = make();
  auto& s = vm->state();
  s.excluded_input = "  com.example.App\n";
  // Leading spaces and the trailing newline are stripped, so "  com.example.App\n" is stored as
  // "com.example.App" and saved once.
  vm->add_excluded_bundle_id(s.excluded_input);
  EXPECT_EQ(s.config.excluded_bundle_ids, (Names{"com.example.App"}));
  EXPECT_TRUE(s.excluded_input.empty());
  EXPECT_EQ(engine.count("engine_update_config"), 1u);

  s.excluded_input = "com.example.App";
  vm->add_excluded_bundle_id(s.excluded_input);
  EXPECT_EQ(s.excluded_input, "com.example.App");  // present: nothing changes
  vm->add_excluded_bundle_id("com.example.app");   // another case is another id
  EXPECT_EQ(s.config.excluded_bundle_ids, (Names{"com.example.App", "com.example.app"}));

  s.code_safe_input = "   ";
  vm->add_code_safe_bundle_id(s.code_safe_input);
  EXPECT_TRUE(s.config.code_safe_bundle_ids.empty());
  EXPECT_EQ(s.code_safe_input, "   ");
  // Only two of the four adds reached the engine: the first id and its lower-case variant. The
  // duplicate and the blank input save nothing and leave their field as typed.
  EXPECT_EQ(engine.count("engine_update_config"), 2u);
}

TEST_F(ViewModel, RemovingABundleIdRemovesEveryEqualEntry) {
  auto vm = make();
  EngineConfigModel c = vm->state().config;
  c.code_safe_bundle_ids = {"a", "b", "a"};
  vm->set_config(c);
  vm->remove_code_safe_bundle_id("a");
  EXPECT_EQ(vm->state().config.code_safe_bundle_ids, (Names{"b"}));
  // Two saves have happened, yet the size is 1: args_of() lists the arguments of a single call,
  // not one item per call.
  EXPECT_EQ(args_of("engine_update_config").size(), 1u);
  // One save from set_config() and one from the removal, although the removal dropped two entries:
  // {"a", "b", "a"} becomes {"b"}.
  EXPECT_EQ(engine.count("engine_update_config"), 2u);
}

// Shared by the tests in which a plain profile save or a removal is refused, including the case
// where no engine could be created.
constexpr const char* kProfileRefused = "入力形式を確認してください（例: ひらがな 2〜10 文字、URL・制御文字不可）";

TEST_F(ViewModel, ProfileSaveReReadsOnSuccessAndKeepsTheEditOnRefusal) {
  engine.answer("engine_get_profile", R"({"version":1,"enabled":true,"roles":["engineer"],"keywords":[],"avoid":[]})");
  auto vm = make();
  vm->state().profile.enabled = false;
  vm->save_profile();
  // A successful update is followed by a read. The spy still answers enabled = true whatever was
  // sent, so the local false being overwritten proves that the state comes from the engine.
  EXPECT_EQ(calls(), (Names{"engine_update_profile", "engine_get_profile"}));
  EXPECT_TRUE(vm->state().profile.enabled);  // the engine's stored copy
  EXPECT_EQ(vm->state().profile_status, "プロフィール設定を保存しました");

  // After a refusal there must be no re-read, because that would bring back enabled = true and
  // lose the user's edit.
  engine.answer_bool("engine_update_profile", false);
  vm->state().profile.enabled = false;
  vm->save_profile();
  EXPECT_FALSE(vm->state().profile.enabled);
  EXPECT_EQ(vm->state().profile_status, kProfileRefused);
}

// The limit of three is checked before any engine call, so adding "d" changes nothing but the
// status text. Toggling a role already in the list takes it out, which is allowed at the limit.
TEST_F(ViewModel, AFourthRoleIsRefusedWithoutSavingAndAPresentRoleIsRemoved) {
  engine.answer("engine_get_profile", R"({"version":1,"enabled":true,"roles":["a","b","c"],"keywords":[],"avoid":[]})");
  auto vm = make();
  vm->toggle_profile_role("d");
  EXPECT_EQ(vm->state().profile.roles, (Names{"a", "b", "c"}));
  EXPECT_EQ(vm->state().profile_status, "職種ロールは最大 3 件まで選択できます");
  EXPECT_TRUE(calls().empty());

  // A successful save reads the profile back, so the scripted answer is changed to match what the
  // toggle of "b" should store.
  engine.answer("engine_get_profile", R"({"version":1,"enabled":true,"roles":["a","c"],"keywords":[],"avoid":[]})");
  vm->toggle_profile_role("b");
  EXPECT_EQ(engine.count("engine_update_profile"), 1u);
  EXPECT_THAT(args_of("engine_update_profile")[0].value_or(""), ::testing::HasSubstr(R"("roles":["a","c"])"));
  EXPECT_EQ(vm->state().profile_status, "プロフィール設定を保存しました");
}

TEST_F(ViewModel, KeywordsAndAvoidTermsReportTheirOwnTexts) {
  auto vm = make();
  auto& s = vm->state();
  s.profile_kw_reading = "けー";
  s.profile_kw_surface = "  ";
  // A surface of blanks ends the add early: no engine call, and the reading already typed is kept.
  vm->add_profile_keyword();  // no surface: nothing at all
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(s.profile_kw_reading, "けー");

  s.profile_kw_reading = "";
  // The surface is trimmed to "Rust" before sending, while an empty reading is accepted and sent
  // as it is.
  s.profile_kw_surface = " Rust \n";
  vm->add_profile_keyword();
  EXPECT_THAT(args_of("engine_update_profile")[0].value_or(""),
              ::testing::HasSubstr(R"("keywords":[{"reading":"","surface":"Rust"}])"));
  EXPECT_EQ(s.profile_status, "専門語・固有名詞を追加しました");
  EXPECT_TRUE(s.profile_kw_surface.empty());

  engine.answer_bool("engine_update_profile", false);
  s.profile_kw_surface = "x";
  vm->add_profile_keyword();
  EXPECT_EQ(s.profile_status, "よみ（ひらがな 2〜10 文字または ASCII/空欄）と表記（1〜32 文字）を確認してください");
  EXPECT_EQ(s.profile_kw_surface, "x");
  // Neither word is here. "x" was refused, and "Rust", though accepted, is not in the profile the
  // spy returns, which fits a state taken from the engine after a save rather than appended
  // locally.
  EXPECT_TRUE(s.profile.keywords.empty());  // not added locally

  // The refusal scripted above is still in force. The avoid list has its own message, and the
  // input stays so that it can be corrected.
  s.profile_avoid_input = "bad";
  vm->add_profile_avoid();
  EXPECT_EQ(s.profile_status, "抑制語は 1〜32 文字（制御文字・URL 不可）で入力してください");
  EXPECT_EQ(s.profile_avoid_input, "bad");
}

// Unlike the bundle id lists, a duplicate here is no early exit: " x " trims to the present "x",
// the list is sent with a single "x", and the user sees the usual success text and an emptied
// field.
TEST_F(ViewModel, AnAvoidTermAlreadyPresentStillSendsTheProfile) {
  engine.answer("engine_get_profile", R"({"version":1,"enabled":true,"roles":[],"keywords":[],"avoid":["x"]})");
  auto vm = make();
  vm->state().profile_avoid_input = " x ";
  vm->add_profile_avoid();
  EXPECT_THAT(args_of("engine_update_profile")[0].value_or(""), ::testing::HasSubstr(R"("avoid":["x"])"));
  EXPECT_EQ(vm->state().profile_status, "抑制する候補を追加しました");
  EXPECT_TRUE(vm->state().profile_avoid_input.empty());
}

TEST_F(ViewModel, RemovalsDeleteEveryEqualItemThenSave) {
  engine.answer("engine_get_profile",
                R"({"version":1,"enabled":true,"roles":[],"keywords":[{"reading":"a","surface":"A"},)"
                R"({"reading":"b","surface":"B"},{"reading":"a","surface":"A"}],"avoid":["x","y","x"]})");
  auto vm = make();
  // Removals edit the local profile before sending it and do not roll back on refusal. A success
  // would read the scripted profile back and hide the edit under the original entries.
  engine.answer_bool("engine_update_profile", false);  // the edit stays visible
  // Reading and surface are given together as one value, and both copies of that pair go in a
  // single save.
  vm->remove_profile_keyword({"a", "A"});
  EXPECT_EQ(vm->state().profile.keywords, (std::vector<frontend::ProfileKeywordModel>{{"b", "B"}}));
  EXPECT_EQ(vm->state().profile_status, kProfileRefused);
  vm->remove_profile_avoid("x");
  EXPECT_EQ(vm->state().profile.avoid, (Names{"y"}));
  EXPECT_EQ(engine.count("engine_update_profile"), 2u);
}

TEST_F(ViewModel, RunningAppsAreRegularUniqueNotOursAndSortedWithoutCase) {
  using platform::ActivationPolicy;
  // Gives the running program the id dev.kiroe.me, so the entry with that id below counts as our
  // own. It has to be in place before make() builds the list.
  fake.use_bundle(platform::testing::write_test_bundle(fake.root(), {{"CFBundleIdentifier", "dev.kiroe.me"}}));
  apps.apps = {
      {"com.b", "Beta", ActivationPolicy::Regular},
      {"dev.kiroe.me", "KIROE", ActivationPolicy::Regular},
      {"com.agent", "Agent", ActivationPolicy::Accessory},
      {std::nullopt, "Nameless", ActivationPolicy::Regular},
      {"", "Empty", ActivationPolicy::Regular},
      {"com.a", "alpha", ActivationPolicy::Regular},
      {"com.b", "Beta again", ActivationPolicy::Regular},
      {"com.noname", std::nullopt, ActivationPolicy::Regular},
      {"com.a2", "ALPHA", ActivationPolicy::Regular},
  };
  auto vm = make();
  // The accessory app, the two entries without a usable id and our own app are dropped. The first
  // com.b wins, so "Beta again" is lost, and an app without a name shows its id. "alpha" and
  // "ALPHA" tie when case is ignored and keep their input order.
  EXPECT_EQ(vm->state().running_apps,
            (std::vector<RunningAppItem>{
                {"com.a", "alpha"}, {"com.a2", "ALPHA"}, {"com.b", "Beta"}, {"com.noname", "com.noname"}}));
}

// No test bundle is installed here, so the model compares against the constant instead of a real
// identifier.
TEST_F(ViewModel, WithoutABundleIdentifierOurOwnFallbackIdIsSkipped) {
  apps.apps = {{kOwnBundleIdFallback, "KIROE", platform::ActivationPolicy::Regular}};
  auto vm = make();
  EXPECT_TRUE(vm->state().running_apps.empty());
}

TEST_F(ViewModel, AccessibilityPromptThenAsksAgainAndSettingsOpenThePrivacyPage) {
  auto vm = make();
  vm->request_accessibility_permission();
  EXPECT_EQ(trust.prompts, 1);
  // The fake never grants trust, so asking again after the prompt still yields false: showing the
  // prompt is not taken as consent.
  EXPECT_FALSE(vm->state().ax_trusted);
  vm->open_accessibility_settings();
  EXPECT_EQ(workspace.urls, (Names{kAccessibilitySettingsUrl}));
}

TEST_F(ViewModel, TheStatisticsSwitchActsOnlyOnAChange) {
  auto vm = make();
  vm->set_analytics_enabled(false);
  EXPECT_EQ(analytics.calls, (Names{"set_enabled(false)"}));
  vm->set_analytics_enabled(true);
  vm->set_analytics_enabled(true);
  vm->set_analytics_enabled(false);
  // The value is forwarded on each call, changed or not; only the extra steps depend on a change.
  // Going from off to on sends the opt-in event after enabling, and going from on to off resets
  // the id after disabling. The first false and the second true therefore add one entry each.
  EXPECT_EQ(analytics.calls, (Names{"set_enabled(false)", "set_enabled(true)", "send:analytics_opt_in",
                                    "set_enabled(true)", "set_enabled(false)", "reset_distinct_id"}));
  EXPECT_FALSE(vm->state().analytics_enabled);
}

// Built by hand instead of with make(), since the engine must fail to start. The collaborators are
// declared before the model and so are destroyed after it.
TEST(ViewModelWithoutEngine, ShowsDefaultsAndSavesNothing) {
  platform::testing::FakePlatform fake;
  frontend::testing::ScriptedEngine engine;
  // Has to come before create(), which still returns a usable bridge when the engine cannot be
  // made.
  engine.fail_engine_new();
  frontend::SharedEngineOptions o;
  o.api = &engine;
  o.log = &fake.log;
  o.data_directory = fake.root() / "data";
  auto bridge = frontend::KiroeSharedEngine::create(o);
  platform::SerialQueue network("n");
  testing::NoHttps https;
  platform::testing::ScriptedPanels panels;
  platform::testing::ScriptedAlerts alerts;
  platform::testing::FakeRunningApplications apps;
  platform::testing::FakeAccessibilityTrust trust;
  platform::testing::RecordingWorkspace ws;
  testing::RecordingAnalytics analytics;
  SettingsViewModel vm(SettingsEnvironment{*bridge, fake.main_loop, network, https, fake.bundle, panels, alerts, apps,
                                           trust, ws, analytics, no_dictionary_status_refresher(), kFeedbackEndpoint});
  EXPECT_EQ(vm.state().config, EngineConfigModel::fallback());
  EXPECT_EQ(vm.state().profile, UserProfileModel::empty());
  EXPECT_TRUE(vm.state().user_dict_entries.empty());
  vm.set_config(EngineConfigModel{});
  EXPECT_TRUE(vm.state().saved_status.empty());
  // Without an engine the save counts as refused, so the user gets the refusal text instead of
  // silence.
  vm.save_profile();
  EXPECT_EQ(vm.state().profile_status, kProfileRefused);
}

}  // namespace
}  // namespace kiroe::settings
