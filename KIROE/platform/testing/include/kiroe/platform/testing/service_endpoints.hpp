// The two endpoints the front end's network services talk to, served on a loopback
// HTTPS test server: "/latest.json" answers an application update to 9.0, and
// "/batch/" accepts statistics batches and keeps them. bundle_info() is the test
// bundle's Info.plist pointing both services there, with a made-up statistics key.
// Tests of the services and of the application wiring them up share it.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiroe/platform/testing/https_test_server.hpp"

namespace kiroe::platform::testing {

class ServiceEndpoints {
 public:
  // Routes and starts the server.
  ServiceEndpoints();
  ~ServiceEndpoints() { server_.stop(); }
  ServiceEndpoints(const ServiceEndpoints&) = delete;
  ServiceEndpoints& operator=(const ServiceEndpoints&) = delete;

  HttpsTestServer& server() { return server_; }
  const HttpsTestServer& server() const { return server_; }
  void stop() { server_.stop(); }

  // kiroe_test_info() at version 1.0 with the update and batch URLs of this server.
  nlohmann::json bundle_info() const;
  // The event names of every batch received so far, in order.
  std::vector<std::string> event_names() const;

 private:
  HttpsTestServer server_;
  mutable std::mutex mu_;
  std::vector<nlohmann::json> batches_;
};

}  // namespace kiroe::platform::testing
