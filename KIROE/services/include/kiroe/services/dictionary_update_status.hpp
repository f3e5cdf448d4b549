// DictionaryUpdateStatus: the texts the settings window shows about dictionary and
// model updates: the base dictionary, overlay and model in use, the time of the last
// check and the line the last check left.
//
// Main thread only: the updater and the start-up re-application hand their updates
// over by posting to the main queue; the settings window calls on the main thread.
// Every assignment of a property tells the observer its name, in the order the
// refresh assigns them, as a view would be told to redraw.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kiroe/services/dict_engine.hpp"

namespace kiroe::services {

class DictionaryUpdateStatus {
 public:
  using Observer = std::function<void(std::string_view property)>;

  bool is_checking() const { return is_checking_; }
  const std::string& base_version() const { return base_version_; }
  const std::string& overlay_version() const { return overlay_version_; }
  const std::string& overlay_counts_summary() const { return overlay_counts_summary_; }
  const std::string& reranker_status() const { return reranker_status_; }
  const std::string& last_checked_at() const { return last_checked_at_; }
  const std::string& status_message() const { return status_message_; }

  void set_observer(Observer observer) { observer_ = std::move(observer); }

  void set_checking(bool checking);

  // Rebuilds the version texts from the engine's facts and `bundled_base_version`
  // (the application bundle's, empty when it declares none); `last_checked` replaces
  // the time when present and not empty, `status_message` replaces the line when
  // present, even when empty.
  void refresh_from_engine(DictEngine& engine, const std::string& bundled_base_version,
                           const std::optional<std::string>& last_checked,
                           const std::optional<std::string>& status_message);

 private:
  void assign(std::string& field, std::string value, std::string_view name);

  bool is_checking_ = false;
  std::string base_version_ = "bundled";
  std::string overlay_version_ = "なし";
  std::string overlay_counts_summary_ = "0 語";
  std::string reranker_status_ = "未適用（基本辞書で動作）";
  std::string last_checked_at_ = "未確認";
  std::string status_message_;
  Observer observer_;
};

}  // namespace kiroe::services
