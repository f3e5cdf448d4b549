/*
 * Serves HTTPS on a loopback port with certificates that the first server built in the process
 * causes to be made and later ones reuse. The constructor already binds the port, so the URLs are
 * valid before start(), which only adds the thread that runs the accept loop. A hook ahead of
 * routing appends requests to a list, and one mutex guards that list between the server's threads
 * and the test. stop() ends the loop and joins the thread, and the destructor relies on it.
 * Failures while setting up print a message and abort.
 */
#include "kiroe/platform/testing/https_test_server.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace kiroe::platform::testing {
namespace {

// The openssl calls discard their own output, so the printed command is the only clue. abort()
// runs no destructors, which leaves the temporary folder in place for trying the command by hand.
void run_or_die(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "test certificates: command failed: %s\n", cmd.c_str());
    std::abort();
  }
}

}  // namespace

TestCertificates::TestCertificates() {
  // mkdtemp replaces the six X characters in place, so it needs this writable string, which
  // afterwards holds the real path.
  std::string tmpl = (std::filesystem::temp_directory_path() / "kiroe-test-ca-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  dir_ = tmpl;
  const std::string d = dir_.string();
  // The names must cover both url() and localhost_url(), since clients check the host they connect
  // to against subjectAltName. The temporary stream closes with this statement, so openssl later
  // reads a complete file.
  std::ofstream(dir_ / "leaf.ext") << "basicConstraints=CA:FALSE\n"
                                      "keyUsage=critical,digitalSignature,keyEncipherment\n"
                                      "extendedKeyUsage=serverAuth\n"
                                      "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
  const std::string quiet = " >/dev/null 2>&1";
  // The CA has to come first because signing the leaf needs both ca.pem and ca.key. -nodes leaves
  // the keys unencrypted, so nothing stops to ask for a passphrase.
  run_or_die(
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
      " -subj '/CN=KIROE Test CA' -addext basicConstraints=critical,CA:TRUE"
      " -addext keyUsage=critical,keyCertSign,cRLSign -keyout '" +
      d + "/ca.key' -out '" + d + "/ca.pem'" + quiet);
  run_or_die(
      "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=127.0.0.1'"
      " -keyout '" +
      d + "/leaf.key' -out '" + d + "/leaf.csr'" + quiet);
  // The extensions are passed with -extfile at signing because the request made above carries
  // none. The single quotes keep a temporary path with spaces in one piece.
  run_or_die("openssl x509 -req -days 2 -in '" + d + "/leaf.csr' -CA '" + d + "/ca.pem' -CAkey '" + d +
             "/ca.key' -CAcreateserial -extfile '" + d + "/leaf.ext' -out '" + d + "/leaf.pem'" + quiet);
}

TestCertificates::~TestCertificates() {
  std::error_code ec;
  // The error_code form does not throw on a file system error, which would end the program if it
  // left a destructor.
  std::filesystem::remove_all(dir_, ec);
}

const TestCertificates& TestCertificates::shared() {
  // A function-local static is initialised once even when several threads arrive together, and it
  // is destroyed at normal exit, which removes the folder.
  static const TestCertificates certs;
  return certs;
}

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  auto it = headers.find(name);  // httplib::Headers compares names without case
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

HttpsTestServer::HttpsTestServer() {
  const TestCertificates& certs = TestCertificates::shared();
  server_ = std::make_unique<httplib::SSLServer>(certs.cert_file().c_str(), certs.key_file().c_str());
  if (!server_->is_valid()) {
    std::fprintf(stderr, "HttpsTestServer: the TLS context could not be made\n");
    std::abort();
  }
  // Returning Unhandled lets routing go on, so recording does not change the answer. The handler
  // keeps a pointer to this object, which must therefore stay at its address.
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    std::lock_guard lock(mu_);
    requests_.push_back({req.method, req.path, req.headers});
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Binding to a free port here lets servers run side by side, and routes or settings can use the
  // port before start().
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) {
    std::fprintf(stderr, "HttpsTestServer: cannot bind 127.0.0.1\n");
    std::abort();
  }
}

HttpsTestServer::~HttpsTestServer() { stop(); }

void HttpsTestServer::start() {
  if (thread_.joinable()) return;
  // The socket is already listening, so clients may connect before the thread accepts.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
}

void HttpsTestServer::stop() {
  // Makes stop() harmless before start() and when repeated, as happens when the destructor follows
  // an explicit stop().
  if (!thread_.joinable()) return;
  // stop() before the loop started would be lost: wait until the loop runs.
  while (!server_->is_running()) std::this_thread::yield();
  server_->stop();
  thread_.join();
}

std::string HttpsTestServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::string HttpsTestServer::localhost_url(const std::string& path) const {
  return "https://localhost:" + std::to_string(port_) + path;
}

std::vector<RecordedRequest> HttpsTestServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::size_t HttpsTestServer::count(const std::string& path) const {
  std::lock_guard lock(mu_);
  std::size_t n = 0;
  // The comparison adds 1 for a match and 0 otherwise.
  for (const auto& r : requests_) n += r.path == path;
  return n;
}

void HttpsTestServer::clear_requests() {
  std::lock_guard lock(mu_);
  requests_.clear();
}

}  // namespace kiroe::platform::testing
