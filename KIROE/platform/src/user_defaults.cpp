// The file-backed user defaults: one JSON object per suite.
#include "kiroe/platform/user_defaults.hpp"

#include <mutex>
#include <system_error>

#include "json_tree.hpp"
#include "kiroe/util/file_io.hpp"

namespace kiroe::platform {
namespace {

// Serialises read-modify-write cycles of all suites in this process.
std::mutex& write_mutex() {
  static std::mutex mu;
  return mu;
}

enum class FileState { Missing, Object, Unusable };

struct Loaded {
  FileState state = FileState::Missing;
  nlohmann::json object = nlohmann::json::object();
};

Loaded load(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return {};
  auto text = util::read_file(path);
  if (!text) return {FileState::Unusable, nlohmann::json::object()};
  auto tree = detail::parse_strict(*text);
  if (!tree || !tree->is_object()) return {FileState::Unusable, nlohmann::json::object()};
  return {FileState::Object, std::move(*tree)};
}

class FileUserDefaults final : public UserDefaults {
 public:
  explicit FileUserDefaults(std::filesystem::path path) : path_(std::move(path)) {}

  std::optional<nlohmann::json> value(std::string_view key) const override {
    Loaded l = load(path_);
    auto it = l.object.find(std::string(key));
    if (it == l.object.end()) return std::nullopt;
    return *it;
  }

  bool set_value(std::string_view key, const nlohmann::json& value) override {
    return modify([&](nlohmann::json& o) { o[std::string(key)] = value; });
  }

  bool remove_value(std::string_view key) override {
    return modify([&](nlohmann::json& o) { o.erase(std::string(key)); });
  }

 private:
  template <class F>
  bool modify(F&& change) {
    std::lock_guard lock(write_mutex());
    Loaded l = load(path_);
    if (l.state == FileState::Unusable) {
      // Keep what cannot be read instead of silently replacing it.
      std::error_code ec;
      std::filesystem::rename(path_, util::free_backup_path(path_), ec);
      if (ec) return false;
    }
    change(l.object);
    auto text = detail::dump_json(l.object, 2);
    if (!text) return false;
    if (!util::ensure_private_dir(path_.parent_path())) return false;
    return util::write_file_atomic(path_, *text + "\n").has_value();
  }

  std::filesystem::path path_;
};

class FileUserDefaultsStore final : public UserDefaultsStore {
 public:
  explicit FileUserDefaultsStore(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::shared_ptr<UserDefaults> suite(std::string_view name) override {
    if (!is_valid_suite_name(name)) return nullptr;
    return std::make_shared<FileUserDefaults>(folder_ / (std::string(name) + ".json"));
  }

 private:
  std::filesystem::path folder_;
};

}  // namespace

bool is_valid_suite_name(std::string_view name) {
  if (name.empty() || name.size() > 200 || name.front() == '.') return false;
  for (char c : name) {
    if (c == '/' || c == '\0') return false;
  }
  return true;
}

std::unique_ptr<UserDefaultsStore> make_file_user_defaults(std::filesystem::path folder) {
  return std::make_unique<FileUserDefaultsStore>(std::move(folder));
}

}  // namespace kiroe::platform
