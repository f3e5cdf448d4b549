// Fakes of the platform facilities for tests: a log that keeps its lines, user
// defaults in memory (with suites that refuse to open), an input-source registry in
// memory that records every call and fails any of them with a chosen status, and a
// settable secure-input state. All thread-safe.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "kiroe/platform/input_sources.hpp"
#include "kiroe/platform/secure_input.hpp"
#include "kiroe/platform/system_log.hpp"
#include "kiroe/platform/user_defaults.hpp"

namespace kiroe::platform::testing {

class CapturingLog final : public SystemLog {
 public:
  void write(std::string_view message) override;
  std::vector<std::string> lines() const;
  void clear();

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

class MemoryUserDefaultsStore final : public UserDefaultsStore {
 public:
  std::shared_ptr<UserDefaults> suite(std::string_view name) override;
  // Suites named here cannot be opened.
  void refuse_suite(std::string name);
  // Sets a value directly, as another program would have written it.
  void put(std::string_view suite, std::string_view key, nlohmann::json value);

 private:
  class Suite;
  std::mutex mu_;
  std::set<std::string> refused_;
  std::map<std::string, std::shared_ptr<Suite>, std::less<>> suites_;
};

class FakeInputSourceRegistry final : public InputSourceRegistry {
 public:
  OSStatus register_bundle(const std::filesystem::path& bundle_path) override;
  std::expected<std::vector<InputSource>, OSStatus> list(std::string_view bundle_id,
                                                         bool include_all_installed) override;
  OSStatus enable(const InputSource& source) override;

  // Installs a source directly (as an earlier registration would have).
  void install(InputSource source);
  std::vector<InputSource> installed() const;

  // Faults: the registration answers `status`; listing all installed sources answers
  // an empty list for the first `n` calls; enabling the source with this id answers
  // `status`; a registration installs nothing (as a system that registers lazily).
  void fail_register(OSStatus status);
  void fail_list(OSStatus status);
  void empty_full_lists(int n);
  void fail_enable(std::string id, OSStatus status);
  // What register_bundle installs for a bundle path: the given sources, not enabled.
  void declare(std::vector<InputSource> sources);

  // "register PATH", "list BUNDLE enabled|all", "enable ID", in call order.
  std::vector<std::string> calls() const;

 private:
  mutable std::mutex mu_;
  std::vector<InputSource> sources_;
  std::vector<InputSource> declared_;
  std::vector<std::string> calls_;
  OSStatus register_status_ = kNoError;
  OSStatus list_status_ = kNoError;
  int empty_full_lists_ = 0;
  std::map<std::string, OSStatus> enable_status_;
};

class FakeSecureInput final : public SecureInput {
 public:
  bool is_enabled() const override { return on_.load(); }
  void set(bool on) { on_.store(on); }

 private:
  std::atomic<bool> on_{false};
};

}  // namespace kiroe::platform::testing
