// The dictionary updater on the front end's engine bridge: BridgeDictEngine gives the
// updater the bridge's reloads and facts, and DictionaryUpdaterStartupHook is the
// bridge's start-up re-application hook.
//
// The bridge hands the hook the bridge being created (the shared instance is not
// available yet), so the hook re-applies through that one; the updater's later checks
// reach the bridge through the getter given to BridgeDictEngine (in the application,
// KiroeSharedEngine::shared). Thread-safe as the bridge is.
#pragma once

#include <functional>
#include <memory>

#include "kiroe/frontend/shared_engine.hpp"
#include "kiroe/services/dict_engine.hpp"
#include "kiroe/services/dictionary_updater.hpp"

namespace kiroe::services {

class BridgeDictEngine final : public DictEngine {
 public:
  explicit BridgeDictEngine(frontend::KiroeSharedEngine& bridge)
      : bridge_([&bridge]() -> frontend::KiroeSharedEngine& { return bridge; }) {}
  explicit BridgeDictEngine(std::function<frontend::KiroeSharedEngine&()> bridge) : bridge_(std::move(bridge)) {}

  bool auto_dict_update() override;
  bool reload_overlay_dict(const std::string& path) override;
  void clear_overlay_dict() override;
  bool reload_base_dict(const std::string& path, const std::string& version) override;
  bool load_reranker(const std::string& path) override;
  DictInfo dict_info() override;
  RerankerInfo reranker_info() override;

 private:
  std::function<frontend::KiroeSharedEngine&()> bridge_;
};

class DictionaryUpdaterStartupHook final : public frontend::StartupReapplier {
 public:
  explicit DictionaryUpdaterStartupHook(std::shared_ptr<DictionaryUpdater> updater) : updater_(std::move(updater)) {}
  void apply_cached_dictionaries(frontend::KiroeSharedEngine& bridge) override;

 private:
  std::shared_ptr<DictionaryUpdater> updater_;
};

}  // namespace kiroe::services
