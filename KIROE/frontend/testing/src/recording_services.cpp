// The journal and the recording fakes of the services.
#include "kiroe/frontend/testing/recording_services.hpp"

namespace kiroe::frontend::testing {

// Writes service calls as text lines into one mutex-guarded journal, so a test can compare the
// order of events across services. The statistics fake sends nothing; it turns each call into an
// entry built from the event name and its properties.
void Journal::add(std::string entry) {
  std::lock_guard lock(mu_);
  entries_.push_back(std::move(entry));
}

std::vector<std::string> Journal::entries() const {
  // The copy is made under the lock, so callers can read it while others add.
  std::lock_guard lock(mu_);
  return entries_;
}

void RecordingUsageStatistics::send_immediate(std::string_view event, const EventProperties& properties) {
  journal_.add("statistics send " + std::string(event) + " " + properties.dump());
}
void RecordingUsageStatistics::capture(std::string_view event, const EventProperties& properties) {
  journal_.add("statistics capture " + std::string(event) + " " + properties.dump());
}
void RecordingUsageStatistics::record_commit_metrics(const CommitMetricsModel& metrics) {
  journal_.add("statistics metrics " + std::to_string(metrics.char_count));
}
void RecordingUsageStatistics::shutdown() {
  journal_.add("statistics shutdown");
  if (on_shutdown) on_shutdown();
}

}  // namespace kiroe::frontend::testing
