#include "kiroe/services/dictionary_update_service.hpp"

namespace kiroe::services {

UsageEventSink usage_event_sink(frontend::UsageStatistics& statistics) {
  return [&statistics](const std::string& event, const nlohmann::json& properties) {
    statistics.send_immediate(event, frontend::EventProperties::parse(properties.dump()));
  };
}

DictionaryUpdateService::DictionaryUpdateService(platform::Platform& platform, frontend::UsageStatistics& statistics,
                                                 platform::HttpsClientOptions https, BridgeGetter bridge,
                                                 const EnvironmentLookup& env)
    : client_(std::move(https)),
      engine_(bridge ? std::move(bridge) : BridgeGetter(&frontend::KiroeSharedEngine::shared)),
      queue_(std::string(kDictUpdateQueueLabel), platform.clock) {
  updater_ = std::make_shared<DictionaryUpdater>(
      read_dictionary_updater_settings(platform.main_bundle, platform.paths.engine_data_directory(), env),
      DictionaryUpdaterDeps{engine_, queue_, platform.main_queue, client_, platform.log, status_,
                            usage_event_sink(statistics)});
  hook_ = std::make_unique<DictionaryUpdaterStartupHook>(updater_);
}

DictionaryUpdateService::~DictionaryUpdateService() {
  // Blocks still queued hold the updater weakly; dropping it first makes them do
  // nothing, and the queue's destructor then waits for the one that may be running.
  hook_.reset();
  updater_.reset();
}

}  // namespace kiroe::services
