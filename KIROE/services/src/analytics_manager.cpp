// The manager's set-up, its public operations (the gate read and the hand-over to the
// analytics queue), the opt-in reaction, the identifier and the timers. Building,
// summarising and sending the events is in analytics_events.cpp.
#include "kiroe/services/analytics_manager.hpp"

#include <future>

#include "kiroe/platform/crypto.hpp"

namespace kiroe::services {

// The key keeps its source along with its text; the URL keeps only its text. With neither bundle
// nor environment set, the key is empty and its source is Default.
AnalyticsSettings read_analytics_settings(const platform::Bundle& bundle, const EnvironmentLookup& env) {
  AnalyticsSettings s;
  s.api_key = lookup_service_setting(bundle, "KIROEPostHogAPIKey", "KIROE_POSTHOG_API_KEY", "", env);
  s.batch_url =
      lookup_service_setting(bundle, "KIROEPostHogBatchURL", "KIROE_POSTHOG_BATCH_URL", kDefaultAnalyticsBatchUrl, env)
          .value;
  return s;
}

platform::HttpsClientOptions analytics_client_options() {
  platform::HttpsClientOptions o;
  o.connect_timeout = std::chrono::seconds(8);
  o.idle_timeout = std::chrono::seconds(8);
  o.request_timeout = std::chrono::seconds(12);
  o.overall_timeout = std::chrono::seconds(12);
  return o;
}

// Members initialise in declaration order, so batch_url_ has to be declared before
// batch_endpoint_, which parses the text already moved into it.
AnalyticsManager::AnalyticsManager(AnalyticsSettings settings, AnalyticsDeps deps)
    : api_key_(std::move(settings.api_key.value)),
      batch_url_(std::move(settings.batch_url)),
      batch_endpoint_(platform::parse_url(batch_url_)),
      deps_(std::move(deps)) {}

// The timers hold the manager weakly, and weak_from_this() is empty inside a constructor, so they
// start only once the shared_ptr exists. The _locked calls run on the caller's thread here; the
// identifier is settled before a timer can bring the queue into play.
std::shared_ptr<AnalyticsManager> AnalyticsManager::create(AnalyticsSettings settings, AnalyticsDeps deps) {
  std::shared_ptr<AnalyticsManager> m(new AnalyticsManager(std::move(settings), std::move(deps)));
  if (m->is_enabled()) {
    m->ensure_distinct_id_locked();
    m->start_timers_locked();
  }
  return m;
}

AnalyticsManager::~AnalyticsManager() {
  // Requests hold their own share of this flag, so one still on the session queue can see it after
  // the manager is gone.
  abandon_->store(true);
  // Queued blocks and timer firings find the manager gone; the timers themselves are
  // cancelled so the queue does not keep firing them for nothing.
  if (flush_timer_) deps_.analytics_queue.cancel(*flush_timer_);
  if (summary_timer_) deps_.analytics_queue.cancel(*summary_timer_);
}

// A missing or non-boolean value counts as not opted in.
bool AnalyticsManager::is_enabled() const {
  const auto v = deps_.defaults.value(kAnalyticsOptInKey);
  return v && v->is_boolean() && v->get<bool>();
}

// The serial queue takes the place of a mutex: _locked methods expect to run on it. The lock taken
// here keeps the manager alive until `work` returns.
void AnalyticsManager::post(std::function<void(AnalyticsManager&)> work) {
  std::weak_ptr<AnalyticsManager> weak = weak_from_this();
  deps_.analytics_queue.post([weak, work = std::move(work)] {
    if (auto self = weak.lock()) work(*self);
  });
}

// The setting changes at once, the clean-up follows in queue order. Each block acts on its own
// `enabled`, so off then on in quick succession still drops the old identifier and makes a new
// one.
void AnalyticsManager::set_enabled(bool enabled) {
  deps_.defaults.set_value(kAnalyticsOptInKey, enabled);
  post([enabled](AnalyticsManager& m) {
    if (enabled) {
      m.ensure_distinct_id_locked();
      m.start_timers_locked();
    } else {
      m.stop_timers_locked();
      m.event_queue_.clear();
      m.reset_summary_locked();
      m.forget_distinct_id_locked();
    }
  });
}

// The gate is read here and again in enqueue_locked, so an event posted just before an opt-out is
// not queued after it.
void AnalyticsManager::capture(std::string_view event, const frontend::EventProperties& properties) {
  if (!gate_open()) return;
  post([event = std::string(event), properties](AnalyticsManager& m) {
    m.enqueue_locked(event, properties);
    if (m.event_queue_.size() >= kFlushThreshold) m.flush_locked(false);
  });
}

// The flush sends the whole queue, so events captured earlier leave in the same batch, ahead of
// this one.
void AnalyticsManager::send_immediate(std::string_view event, const frontend::EventProperties& properties) {
  if (!gate_open()) return;
  post([event = std::string(event), properties](AnalyticsManager& m) {
    m.enqueue_locked(event, properties);
    m.flush_locked(false);
  });
}

void AnalyticsManager::record_commit_metrics(const frontend::CommitMetricsModel& metrics) {
  if (!gate_open()) return;
  post([metrics](AnalyticsManager& m) {
    // fold_commit_metrics_locked does not read the gate itself, so it is read again here, on the
    // queue.
    if (m.gate_open()) m.fold_commit_metrics_locked(metrics);
  });
}

void AnalyticsManager::shutdown() {
  auto work = [this] {
    // Keeps a later set_enabled(true) from starting the timers again.
    shut_down_ = true;
    stop_timers_locked();
    if (gate_open()) {
      // The summary has to be queued before the flush to be part of the last batch.
      enqueue_summary_if_needed_locked();
      flush_locked(true);
    } else {
      event_queue_.clear();
      reset_summary_locked();
    }
  };
  // Already on the queue, posting and waiting would make the queue wait for itself.
  if (deps_.analytics_queue.is_current()) {
    work();
    return;
  }
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  // `this` stays valid: the caller holds the manager while it waits here.
  deps_.analytics_queue.post([&work, &done] {
    work();
    done.set_value();
  });
  finished.wait();
}

void AnalyticsManager::reset_distinct_id() {
  post([](AnalyticsManager& m) {
    // Queued events carry the old identifier, and the running summary would go out under the new
    // one, so both are dropped.
    m.event_queue_.clear();
    m.reset_summary_locked();
    if (m.is_enabled()) {
      m.distinct_id_ = platform::random_uuid_lower();
      m.deps_.defaults.set_value(kAnalyticsDistinctIdKey, *m.distinct_id_);
    } else {
      m.forget_distinct_id_locked();
    }
  });
}

// Calling this again is harmless: a timer that already has an id is left alone.
void AnalyticsManager::start_timers_locked() {
  if (shut_down_) return;
  std::weak_ptr<AnalyticsManager> weak = weak_from_this();
  if (!flush_timer_) {
    flush_timer_ = deps_.analytics_queue.schedule_repeating(kFlushInterval, [weak] {
      if (auto m = weak.lock()) m->flush_locked(false);
    });
  }
  if (!summary_timer_) {
    summary_timer_ = deps_.analytics_queue.schedule_repeating(kSummaryInterval, [weak] {
      if (auto m = weak.lock()) {
        m->enqueue_summary_if_needed_locked();
        m->flush_locked(false);
      }
    });
  }
}

// Clearing the ids is what lets start_timers_locked make new timers after a later opt-in.
void AnalyticsManager::stop_timers_locked() {
  if (flush_timer_) deps_.analytics_queue.cancel(*flush_timer_);
  if (summary_timer_) deps_.analytics_queue.cancel(*summary_timer_);
  flush_timer_.reset();
  summary_timer_.reset();
}

// Memory first, then the stored value, then a new UUID that is stored at once. A stored value that
// is empty or not text is replaced.
std::string AnalyticsManager::ensure_distinct_id_locked() {
  if (distinct_id_ && !distinct_id_->empty()) return *distinct_id_;
  if (auto stored = deps_.defaults.value(kAnalyticsDistinctIdKey);
      stored && stored->is_string() && !stored->get<std::string>().empty()) {
    distinct_id_ = stored->get<std::string>();
    return *distinct_id_;
  }
  distinct_id_ = platform::random_uuid_lower();
  deps_.defaults.set_value(kAnalyticsDistinctIdKey, *distinct_id_);
  return *distinct_id_;
}

// Both copies must go: ensure_distinct_id_locked would bring the old identifier back from
// whichever was left.
void AnalyticsManager::forget_distinct_id_locked() {
  distinct_id_.reset();
  deps_.defaults.remove_value(kAnalyticsDistinctIdKey);
}

void AnalyticsManager::reset_summary_locked() {
  commit_count_ = total_clauses_ = total_chars_ = 0;
  ja_only_commits_ = en_only_commits_ = mixed_commits_ = 0;
  candidate_changed_commits_ = typo_correction_commits_ = live_conversion_commits_ = 0;
  max_selected_rank_seen_ = 0;
  latency_samples_us_.clear();
}

// A commit with neither Japanese nor English raises only commit_count_ among the commit totals, so
// the three language counts can add up to less than it.
void AnalyticsManager::fold_commit_metrics_locked(const frontend::CommitMetricsModel& m) {
  commit_count_ += 1;
  total_clauses_ += m.clause_count;
  total_chars_ += m.char_count;
  if (m.has_japanese && m.has_english) {
    mixed_commits_ += 1;
  } else if (m.has_japanese) {
    ja_only_commits_ += 1;
  } else if (m.has_english) {
    en_only_commits_ += 1;
  }
  if (m.candidate_changed) candidate_changed_commits_ += 1;
  if (m.used_typo_correction) typo_correction_commits_ += 1;
  if (m.used_live_conversion) live_conversion_commits_ += 1;
  max_selected_rank_seen_ = std::max(max_selected_rank_seen_, m.max_selected_rank);
  // Once the cap is reached, later latencies are ignored until the next reset, so the percentiles
  // and the maximum describe the first samples only. With 20 samples, p50 is sorted index 9 (19 *
  // 50 / 100) and p95 index 18.
  if (latency_samples_us_.size() < kLatencySampleCap) latency_samples_us_.push_back(m.latency_us);
}

}  // namespace kiroe::services
