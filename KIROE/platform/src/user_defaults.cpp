// The file-backed user defaults: one JSON object per suite.
#include "kiroe/platform/user_defaults.hpp"

#include <sys/stat.h>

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

// What tells one version of a suite's file from another. Every writer replaces the file
// by renaming a new one over it, so the inode alone changes with each write; the times
// and size also catch an editor that rewrites it in place.
struct FileIdentity {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};

  static FileIdentity of(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  }
  bool operator==(const FileIdentity& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

class FileUserDefaults final : public UserDefaults {
 public:
  explicit FileUserDefaults(std::filesystem::path path) : path_(std::move(path)) {}

  // Values are read on hot paths (the statistics gate on every commit), so the parsed
  // file is kept and read again only when the file is no longer the one parsed: a stat
  // instead of a read and a parse, and another process's write is still seen at once.
  std::optional<nlohmann::json> value(std::string_view key) const override {
    std::lock_guard lock(cache_mutex_);
    const FileIdentity now = FileIdentity::of(path_);
    if (!cache_valid_ || !(now == cached_identity_)) {
      cached_ = load(path_);
      cached_identity_ = now;
      cache_valid_ = true;
    }
    auto it = cached_.object.find(key);
    if (it == cached_.object.end()) return std::nullopt;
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
  mutable std::mutex cache_mutex_;
  mutable bool cache_valid_ = false;
  mutable FileIdentity cached_identity_;
  mutable Loaded cached_;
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
