/*
 * Adapts the shared engine to the interface the dictionary updater works with, forwarding calls
 * and copying the frontend's info models into the services' own types. At startup the hook wraps
 * the bridge it receives in an adapter that lives for that one call, and the updater loads its
 * cached files through it.
 */
#include "kiroe/services/bridge_dict_engine.hpp"

namespace kiroe::services {

bool BridgeDictEngine::auto_dict_update() { return bridge_().get_config().auto_dict_update; }

bool BridgeDictEngine::reload_overlay_dict(const std::string& path) { return bridge_().reload_overlay_dict(path); }

void BridgeDictEngine::clear_overlay_dict() { bridge_().clear_overlay_dict(); }

// An empty version is passed on as no version, so the engine can tell "unknown" from a real text.
bool BridgeDictEngine::reload_base_dict(const std::string& path, const std::string& version) {
  return bridge_().reload_base_dict(path, version.empty() ? std::nullopt : std::optional<std::string>(version));
}

bool BridgeDictEngine::load_reranker(const std::string& path) { return bridge_().load_reranker(path); }

DictInfo BridgeDictEngine::dict_info() {
  const frontend::DictInfoModel m = bridge_().get_dict_info();
  return DictInfo{m.base_version, m.overlay_version, m.overlay_ja_count, m.overlay_en_count,
                  m.overlay_correction_count};
}

RerankerInfo BridgeDictEngine::reranker_info() {
  const frontend::RerankerInfoModel m = bridge_().get_reranker_info();
  return RerankerInfo{m.ready, m.model_name, m.quant_type, m.layers};
}

void DictionaryUpdaterStartupHook::apply_cached_dictionaries(frontend::KiroeSharedEngine& bridge) {
  BridgeDictEngine engine(bridge);
  updater_->apply_cached_dictionaries(engine);
}

}  // namespace kiroe::services
