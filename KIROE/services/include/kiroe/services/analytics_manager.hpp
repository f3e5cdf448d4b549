// AnalyticsManager: anonymous usage statistics, sent only after the user has opted in
// and only when the build names an analytics project key (bundle key
// "KIROEPostHogAPIKey" or KIROE_POSTHOG_API_KEY; there is no built-in one, so a fresh
// build sends nothing anywhere). Callers hand it named events and the metrics of every
// commit; the commits are folded into counters sent every 300 s as one
// "typing_session_summary". Events queue up (at most 200) and go out as one batch
// when 20 are queued, with every send_immediate, every 30 s, and at shutdown. Nothing
// typed is ever sent, and neither the key nor a request body is ever logged.
//
// Threads: every public method may be called from any thread. Callers only read the
// gate (opt-in and key) and post a block to the analytics queue, which owns the event
// queue, the counters, the identifier in memory and the timers; the block reads the
// gate again, so what was scheduled just before an opt-out is neither queued nor sent.
// Batches are posted, fire-and-forget, to the session queue, which runs the blocking
// HTTPS requests; only shutdown waits for its batch, at most 1.5 s.
//
// Ownership: make it with create() (queued blocks hold it weakly). The queues, the
// client, the defaults and the bundle are borrowed and must outlive it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiroe/frontend/data_models.hpp"
#include "kiroe/frontend/service_seams.hpp"
#include "kiroe/platform/bundle.hpp"
#include "kiroe/platform/https_client.hpp"
#include "kiroe/platform/task_queue.hpp"
#include "kiroe/platform/user_defaults.hpp"
#include "kiroe/services/service_settings.hpp"

namespace kiroe::services {

// The analytics service's batch endpoint; a reserved ".example" host until the build
// chooses a real one.
inline constexpr std::string_view kDefaultAnalyticsBatchUrl = "https://analytics.kiroe.example/batch/";
inline constexpr std::string_view kAnalyticsQueueLabel = "dev.kiroe.inputmethod.KIROE.analytics";
inline constexpr std::string_view kAnalyticsOptInKey = "dev.kiroe.inputmethod.KIROE.analytics.optInV2";
inline constexpr std::string_view kAnalyticsDistinctIdKey = "dev.kiroe.inputmethod.KIROE.analytics.distinctId";

// The key from the bundle key "KIROEPostHogAPIKey" or KIROE_POSTHOG_API_KEY, else
// none; the endpoint from "KIROEPostHogBatchURL" or KIROE_POSTHOG_BATCH_URL, else the
// built-in one. Both are settings of the build, read once.
struct AnalyticsSettings {
  ServiceSetting api_key;  // empty: nothing is ever queued or sent
  std::string batch_url = std::string(kDefaultAnalyticsBatchUrl);
};
AnalyticsSettings read_analytics_settings(const platform::Bundle& bundle, const EnvironmentLookup& env = {});

// The client time-outs of one batch: 8 s without progress, 12 s for the whole post.
platform::HttpsClientOptions analytics_client_options();

struct AnalyticsDeps {
  platform::TaskQueue& analytics_queue;  // serial; its clock runs the timers and stamps the events
  platform::TaskQueue& session_queue;    // serial; runs the batch requests
  platform::HttpsClient& https;
  platform::UserDefaults& defaults;  // the application's own suite
  const platform::Bundle& bundle;
  // The dictionary versions (the bridge's get_dict_info); DictInfoModel::empty() when empty.
  std::function<frontend::DictInfoModel()> dict_info;
  // "major.minor.patch" of the running system; the kernel release when empty.
  std::function<std::string()> os_version;
  // The user's preferred languages, most preferred first; from LANGUAGE, LC_ALL,
  // LC_MESSAGES and LANG when empty.
  std::function<std::vector<std::string>()> preferred_languages;
};

class AnalyticsManager final : public frontend::UsageStatistics, public std::enable_shared_from_this<AnalyticsManager> {
 public:
  static constexpr std::size_t kFlushThreshold = 20;
  static constexpr std::size_t kQueueCap = 200;
  static constexpr std::size_t kLatencySampleCap = 500;
  static constexpr std::chrono::seconds kFlushInterval{30};
  static constexpr std::chrono::seconds kSummaryInterval{300};
  static constexpr std::chrono::milliseconds kShutdownWait{1'500};

  // Reads the opt-in; when it is on, takes or makes the identifier and starts the
  // timers, on the calling thread, before any work is queued.
  static std::shared_ptr<AnalyticsManager> create(AnalyticsSettings settings, AnalyticsDeps deps);
  ~AnalyticsManager() override;
  AnalyticsManager(const AnalyticsManager&) = delete;
  AnalyticsManager& operator=(const AnalyticsManager&) = delete;

  // The opt-in as user defaults hold it now; false when absent.
  bool is_enabled() const;
  // Writes the opt-in at once, then starts (on) or stops and forgets everything (off)
  // on the queue.
  void set_enabled(bool enabled);

  void capture(std::string_view event, const frontend::EventProperties& properties) override;
  void capture(std::string_view event) { capture(event, frontend::EventProperties::object()); }
  void send_immediate(std::string_view event, const frontend::EventProperties& properties) override;
  void send_immediate(std::string_view event) { send_immediate(event, frontend::EventProperties::object()); }
  void record_commit_metrics(const frontend::CommitMetricsModel& metrics) override;
  // Stops the timers for good; inside the gate queues the summary and posts what is
  // queued, waiting at most 1.5 s for the reply. Blocks until the queue has done it.
  void shutdown() override;
  // Empties the queue and the counters; a new identifier when opted in, else none.
  void reset_distinct_id();

 private:
  friend class AnalyticsManagerTestPeer;
  AnalyticsManager(AnalyticsSettings settings, AnalyticsDeps deps);

  bool gate_open() const { return !api_key_.empty() && is_enabled(); }
  void post(std::function<void(AnalyticsManager&)> work);

  void start_timers_locked();
  void stop_timers_locked();
  std::string ensure_distinct_id_locked();
  void forget_distinct_id_locked();
  void reset_summary_locked();
  void enqueue_locked(std::string_view event, frontend::EventProperties properties);
  void enqueue_summary_if_needed_locked();
  void flush_locked(bool sync);
  void fold_commit_metrics_locked(const frontend::CommitMetricsModel& m);
  void add_standard_properties(frontend::EventProperties& properties) const;

  const std::string api_key_;
  const std::string batch_url_;
  std::optional<platform::UrlParts> batch_endpoint_;
  AnalyticsDeps deps_;
  std::atomic<bool> shut_down_{false};
  // Set when the manager goes away: a batch still waiting for its reply is abandoned
  // then, so the session queue can be joined at exit without waiting for a time-out.
  std::shared_ptr<std::atomic<bool>> abandon_ = std::make_shared<std::atomic<bool>>(false);

  // Owned by the analytics queue (and by create() before any work is queued).
  std::optional<std::string> distinct_id_;
  std::deque<nlohmann::ordered_json> event_queue_;
  std::optional<platform::TimerId> flush_timer_;
  std::optional<platform::TimerId> summary_timer_;
  std::int64_t commit_count_ = 0;
  std::int64_t total_clauses_ = 0;
  std::int64_t total_chars_ = 0;
  std::int64_t ja_only_commits_ = 0;
  std::int64_t en_only_commits_ = 0;
  std::int64_t mixed_commits_ = 0;
  std::int64_t candidate_changed_commits_ = 0;
  std::int64_t typo_correction_commits_ = 0;
  std::int64_t live_conversion_commits_ = 0;
  std::int64_t max_selected_rank_seen_ = 0;
  std::vector<std::uint64_t> latency_samples_us_;
};

// "ja" when the first preferred language starts with "ja" or there is none, else "en".
std::string analytics_locale(const std::vector<std::string>& preferred_languages);
// The first three dot-separated numbers at the start of `release` ("6.1.0-18-amd64"
// gives "6.1.0"), missing ones as 0.
std::string os_version_from_release(std::string_view release);
// Internet date-time in UTC with milliseconds: "2026-01-31T08:05:09.042Z".
std::string iso8601_utc_millis(std::chrono::system_clock::time_point t);

}  // namespace kiroe::services
