// What the dictionary updater and its status object need of the engine: the
// auto-update setting, the three reloads, and the dictionary and model facts. The
// front end's engine bridge provides it (bridge_dict_engine.hpp); tests give a spy or
// the real engine. Implementations serialise their engine calls themselves and may be
// called from the updater's queue and from the main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kiroe::services {

struct DictInfo {
  std::string base_version = "bundled";
  std::optional<std::string> overlay_version;
  std::int64_t overlay_ja_count = 0;
  std::int64_t overlay_en_count = 0;
  std::int64_t overlay_correction_count = 0;
};

struct RerankerInfo {
  bool ready = false;
  std::optional<std::string> model_name;
  std::optional<std::string> quant_type;
  std::int64_t layers = 0;
};

class DictEngine {
 public:
  virtual ~DictEngine() = default;

  // The engine setting "auto_dict_update", read from the engine now.
  virtual bool auto_dict_update() = 0;
  virtual bool reload_overlay_dict(const std::string& path) = 0;
  virtual void clear_overlay_dict() = 0;
  // An empty version means none (the engine then labels the dictionary "bundled").
  virtual bool reload_base_dict(const std::string& path, const std::string& version) = 0;
  virtual bool load_reranker(const std::string& path) = 0;
  virtual DictInfo dict_info() = 0;
  virtual RerankerInfo reranker_info() = 0;
};

}  // namespace kiroe::services
