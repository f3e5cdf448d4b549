/*
 * Registers two canned routes and then starts the server, all in the constructor, so an instance
 * answers as soon as it exists. Posted batches are stored by the server's threads and read by
 * event_names() under the same mutex. bundle_info() takes its URLs from the running server, so
 * they carry the port chosen for this instance.
 */
#include "kiroe/platform/testing/service_endpoints.hpp"

#include "kiroe/platform/testing/fake_platform.hpp"

namespace kiroe::platform::testing {

using nlohmann::json;

ServiceEndpoints::ServiceEndpoints() {
  server_.server().Get("/latest.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"version":"9.0","download_url":"/download/"})", "application/json");
  });
  server_.server().Post("/batch/", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu_);
    batches_.push_back(json::parse(req.body, nullptr, false));
    res.status = 200;
  });
  server_.start();
}

json ServiceEndpoints::bundle_info() const {
  json info = kiroe_test_info();
  info["CFBundleShortVersionString"] = "1.0";
  info["KIROEAppUpdateURL"] = server_.url("/latest.json");
  info["KIROEPostHogAPIKey"] = "phc_made_up_test_key";
  info["KIROEPostHogBatchURL"] = server_.url("/batch/");
  return info;
}

std::vector<std::string> ServiceEndpoints::event_names() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> names;
  for (const json& b : batches_) {
    // A batch without a "batch" array adds nothing, while an event without a name adds an empty
    // string: {"batch":[{"event":"a"},{}]} gives "a" and "".
    for (const json& e : b.value("batch", json::array())) names.push_back(e.value("event", ""));
  }
  return names;
}

}  // namespace kiroe::platform::testing
