// A real HTTPS server on 127.0.0.1 for tests of the services' network code.
//
// TestCertificates makes, once per process and with the openssl command, a test CA and
// a leaf certificate for IP:127.0.0.1 and DNS:localhost signed by it, in a private
// temporary folder removed at exit. Clients trust the CA through their CA-file option
// (HttpsClientOptions::ca_file), so every test runs with verification on.
//
// HttpsTestServer wraps cpp-httplib's SSLServer: register routes on server() first,
// then start(); it serves on its own thread until stop() or destruction. Every request
// that reaches the server is recorded (method, path, headers) before routing, so tests
// can assert what was sent, or that nothing was. url() and localhost_url() name the
// same server by IP and by name.
#pragma once

#include <httplib.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kiroe::platform::testing {

class TestCertificates {
 public:
  // Aborts the test program when the openssl command fails: no HTTPS test can run then.
  static const TestCertificates& shared();

  std::filesystem::path ca_file() const { return dir_ / "ca.pem"; }
  std::filesystem::path cert_file() const { return dir_ / "leaf.pem"; }
  std::filesystem::path key_file() const { return dir_ / "leaf.key"; }

  ~TestCertificates();

 private:
  TestCertificates();
  std::filesystem::path dir_;
};

struct RecordedRequest {
  std::string method;
  std::string path;
  httplib::Headers headers;

  std::optional<std::string> header(const std::string& name) const;
};

class HttpsTestServer {
 public:
  HttpsTestServer();
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  httplib::Server& server() { return *server_; }
  void start();
  void stop();

  int port() const { return port_; }
  std::string url(const std::string& path = "") const;
  std::string localhost_url(const std::string& path = "") const;
  std::filesystem::path ca_file() const { return TestCertificates::shared().ca_file(); }

  std::vector<RecordedRequest> requests() const;
  // Requests whose path is exactly `path`.
  std::size_t count(const std::string& path) const;
  void clear_requests();

 private:
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = -1;
  mutable std::mutex mu_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace kiroe::platform::testing
