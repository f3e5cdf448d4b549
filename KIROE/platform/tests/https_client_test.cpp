// The HTTPS client against a real TLS server on 127.0.0.1: verification with the test
// CA (and failure without it), hop-by-hop redirect checks, size limits on the announced
// length and on chunked bodies, and refused statuses.
#include <gtest/gtest.h>

#include <string>

#include "kiroe/platform/https_client.hpp"
#include "kiroe/platform/testing/https_test_server.hpp"

namespace kp = kiroe::platform;
using kp::HttpsErrorKind;

namespace {

class HttpsClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = server_.server();
    // Echoing X-Probe shows that request headers arrive; without the header the body is "hello "
    // with its trailing space.
    s.Get("/hello", [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("ETag", "\"v1\"");
      res.set_content("hello " + req.get_header_value("X-Probe"), "text/plain");
    });
    s.Get("/sized/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::string(std::stoul(req.matches[1]), 'x'), "application/octet-stream");
    });
    // A chunked reply announces no length, so the client can only enforce its limit while the
    // bytes come in.
    s.Get("/chunked/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      const std::size_t total = std::stoul(req.matches[1]);
      res.set_chunked_content_provider("application/octet-stream",
                                       [total](std::size_t offset, httplib::DataSink& sink) {
                                         // For a total of 5001 this gives five pieces of 1000,
                                         // then at offset 5000 a last piece of 1, where offset + n
                                         // reaches the total and the body is ended. A total of 0
                                         // ends at once with nothing written.
                                         const std::size_t n = std::min<std::size_t>(1000, total - offset);
                                         if (n > 0) sink.write(std::string(n, 'c').data(), n);
                                         if (offset + n >= total) sink.done();
                                         return true;
                                       });
    });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    s.Get("/same", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello", 302); });
    s.Get("/to-localhost", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(server_.localhost_url("/hello"), 302);
    });
    // The target keeps the allowed host and changes only the scheme, so allow_url would accept it
    // and the refusal has to come from the client's own scheme check.
    s.Get("/to-http", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://127.0.0.1:" + std::to_string(server_.port()) + "/hello", 301);
    });
    s.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop", 307); });
    s.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.status = 201;
      res.set_content(req.get_header_value("Content-Type") + "|" + req.body, "text/plain");
    });
    // The routes are all registered before the server starts to answer.
    server_.start();
  }

  kp::HttpsRequest request(const std::string& path, std::uint64_t max = 1000) const {
    kp::HttpsRequest r;
    r.url = server_.url(path);
    r.max_body_bytes = max;
    r.allow_url = [](const kp::UrlParts& u) { return u.host == "127.0.0.1"; };
    return r;
  }

  kp::HttpsClientOptions options() const {
    kp::HttpsClientOptions o;
    o.ca_file = server_.ca_file();
    return o;
  }

  kp::testing::HttpsTestServer server_;
};

TEST_F(HttpsClientTest, GetsBodyAndHeadersOverVerifiedTls) {
  kp::CurlHttpsClient client(options());
  auto r = request("/hello");
  r.headers = {{"X-Probe", "sent"}};
  auto res = client.get(r);
  ASSERT_TRUE(res) << res.error().message;
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "hello sent");
  // The server sent "ETag"; the lookup ignores case, and the quotes are part of the value.
  EXPECT_EQ(res->header("etag"), "\"v1\"");
  EXPECT_EQ(res->header("X-Absent"), std::nullopt);
}

TEST_F(HttpsClientTest, UntrustedServerFailsWithoutTheTestCa) {
  kp::CurlHttpsClient client;  // the system store does not know the test CA
  auto res = client.get(request("/hello"));
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, HttpsErrorKind::Transport);
  // The TLS handshake fails before any HTTP request is sent, so the server has counted nothing.
  EXPECT_EQ(server_.count("/hello"), 0u);
}

TEST_F(HttpsClientTest, EveryHopIsCheckedBeforeItIsRequested) {
  kp::CurlHttpsClient client(options());
  // RefusedUrl is the answer of allow_url, for a first URL as well as for a redirect. InvalidUrl
  // covers text that does not parse and any scheme but https.
  struct Case {
    const char* name;
    std::string url;
    std::optional<HttpsErrorKind> error;  // nullopt: reaches /hello
  } cases[] = {
      {"redirect within the host", server_.url("/same"), std::nullopt},
      {"redirect to another host", server_.url("/to-localhost"), HttpsErrorKind::RefusedUrl},
      {"redirect to http", server_.url("/to-http"), HttpsErrorKind::InvalidUrl},
      {"endless redirects", server_.url("/loop"), HttpsErrorKind::TooManyRedirects},
      {"first URL refused", server_.localhost_url("/hello"), HttpsErrorKind::RefusedUrl},
      {"http URL", "http://127.0.0.1:" + std::to_string(server_.port()) + "/hello", HttpsErrorKind::InvalidUrl},
      {"not a URL", "no url at all", HttpsErrorKind::InvalidUrl},
  };
  for (const Case& c : cases) {
    // The counts add up over requests, so a row that reached /hello would spoil the zero expected
    // in the next one.
    server_.clear_requests();
    // Only the host rule and the limits are wanted from request(); the URL is replaced, since some
    // rows are not paths on this server.
    auto r = request("");
    r.url = c.url;
    auto res = client.get(r);
    if (!c.error) {
      ASSERT_TRUE(res) << c.name << ": " << res.error().message;
      EXPECT_EQ(res->body, "hello ") << c.name;
      // The response carries the URL of the last hop, not the one first asked for.
      EXPECT_EQ(res->url, server_.url("/hello")) << c.name;
      EXPECT_EQ(server_.count("/hello"), 1u) << c.name;
    } else {
      ASSERT_FALSE(res) << c.name;
      EXPECT_EQ(res.error().kind, *c.error) << c.name << ": " << res.error().message;
      EXPECT_EQ(server_.count("/hello"), 0u) << c.name;
    }
  }
}

TEST_F(HttpsClientTest, BodyLimitIsInclusiveOnAnnouncedAndChunkedBodies) {
  kp::CurlHttpsClient client(options());
  // With a limit of 5000, exactly 5000 bytes pass and 5001 fail, whether the size is announced in
  // advance or only found while reading.
  struct Case {
    std::string path;
    bool ok;
  } cases[] = {
      {"/sized/5000", true},   {"/sized/5001", false},   {"/sized/0", true},
      {"/chunked/5000", true}, {"/chunked/5001", false},
  };
  for (const Case& c : cases) {
    auto res = client.get(request(c.path, 5000));
    if (c.ok) {
      ASSERT_TRUE(res) << c.path << ": " << res.error().message;
      // The expected size is the number after the last slash: "/chunked/5000" gives 5000.
      EXPECT_EQ(res->body.size(), std::stoul(c.path.substr(c.path.rfind('/') + 1))) << c.path;
    } else {
      ASSERT_FALSE(res) << c.path;
      EXPECT_EQ(res.error().kind, HttpsErrorKind::TooLarge) << c.path;
    }
  }
}

TEST_F(HttpsClientTest, StatusesOutsideTheAcceptedOnesAreRefused) {
  kp::CurlHttpsClient client(options());
  auto res = client.get(request("/missing"));
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, HttpsErrorKind::StatusRefused);
  EXPECT_EQ(res.error().status, 404);

  auto r = request("/missing");
  // The predicate takes the place of the default rule, so a 404 now comes back as a normal
  // response instead of an error.
  r.accept_status = [](int status) { return status == 404; };
  auto accepted = client.get(r);
  ASSERT_TRUE(accepted) << accepted.error().message;
  EXPECT_EQ(accepted->status, 404);
}

TEST_F(HttpsClientTest, APostCarriesItsBodyWithZeroBytesIntact) {
  kp::CurlHttpsClient client(options());
  auto r = request("/echo");
  r.headers = {{"Content-Type", "application/json; charset=utf-8"}};
  // The explicit length carries the zero byte along; a plain literal would end there. Setting
  // post_body is what turns get() into a POST, as the recorded method confirms below.
  r.post_body = std::string("{\"a\":\"\0b\"}", 9);
  r.accept_status = [](int status) { return status == 201; };
  r.max_redirects = 0;
  const auto reply = client.get(r);
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->status, 201);
  EXPECT_EQ(reply->body, "application/json; charset=utf-8|" + *r.post_body);
  // The size is asserted first because the next line indexes the list.
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].method, "POST");
}

TEST(Urls, ParseAndResolve) {
  auto u = kp::parse_url("HTTPS://Dict.KIROE.example/v1/dict/manifest.json");
  ASSERT_TRUE(u);
  // Scheme and host are lower-cased while parsing, so a host comparison such as the one in
  // request() can be exact.
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->host, "dict.kiroe.example");
  EXPECT_FALSE(kp::parse_url("not a url"));
  // Length 19 covers the 18 characters up to the slash and then the zero byte. The URL is refused,
  // not cut short at the zero.
  EXPECT_FALSE(kp::parse_url(std::string("https://a.example/\0x", 19)));

  const std::string base = "https://dict.kiroe.example/v1/dict/manifest.json";
  // A plain name replaces the last segment, "..", climbs from /v1/dict/ to /v1/, a leading slash
  // starts at the root, and a leading "//" keeps only the scheme of the base.
  struct Case {
    const char* ref;
    const char* url;
  } cases[] = {
      {"overlay.json", "https://dict.kiroe.example/v1/dict/overlay.json"},
      {"../models/m.gguf", "https://dict.kiroe.example/v1/models/m.gguf"},
      {"/root.json", "https://dict.kiroe.example/root.json"},
      {"https://other.example/x", "https://other.example/x"},
      {"//other.example/y", "https://other.example/y"},
  };
  for (const Case& c : cases) {
    auto r = kp::resolve_url(base, c.ref);
    ASSERT_TRUE(r) << c.ref;
    EXPECT_EQ(r->url, c.url) << c.ref;
  }
}

}  // namespace
