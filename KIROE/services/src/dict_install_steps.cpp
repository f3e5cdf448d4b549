// The three installation steps of a check, in the order overlay, base dictionary,
// model. Each checks the version against the record, downloads within its limit,
// verifies the SHA-256, writes the file under its installed name (a new file renamed
// into place: the engine maps the base dictionary and the model, and rewriting a
// mapped file in place would crash it), asks the engine to load it, and records it.
// A file the engine refuses is deleted and the previous one stays in use.
#include <system_error>

#include "kiroe/platform/crypto.hpp"
#include "kiroe/platform/gzip.hpp"
#include "kiroe/services/dictionary_updater.hpp"
#include "kiroe/services/version_order.hpp"
#include "kiroe/util/text.hpp"

namespace kiroe::services {
namespace {

using Kind = DictUpdateError::Kind;

void remove_quietly(const std::filesystem::path& p) { remove_file_quietly(p); }

// Checks the length alone, before anything is downloaded. Sixty-four characters that are not hex
// pass here and fail later, when compared with the computed digest.
std::expected<void, UpdateFailure> check_digest_length(const std::string& sha256) {
  if (sha256.size() != 64) return std::unexpected(DictUpdateError::of(Kind::InvalidResponse));
  return {};
}

// Empty input or output means the archive itself is wrong, and a stream that cannot be decoded is
// a decompression failure. An I/O error concerns the local disk, so it keeps its own message
// instead of a typed kind.
UpdateFailure gunzip_failure(const platform::GunzipError& e) {
  switch (e.kind) {
    case platform::GunzipErrorKind::EmptyInput:
    case platform::GunzipErrorKind::EmptyOutput: return DictUpdateError::of(Kind::InvalidArchive);
    case platform::GunzipErrorKind::StartFailed:
    case platform::GunzipErrorKind::Corrupt: return DictUpdateError::of(Kind::DecompressionFailed);
    case platform::GunzipErrorKind::TooLarge: return DictUpdateError::of(Kind::TooLarge);
    case platform::GunzipErrorKind::Io: break;
  }
  return UpdateFailure::other(e.message);
}

// Removes the file when the scope ends, whatever the outcome.
struct RemoveOnExit {
  std::filesystem::path path;
  ~RemoveOnExit() { remove_quietly(path); }
};

}  // namespace

// Success also covers "nothing to do"; ctx.updated_overlay tells whether the overlay really
// changed. Of the three steps, this is the one where a missing entry has an effect.
std::expected<void, UpdateFailure> DictionaryUpdater::overlay_step(CheckContext& ctx, const DictManifest& manifest) {
  ActiveDictCacheState& st = ctx.state;
  // Taken before the record changes, since both the withdrawal and the installation below
  // overwrite or clear overlay_file.
  const auto previous = usable_file_name(ArtifactKind::Overlay, st.overlay_file);
  if (!manifest.overlay || manifest.overlay->version.empty()) {
    // The service withdrew the overlay: stop using ours.
    if (st.overlay_file || st.overlay_version) {
      // The engine lets go of the overlay before its file is deleted and the record cleared.
      deps_.engine.clear_overlay_dict();
      if (previous) remove_quietly(cache_directory_ / *previous);
      st.overlay_version.reset();
      st.overlay_file.reset();
      save_state(state_file_, st);
      ctx.updated_overlay = true;
    }
    return {};
  }
  const DictManifest::OverlayEntry& e = *manifest.overlay;
  // Decided before any download: an older version is an error, the installed one is a quiet
  // success.
  const VersionOrder order = compare_version(e.version, st.overlay_version);
  if (order == VersionOrder::Older) return std::unexpected(DictUpdateError::of(Kind::DowngradeRejected));
  if (order == VersionOrder::Same) return {};
  if (auto ok = check_digest_length(e.sha256); !ok) return ok;
  auto url = artifact_url(ctx, e.url);
  if (!url) return std::unexpected(url.error());
  auto body = download_sync(*url, ctx.manifest.host, kOverlayMaxBytes, {}, false);
  if (!body) return std::unexpected(body.error());
  const std::string digest = platform::sha256_hex(body->data);
  // The manifest may write its digest in upper or lower case.
  if (!util::ascii_iequals(digest, e.sha256)) return std::unexpected(DictUpdateError::of(Kind::ChecksumMismatch));

  const std::string name = installed_file_name(ArtifactKind::Overlay, e.version, digest);
  const std::filesystem::path path = cache_directory_ / name;
  if (auto w = atomic_write(body->data, path); !w) return std::unexpected(UpdateFailure::other(w.error()));
  // The record is changed after the engine has accepted the file. On a refusal it still names the
  // previous overlay, which the next start can load.
  if (!deps_.engine.reload_overlay_dict(path.string())) {
    remove_quietly(path);
    return std::unexpected(DictUpdateError::engine_rejected("overlay"));
  }
  st.overlay_version = e.version;
  st.overlay_file = name;
  save_state(state_file_, st);
  // The same version text and digest start give the same name, and then deleting the "previous"
  // file would remove the one just installed.
  if (previous && *previous != name) remove_quietly(cache_directory_ / *previous);
  send("dict_overlay_updated", {{"version", e.version}, {"bytes", body->data.size()}, {"force", ctx.force}});
  ctx.updated_overlay = true;
  return {};
}

// Differs from the other steps in two ways: the download is compressed, so it has separate limits
// and digests for the packed and unpacked forms, and a dictionary bundled with the application
// counts as installed when none is recorded.
std::expected<void, UpdateFailure> DictionaryUpdater::base_step(CheckContext& ctx, const DictManifest& manifest) {
  ActiveDictCacheState& st = ctx.state;
  if (!manifest.base) return {};
  const DictManifest::BaseEntry& e = *manifest.base;
  // An entry in a format this code cannot read is skipped without an error, so the rest of the
  // check goes on. An absent compression field passes, and the body is then treated as gzip as
  // well.
  if (e.format_version != 1 || e.version.empty() || (e.compression && *e.compression != "gzip")) return {};

  std::optional<std::string> current = st.base_version;
  if (!current) {
    std::string bundled = settings_.bundled_base_version();
    if (!bundled.empty()) current = std::move(bundled);
  }
  // Only a recorded version makes an older manifest an error. With nothing recorded and a newer
  // dictionary bundled, the same manifest falls through to the next test and is skipped quietly.
  if (st.base_version && !st.base_version->empty() &&
      compare_version(e.version, *st.base_version) == VersionOrder::Older) {
    return std::unexpected(DictUpdateError::of(Kind::DowngradeRejected));
  }
  if (compare_version(e.version, current) != VersionOrder::Newer) return {};
  if (auto ok = check_digest_length(e.sha256); !ok) return ok;
  auto url = artifact_url(ctx, e.url);
  if (!url) return std::unexpected(url.error());
  auto body = download_sync(*url, ctx.manifest.host, kBaseCompressedMaxBytes, {}, false);
  if (!body) return std::unexpected(body.error());
  // The digest of the packed bytes is optional, and checking it first avoids unpacking a damaged
  // download. The digest of the unpacked dictionary is required and checked below.
  if (e.compressed_sha256 && !e.compressed_sha256->empty() &&
      !util::ascii_iequals(platform::sha256_hex(body->data), *e.compressed_sha256)) {
    return std::unexpected(DictUpdateError::of(Kind::ChecksumMismatch));
  }

  // Placed in the cache directory itself because rename() works only within one file system. The
  // random part keeps it from meeting another temporary file, and every return from here on
  // removes it.
  const RemoveOnExit temp{cache_directory_ / (".base-" + platform::random_uuid_lower() + ".tmp")};
  // Writes the unpacked bytes to the file and returns their digest, so the dictionary need not be
  // read again for checking. The limit holds for the unpacked size, which the download limit says
  // nothing about.
  auto digest = platform::gunzip_to_file(body->data, temp.path, kBaseDecompressedMaxBytes);
  if (!digest) return std::unexpected(gunzip_failure(digest.error()));
  if (!util::ascii_iequals(*digest, e.sha256)) return std::unexpected(DictUpdateError::of(Kind::ChecksumMismatch));

  const std::string name = installed_file_name(ArtifactKind::Base, e.version, *digest);
  const std::filesystem::path path = cache_directory_ / name;
  // rename() replaces an existing file of that name in one step; an engine that still
  // maps the old file keeps reading the old bytes.
  std::error_code ec;
  // Once this succeeds nothing is left at the temporary path, and the clean-up at the end of the
  // scope quietly finds no file. After a failure it removes the unpacked copy.
  std::filesystem::rename(temp.path, path, ec);
  if (ec) return std::unexpected(UpdateFailure::other("cannot move the base dictionary into place: " + ec.message()));
  if (!deps_.engine.reload_base_dict(path.string(), e.version)) {
    remove_quietly(path);
    return std::unexpected(DictUpdateError::engine_rejected("base"));
  }
  // Must be read before base_file is overwritten two lines down, or the old file's name would be
  // lost and the file left behind.
  const auto previous = usable_file_name(ArtifactKind::Base, st.base_file);
  st.base_version = e.version;
  st.base_file = name;
  save_state(state_file_, st);
  if (previous && *previous != name) remove_quietly(cache_directory_ / *previous);
  send("dict_base_updated", {{"version", e.version}, {"compressed_bytes", body->data.size()}, {"force", ctx.force}});
  ctx.updated_base = true;
  return {};
}

// Follows the overlay's path with a larger kind of file, kept in the models directory. A missing
// entry leaves the installed model in use instead of withdrawing it, and a successful installation
// sends no usage event.
std::expected<void, UpdateFailure> DictionaryUpdater::reranker_step(CheckContext& ctx, const DictManifest& manifest) {
  ActiveDictCacheState& st = ctx.state;
  if (!manifest.reranker || manifest.reranker->version.empty()) return {};
  const DictManifest::RerankerEntry& e = *manifest.reranker;
  const VersionOrder order = compare_version(e.version, st.reranker_version);
  if (order == VersionOrder::Older) return std::unexpected(DictUpdateError::of(Kind::DowngradeRejected));
  if (order == VersionOrder::Same) return {};
  if (auto ok = check_digest_length(e.sha256); !ok) return ok;
  auto url = artifact_url(ctx, e.url);
  if (!url) return std::unexpected(url.error());
  auto body = download_sync(*url, ctx.manifest.host, kRerankerMaxBytes, {}, false);
  if (!body) return std::unexpected(body.error());
  const std::string digest = platform::sha256_hex(body->data);
  if (!util::ascii_iequals(digest, e.sha256)) return std::unexpected(DictUpdateError::of(Kind::ChecksumMismatch));

  const std::string name = installed_file_name(ArtifactKind::Reranker, e.version, digest);
  const std::filesystem::path path = models_directory_ / name;
  if (auto w = atomic_write(body->data, path); !w) return std::unexpected(UpdateFailure::other(w.error()));
  // As with the overlay, the model must load before the record names it, so a refused file is not
  // tried again at the next start.
  if (!deps_.engine.load_reranker(path.string())) {
    remove_quietly(path);
    return std::unexpected(DictUpdateError::engine_rejected("reranker"));
  }
  const auto previous = usable_file_name(ArtifactKind::Reranker, st.reranker_file);
  st.reranker_version = e.version;
  st.reranker_file = name;
  save_state(state_file_, st);
  // Deleted last, when the new model is loaded and recorded, and from the models directory, not
  // the cache directory the other two kinds use.
  if (previous && *previous != name) remove_quietly(models_directory_ / *previous);
  ctx.updated_reranker = true;
  return {};
}

}  // namespace kiroe::services
