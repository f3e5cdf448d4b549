// Launch and termination of the service mode, in the order the services rely on.
#include "kiroe/app/app_delegate.hpp"

#include "kiroe/app/identity.hpp"

namespace kiroe::app {

// Replaces null statistics and updater pointers with shared defaults, so launch and termination
// can call through them unchecked. Launch registers the bundle and creates the server, then brings
// up the engine bridge before statistics and the two update schedulers start. Termination runs on
// the same services and the same bridge.
AppDelegate::AppDelegate(platform::Platform& platform, AppServices services)
    : platform_(platform), services_(std::move(services)) {
  if (services_.statistics == nullptr) services_.statistics = &frontend::no_usage_statistics();
  if (services_.dictionary_updates == nullptr) services_.dictionary_updates = &frontend::no_update_scheduler();
  if (services_.app_updates == nullptr) services_.app_updates = &frontend::no_update_scheduler();
}

frontend::KiroeSharedEngine& AppDelegate::bridge() {
  return services_.bridge ? services_.bridge() : frontend::KiroeSharedEngine::shared();
}

void AppDelegate::application_did_finish_launching() {
  const std::string bundle_id = bundle_identifier(platform_.main_bundle);
  const std::string connection = connection_name(platform_.main_bundle);
  // A failed registration leaves the source as the system already knows it.
  (void)platform_.input_sources.register_bundle(platform_.main_bundle.path());
  // A repeated launch call keeps the server that is already there.
  if (!server_) server_.emplace(connection, bundle_id);
  // Called only for its effect: the engine exists before the first event is sent.
  bridge();
  services_.statistics->send_immediate("app_launched", frontend::EventProperties::object());
  services_.dictionary_updates->start_background_scheduler();
  services_.app_updates->start_background_scheduler();
  platform_.log.write("[KIROE] IMKServer started (connection=" + connection + ", bundle=" + bundle_id + ")");
}

void AppDelegate::application_will_terminate() {
  // Statistics go first, while the engine is still alive to answer them.
  services_.statistics->shutdown();
  bridge().shutdown();
}

}  // namespace kiroe::app
