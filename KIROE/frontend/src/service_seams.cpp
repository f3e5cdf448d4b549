// The do-nothing services used until the service layer provides its own.
#include "kiroe/frontend/service_seams.hpp"

namespace kiroe::frontend {
namespace {

// Implements the service interfaces with empty bodies, so callers can hold a service reference and
// call it without testing for null; each accessor hands out one instance.
class NoUsageStatistics final : public UsageStatistics {
 public:
  void send_immediate(std::string_view, const EventProperties&) override {}
  void capture(std::string_view, const EventProperties&) override {}
  void record_commit_metrics(const CommitMetricsModel&) override {}
  void shutdown() override {}
};
class NoUpdateScheduler final : public UpdateScheduler {
 public:
  void start_background_scheduler() override {}
};
class NoSettingsWindow final : public SettingsWindow {
 public:
  void show() override {}
};

}  // namespace

// The function-local static is built on the first call and lasts until static destruction, so the
// reference must not be used after that.
UsageStatistics& no_usage_statistics() {
  static NoUsageStatistics s;
  return s;
}
UpdateScheduler& no_update_scheduler() {
  static NoUpdateScheduler s;
  return s;
}
SettingsWindow& no_settings_window() {
  static NoSettingsWindow s;
  return s;
}

}  // namespace kiroe::frontend
