// The services later layers provide, as the front end and the executable call them:
// usage statistics, the two update schedulers (dictionaries and the application) and
// the settings window. Each is a small interface with a do-nothing implementation, so
// the input method runs complete before the services exist; the service layer
// implements them and the executable passes its implementations down.
// Implementations must be thread-safe unless said otherwise.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "kiroe/frontend/reply_models.hpp"

namespace kiroe::frontend {

// Properties of one usage event: a JSON object of names to booleans, numbers or texts.
using EventProperties = nlohmann::ordered_json;

class UsageStatistics {
 public:
  virtual ~UsageStatistics() = default;
  // Sent at once when statistics are enabled ("app_launched").
  virtual void send_immediate(std::string_view event, const EventProperties& properties) = 0;
  // Queued with the next batch ("mode_toggled", ...).
  virtual void capture(std::string_view event, const EventProperties& properties) = 0;
  // The metrics of one committed text, passed on unchanged.
  virtual void record_commit_metrics(const CommitMetricsModel& metrics) = 0;
  // Flushes pending events with a bounded wait; called once, before the engine shuts down.
  virtual void shutdown() = 0;
};

class UpdateScheduler {
 public:
  virtual ~UpdateScheduler() = default;
  // Starts the periodic checks on the service's own queue and returns at once.
  virtual void start_background_scheduler() = 0;
};

// Called on the main thread only.
class SettingsWindow {
 public:
  virtual ~SettingsWindow() = default;
  virtual void show() = 0;
};

UsageStatistics& no_usage_statistics();
UpdateScheduler& no_update_scheduler();
SettingsWindow& no_settings_window();

}  // namespace kiroe::frontend
