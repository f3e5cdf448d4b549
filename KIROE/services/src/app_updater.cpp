// The application updater's set-up, schedule, fetch and one check from the URL test to
// the published outcome. The manifest's reading and the version comparison are in
// app_update_manifest.cpp.
#include "kiroe/services/app_updater.hpp"

namespace kiroe::services {

AppUpdaterSettings read_app_updater_settings(const platform::Bundle& bundle, const EnvironmentLookup& env) {
  return {lookup_service_setting(bundle, "KIROEAppUpdateURL", "KIROE_APP_UPDATE_URL", kDefaultAppUpdateUrl, env)};
}

platform::HttpsClientOptions app_update_client_options() {
  platform::HttpsClientOptions o;
  o.connect_timeout = std::chrono::seconds(20);
  o.idle_timeout = std::chrono::seconds(20);
  o.request_timeout = std::chrono::seconds(30);
  o.overall_timeout = std::chrono::seconds(30);
  return o;
}

AppUpdater::AppUpdater(AppUpdaterSettings settings, AppUpdaterDeps deps)
    : settings_(std::move(settings)), deps_(std::move(deps)) {
  // An unparsable address does not fail construction: update_url_ stays empty and run_check
  // reports it at each check.
  update_url_ = platform::parse_url(settings_.update_url.value);
}

// The work is posted so that scheduler_started_ and the timer are touched on the check queue; a
// second call finds the flag set and does nothing. The blocks hold weak pointers, so neither the
// queue nor the timer keeps the updater alive. The updater must be owned by a shared_ptr, or the
// weak pointer is empty and nothing starts.
void AppUpdater::start_background_scheduler() {
  std::weak_ptr<AppUpdater> weak = weak_from_this();
  deps_.check_queue.post([weak] {
    auto self = weak.lock();
    if (!self || self->scheduler_started_) return;
    self->scheduler_started_ = true;
    self->deps_.check_queue.schedule_after(kFirstCheckDelay, [weak] {
      if (auto s = weak.lock()) s->check_for_updates(false);
    });
    self->scheduler_timer_ = self->deps_.check_queue.schedule_repeating(kCheckInterval, [weak] {
      if (auto s = weak.lock()) s->check_for_updates(false);
    });
  });
}

// Returns at once; the check itself runs later on the check queue. `force` marks a check as
// manual: it changes how a 404 is reported and the event's "manual" property, but does not get
// past the is_checking_ test.
void AppUpdater::check_for_updates(bool force) {
  std::weak_ptr<AppUpdater> weak = weak_from_this();
  deps_.check_queue.post([weak, force] {
    if (auto self = weak.lock()) self->run_check(force);
  });
}

void AppUpdater::send(const char* event, nlohmann::json properties) const {
  if (deps_.send_event) deps_.send_event(event, properties);
}

// Status changes go through the main queue. An error leaves the earlier result, such as
// update_available and the time of the last check, as it was.
void AppUpdater::publish_error(std::string message) {
  AppUpdateStatus* status = &deps_.status;
  deps_.main_queue.post([status, message = std::move(message)] {
    status->set_is_checking(false);
    status->set_status_message(message);
  });
}

// Blocks the check queue until the reply or a failure. A malformed or refused address becomes
// InvalidResponse, while timeouts, too many redirects and transport errors end as the untyped
// failure, whose reason is "network_or_io_error".
std::expected<std::string, AppUpdateFailure> AppUpdater::fetch_sync(const std::string& url,
                                                                    const std::string& expected_host) {
  using Kind = AppUpdateError::Kind;
  platform::HttpsRequest request;
  request.url = url;
  request.headers = {{"Accept", "application/json"}};
  request.max_body_bytes = kManifestMaxBytes;
  // The first URL, every redirect hop and so the URL of the final response: https on
  // the manifest's own host only.
  request.allow_url = [expected_host](const platform::UrlParts& target) {
    return target.scheme == "https" && target.host == expected_host;
  };
  // Lets a fetch in progress be given up at shutdown. The lambda holds its own copy of the flag's
  // pointer, so it does not need the updater itself.
  request.cancelled = [abandoned = abandoned_] { return abandoned->load(); };
  auto response = deps_.https.get(request);
  if (response) return std::move(response->body);
  const platform::HttpsError& e = response.error();
  switch (e.kind) {
    case platform::HttpsErrorKind::InvalidUrl:
    case platform::HttpsErrorKind::RefusedUrl: return std::unexpected(AppUpdateError::of(Kind::InvalidResponse));
    case platform::HttpsErrorKind::StatusRefused: return std::unexpected(AppUpdateError::bad_status(e.status));
    case platform::HttpsErrorKind::TooLarge: return std::unexpected(AppUpdateError::of(Kind::TooLarge));
    case platform::HttpsErrorKind::TimedOut:
    case platform::HttpsErrorKind::TooManyRedirects:
    case platform::HttpsErrorKind::Transport: break;
  }
  return std::unexpected(AppUpdateFailure::other());
}

void AppUpdater::run_check(bool force) {
  if (is_checking_) return;
  // Tested before is_checking_ is set, so this early return has no flag to clear. Each return
  // further down must clear it, or later checks would stop at the first line.
  if (!update_url_ || update_url_->scheme != "https" || update_url_->host.empty()) {
    publish_error("更新 URL が無効です");
    return;
  }
  is_checking_ = true;
  AppUpdateStatus* status = &deps_.status;
  deps_.main_queue.post([status] {
    status->set_is_checking(true);
    status->set_status_message("更新を確認中…");
  });

  const platform::UrlParts manifest_url = *update_url_;
  // Starts as the untyped failure and is replaced by a fetch error or a decoded manifest. A body
  // that arrives but cannot be decoded therefore keeps this value, and the decoder's text is not
  // passed on.
  std::expected<AppUpdateManifest, AppUpdateFailure> manifest = std::unexpected(AppUpdateFailure::other());
  if (auto bytes = fetch_sync(manifest_url.url, manifest_url.host); !bytes) {
    manifest = std::unexpected(bytes.error());
  } else if (auto decoded = decode_app_update_manifest(*bytes)) {
    manifest = std::move(*decoded);
  }
  const std::string now = iso8601_utc(deps_.check_queue.clock().wall_now());

  if (!manifest) {
    const AppUpdateFailure& f = manifest.error();
    // Applies to automatic checks alone. A manual check that meets a 404 shows "確認失敗: HTTP エラー
    // (404)" and sends the reason "http_404".
    if (!force && f.error && f.error->kind() == AppUpdateError::Kind::BadStatus && f.error->status() == 404) {
      // No manifest published yet: an automatic check stays quiet.
      deps_.main_queue.post([status, now] {
        status->set_is_checking(false);
        status->set_update_available(false);
        status->set_last_checked_at(now);
        status->set_status_message("");
      });
    } else {
      publish_error(f.status_message());
      send("app_update_failed", {{"reason", f.reason()}, {"manual", force}});
    }
    is_checking_ = false;
    return;
  }

  const std::string running_version = bundle_short_version(deps_.bundle);
  const std::int64_t running_build = bundle_build_number(deps_.bundle);
  // A manifest without a build counts as build 0, so with equal version numbers it is not offered
  // to a running build of 0 or above.
  const std::int64_t remote_build = manifest->build.value_or(0);
  const bool available = is_remote_newer(manifest->version, remote_build, running_version, running_build);

  // The manifest may give a relative address, which is resolved against its own URL. One that
  // cannot be resolved, is not https or names another host does not fail the check; the default
  // download page is offered instead.
  std::string download = std::string(kDefaultAppDownloadPage);
  if (auto resolved = platform::resolve_url(manifest_url.url, manifest->download_url);
      resolved && resolved->scheme == "https" && resolved->host == manifest_url.host) {
    download = resolved->url;
  }

  std::string message;
  // Compares the version texts, not their numbers. Running 1.2.0 build 5 against remote 1.2.0
  // build 6 gives the build message; against remote "1.2" build 6 the texts differ, so the version
  // message is used.
  if (available && manifest->version != running_version) {
    message = "新しいバージョン v" + manifest->version + " が利用可能です";
  } else if (available) {
    message = "v" + manifest->version + " の新しいビルド (build " + std::to_string(remote_build) + ") が利用可能です";
  } else {
    message = "最新バージョン (v" + running_version + ") です";
  }

  // One block carries the whole outcome, so nothing else on the main queue runs between the
  // checking flag's change and the new values. It holds copies and needs neither the updater nor
  // the manifest when it runs; `mutable` lets it move the strings out.
  deps_.main_queue.post([status, running_version, running_build, latest = manifest->version, available,
                         notes = manifest->release_notes.value_or(""), download = std::move(download), now,
                         message = std::move(message)]() mutable {
    status->set_is_checking(false);
    status->set_current_version(running_version);
    status->set_current_build(running_build);
    status->set_latest_version(std::move(latest));
    status->set_update_available(available);
    status->set_release_notes(std::move(notes));
    status->set_download_url(std::move(download));
    status->set_last_checked_at(now);
    status->set_status_message(std::move(message));
  });
  send("app_update_checked", {{"update_available", available}, {"manual", force}});
  is_checking_ = false;
}

}  // namespace kiroe::services
