// The view model's window, configuration, per-application list, profile and system
// operations. The user dictionary, learning and feedback operations are in their own
// files beside this one.
#include "kiroe/settings/settings_view_model.hpp"

#include <algorithm>
#include <set>

#include "kiroe/settings/text_rules.hpp"

namespace kiroe::settings {

using frontend::EngineConfigModel;

// Backs the settings window with one state_ object, filled from the services in env_ and sent back
// to them as the user edits. Construction and reload() pull everything in; each later operation
// changes state_ or a copy of a part of it, hands the result to the bridge and ends in notify(),
// so the observer can redraw. Configuration edits go through set_config() and are saved at once.
// Profile edits go through update_profile(), and the profile is read back after each accepted one.
SettingsViewModel::SettingsViewModel(SettingsEnvironment env)
    : env_(std::move(env)), self_(std::make_shared<SettingsViewModel*>(this)) {
  state_.config = env_.bridge.get_config();
  state_.analytics_enabled = env_.analytics.is_enabled();
  state_.ax_trusted = env_.accessibility.is_trusted(false);
  reload();
}

SettingsViewModel::~SettingsViewModel() = default;

void SettingsViewModel::notify() {
  if (observer_) observer_();
}

void SettingsViewModel::reload() {
  // refresh_running_apps() below already notifies, so an observer runs before this reload is over.
  // With the flag set, a set_config() it makes in response changes the state but does not write to
  // the engine.
  suppress_auto_save_ = true;
  state_.config = env_.bridge.get_config();
  state_.analytics_enabled = env_.analytics.is_enabled();
  state_.ax_trusted = env_.accessibility.is_trusted(false);
  state_.user_dict_entries = env_.bridge.list_user_dict();
  state_.learning_entries = env_.bridge.list_learning();
  state_.recent_conversions = env_.bridge.list_recent_conversions();
  state_.profile = env_.bridge.get_profile();
  state_.profile_status.clear();
  state_.editing_entry_id.reset();
  state_.saved_status.clear();
  state_.user_dict_feedback.clear();
  refresh_running_apps();
  env_.dictionary_status.refresh_from_engine();
  suppress_auto_save_ = false;
  notify();
}

void SettingsViewModel::refresh_running_apps() {
  const std::string own = env_.main_bundle.identifier().value_or(kOwnBundleIdFallback);
  // Bundle ids already listed. An application running as two processes yields one row, taken from
  // whichever the platform lists first.
  std::set<std::string> taken;
  std::vector<RunningAppItem> items;
  for (const auto& app : env_.running_apps.list()) {
    if (app.policy != platform::ActivationPolicy::Regular) continue;
    if (!app.bundle_id || app.bundle_id->empty() || *app.bundle_id == own) continue;
    if (!taken.insert(*app.bundle_id).second) continue;
    // An application without a localized name is shown, and sorted, under its bundle id.
    items.push_back(RunningAppItem{*app.bundle_id, app.localized_name.value_or(*app.bundle_id)});
  }
  // compare_names() ignores letter case, so different applications can compare equal; the stable
  // sort keeps those in the order the platform listed them.
  std::stable_sort(items.begin(), items.end(),
                   [](const RunningAppItem& a, const RunningAppItem& b) { return compare_names(a.name, b.name) < 0; });
  state_.running_apps = std::move(items);
  notify();
}

// The new configuration must be in the state before auto_save_config() runs, because that sends
// state_.config. An accepted save notifies observers twice, once for the status text and once
// here.
void SettingsViewModel::set_config(EngineConfigModel config) {
  state_.config = std::move(config);
  auto_save_config();
  notify();
}

void SettingsViewModel::auto_save_config() {
  if (suppress_auto_save_) return;
  if (env_.bridge.update_config(state_.config)) {
    state_.saved_status = "自動保存済み";
    notify();
  }
}

// The member pointer selects which list of the configuration to extend, so both per-application
// lists share these rules. A blank or already listed id changes nothing and leaves the input text
// standing.
void SettingsViewModel::add_bundle_id(std::vector<std::string> EngineConfigModel::*list, std::string& input,
                                      std::string_view bundle_id) {
  // An owned copy is needed: bundle_id may be a view of the very input string that is cleared
  // before the id is last used.
  const std::string id = trimmed(bundle_id);
  const auto& current = state_.config.*list;
  if (id.empty() || std::find(current.begin(), current.end(), id) != current.end()) return;
  EngineConfigModel next = state_.config;
  (next.*list).push_back(id);
  input.clear();
  set_config(std::move(next));
}

void SettingsViewModel::remove_bundle_id(std::vector<std::string> EngineConfigModel::*list,
                                         std::string_view bundle_id) {
  // Erasing from a copy keeps bundle_id readable throughout, even when it views a string inside
  // the current list. The configuration is saved even if no entry matched.
  EngineConfigModel next = state_.config;
  std::erase(next.*list, bundle_id);
  set_config(std::move(next));
}

void SettingsViewModel::add_excluded_bundle_id(std::string_view id) {
  add_bundle_id(&EngineConfigModel::excluded_bundle_ids, state_.excluded_input, id);
}
void SettingsViewModel::add_code_safe_bundle_id(std::string_view id) {
  add_bundle_id(&EngineConfigModel::code_safe_bundle_ids, state_.code_safe_input, id);
}
void SettingsViewModel::remove_excluded_bundle_id(std::string_view id) {
  remove_bundle_id(&EngineConfigModel::excluded_bundle_ids, id);
}
void SettingsViewModel::remove_code_safe_bundle_id(std::string_view id) {
  remove_bundle_id(&EngineConfigModel::code_safe_bundle_ids, id);
}

void SettingsViewModel::save_profile() {
  if (env_.bridge.update_profile(state_.profile)) {
    // The accepted profile is read back, so the window shows what the engine holds rather than
    // what was typed. After a refusal the edited profile stays in the state for correction.
    state_.profile = env_.bridge.get_profile();
    state_.profile_status = "プロフィール設定を保存しました";
  } else {
    state_.profile_status = "入力形式を確認してください（例: ひらがな 2〜10 文字、URL・制御文字不可）";
  }
  notify();
}

// Removes the role if it is selected and adds it otherwise. With three roles selected, toggling
// one of them leaves two, while a fourth is turned away with a message and nothing is sent to the
// engine.
void SettingsViewModel::toggle_profile_role(std::string_view role) {
  frontend::UserProfileModel next = state_.profile;
  auto it = std::find(next.roles.begin(), next.roles.end(), role);
  if (it != next.roles.end()) {
    next.roles.erase(it);
  } else if (next.roles.size() < 3) {
    next.roles.emplace_back(role);
  } else {
    state_.profile_status = "職種ロールは最大 3 件まで選択できます";
    notify();
    return;
  }
  state_.profile = std::move(next);
  save_profile();
}

void SettingsViewModel::add_profile_keyword() {
  const std::string reading = trimmed(state_.profile_kw_reading);
  const std::string surface = trimmed(state_.profile_kw_surface);
  // Only the surface is required here; an empty reading goes on to the engine, which decides
  // whether to accept the pair.
  if (surface.empty()) return;
  // The keyword is tried on a copy. If the engine refuses it, state_.profile and both input fields
  // stay as they were.
  frontend::UserProfileModel next = state_.profile;
  next.keywords.push_back({reading, surface});
  if (env_.bridge.update_profile(next)) {
    state_.profile = env_.bridge.get_profile();
    state_.profile_kw_reading.clear();
    state_.profile_kw_surface.clear();
    state_.profile_status = "専門語・固有名詞を追加しました";
  } else {
    state_.profile_status = "よみ（ひらがな 2〜10 文字または ASCII/空欄）と表記（1〜32 文字）を確認してください";
  }
  notify();
}

void SettingsViewModel::remove_profile_keyword(const frontend::ProfileKeywordModel& keyword) {
  std::erase(state_.profile.keywords, keyword);
  save_profile();
}

void SettingsViewModel::add_profile_avoid() {
  const std::string term = trimmed(state_.profile_avoid_input);
  if (term.empty()) return;
  frontend::UserProfileModel next = state_.profile;
  // A term already present is not appended again, but the update is still sent, so repeating a
  // term clears the input and reports success like a new one.
  if (std::find(next.avoid.begin(), next.avoid.end(), term) == next.avoid.end()) next.avoid.push_back(term);
  if (env_.bridge.update_profile(next)) {
    state_.profile = env_.bridge.get_profile();
    state_.profile_avoid_input.clear();
    state_.profile_status = "抑制する候補を追加しました";
  } else {
    state_.profile_status = "抑制語は 1〜32 文字（制御文字・URL 不可）で入力してください";
  }
  notify();
}

void SettingsViewModel::remove_profile_avoid(std::string_view term) {
  std::erase(state_.profile.avoid, term);
  save_profile();
}

void SettingsViewModel::request_accessibility_permission() {
  (void)env_.accessibility.is_trusted(true);
  // The answer to the call with true is dropped; the state takes its value from a second query
  // with false, the same one reload() makes.
  state_.ax_trusted = env_.accessibility.is_trusted(false);
  notify();
}

void SettingsViewModel::open_accessibility_settings() { (void)env_.workspace.open_url(kAccessibilitySettingsUrl); }

void SettingsViewModel::set_analytics_enabled(bool enabled) {
  // Must be read before set_enabled(), since the opt-in event and the id reset belong to a change
  // of the setting. Enabling what is already enabled sends nothing.
  const bool before = env_.analytics.is_enabled();
  env_.analytics.set_enabled(enabled);
  state_.analytics_enabled = enabled;
  if (before != enabled) {
    if (enabled) {
      env_.analytics.send_immediate("analytics_opt_in");
    } else {
      env_.analytics.reset_distinct_id();
    }
  }
  notify();
}

}  // namespace kiroe::settings
