/*
 * Performs HTTPS requests with libcurl and follows redirects itself, so that every hop's URL
 * passes the scheme check and the caller's allow_url before a connection is made. Each hop gets a
 * fresh handle and a fresh Transfer, which the callbacks fill with the response or with the reason
 * they stopped. A callback stops a transfer through its return value, which libcurl reports as a
 * generic error, so get looks at the Transfer before the result code. One deadline covers all hops
 * together.
 */
#include "kiroe/platform/https_client.hpp"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace kiroe::platform {
namespace {

void ensure_curl() {
  static std::once_flag once;
  // libcurl's global setup must be finished before handles are used. call_once also makes a second
  // thread wait until the first has completed it.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Converts A to Z only, whatever the locale, so header names and hosts compare the same
// everywhere. Other bytes pass through unchanged.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool iequals(std::string_view a, std::string_view b) { return ascii_lower(a) == ascii_lower(b); }

// Returns a view into the caller's text. Line ends are trimmed as well, so the "\r\n" that closes
// a header block becomes empty.
std::string_view trim_sp(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

struct CurlUrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, CurlUrlDeleter>;

std::optional<std::string> url_part(CURLU* u, CURLUPart part) {
  char* out = nullptr;
  // libcurl allocates the text, and it has to go back through curl_free once copied. A part the
  // URL does not have gives nullopt.
  if (curl_url_get(u, part, &out, 0) != CURLUE_OK || out == nullptr) return std::nullopt;
  std::string s(out);
  curl_free(out);
  return s;
}

// URL and scheme are required, while a missing host becomes an empty string that get refuses.
// Scheme and host are lowered so that callers can compare them exactly.
std::optional<UrlParts> parts_of(CURLU* u) {
  auto url = url_part(u, CURLUPART_URL);
  auto scheme = url_part(u, CURLUPART_SCHEME);
  if (!url || !scheme) return std::nullopt;
  UrlParts p;
  p.url = *url;
  p.scheme = ascii_lower(*scheme);
  p.host = ascii_lower(url_part(u, CURLUPART_HOST).value_or(""));
  return p;
}

// A URL with a NUL or a control character is refused before the parser sees it: the
// parser works on C strings and would read a shorter URL than the caller checked.
bool has_control(std::string_view s) {
  // With a signed char, bytes from 0x80 up would be negative and be taken for control characters.
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// Lets the parser accept schemes libcurl cannot transfer, so such a URL still parses and get turns
// it down by its own https check.
constexpr unsigned kParseFlags = CURLU_NON_SUPPORT_SCHEME;

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The state of one hop, shared with libcurl's callbacks.
struct Transfer {
  const HttpsRequest* request = nullptr;
  // on_header needs the handle to ask for the status code.
  CURL* curl = nullptr;
  HttpsResponse response;
  // Set at the blank line after a final, non-interim status. Without it the status has not been
  // judged, and get reports a transport failure.
  bool headers_done = false;
  bool redirect = false;  // the final headers are a redirect's; the body is not wanted
  // Filled by a callback just before it aborts. It takes precedence over libcurl's result code,
  // which would only say that a callback failed.
  std::optional<HttpsError> failure;
};

// The first matching header decides. nullopt means that no usable length was announced, and
// on_body then enforces the limit alone.
std::optional<std::uint64_t> content_length(const HttpHeaders& headers) {
  for (const auto& [name, value] : headers) {
    if (!iequals(name, "content-length")) continue;
    // Nineteen digits cannot overflow: the largest such number, 9999999999999999999, is below 2^64
    // - 1.
    if (value.empty() || value.size() > 19) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : value) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
  }
  return std::nullopt;
}

// Called once per header line, the status line and the blank line that ends the
// headers included. Returning anything but `size` aborts the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t nitems, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * nitems;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new response (after a 100 Continue, say): start its headers afresh.
    t->response.headers.clear();
    return n;
  }
  if (trim_sp(line).empty()) {
    long code = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 100 && code < 200) return n;  // an interim response; the real one follows
    t->response.status = static_cast<int>(code);
    t->headers_done = true;
    // A redirect status without a Location header is not followed. It goes on to the acceptance
    // check like any other status.
    if (is_redirect(t->response.status) && t->response.header("location")) {
      t->redirect = true;
      return 0;  // the redirect's body is of no use; the target is checked by the caller
    }
    const HttpsRequest& r = *t->request;
    // Without an accept_status callback, only 200 is accepted.
    const bool accepted = r.accept_status ? r.accept_status(t->response.status) : t->response.status == 200;
    if (!accepted) {
      t->failure = HttpsError{HttpsErrorKind::StatusRefused, "HTTP status " + std::to_string(t->response.status),
                              t->response.status};
      return 0;
    }
    // Refuses an oversized body before any of it is received. The announced length is only a
    // claim, so on_body still counts the real bytes.
    if (auto len = content_length(t->response.headers); len && *len >= 1 && *len > r.max_body_bytes) {
      t->failure = HttpsError{HttpsErrorKind::TooLarge, "announced body of " + std::to_string(*len) +
                                                            " bytes exceeds " + std::to_string(r.max_body_bytes)};
      return 0;
    }
    return n;
  }
  // Only the first colon separates, so a value with colons of its own stays whole. A line without
  // a colon is skipped.
  const auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    t->response.headers.emplace_back(std::string(trim_sp(line.substr(0, colon))),
                                     std::string(trim_sp(line.substr(colon + 1))));
  }
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t nmemb, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * nmemb;
  const std::uint64_t limit = t->request->max_body_bytes;
  // Checked before appending, so the stored body never exceeds the limit. With a limit of 10 and 8
  // bytes stored, a chunk of 3 fails because 8 > 10 - 3.
  if (n > limit || t->response.body.size() > limit - n) {
    t->failure = HttpsError{HttpsErrorKind::TooLarge, "body exceeds " + std::to_string(limit) + " bytes"};
    return 0;
  }
  t->response.body.append(data, n);
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  // Installed only when the request has a cancelled callback, so it can be called without a test.
  // A nonzero return makes libcurl abort.
  if (!t->request->cancelled()) return 0;
  t->failure = HttpsError{HttpsErrorKind::Transport, "cancelled"};
  return 1;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

std::optional<UrlParts> parse_url(std::string_view text) {
  if (has_control(text)) return std::nullopt;
  UrlHandle u(curl_url());
  if (!u) return std::nullopt;
  // A view need not end in a NUL, which the C interface requires, so the text is copied.
  const std::string s(text);
  if (curl_url_set(u.get(), CURLUPART_URL, s.c_str(), kParseFlags) != CURLUE_OK) return std::nullopt;
  return parts_of(u.get());
}

// Against a base path /a/b, the reference "c" gives /a/c. An absolute reference replaces the base,
// scheme and host included, so the result has to be checked like a new URL.
std::optional<UrlParts> resolve_url(std::string_view base, std::string_view reference) {
  if (has_control(base) || has_control(reference)) return std::nullopt;
  UrlHandle u(curl_url());
  if (!u) return std::nullopt;
  const std::string b(base), r(reference);
  if (curl_url_set(u.get(), CURLUPART_URL, b.c_str(), kParseFlags) != CURLUE_OK) return std::nullopt;
  // With a URL already set, a relative reference is resolved against it.
  if (curl_url_set(u.get(), CURLUPART_URL, r.c_str(), kParseFlags) != CURLUE_OK) return std::nullopt;
  return parts_of(u.get());
}

std::optional<std::string> HttpsResponse::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (iequals(n, name)) return v;
  }
  return std::nullopt;
}

CurlHttpsClient::CurlHttpsClient(HttpsClientOptions options) : options_(std::move(options)) { ensure_curl(); }

std::expected<HttpsResponse, HttpsError> CurlHttpsClient::get(const HttpsRequest& request) {
  using Clock = std::chrono::steady_clock;
  // Fixed once before the loop, so redirects use up the same time budget instead of renewing it.
  const auto deadline = Clock::now() + options_.overall_timeout;
  auto target = parse_url(request.url);
  for (int hop = 0;; ++hop) {
    // A first URL that did not parse and a redirect target that did not resolve both arrive here
    // as an empty target.
    if (!target || target->scheme != "https" || target->host.empty()) {
      return std::unexpected(HttpsError{HttpsErrorKind::InvalidUrl, "not an https URL"});
    }
    // A request without an allow_url callback is refused, so leaving it out does not mean that
    // everything is allowed.
    if (!request.allow_url || !request.allow_url(*target)) {
      return std::unexpected(HttpsError{HttpsErrorKind::RefusedUrl, "refused URL with host " + target->host});
    }
    if (request.cancelled && request.cancelled()) {
      return std::unexpected(HttpsError{HttpsErrorKind::Transport, "cancelled"});
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Less than a millisecond rounds down to 0 and counts as expired. Passing 0 on would be worse,
    // since libcurl reads a timeout of 0 as no limit.
    if (left.count() <= 0) return std::unexpected(HttpsError{HttpsErrorKind::TimedOut, "no reply in time"});

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return std::unexpected(HttpsError{HttpsErrorKind::Transport, "curl_easy_init failed"});
    CURL* c = curl.get();
    Transfer t;
    t.request = &request;
    t.curl = c;
    // After redirects this is the URL of the last hop, in the form the parser gave it, not the one
    // the caller asked for.
    t.response.url = target->url;

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    for (const auto& [name, value] : request.headers) {
      const std::string line = name + ": " + value;
      // Append returns the head of the list, or null on failure, in which case `headers` still
      // owns the old list. On success ownership is released before the reset, because resetting
      // directly could free the very list that `next` points to.
      curl_slist* next = curl_slist_append(headers.get(), line.c_str());
      if (!next) return std::unexpected(HttpsError{HttpsErrorKind::Transport, "out of memory"});
      (void)headers.release();
      headers.reset(next);
    }
    if (request.post_body) {
      // Without this libcurl holds a larger body back for up to a second waiting for
      // "100 Continue", which a short bounded wait cannot afford.
      curl_slist* next = curl_slist_append(headers.get(), "Expect:");
      if (!next) return std::unexpected(HttpsError{HttpsErrorKind::Transport, "out of memory"});
      (void)headers.release();
      headers.reset(next);
      curl_easy_setopt(c, CURLOPT_POST, 1L);
      // libcurl keeps this pointer without copying, so the request must stay alive and unchanged
      // until the transfer ends. The explicit size below lets the body contain NUL bytes.
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.post_body->data());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.post_body->size()));
    }
    curl_easy_setopt(c, CURLOPT_URL, target->url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // Redirects must come back to this loop, since libcurl would follow them without asking
    // allow_url.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to match the host name, in addition to the chain check
    // above.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options_.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options_.ca_file.c_str());
    // Keeps libcurl from using signals for timeouts, which is not suitable in a process with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
    // The hop gets the smaller of the two limits: with 3000 ms left and a request timeout of 10000
    // ms, it may take 3000 ms.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(std::min(left, options_.request_timeout).count()));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Together with the limit above, this aborts a transfer that stays under one byte per second
    // for this long. The option takes whole seconds, so 2500 ms becomes 2, and 400 ms is raised
    // from 0 to 1 because 0 would switch the check off.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(std::max<long long>(1, options_.idle_timeout.count() / 1000)));
    curl_easy_setopt(c, CURLOPT_USERAGENT, options_.user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    if (request.cancelled) {
      // libcurl leaves progress reports off by default and would not call on_progress without
      // this.
      curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
      curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    }

    const CURLcode rc = curl_easy_perform(c);
    if (t.failure) return std::unexpected(*t.failure);
    // Must come before the checks of rc, since on_header ended this transfer on purpose and rc
    // holds an error.
    if (t.redirect) {
      // `hop` counts the redirects already followed. With max_redirects 2, hops 0 and 1 may
      // redirect and a third redirect fails; with 0, the first one fails.
      if (hop >= request.max_redirects) {
        return std::unexpected(HttpsError{HttpsErrorKind::TooManyRedirects, "too many redirects"});
      }
      // Relative targets are resolved against the hop that sent them. on_header set `redirect`
      // only after finding this header, so it can be dereferenced.
      target = resolve_url(target->url, *t.response.header("location"));
      continue;
    }
    // Only the call's own deadline is TimedOut; libcurl's connect, idle and per-request
    // limits are transport failures like any other.
    if (rc == CURLE_OPERATION_TIMEDOUT && Clock::now() >= deadline) {
      return std::unexpected(HttpsError{HttpsErrorKind::TimedOut, "no reply in time"});
    }
    if (rc != CURLE_OK || !t.headers_done) {
      return std::unexpected(HttpsError{HttpsErrorKind::Transport, curl_easy_strerror(rc)});
    }
    return std::move(t.response);
  }
}

}  // namespace kiroe::platform
