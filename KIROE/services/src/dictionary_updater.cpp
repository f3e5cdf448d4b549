// The updater's set-up, its schedule, one check from the manifest request to the final
// status line, and the signature check. The installation steps are in
// dict_install_steps.cpp, the downloader in dict_download.cpp, the start-up
// re-application and clean-up in dict_reapply.cpp.
#include "kiroe/services/dictionary_updater.hpp"

#include <ctime>

#include "kiroe/platform/crypto.hpp"
#include "kiroe/util/text.hpp"

namespace kiroe::services {

// Gives whole seconds in UTC, such as "2026-01-31T08:05:09Z": 20 characters plus the terminator,
// well within the buffer. gmtime_r writes to the local tm, so calls on different threads do not
// disturb each other.
std::string iso8601_utc(std::chrono::system_clock::time_point t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

DictionaryUpdaterSettings read_dictionary_updater_settings(const platform::Bundle& bundle,
                                                           std::filesystem::path data_directory,
                                                           const EnvironmentLookup& env) {
  DictionaryUpdaterSettings s;
  s.data_directory = std::move(data_directory);
  s.manifest_url =
      lookup_service_setting(bundle, "KIROEDictManifestURL", "KIROE_DICT_MANIFEST_URL", kDefaultDictManifestUrl, env);
  // The key has an empty fallback, where the URL has a real one. With no key configured
  // verify_signature refuses every manifest, so nothing is installed by a check.
  s.public_key = lookup_service_setting(bundle, "KIROEDictPublicKey", "KIROE_DICT_PUBLIC_KEY", "", env);
  // The Bundle is a value read at start-up; copying it keeps the lookup valid for the
  // updater's whole life.
  s.bundled_base_version = [bundle] { return bundled_base_version_string(bundle); };
  return s;
}

DictionaryUpdater::DictionaryUpdater(DictionaryUpdaterSettings settings, DictionaryUpdaterDeps deps)
    : settings_(std::move(settings)), deps_(std::move(deps)) {
  cache_directory_ = settings_.data_directory / "dict_cache";
  models_directory_ = settings_.data_directory / "models";
  state_file_ = cache_directory_ / "active.json";
  // The error-code overloads let construction go on when a folder cannot be created; ec is not
  // looked at.
  std::error_code ec;
  std::filesystem::create_directories(cache_directory_, ec);
  std::filesystem::create_directories(models_directory_, ec);
  // A URL that cannot be used is not reported here but by run_check, which puts it on the status
  // line at each check.
  manifest_url_ = platform::parse_url(settings_.manifest_url.value);
  public_key_base64_ = settings_.public_key.value;
  // The lookup is called without a test when a status is published and when cached dictionaries
  // are applied, so it must hold something callable. An empty version means that the bundle's is
  // unknown.
  if (!settings_.bundled_base_version) settings_.bundled_base_version = [] { return std::string(); };
  // Where a signing key comes from decides which deployment the updates are trusted
  // from, so a key from the environment is worth a line in the log (never the key).
  if (settings_.public_key.source == SettingSource::Environment) {
    deps_.log.write("[KIROE] Dictionary updates: signing key taken from the environment (KIROE_DICT_PUBLIC_KEY)");
  }
}

// The updater must already be owned by a shared_ptr; otherwise weak_from_this gives an empty
// pointer and the posted block does nothing.
void DictionaryUpdater::start_background_scheduler() {
  std::weak_ptr<DictionaryUpdater> weak = weak_from_this();
  deps_.update_queue.post([weak] {
    auto self = weak.lock();
    // The flag is tested and set on the update queue, where blocks run one after another, so a
    // second call adds no second pair of timers.
    if (!self || self->scheduler_started_) return;
    self->scheduler_started_ = true;
    self->deps_.update_queue.schedule_after(kFirstCheckDelay, [weak] {
      if (auto s = weak.lock()) s->check_for_updates(false);
    });
    // The timer blocks hold the updater weakly. A strong pointer in the repeating one would keep
    // the updater alive as long as its own timer, and dropping the last outside owner would no
    // longer end it.
    self->scheduler_timer_ = self->deps_.update_queue.schedule_repeating(kCheckInterval, [weak] {
      if (auto s = weak.lock()) s->check_for_updates(false);
    });
  });
}

// Returns at once; the check itself runs later on the update queue. With force set it ignores the
// automatic-update setting and asks for the manifest without an ETag.
void DictionaryUpdater::check_for_updates(bool force) {
  std::weak_ptr<DictionaryUpdater> weak = weak_from_this();
  deps_.update_queue.post([weak, force] {
    if (auto self = weak.lock()) self->run_check(force);
  });
}

// Takes the time from the queue's clock rather than the system's, so a queue on a manual clock
// gives predictable stamps.
std::string DictionaryUpdater::timestamp() const { return iso8601_utc(deps_.update_queue.clock().wall_now()); }

void DictionaryUpdater::publish_status(bool checking, std::optional<std::string> last_checked, std::string message) {
  // The block needs only the borrowed engine and status, which outlive the updater.
  DictEngine* engine = &deps_.engine;
  DictionaryUpdateStatus* status = &deps_.status;
  // Copied because settings_ belongs to the updater, which may be gone by the time the main queue
  // runs the block.
  auto bundled = settings_.bundled_base_version;
  deps_.main_queue.post(
      [engine, status, bundled, checking, last_checked = std::move(last_checked), message = std::move(message)] {
        status->set_checking(checking);
        status->refresh_from_engine(*engine, bundled(), last_checked, message);
      });
}

void DictionaryUpdater::send(const std::string& event, nlohmann::json properties) const {
  if (deps_.send_event) deps_.send_event(event, properties);
}

// Runs one whole check on the update queue. Once is_checking_ is set, every return must clear it
// again, or all later checks, forced ones included, would stop at the first line.
void DictionaryUpdater::run_check(bool force) {
  if (is_checking_) return;
  if (!force && !deps_.engine.auto_dict_update()) return;
  // Only an https URL with a host is requested. is_checking_ is not set yet, so this return has
  // nothing to clear.
  if (!manifest_url_ || manifest_url_->scheme != "https" || manifest_url_->host.empty()) {
    publish_status(false, std::nullopt, "配信 URL が無効です");
    return;
  }
  is_checking_ = true;
  publish_status(true, std::nullopt, "辞書の更新を確認中…");

  CheckContext ctx;
  ctx.force = force;
  ctx.state = load_state(state_file_);
  ctx.manifest = *manifest_url_;
  // Taken before the download, so the recorded time is when the check began, not when its
  // installation ended.
  const std::string stamp = timestamp();

  platform::HttpHeaders headers = {{"Accept", "application/json"}};
  // A forced check leaves the ETag out, so the server is not invited to answer 304 and the
  // manifest is read and verified in full.
  if (!force && ctx.state.manifest_etag && !ctx.state.manifest_etag->empty()) {
    headers.emplace_back("If-None-Match", *ctx.state.manifest_etag);
  }

  auto reply = download_sync(ctx.manifest.url, ctx.manifest.host, kManifestMaxBytes, headers, true);
  if (reply && reply->status_code == 304) {
    // Not modified: only the time of the check changes; the stored ETag stays.
    ctx.state.last_checked_at = stamp;
    save_state(state_file_, ctx.state);
    publish_status(false, stamp, "最新の辞書を利用中です");
    send("dict_update_checked", {{"status", "not_modified"}, {"force", force}});
    is_checking_ = false;
    return;
  }
  // A failed download is put into the same type as a failed step, so the branch below reports both
  // in one way.
  std::expected<void, UpdateFailure> done =
      reply ? run_steps(ctx, *reply) : std::expected<void, UpdateFailure>(std::unexpected(reply.error()));
  if (!done) {
    // What earlier steps installed stays recorded; the ETag and the time of the last
    // check do not move, so the next automatic check reads the whole manifest again.
    publish_status(false, std::nullopt, done.error().status_message());
    send("dict_update_failed", {{"reason", done.error().reason()}, {"force", force}});
    is_checking_ = false;
    return;
  }

  // The ETag is stored only once all steps have succeeded. Stored earlier, it could draw a 304 at
  // the next automatic check and hide an artifact that was never installed.
  ctx.state.manifest_etag = reply->etag;
  ctx.state.last_checked_at = stamp;
  save_state(state_file_, ctx.state);
  // Cleaning up comes after the save. The other way round, a stop between the two could leave a
  // record on disk that names a file already deleted.
  cleanup_orphans(ctx.state);

  std::string updated;
  // Joins the names of what changed: a new base and reranker give "ベース辞書・AIモデルを更新しました".
  auto add = [&](bool flag, const char* what) {
    if (!flag) return;
    if (!updated.empty()) updated += "・";
    updated += what;
  };
  add(ctx.updated_base, "ベース辞書");
  add(ctx.updated_overlay, "追加辞書");
  add(ctx.updated_reranker, "AIモデル");
  publish_status(false, stamp, updated.empty() ? "最新の辞書を利用中です" : updated + "を更新しました");
  send("dict_update_checked", {{"status", ctx.updated_overlay || ctx.updated_base ? "updated" : "up_to_date"},
                               {"updated_overlay", ctx.updated_overlay},
                               {"updated_base", ctx.updated_base},
                               {"force", force}});
  is_checking_ = false;
}

// The signature is checked over the raw bytes before they are decoded, so an unsigned manifest
// never reaches the JSON parser or the installation steps. The steps stop at the first failure: if
// the base fails, an overlay installed just before stays and the reranker is not tried.
std::expected<void, UpdateFailure> DictionaryUpdater::run_steps(CheckContext& ctx, const DownloadResult& reply) {
  if (auto ok = verify_signature(reply.data, reply.signature_header); !ok) return ok;
  auto manifest = decode_manifest(reply.data);
  if (!manifest) return std::unexpected(UpdateFailure::other(manifest.error()));
  if (manifest->schema_version != 1)
    return std::unexpected(DictUpdateError::of(DictUpdateError::Kind::InvalidResponse));
  if (auto ok = overlay_step(ctx, *manifest); !ok) return ok;
  if (auto ok = base_step(ctx, *manifest); !ok) return ok;
  return reranker_step(ctx, *manifest);
}

// Checks the Ed25519 signature in the reply header against the configured key. The data must be
// the body exactly as received, since JSON parsed and written out again may differ in its bytes
// and fail. An empty key has its own error, so a missing configuration can be told from a bad
// signature.
std::expected<void, UpdateFailure> DictionaryUpdater::verify_signature(
    std::string_view data, const std::optional<std::string>& signature_header) const {
  using Kind = DictUpdateError::Kind;
  if (public_key_base64_.empty()) return std::unexpected(DictUpdateError::of(Kind::MissingPublicKey));
  const auto key_bytes = platform::base64_decode(public_key_base64_);
  if (!key_bytes) return std::unexpected(DictUpdateError::of(Kind::SignatureMissingOrInvalid));
  if (!signature_header) return std::unexpected(DictUpdateError::of(Kind::SignatureMissingOrInvalid));
  // Header values may carry surrounding blanks, which are removed before decoding. The key needs
  // no trimming here, as lookup_service_setting has already trimmed a configured one.
  const auto signature = platform::base64_decode(util::trim(*signature_header));
  if (!signature) return std::unexpected(DictUpdateError::of(Kind::SignatureMissingOrInvalid));
  auto key = platform::Ed25519PublicKey::from_raw(*key_bytes);
  // Reached when the key is valid base64 but not a usable key, for example of the wrong length.
  // This is a configuration fault, so it is logged with its cause.
  if (!key) {
    deps_.log.write("[KIROE] Dictionary updates: the configured signing key is invalid (" + key.error() + ")");
    return std::unexpected(UpdateFailure::other(key.error()));
  }
  if (!key->is_valid_signature(*signature, data)) {
    return std::unexpected(DictUpdateError::of(Kind::SignatureMissingOrInvalid));
  }
  return {};
}

}  // namespace kiroe::services
