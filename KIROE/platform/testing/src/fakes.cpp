// The in-memory fakes of the log, user defaults and the input-source registry.
#include "kiroe/platform/testing/fakes.hpp"

namespace kiroe::platform::testing {

void CapturingLog::write(std::string_view message) {
  std::lock_guard lock(mu_);
  lines_.emplace_back(message);
}

// Returns a copy made under the lock, so the caller can go through it while other threads keep
// logging.
std::vector<std::string> CapturingLog::lines() const {
  std::lock_guard lock(mu_);
  return lines_;
}

void CapturingLog::clear() {
  std::lock_guard lock(mu_);
  lines_.clear();
}

// Keeps its values in one JSON object behind its own mutex, separate from the store's, so threads
// sharing a suite can use it without locking the store.
class MemoryUserDefaultsStore::Suite final : public UserDefaults {
 public:
  std::optional<nlohmann::json> value(std::string_view key) const override {
    std::lock_guard lock(mu_);
    auto it = values_.find(std::string(key));
    if (it == values_.end()) return std::nullopt;
    // The value is copied while the lock is held, so a later set_value or remove_value does not
    // affect what the caller got.
    return *it;
  }
  bool set_value(std::string_view key, const nlohmann::json& value) override {
    std::lock_guard lock(mu_);
    values_[std::string(key)] = value;
    return true;
  }
  bool remove_value(std::string_view key) override {
    std::lock_guard lock(mu_);
    // Erasing a key that is not there does nothing, and the call still reports success.
    values_.erase(std::string(key));
    return true;
  }

 private:
  mutable std::mutex mu_;
  nlohmann::json values_ = nlohmann::json::object();
};

// Creates a suite the first time its name is asked for and returns the same object afterwards, so
// what one holder writes the others read.
std::shared_ptr<UserDefaults> MemoryUserDefaultsStore::suite(std::string_view name) {
  std::lock_guard lock(mu_);
  // The refusal is tested first and so also hides a suite that already exists. Pointers handed out
  // before the refusal keep working.
  if (refused_.contains(std::string(name))) return nullptr;
  auto it = suites_.find(name);
  if (it == suites_.end()) it = suites_.emplace(std::string(name), std::make_shared<Suite>()).first;
  return it->second;
}

void MemoryUserDefaultsStore::refuse_suite(std::string name) {
  std::lock_guard lock(mu_);
  refused_.insert(std::move(name));
}

// Does not look at the refused names, so a test can fill a suite that suite() will not hand out.
void MemoryUserDefaultsStore::put(std::string_view suite_name, std::string_view key, nlohmann::json value) {
  std::shared_ptr<UserDefaults> s;
  {
    std::lock_guard lock(mu_);
    auto it = suites_.find(suite_name);
    if (it == suites_.end()) it = suites_.emplace(std::string(suite_name), std::make_shared<Suite>()).first;
    s = it->second;
  }
  // The store's lock is released by now; set_value takes the suite's own lock, so the two are not
  // held together.
  s->set_value(key, value);
}

OSStatus FakeInputSourceRegistry::register_bundle(const std::filesystem::path& bundle_path) {
  std::lock_guard lock(mu_);
  calls_.push_back("register " + bundle_path.string());
  // A set failure status returns before sources_ is touched, but the call has already been logged.
  if (register_status_ != kNoError) return register_status_;
  for (const auto& d : declared_) {
    bool present = false;
    // A source counts as present when both id and bundle id match. It is then left alone, so
    // registering again keeps its enabled state.
    for (const auto& s : sources_) present = present || (s.id == d.id && s.bundle_id == d.bundle_id);
    if (!present) sources_.push_back(d);
  }
  return kNoError;
}

std::expected<std::vector<InputSource>, OSStatus> FakeInputSourceRegistry::list(std::string_view bundle_id,
                                                                                bool include_all_installed) {
  std::lock_guard lock(mu_);
  calls_.push_back("list " + std::string(bundle_id) + (include_all_installed ? " all" : " enabled"));
  if (list_status_ != kNoError) return std::unexpected(list_status_);
  // Only full listings use up the counter: after empty_full_lists(2) the next two come back empty
  // and the third is real. Listings of enabled sources, and those that fail with list_status_,
  // leave the counter alone.
  if (include_all_installed && empty_full_lists_ > 0) {
    --empty_full_lists_;
    return std::vector<InputSource>{};
  }
  std::vector<InputSource> out;
  for (const auto& s : sources_) {
    if (s.bundle_id == bundle_id && (include_all_installed || s.enabled)) out.push_back(s);
  }
  return out;
}

OSStatus FakeInputSourceRegistry::enable(const InputSource& source) {
  std::lock_guard lock(mu_);
  calls_.push_back("enable " + source.id.value_or("<none>"));
  if (source.id) {
    // A status set through fail_enable is returned before the installed sources are searched, so
    // it applies to an id that is not installed too, and no enabled flag changes.
    if (auto it = enable_status_.find(*source.id); it != enable_status_.end()) return it->second;
  }
  for (auto& s : sources_) {
    // Two missing ids compare equal, so a source without an id can still match an installed one of
    // the same bundle.
    if (s.id == source.id && s.bundle_id == source.bundle_id) {
      s.enabled = true;
      return kNoError;
    }
  }
  return kParamError;
}

// Adds the source without looking for a duplicate and without logging a call, unlike
// register_bundle.
void FakeInputSourceRegistry::install(InputSource source) {
  std::lock_guard lock(mu_);
  sources_.push_back(std::move(source));
}

std::vector<InputSource> FakeInputSourceRegistry::installed() const {
  std::lock_guard lock(mu_);
  return sources_;
}

// The status stays in force for later calls until it is set again; kNoError lifts it.
void FakeInputSourceRegistry::fail_register(OSStatus status) {
  std::lock_guard lock(mu_);
  register_status_ = status;
}
void FakeInputSourceRegistry::fail_list(OSStatus status) {
  std::lock_guard lock(mu_);
  list_status_ = status;
}
void FakeInputSourceRegistry::empty_full_lists(int n) {
  std::lock_guard lock(mu_);
  empty_full_lists_ = n;
}
void FakeInputSourceRegistry::fail_enable(std::string id, OSStatus status) {
  std::lock_guard lock(mu_);
  enable_status_[std::move(id)] = status;
}
// Replaces the declared list but installs nothing; the sources appear at the next successful
// register_bundle.
void FakeInputSourceRegistry::declare(std::vector<InputSource> sources) {
  std::lock_guard lock(mu_);
  declared_ = std::move(sources);
}

std::vector<std::string> FakeInputSourceRegistry::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

}  // namespace kiroe::platform::testing
