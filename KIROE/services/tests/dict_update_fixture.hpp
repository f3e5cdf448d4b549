// Shared set-up of the dictionary updater's tests: a spy engine, a signer whose key is
// made in the test (no private key is ever stored), and a real HTTPS server on
// 127.0.0.1 serving a manifest and artifacts from a table the test fills.
//
// The update queue and the main queue are RunLoops on a manual clock, pumped by the
// test thread: a check runs to its end inside pump(), so tests never wait or sleep.
#pragma once

#include <sodium.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiroe/platform/crypto.hpp"
#include "kiroe/platform/run_loop.hpp"
#include "kiroe/platform/testing/fakes.hpp"
#include "kiroe/platform/testing/gzip_testing.hpp"
#include "kiroe/platform/testing/https_test_server.hpp"
#include "kiroe/platform/testing/manual_clock.hpp"
#include "kiroe/services/dictionary_updater.hpp"
#include "kiroe/test/temp_dir.hpp"

namespace kiroe::services::testing {

using nlohmann::json;

// Records every call; each reload answers `accept_*`.
class SpyEngine final : public DictEngine {
 public:
  struct Call {
    std::string op;
    std::string path;
    std::string version;
    friend bool operator==(const Call&, const Call&) = default;
  };

  bool auto_update = true;
  bool accept_overlay = true, accept_base = true, accept_reranker = true;
  DictInfo info;
  RerankerInfo model;

  bool auto_dict_update() override {
    record({"auto_dict_update", "", ""});
    return auto_update;
  }
  bool reload_overlay_dict(const std::string& path) override {
    record({"reload_overlay_dict", path, ""});
    return accept_overlay;
  }
  void clear_overlay_dict() override { record({"clear_overlay_dict", "", ""}); }
  bool reload_base_dict(const std::string& path, const std::string& version) override {
    record({"reload_base_dict", path, version});
    return accept_base;
  }
  bool load_reranker(const std::string& path) override {
    record({"load_reranker", path, ""});
    return accept_reranker;
  }
  DictInfo dict_info() override { return info; }
  RerankerInfo reranker_info() override { return model; }

  // The calls other than auto_dict_update, in order.
  std::vector<Call> reloads() const {
    std::lock_guard lock(mu_);
    std::vector<Call> out;
    for (const Call& c : calls_) {
      if (c.op != "auto_dict_update") out.push_back(c);
    }
    return out;
  }
  std::size_t count(const std::string& op) const {
    std::lock_guard lock(mu_);
    std::size_t n = 0;
    for (const Call& c : calls_) n += c.op == op;
    return n;
  }
  void clear() {
    std::lock_guard lock(mu_);
    calls_.clear();
  }
  // Back to accepting everything, with no calls recorded.
  void reset() {
    clear();
    auto_update = accept_overlay = accept_base = accept_reranker = true;
    info = {};
    model = {};
  }

 private:
  void record(Call c) {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(c));
  }
  mutable std::mutex mu_;
  std::vector<Call> calls_;
};

class Signer {
 public:
  Signer() {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(pk_, sk_);
  }
  std::string public_key_base64() const {
    return platform::base64_encode(std::string_view(reinterpret_cast<const char*>(pk_), sizeof pk_));
  }
  std::string sign(const std::string& body) const {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(body.data()), body.size(), sk_);
    return platform::base64_encode(std::string_view(reinterpret_cast<const char*>(sig), sizeof sig));
  }

 private:
  unsigned char pk_[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk_[crypto_sign_SECRETKEYBYTES];
};

struct Resource {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // When set, a request whose If-None-Match equals it gets 304.
  std::string etag;
};

struct Event {
  std::string name;
  json properties;
};

class UpdaterFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    server.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(routes_mu_);
      auto it = routes_.find(req.path);
      if (it == routes_.end()) {
        res.status = 404;
        return;
      }
      const Resource& r = it->second;
      if (!r.etag.empty()) {
        res.set_header("ETag", r.etag);
        if (req.get_header_value("If-None-Match") == r.etag) {
          res.status = 304;
          return;
        }
      }
      res.status = r.status;
      for (const auto& [k, v] : r.headers) res.set_header(k, v);
      if (!r.body.empty()) res.set_content(r.body, "application/octet-stream");
    });
    server.start();
    clock.set_wall_time(platform::WallTime(std::chrono::seconds(1767225600)));  // 2026-01-01T00:00:00Z
  }
  void TearDown() override { server.stop(); }

  // --- the server's table ---
  void serve(const std::string& path, Resource r) {
    std::lock_guard lock(routes_mu_);
    routes_[path] = std::move(r);
  }
  // The manifest body, signed, under /v1/dict/manifest.json with ETag `etag`.
  void serve_manifest(const json& manifest, const std::string& etag = "\"m1\"") {
    serve_signed_manifest_text(manifest.dump(), etag);
  }
  void serve_signed_manifest_text(const std::string& body, const std::string& etag = "\"m1\"") {
    serve("/v1/dict/manifest.json", Resource{200, body, {{"X-KIROE-Signature", signer.sign(body)}}, etag});
  }
  std::string manifest_url() const { return server.url("/v1/dict/manifest.json"); }

  // Entries pointing at artifacts the server then holds.
  // The overlay's URL is relative to the manifest's folder, the base's an absolute
  // path and the model's a whole URL: the three forms a manifest may use.
  json overlay_entry(const std::string& version, const std::string& bytes, const std::string& name = "overlay.json") {
    serve("/v1/dict/" + name, Resource{200, bytes, {}, ""});
    return {{"version", version}, {"url", name}, {"sha256", platform::sha256_hex(bytes)}};
  }
  json base_entry(const std::string& version, const std::string& dict_bytes,
                  const std::string& path = "/a/base.dict.gz") {
    const std::string gz = platform::testing::gzip_bytes(dict_bytes);
    serve(path, Resource{200, gz, {}, ""});
    return {{"version", version},
            {"format_version", 1},
            {"compression", "gzip"},
            {"url", path},
            {"sha256", platform::sha256_hex(dict_bytes)},
            {"compressed_sha256", platform::sha256_hex(gz)}};
  }
  json reranker_entry(const std::string& version, const std::string& bytes, const std::string& path = "/m/model.gguf") {
    serve(path, Resource{200, bytes, {}, ""});
    return {{"version", version}, {"url", server.url(path)}, {"sha256", platform::sha256_hex(bytes)}};
  }

  // --- the updater ---
  std::shared_ptr<DictionaryUpdater> make_updater(std::string url = "", std::string key = "<signer>",
                                                  std::string bundled_version = "") {
    DictionaryUpdaterSettings s;
    s.data_directory = data_dir();
    s.manifest_url = {url.empty() ? manifest_url() : url, SettingSource::Bundle};
    s.public_key = {key == "<signer>" ? signer.public_key_base64() : key, SettingSource::Bundle};
    s.bundled_base_version = [this] { return bundled_version_; };
    bundled_version_ = bundled_version;
    platform::HttpsClientOptions o;
    o.ca_file = server.ca_file();
    client_ = std::make_unique<platform::CurlHttpsClient>(o);
    auto updater = std::make_shared<DictionaryUpdater>(
        std::move(s), DictionaryUpdaterDeps{engine, update_loop, main_loop, *client_, log, status,
                                            [this](const std::string& name, const json& props) {
                                              events.push_back({name, props});
                                            }});
    return updater;
  }

  // Runs one check to its end and hands the status updates to the "main thread".
  void check(DictionaryUpdater& u, bool force) {
    u.check_for_updates(force);
    pump();
  }
  void pump() {
    while (update_loop.run_pending() + main_loop.run_pending() > 0) {
    }
  }

  std::filesystem::path data_dir() const { return dir.path() / "KIROE"; }
  std::filesystem::path cache_dir() const { return data_dir() / "dict_cache"; }
  std::filesystem::path models_dir() const { return data_dir() / "models"; }
  ActiveDictCacheState state() const { return load_state(cache_dir() / "active.json"); }
  std::vector<std::string> files_in(const std::filesystem::path& d) const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(d, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> event_names() const {
    std::vector<std::string> n;
    for (const Event& e : events) n.push_back(e.name);
    return n;
  }

  kiroe::test::TempDir dir;
  platform::testing::HttpsTestServer server;
  platform::testing::ManualClock clock;
  platform::RunLoop update_loop{clock};
  platform::RunLoop main_loop{clock};
  platform::testing::CapturingLog log;
  DictionaryUpdateStatus status;
  SpyEngine engine;
  Signer signer;
  std::vector<Event> events;
  std::string bundled_version_;

 private:
  std::mutex routes_mu_;
  std::map<std::string, Resource> routes_;
  std::unique_ptr<platform::CurlHttpsClient> client_;
};

}  // namespace kiroe::services::testing
