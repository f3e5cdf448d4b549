#include "kiroe/util/file_io.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace kiroe::util {
namespace {

std::string sys_error(std::string_view what, const std::filesystem::path& p, int err) {
  std::string msg(what);
  msg += " ";
  msg += p.string();
  msg += ": ";
  msg += std::strerror(err);
  return msg;
}

// One mutex per target path, created on first use and kept for the process's life.
std::mutex& lock_for(const std::filesystem::path& target) {
  static std::mutex table_mutex;
  static std::map<std::string, std::unique_ptr<std::mutex>> table;
  std::lock_guard guard(table_mutex);
  auto& slot = table[std::filesystem::absolute(target).lexically_normal().string()];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

std::mutex hook_mutex;
std::shared_ptr<const std::function<int(const std::filesystem::path&)>> write_hook;

int run_write_hook(const std::filesystem::path& target) {
  std::shared_ptr<const std::function<int(const std::filesystem::path&)>> hook;
  {
    std::lock_guard guard(hook_mutex);
    hook = write_hook;
  }
  return hook ? (*hook)(target) : 0;
}

// The PID of a ".NAME.tmp.PID" file name; 0 when the name is not one.
pid_t temp_file_pid(std::string_view name) {
  if (!name.starts_with('.')) return 0;
  const auto mark = name.rfind(".tmp.");
  if (mark == std::string_view::npos || mark < 2) return 0;
  const std::string_view digits = name.substr(mark + 5);
  if (digits.empty() || digits.size() > 9) return 0;
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) return 0;
  return pid;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::filesystem::path free_backup_path(const std::filesystem::path& target) {
  std::filesystem::path candidate = target;
  candidate += ".bak";
  std::error_code ec;
  for (int n = 1; std::filesystem::exists(std::filesystem::symlink_status(candidate, ec)); ++n) {
    candidate = target;
    candidate += ".bak." + std::to_string(n);
  }
  return candidate;
}

std::filesystem::path atomic_temp_path(const std::filesystem::path& target) {
  std::string name = "." + target.filename().string() + ".tmp." + std::to_string(::getpid());
  return target.parent_path() / name;
}

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target, std::string_view content,
                                                   mode_t mode) {
  std::lock_guard guard(lock_for(target));
  const auto tmp = atomic_temp_path(target);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(sys_error("cannot create", tmp, errno));
  auto fail = [&](std::string_view what, const std::filesystem::path& p) {
    int err = errno;
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(sys_error(what, p, err));
  };
  if (!write_all(fd, content)) return fail("cannot write", tmp);
  if (int err = run_write_hook(target); err != 0) {
    errno = err;
    return fail("cannot flush", tmp);
  }
  if (::fsync(fd) != 0) return fail("cannot flush", tmp);
  // The file was created with `mode` already; a file system that refuses mode changes
  // must not make every save fail, so a failed fchmod is not an error.
  (void)::fchmod(fd, mode);
  if (::close(fd) != 0) {
    fd = -1;
    return fail("cannot close", tmp);
  }
  fd = -1;
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail("cannot rename onto", target);
  // Flushing the directory makes the rename itself durable; a failure here does not
  // undo the replacement, so it is not reported.
  auto dir = target.parent_path();
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

void set_atomic_write_hook(std::function<int(const std::filesystem::path&)> hook) {
  std::lock_guard guard(hook_mutex);
  if (hook)
    write_hook = std::make_shared<const std::function<int(const std::filesystem::path&)>>(std::move(hook));
  else
    write_hook.reset();
}

std::size_t remove_stale_temp_files(const std::filesystem::path& dir) {
  std::size_t removed = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const pid_t pid = temp_file_pid(name);
    if (pid == 0 || pid == ::getpid()) continue;
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
    // EPERM means the process exists under another user: it may still be saving.
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

std::expected<int, std::string> open_regular_file(const std::filesystem::path& path) {
  // O_NONBLOCK makes the open of a FIFO return at once; it means nothing for the
  // regular file that is all we keep.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return std::unexpected(std::string(std::strerror(err)));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(std::string("not a regular file"));
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  auto opened = open_regular_file(path);
  if (!opened) return std::unexpected("cannot open " + path.string() + ": " + opened.error());
  const int fd = *opened;
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return std::unexpected(sys_error("cannot read", path, err));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::expected<void, std::string> ensure_private_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected("cannot create directory " + dir.string() + ": " + ec.message());
  // A directory we may use but not chmod (another owner's, a read-only mount) is still
  // usable, so a failure to tighten its mode is not an error.
  ::chmod(dir.c_str(), 0700);
  return {};
}

}  // namespace kiroe::util
