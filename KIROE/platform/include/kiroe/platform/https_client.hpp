// The one road to the network for the services: HTTPS GET on libcurl, and the POST
// that usage statistics send their batches with.
//
// What it guarantees, whatever the caller asks:
// - Only https. Peer and host verification are always on; the only TLS setting is an
//   extra trust anchor (a CA file) for tests. There is no way to turn verification off.
// - Redirects are never followed by libcurl. Each one is resolved here and handed to
//   the request's allow_url check before it is requested; the first URL goes through
//   the same check, so no request is ever sent to a URL the caller did not approve.
// - The body limit is applied to the announced Content-Length before any body arrives
//   and again to every received chunk; a transfer over the limit is cut off.
// - Time limits: 30 s to connect, 30 s without any data, 120 s per request and 125 s
//   for the whole call, redirects included.
//
// parse_url / resolve_url are the URL parser the callers use to check hosts and to
// resolve relative references, so a URL is read the same way everywhere.
//
// HttpsClient is an interface so that services can be handed a fake where no server is
// needed; CurlHttpsClient is the real one. get() blocks the calling thread; one client
// may be used by several threads at once (each call has its own libcurl handle).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiroe::platform {

struct UrlParts {
  std::string url;     // the whole URL, normalised by the parser
  std::string scheme;  // lowercase
  std::string host;    // ASCII lowercase; empty when the URL has none
};

// Any absolute URL (not only https); nullopt when the text does not parse.
std::optional<UrlParts> parse_url(std::string_view text);
// `reference` resolved against the absolute URL `base` (an absolute reference stays as
// it is); nullopt when either does not parse.
std::optional<UrlParts> resolve_url(std::string_view base, std::string_view reference);

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpsRequest {
  std::string url;
  HttpHeaders headers;
  std::uint64_t max_body_bytes = 0;
  // Asked for the first URL and every redirect target before it is requested. Required.
  std::function<bool(const UrlParts&)> allow_url;
  // Asked once the final response's headers are in; false ends the transfer before the
  // body (error StatusRefused with the status). Absent: only 200 is accepted.
  std::function<bool(int status)> accept_status;
  int max_redirects = 10;
  // When set, the request is a POST carrying these bytes (the caller names the
  // Content-Type in `headers`); each redirect hop that allow_url approves repeats it.
  std::optional<std::string> post_body;
  // Asked before each hop and during the transfer (at least once a second); true ends
  // it with a Transport error. Lets an owner that is going away stop a request that
  // would otherwise run to its time-out.
  std::function<bool()> cancelled;
};

struct HttpsResponse {
  int status = 0;
  std::string url;  // the URL that gave this response
  HttpHeaders headers;
  std::string body;

  // The first header of that name, compared without regard to ASCII case; its value
  // trimmed of spaces and tabs.
  std::optional<std::string> header(std::string_view name) const;
};

enum class HttpsErrorKind {
  InvalidUrl,     // the URL or a redirect target does not parse, or is not https
  RefusedUrl,     // allow_url said no
  StatusRefused,  // accept_status said no; `status` holds it
  TooLarge,       // announced or received body above max_body_bytes
  TimedOut,       // the call's overall time limit passed
  TooManyRedirects,
  Transport,  // connection, TLS (verification included), protocol or libcurl time-out
};

struct HttpsError {
  HttpsErrorKind kind;
  std::string message;
  int status = 0;
};

class HttpsClient {
 public:
  virtual ~HttpsClient() = default;
  virtual std::expected<HttpsResponse, HttpsError> get(const HttpsRequest& request) = 0;
};

struct HttpsClientOptions {
  // Trusted in addition to nothing else: when set, the only CA bundle used (tests pass
  // their own test CA). Empty: the system's CA store.
  std::filesystem::path ca_file;
  std::chrono::milliseconds connect_timeout{30'000};
  std::chrono::milliseconds idle_timeout{30'000};
  std::chrono::milliseconds request_timeout{120'000};
  std::chrono::milliseconds overall_timeout{125'000};
  std::string user_agent = "KIROE";
};

class CurlHttpsClient final : public HttpsClient {
 public:
  explicit CurlHttpsClient(HttpsClientOptions options = {});
  std::expected<HttpsResponse, HttpsError> get(const HttpsRequest& request) override;

 private:
  HttpsClientOptions options_;
};

}  // namespace kiroe::platform
