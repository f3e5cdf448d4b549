// SettingsViewModel: the one observable model of the settings window. It holds every
// value the sections show or edit (SettingsState) and every operation they call; it
// reads and writes the engine only through the bridge and never patches its own copy
// of a list after a change: it re-reads the list from the engine.
//
// Observing. Every operation changes the state, then calls the observer once (set with
// set_observer) so that the views redraw. The views bind their text fields to the
// state's input fields directly (state()), and change the configuration only through
// set_config, which saves it (auto-save).
//
// Threads. Everything runs on the main thread, the thread of the environment's
// main_queue: operations, observer calls, and the improvement request's answer, which
// the network queue hands back to the main queue. The view model has no lock. The
// answer holds the view model weakly, so destroying the view model while a request is
// on its way is safe.
//
// Status lines. Each operation reports its outcome as one whole text in its section's
// status field (saved_status, profile_status, user_dict_feedback, feedback_status),
// replacing the previous one; a cancelled panel or alert leaves the field unchanged.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kiroe/frontend/data_models.hpp"
#include "kiroe/frontend/shared_engine.hpp"
#include "kiroe/platform/accessibility_trust.hpp"
#include "kiroe/platform/alerts.hpp"
#include "kiroe/platform/bundle.hpp"
#include "kiroe/platform/https_client.hpp"
#include "kiroe/platform/panels.hpp"
#include "kiroe/platform/running_apps.hpp"
#include "kiroe/platform/task_queue.hpp"
#include "kiroe/platform/workspace.hpp"
#include "kiroe/settings/settings_services.hpp"

namespace kiroe::settings {

// An application offered for the per-application lists; identified by bundle_id.
struct RunningAppItem {
  std::string bundle_id;
  std::string name;
  const std::string& id() const { return bundle_id; }
  friend bool operator==(const RunningAppItem&, const RunningAppItem&) = default;
};

enum class DictManagementTab { UserDict, Learning };

// The facilities the view model uses. The referenced objects outlive the view model, and
// the HTTPS client and main queue also outlive the network queue's pending blocks (a
// request's answer may arrive after the view model is gone).
struct SettingsEnvironment {
  frontend::KiroeSharedEngine& bridge;
  platform::TaskQueue& main_queue;
  // Where the improvement request waits for its answer (a serial queue of its own).
  platform::TaskQueue& network_queue;
  platform::HttpsClient& https;  // built with feedback_client_options()
  const platform::Bundle& main_bundle;
  platform::Panels& panels;
  platform::Alerts& alerts;
  platform::RunningApplications& running_apps;
  platform::AccessibilityTrust& accessibility;
  platform::Workspace& workspace;
  AnalyticsSwitch& analytics;
  DictionaryStatusRefresher& dictionary_status;
  // The improvement request's endpoint; kFeedbackEndpoint in the application.
  std::string feedback_endpoint;
};

// The observed state, with the values a new view model starts from before its first
// reload. Fields marked "input" are bound by the views' text fields.
struct SettingsState {
  frontend::EngineConfigModel config;        // the configuration being edited
  bool analytics_enabled = false;            // the usage-statistics switch
  bool ax_trusted = false;                   // accessibility trust (asked without a prompt)
  std::vector<RunningAppItem> running_apps;  // for the two per-application lists
  std::string excluded_input;                // input: a bundle id to exclude
  std::string code_safe_input;               // input: a bundle id to mark code-safe
  DictManagementTab selected_dict_tab = DictManagementTab::UserDict;
  std::vector<frontend::UserDictEntryModel> user_dict_entries;  // the engine's order
  std::string user_dict_query;                                  // input: user dictionary search
  std::vector<frontend::LearningEntryModel> learning_entries;
  std::string learning_query;                   // input: learning search
  std::optional<std::string> editing_entry_id;  // the row being edited in place
  std::string editing_old_reading;              // that row's key before the edit
  std::string editing_old_surface;
  std::string edit_reading;  // input: the edited row's fields
  std::string edit_surface;
  std::string edit_note;
  std::string new_reading;  // input: the new word's fields
  std::string new_surface;
  std::string new_note;
  std::string user_dict_feedback;                                   // status line: user dictionary and learning
  std::string saved_status;                                         // status line: configuration auto-save
  std::vector<frontend::RecentConversionModel> recent_conversions;  // newest first
  std::string feedback_raw_romaji;                                  // input: improvement request form
  std::string feedback_actual_committed;
  std::string feedback_expected_surface;
  std::string feedback_note;
  std::string feedback_status;          // status line: recent conversions and feedback
  bool is_submitting_feedback = false;  // a request is on its way
  frontend::UserProfileModel profile;   // the profile being edited
  std::string profile_kw_reading;       // input: new keyword
  std::string profile_kw_surface;
  std::string profile_avoid_input;  // input: new avoid term
  std::string profile_status;       // status line: profile
};

// This process's own bundle identifier when the main bundle has none.
inline constexpr const char* kOwnBundleIdFallback = "dev.kiroe.inputmethod.KIROE";
inline constexpr const char* kAccessibilitySettingsUrl =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";

class SettingsViewModel {
 public:
  // Reads the configuration, the statistics switch and the accessibility trust, then
  // runs reload().
  explicit SettingsViewModel(SettingsEnvironment env);
  ~SettingsViewModel();
  SettingsViewModel(const SettingsViewModel&) = delete;
  SettingsViewModel& operator=(const SettingsViewModel&) = delete;

  const SettingsState& state() const { return state_; }
  // For binding input fields and the selected tab; call notify() after writing.
  SettingsState& state() { return state_; }
  void set_observer(std::function<void()> observer) { observer_ = std::move(observer); }
  void notify();

  // While set, configuration changes are not written to the engine (set during reload).
  bool suppress_auto_save() const { return suppress_auto_save_; }
  void set_suppress_auto_save(bool on) { suppress_auto_save_ = on; }

  // --- window and configuration ---
  // Re-reads configuration, switches, lists and profile; clears profile_status,
  // editing_entry_id, saved_status and user_dict_feedback; rebuilds running_apps; asks
  // the dictionary status to refresh. Search texts, inputs and the request form stay.
  void reload();
  // Regular applications with a bundle id, other than this process, each once, sorted
  // by name without regard to case (stable).
  void refresh_running_apps();
  // The one way the views change the configuration: stores it, then auto_save_config().
  void set_config(frontend::EngineConfigModel config);
  // Sends the whole configuration unless suppressed; "自動保存済み" when the engine took
  // it, nothing (and no rollback) when it refused.
  void auto_save_config();
  // Trimmed; empty or already present (case-sensitive) does nothing and keeps the input
  // field; otherwise appends, saves and empties the input field.
  void add_excluded_bundle_id(std::string_view bundle_id);
  void add_code_safe_bundle_id(std::string_view bundle_id);
  // Removes every equal entry, keeping the order of the rest, and saves.
  void remove_excluded_bundle_id(std::string_view bundle_id);
  void remove_code_safe_bundle_id(std::string_view bundle_id);

  // --- profile ---
  void save_profile();
  // Adds (up to three) or removes a role, then saves; a fourth role is refused.
  void toggle_profile_role(std::string_view role);
  void add_profile_keyword();
  void remove_profile_keyword(const frontend::ProfileKeywordModel& keyword);
  void add_profile_avoid();
  void remove_profile_avoid(std::string_view term);

  // --- system ---
  void request_accessibility_permission();
  void open_accessibility_settings();
  // The privacy switch: stores the state; switching on sends "analytics_opt_in" once,
  // switching off resets the identifier; the same value does nothing more.
  void set_analytics_enabled(bool enabled);

  // --- user dictionary and learning ---
  // The entries with a field containing the trimmed query, letter case folded.
  std::vector<frontend::UserDictEntryModel> filtered_user_dict_entries() const;
  std::vector<frontend::LearningEntryModel> filtered_learning_entries() const;
  void add_user_entry();
  void begin_edit_user_entry(const frontend::UserDictEntryModel& entry);
  void cancel_edit_user_entry();
  // Sends the old key exactly as it was taken from the row, and the trimmed new values.
  void save_edited_user_entry();
  void remove_user_entry(const frontend::UserDictEntryModel& entry);
  // The "再読込" buttons: the engine re-reads its user dictionary file / the lists are
  // read again; no status text.
  void reload_user_dict();
  void reload_learning();
  void open_data_folder();
  void remove_learning_entry(const frontend::LearningEntryModel& entry);
  // Asks with an alert ("リセット" / "キャンセル"), then erases the learning data.
  void confirm_clear_learning();
  // An open panel, then the file's text to the engine's importer; the list is re-read
  // whatever the engine answered.
  void import_tsv();
  // A save panel with the format pop-up, then the list read at the start written as
  // TSV, CSV or JSON, mode 0600, replaced atomically.
  void export_user_dict();

  // --- recent conversions and feedback ---
  void refresh_recent_conversions();
  void clear_recent_conversions();
  void prefill_feedback(const frontend::RecentConversionModel& from);
  // Validates, then posts the request on the network queue and returns at once; the
  // answer sets feedback_status on the main queue.
  void submit_feedback();

 private:
  void add_bundle_id(std::vector<std::string> frontend::EngineConfigModel::*list, std::string& input,
                     std::string_view bundle_id);
  void remove_bundle_id(std::vector<std::string> frontend::EngineConfigModel::*list, std::string_view bundle_id);
  void finish_feedback(int status, std::optional<std::string> error);

  SettingsEnvironment env_;
  SettingsState state_;
  bool suppress_auto_save_ = false;
  std::function<void()> observer_;
  // Held strongly here, weakly by a request's answer.
  std::shared_ptr<SettingsViewModel*> self_;
};

}  // namespace kiroe::settings
