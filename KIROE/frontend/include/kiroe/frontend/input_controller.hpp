// KiroeInputController: the input-method controller the server makes for each client
// text field. It decides for every key and modifier event whether the engine or the
// application gets it, turns engine replies into inserted text, marked text with
// underlines, the caret rectangle, the candidate window and the correction badge, and
// runs the idle re-rank timer (0.18 s after the last key, while a composition is shown
// without a candidate window and a model is ready). It also answers the framework's
// activation, deactivation, commit and input-mode calls and builds the input method's
// menu (input_controller_modes.cpp).
//
// One engine session per controller, made with it and freed with it. Everything runs
// on the main thread; work reached from elsewhere (panel updates, timer creation and
// invalidation) queues itself on the main queue. Queued work, the timer and the
// candidate window's click handler hold the controller and the client only weakly, so
// they do nothing once either is gone.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kiroe/frontend/candidate_window.hpp"
#include "kiroe/frontend/command_tap.hpp"
#include "kiroe/frontend/correction_badge.hpp"
#include "kiroe/frontend/service_seams.hpp"
#include "kiroe/frontend/session_client.hpp"
#include "kiroe/frontend/shared_engine.hpp"
#include "kiroe/frontend/surrounding_text.hpp"
#include "kiroe/platform/desktop.hpp"
#include "kiroe/platform/key_event.hpp"
#include "kiroe/platform/menu.hpp"
#include "kiroe/platform/platform.hpp"
#include "kiroe/platform/text_input_client.hpp"

namespace kiroe::frontend {

// The client as the framework passes it: null when it does not implement the protocol.
using ClientRef = std::shared_ptr<platform::TextInputClient>;

// What one controller works with. The panels are the process's two (shared by every
// controller); null services are the do-nothing ones.
struct ControllerEnvironment {
  platform::Platform& platform;
  platform::Desktop& desktop;
  KiroeSharedEngine& bridge;
  CandidateWindowController& candidate_window;
  CorrectionBadgeController& correction_badge;
  UsageStatistics* statistics = nullptr;
  SettingsWindow* settings_window = nullptr;
  UpdateChecker* dictionary_updater = nullptr;
  UpdateChecker* app_updater = nullptr;
};

inline constexpr const char* kRomanModeId = "dev.kiroe.inputmethod.KIROE.Roman";
inline constexpr const char* kJapaneseModeId = "dev.kiroe.inputmethod.KIROE.Japanese";

class KiroeInputController {
 public:
  explicit KiroeInputController(const ControllerEnvironment& env);
  ~KiroeInputController();
  KiroeInputController(const KiroeInputController&) = delete;
  KiroeInputController& operator=(const KiroeInputController&) = delete;

  // Key-down and modifier-change events (mask 5120).
  std::uint64_t recognized_events() const { return platform::kKeyDownMask | platform::kFlagsChangedMask; }
  // True when the event is consumed; null events pass.
  bool handle(const platform::KeyEvent* event, const ClientRef& client);

  void apply_engine_response(const EngineResponseModel& response, const ClientRef& client);
  void commit_pending_preedit(const ClientRef& client);
  void update_auxiliary_panels_sync(const EngineResponseModel& response, const platform::Rect& cursor_rect,
                                    bool has_valid_cursor_rect, const ClientRef& client);
  void schedule_idle_rerank_timer(const ClientRef& client);
  void cancel_idle_rerank_timer();

  // Activation, modes and menu.
  void activate_server(const ClientRef& client);
  void deactivate_server(const ClientRef& client);
  void commit_composition(const ClientRef& client);
  // `value` is nullopt when the framework's value is not a string.
  void set_value(const std::optional<std::string>& value, std::int64_t tag, const ClientRef& client);
  platform::Menu menu();
  void open_settings();
  void open_data_directory();
  void reload_user_dict();
  void check_dict_updates();
  void check_app_updates();

  KiroeSessionClient& session() { return session_; }
  SurroundingTextReader& surrounding_text() { return context_; }
  std::uint64_t idle_rerank_generation() const { return idle_generation_; }
  bool idle_rerank_timer_pending() const { return idle_timer_.has_value(); }

 private:
  SurroundingContext extract_context(const ClientRef& client, const EngineConfigModel& config);
  void hide_panels();
  void update_panels(const EngineResponseModel& response, const platform::Rect& cursor_rect, bool valid,
                     const std::weak_ptr<platform::TextInputClient>& client);
  // The five steps of deactivation and a commit request.
  void commit_and_forget(const ClientRef& client);
  void on_candidate_click(std::int64_t index, const std::weak_ptr<platform::TextInputClient>& client);
  void on_idle_timer(std::uint64_t generation, const std::weak_ptr<platform::TextInputClient>& client);
  UsageStatistics& statistics() const;

  platform::Platform& platform_;
  platform::Desktop& desktop_;
  KiroeSharedEngine& bridge_;
  CandidateWindowController& candidate_window_;
  CorrectionBadgeController& correction_badge_;
  UsageStatistics* statistics_;
  SettingsWindow* settings_window_;
  UpdateChecker* dictionary_updater_;
  UpdateChecker* app_updater_;

  KiroeSessionClient session_;
  CommandTapDetector cmd_tap_detector_;
  SurroundingTextReader context_;
  std::optional<platform::TimerId> idle_timer_;
  std::uint64_t idle_generation_ = 0;
  std::weak_ptr<platform::TextInputClient> idle_client_;
  // Held weakly by queued work, the timer and click handlers: gone with the controller.
  std::shared_ptr<KiroeInputController*> self_ = std::make_shared<KiroeInputController*>(this);
};

}  // namespace kiroe::frontend
