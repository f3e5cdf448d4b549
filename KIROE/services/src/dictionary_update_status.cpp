/*
 * Turns what the engine reports about its dictionaries and reranker into display strings, and
 * tells an optional observer the name of each field written. The updater posts refresh_from_engine
 * to the main queue, together with the time and message of a check when there are any.
 */
#include "kiroe/services/dictionary_update_status.hpp"

namespace kiroe::services {

// Stores first and notifies second, so an observer that reads the field back gets the new value.
// It is called even when the value has not changed.
void DictionaryUpdateStatus::assign(std::string& field, std::string value, std::string_view name) {
  field = std::move(value);
  if (observer_) observer_(name);
}

void DictionaryUpdateStatus::set_checking(bool checking) {
  is_checking_ = checking;
  if (observer_) observer_("isChecking");
}

void DictionaryUpdateStatus::refresh_from_engine(DictEngine& engine, const std::string& bundled_base_version,
                                                 const std::optional<std::string>& last_checked,
                                                 const std::optional<std::string>& status_message) {
  const DictInfo info = engine.dict_info();
  // The engine's "bundled" is replaced by the real version when that is known, for example
  // "2026.01 (同梱)"; otherwise the bare word is shown.
  if (info.base_version == "bundled" && !bundled_base_version.empty()) {
    assign(base_version_, bundled_base_version + " (同梱)", "baseVersion");
  } else {
    assign(base_version_, info.base_version, "baseVersion");
  }
  if (info.overlay_version && !info.overlay_version->empty()) {
    assign(overlay_version_, *info.overlay_version, "overlayVersion");
    assign(overlay_counts_summary_,
           "日 " + std::to_string(info.overlay_ja_count) + " / 英 " + std::to_string(info.overlay_en_count) +
               " / 補正 " + std::to_string(info.overlay_correction_count),
           "overlayCountsSummary");
  } else {
    assign(overlay_version_, "なし", "overlayVersion");
    assign(overlay_counts_summary_, "未適用", "overlayCountsSummary");
  }
  const RerankerInfo model = engine.reranker_info();
  if (model.ready) {
    assign(reranker_status_,
           model.model_name.value_or("Tenoru") + " (" + model.quant_type.value_or("GGUF") + " / " +
               std::to_string(model.layers) + "L)",
           "rerankerStatus");
  } else {
    assign(reranker_status_, "未適用（署名付き配信で自動導入）", "rerankerStatus");
  }
  // Without a new time the earlier one stays on display, as after a failed check. An empty status
  // message, unlike an empty time, does overwrite the old text.
  if (last_checked && !last_checked->empty()) assign(last_checked_at_, *last_checked, "lastCheckedAt");
  if (status_message) assign(status_message_, *status_message, "statusMessage");
}

}  // namespace kiroe::services
