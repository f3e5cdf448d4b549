// The front end's services made and joined together; see the header for the order.
#include "kiroe/app/front_end_services.hpp"

#include "kiroe/platform/accessibility_trust.hpp"
#include "kiroe/platform/running_apps.hpp"
#include "kiroe/services/service_settings.hpp"
#include "kiroe/settings/feedback_request.hpp"
#include "kiroe/settings/section_content.hpp"

namespace kiroe::app {
namespace {

// Builds the statistics, the two updaters, the feedback queue and client and the window host, and
// lends them to the settings window. The page host gets functions that read status or start a
// check when called, while the settings view model gets an environment made of references. Both
// lead back to this one object, so it has to outlive every window made from it. The engine is
// reached through one accessor, which prefers the bridge given in the options over the
// process-wide one.
class NoWorkspace final : public platform::Workspace {
 public:
  bool open_url(std::string_view) override { return false; }
  bool open_folder(const std::filesystem::path&) override { return false; }
};

platform::Workspace& no_workspace() {
  static NoWorkspace w;
  return w;
}

}  // namespace

// A missing version getter counts as an empty version. The two nullopt arguments leave the time
// and the message of the last check as they were, so only the engine's facts are read again.
void DictionaryStatusRefresherAdapter::refresh_from_engine() {
  status_.refresh_from_engine(engine_, bundled_base_version_ ? bundled_base_version_() : std::string(), std::nullopt,
                              std::nullopt);
}

// The initialisers read options_, because the parameter has been moved from. The lambdas capture
// this and call bridge() only when invoked, so the engine is not created by making them.
// Statistics get a dictionary getter only when a bridge was supplied; with the service mode's
// empty bridge they get an empty function.
FrontEndServices::FrontEndServices(platform::Platform& platform, FrontEndOptions options)
    : platform_(platform),
      options_(std::move(options)),
      statistics_(platform, options_.analytics_https,
                  options_.bridge
                      ? services::AnalyticsService::DictInfoGetter([this] { return bridge().get_dict_info(); })
                      : services::AnalyticsService::DictInfoGetter(),
                  options_.env),
      dictionary_updates_(platform, statistics_, options_.dictionary_https, options_.bridge, options_.env),
      app_updates_(platform, statistics_, options_.app_https, options_.env),
      dict_engine_([this]() -> frontend::KiroeSharedEngine& { return bridge(); }),
      dictionary_refresher_(dictionary_updates_.status(), dict_engine_,
                            [bundle = platform.main_bundle] { return services::bundled_base_version_string(bundle); }),
      feedback_queue_("dev.kiroe.inputmethod.KIROE.feedback", platform.clock),
      feedback_https_(settings::feedback_client_options()),
      window_host_(platform.main_queue, page_sources(), options_.workspace, options_.print) {}

FrontEndServices::~FrontEndServices() {
  // The window's page server answers through the view model, which holds the
  // services below; it stops before any of them goes.
  owned_window_.controller.reset();
}

frontend::KiroeSharedEngine& FrontEndServices::bridge() const {
  return options_.bridge ? options_.bridge() : frontend::KiroeSharedEngine::shared();
}

// Runs while window_host_ is being initialised, so it only stores functions and a pointer; the
// updaters are used when the page calls back. The workspace pointer may be null here, unlike the
// reference in the settings environment.
settings::PageSources FrontEndServices::page_sources() {
  settings::PageSources s;
  // Read at every rebuild of the page, on the main thread, where the status objects live.
  s.dict_status = [this] { return settings::dict_status_view(dictionary_updates_.status()); };
  s.app_status = [this] { return settings::app_status_view(app_updates_.status()); };
  s.actions.check_dictionary = [this] { dictionary_updates_.check_for_updates(true); };
  s.actions.check_app = [this] { app_updates_.check_for_updates(true); };
  s.actions.workspace = options_.workspace;
  return s;
}

// Makes a new environment on each call, but over the same services. It calls bridge(), which
// brings up the shared engine if nothing has used it yet, so the shared engine's options must be
// configured before the first call.
settings::SettingsEnvironment FrontEndServices::settings_environment() {
  return settings::SettingsEnvironment{bridge(),
                                       platform_.main_queue,
                                       feedback_queue_,
                                       feedback_https_,
                                       platform_.main_bundle,
                                       panels_,
                                       alerts_,
                                       platform::no_running_applications(),
                                       platform::session_accessibility_trust(),
                                       options_.workspace ? *options_.workspace : no_workspace(),
                                       analytics_switch_,
                                       dictionary_refresher_,
                                       settings::kFeedbackEndpoint};
}

// Hands over a function rather than a finished environment, so preparing the window does not
// itself ask for the engine.
frontend::SettingsWindow& FrontEndServices::configure_shared_settings_window() {
  settings::SettingsWindowController::configure_shared([this] { return settings_environment(); }, window_host_);
  return shared_window_;
}

void FrontEndServices::OwnedWindow::show() {
  // The controller is made at the first show and reused afterwards, until the destructor above
  // resets it.
  if (!controller) {
    controller =
        std::make_unique<settings::SettingsWindowController>(owner_.settings_environment(), owner_.window_host_);
  }
  controller->show();
}

}  // namespace kiroe::app
