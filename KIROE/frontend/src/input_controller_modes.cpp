// The input controller's activation, deactivation, commit request, input modes and menu.
#include "kiroe/frontend/input_controller.hpp"

namespace kiroe::frontend {

// Handles what happens around the keys: activation, deactivation, commit requests, mode choice and
// the menu commands. Deactivation and commit requests share commit_and_forget, which ends the
// composition, while activation only stops the idle timer and drops the cached context. Menu
// commands go to the settings window, the bridge, the workspace and the updaters, with substitutes
// where an optional one is absent.
void KiroeInputController::activate_server(const ClientRef&) {
  cancel_idle_rerank_timer();
  context_.forget_cache();
}

// The timer is cancelled first so no re-rank belongs to the ended composition, and the text is
// committed before the session's context is reset.
void KiroeInputController::commit_and_forget(const ClientRef& client) {
  cancel_idle_rerank_timer();
  commit_pending_preedit(client);
  session_.reset_context();
  context_.forget_cache();
  hide_panels();
}

void KiroeInputController::deactivate_server(const ClientRef& client) { commit_and_forget(client); }

void KiroeInputController::commit_composition(const ClientRef& client) { commit_and_forget(client); }

void KiroeInputController::set_value(const std::optional<std::string>& value, std::int64_t, const ClientRef& client) {
  if (!value) return;
  cancel_idle_rerank_timer();
  std::optional<bool> direct_english;
  if (*value == kRomanModeId) direct_english = true;
  if (*value == kJapaneseModeId) direct_english = false;
  // An id that matches neither mode leaves this empty, and the session is not touched.
  if (!direct_english) return;
  const EngineResponseModel reply = session_.set_direct_english(*direct_english);
  // Switching commits pending text, which the engine reports; a reply with nothing in
  // it (the same mode chosen again) leaves the client alone.
  if (!reply.committed.empty() || !reply.preedit.empty()) apply_engine_response(reply, client);
}

platform::Menu KiroeInputController::menu() {
  std::weak_ptr<KiroeInputController*> weak = self_;
  // Wraps a member function in a closure that holds the controller weakly, so a menu item chosen
  // after the controller is gone does nothing.
  auto action = [weak](void (KiroeInputController::*fn)()) {
    return [weak, fn] {
      if (auto s = weak.lock()) ((**s).*fn)();
    };
  };
  return {
      "KIROE",
      {
          {"KIROE の設定…", ",", "openSettings:", action(&KiroeInputController::open_settings)},
          {"ユーザー辞書フォルダを開く", "", "openDataDirectory:", action(&KiroeInputController::open_data_directory)},
          {"ユーザー辞書を再読み込み", "", "reloadUserDict:", action(&KiroeInputController::reload_user_dict)},
          {"辞書アップデートを確認", "", "checkDictUpdates:", action(&KiroeInputController::check_dict_updates)},
          {"アプリのアップデートを確認", "", "checkAppUpdates:", action(&KiroeInputController::check_app_updates)},
      }};
}

void KiroeInputController::open_settings() {
  SettingsWindow& window = settings_window_ ? *settings_window_ : no_settings_window();
  if (platform_.main_queue.is_current()) {
    window.show();
  } else {
    // Captures the window by reference and not the controller, so the window must outlive the
    // queued block.
    platform_.main_queue.post([&window] { window.show(); });
  }
}

void KiroeInputController::open_data_directory() {
  desktop_.workspace.open_url(platform::file_url(bridge_.data_directory()));
}

void KiroeInputController::reload_user_dict() {
  bridge_.reload_user_dict();
  statistics().capture("user_dict_reloaded", EventProperties::object());
}

void KiroeInputController::check_dict_updates() {
  (dictionary_updater_ ? *dictionary_updater_ : no_update_checker()).check_for_updates(true);
}

void KiroeInputController::check_app_updates() {
  (app_updater_ ? *app_updater_ : no_update_checker()).check_for_updates(true);
}

}  // namespace kiroe::frontend
