// The updater's one downloader: every byte it fetches, the manifest included, comes
// from the manifest's own host over https, within a size limit, with every redirect
// hop checked before it is requested (the HTTPS client does the checks; this file
// decides what they are and maps the outcome onto DictUpdateError).
#include "kiroe/services/dictionary_updater.hpp"

namespace kiroe::services {

std::expected<DownloadResult, UpdateFailure> DictionaryUpdater::download_sync(const std::string& url,
                                                                              const std::string& expected_host,
                                                                              std::uint64_t max_bytes,
                                                                              const platform::HttpHeaders& headers,
                                                                              bool allow_not_modified) const {
  using Kind = DictUpdateError::Kind;
  platform::HttpsRequest request;
  request.url = url;
  request.headers = headers;
  request.max_body_bytes = max_bytes;
  request.allow_url = [expected_host](const platform::UrlParts& target) {
    return target.scheme == "https" && target.host == expected_host;
  };
  request.accept_status = [allow_not_modified](int status) {
    return status == 200 || (allow_not_modified && status == 304);
  };
  auto response = deps_.https.get(request);
  if (!response) {
    const platform::HttpsError& e = response.error();
    switch (e.kind) {
      case platform::HttpsErrorKind::InvalidUrl:
      case platform::HttpsErrorKind::RefusedUrl:
      case platform::HttpsErrorKind::TimedOut: return std::unexpected(DictUpdateError::of(Kind::InvalidResponse));
      case platform::HttpsErrorKind::StatusRefused: return std::unexpected(DictUpdateError::bad_status(e.status));
      case platform::HttpsErrorKind::TooLarge: return std::unexpected(DictUpdateError::of(Kind::TooLarge));
      case platform::HttpsErrorKind::TooManyRedirects:
      case platform::HttpsErrorKind::Transport: break;
    }
    return std::unexpected(UpdateFailure::other(e.message));
  }
  DownloadResult result;
  result.status_code = response->status;
  result.etag = response->header("ETag");
  if (response->status == 304) return result;
  result.signature_header = response->header("X-KIROE-Signature");
  result.data = std::move(response->body);
  return result;
}

std::expected<std::string, UpdateFailure> DictionaryUpdater::artifact_url(const CheckContext& ctx,
                                                                          const std::string& url) const {
  auto resolved = platform::resolve_url(ctx.manifest.url, url);
  if (!resolved || resolved->scheme != "https" || resolved->host.empty() || resolved->host != ctx.manifest.host) {
    return std::unexpected(DictUpdateError::of(DictUpdateError::Kind::InvalidResponse));
  }
  return resolved->url;
}

}  // namespace kiroe::services
