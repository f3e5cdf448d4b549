// Building events (identifier, UUID, time and the standard properties), the typing
// summary, and sending a batch. All of it runs on the analytics queue; the request
// itself runs on the session queue.
#include <sys/utsname.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <future>
#include <memory>

#include "kiroe/platform/crypto.hpp"
#include "kiroe/services/analytics_manager.hpp"
#include "kiroe/services/app_update_status.hpp"

namespace kiroe::services {
namespace {

using frontend::EventProperties;

std::vector<std::string> environment_languages() {
  // LANGUAGE is a list in order of preference; the locale variables name one.
  if (const char* list = std::getenv("LANGUAGE"); list != nullptr && *list != '\0') {
    std::vector<std::string> out;
    std::string_view rest(list);
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      if (colon != 0) out.emplace_back(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    if (!out.empty()) return out;
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') continue;
    const std::string_view s(v);
    if (s == "C" || s == "POSIX" || s.starts_with("C.")) return {};
    return {std::string(s)};
  }
  return {};
}

std::string kernel_os_version() {
  utsname u{};
  if (uname(&u) != 0) return "0.0.0";
  return os_version_from_release(u.release);
}

}  // namespace

std::string analytics_locale(const std::vector<std::string>& preferred_languages) {
  if (preferred_languages.empty()) return "ja";
  return preferred_languages.front().starts_with("ja") ? "ja" : "en";
}

std::string os_version_from_release(std::string_view release) {
  std::string out;
  for (int part = 0; part < 3; ++part) {
    std::size_t digits = 0;
    while (digits < release.size() && release[digits] >= '0' && release[digits] <= '9') ++digits;
    std::string_view number = release.substr(0, digits);
    while (number.size() > 1 && number.front() == '0') number.remove_prefix(1);
    if (part > 0) out += '.';
    out += number.empty() ? std::string_view("0") : number;
    release.remove_prefix(digits);
    // Only a dot directly after the number continues the version ("6.1.0-18": stop at "-").
    if (digits > 0 && !release.empty() && release.front() == '.') {
      release.remove_prefix(1);
    } else {
      release = {};
    }
  }
  return out;
}

std::string iso8601_utc_millis(std::chrono::system_clock::time_point t) {
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(t);
  const auto secs = std::chrono::floor<std::chrono::seconds>(ms);
  const std::time_t tt = std::chrono::system_clock::to_time_t(secs);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[40];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::snprintf(buf + n, sizeof buf - n, ".%03dZ", static_cast<int>((ms - secs).count()));
  return buf;
}

void AnalyticsManager::add_standard_properties(EventProperties& p) const {
  const frontend::DictInfoModel info = deps_.dict_info ? deps_.dict_info() : frontend::DictInfoModel::empty();
  const std::vector<std::string> languages =
      deps_.preferred_languages ? deps_.preferred_languages() : environment_languages();
  // Assigned after the caller's properties, so a caller cannot replace any of them.
  p["$lib"] = "kiroe-macos";
  p["$os"] = "macOS";
  p["$os_version"] = deps_.os_version ? deps_.os_version() : kernel_os_version();
  p["$process_person_profile"] = false;
  p["$geoip_disable"] = true;
  p["app_version"] = bundle_short_version(deps_.bundle);
  p["app_build"] = deps_.bundle.info_string("CFBundleVersion").value_or("1");
  p["locale"] = analytics_locale(languages);
  p["dict_base_version"] = info.base_version;
  p["dict_overlay_version"] =
      info.overlay_version && !info.overlay_version->empty() ? *info.overlay_version : std::string("none");
}

void AnalyticsManager::enqueue_locked(std::string_view event, EventProperties properties) {
  if (!gate_open()) return;
  const std::string id = ensure_distinct_id_locked();
  if (!properties.is_object()) properties = EventProperties::object();
  add_standard_properties(properties);
  EventProperties e = EventProperties::object();
  e["event"] = event;
  e["distinct_id"] = id;
  e["uuid"] = platform::random_uuid_lower();
  e["timestamp"] = iso8601_utc_millis(deps_.analytics_queue.clock().wall_now());
  e["properties"] = std::move(properties);
  event_queue_.push_back(std::move(e));
  while (event_queue_.size() > kQueueCap) event_queue_.pop_front();
}

void AnalyticsManager::enqueue_summary_if_needed_locked() {
  if (commit_count_ == 0 || !gate_open()) {
    reset_summary_locked();
    return;
  }
  std::vector<std::uint64_t> sorted = latency_samples_us_;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  const std::uint64_t p50 = n == 0 ? 0 : sorted[(n - 1) * 50 / 100];
  const std::uint64_t p95 = n == 0 ? 0 : sorted[(n - 1) * 95 / 100];
  const std::uint64_t max = n == 0 ? 0 : sorted.back();
  EventProperties p = EventProperties::object();
  p["commit_count"] = commit_count_;
  p["total_clauses"] = total_clauses_;
  p["total_chars"] = total_chars_;
  p["ja_only_commits"] = ja_only_commits_;
  p["en_only_commits"] = en_only_commits_;
  p["mixed_commits"] = mixed_commits_;
  p["candidate_changed_commits"] = candidate_changed_commits_;
  p["typo_correction_commits"] = typo_correction_commits_;
  p["live_conversion_commits"] = live_conversion_commits_;
  p["max_selected_rank"] = max_selected_rank_seen_;
  p["latency_p50_us"] = p50;
  p["latency_p95_us"] = p95;
  p["latency_max_us"] = max;
  reset_summary_locked();
  enqueue_locked("typing_session_summary", std::move(p));
}

void AnalyticsManager::flush_locked(bool sync) {
  if (!gate_open() || event_queue_.empty()) {
    event_queue_.clear();
    return;
  }
  EventProperties batch = EventProperties::object();
  batch["api_key"] = api_key_;
  batch["batch"] = EventProperties::array();
  for (auto& e : event_queue_) batch["batch"].push_back(std::move(e));
  event_queue_.clear();

  auto request = std::make_shared<platform::HttpsRequest>();
  try {
    request->post_body = batch.dump();
  } catch (const nlohmann::json::exception&) {
    return;  // a text that is not UTF-8 cannot be written: the batch is dropped
  }
  // An endpoint that is not https is refused by the client; the batch is lost as any
  // failed one is.
  const std::string host = batch_endpoint_ ? batch_endpoint_->host : std::string();
  request->url = batch_url_;
  request->headers = {{"Content-Type", "application/json"}};
  request->max_body_bytes = 65'536;  // the reply is never read; this only bounds it
  request->allow_url = [host](const platform::UrlParts& target) {
    return target.scheme == "https" && !host.empty() && target.host == host;
  };
  request->accept_status = [](int) { return true; };
  request->cancelled = [abandon = abandon_] { return abandon->load(); };

  // Fire and forget: the reply, its status and any failure are ignored, and nothing is
  // retried. Only the last flush at termination waits, and then only briefly.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  platform::HttpsClient* https = &deps_.https;
  deps_.session_queue.post([https, request, done] {
    (void)https->get(*request);
    done->set_value();
  });
  if (sync) finished.wait_for(kShutdownWait);
}

}  // namespace kiroe::services
