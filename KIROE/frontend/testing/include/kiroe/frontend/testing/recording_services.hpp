// Recording fakes of the service seams. They all write to one Journal, so a test can
// check the order in which different services were called. Thread-safe.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "kiroe/frontend/service_seams.hpp"

namespace kiroe::frontend::testing {

class Journal {
 public:
  void add(std::string entry);
  std::vector<std::string> entries() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> entries_;
};

// Entries: "statistics send EVENT PROPS", "statistics capture EVENT PROPS",
// "statistics metrics CHARS", "statistics shutdown".
class RecordingUsageStatistics final : public UsageStatistics {
 public:
  explicit RecordingUsageStatistics(Journal& journal) : journal_(journal) {}
  void send_immediate(std::string_view event, const EventProperties& properties) override;
  void capture(std::string_view event, const EventProperties& properties) override;
  void record_commit_metrics(const CommitMetricsModel& metrics) override;
  void shutdown() override;
  // Runs inside shutdown(), e.g. to observe what is still alive at that moment.
  std::function<void()> on_shutdown;

 private:
  Journal& journal_;
};

// Entry: "NAME started".
class RecordingUpdateScheduler final : public UpdateScheduler {
 public:
  RecordingUpdateScheduler(Journal& journal, std::string name) : journal_(journal), name_(std::move(name)) {}
  void start_background_scheduler() override { journal_.add(name_ + " started"); }

 private:
  Journal& journal_;
  std::string name_;
};

// Entry: "settings shown".
class RecordingSettingsWindow final : public SettingsWindow {
 public:
  explicit RecordingSettingsWindow(Journal& journal) : journal_(journal) {}
  void show() override { journal_.add("settings shown"); }

 private:
  Journal& journal_;
};

// Entry: "NAME check force=true|false".
class RecordingUpdateChecker final : public UpdateChecker {
 public:
  RecordingUpdateChecker(Journal& journal, std::string name) : journal_(journal), name_(std::move(name)) {}
  void check_for_updates(bool force) override { journal_.add(name_ + " check force=" + (force ? "true" : "false")); }

 private:
  Journal& journal_;
  std::string name_;
};

}  // namespace kiroe::frontend::testing
