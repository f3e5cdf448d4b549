// Kill -9 durability: a child process (durability/durability_child.cpp) types, commits
// and edits the user dictionary through kiroe.h; the parent kills it with SIGKILL at
// random moments, 50 times, and after each kill checks the data directory: every file
// parses completely, no partial file stands in a real file's place, every user-dictionary
// edit that had returned is on disk, and the commits that were lost are only those of
// the last few seconds, as the persistence thread's maximum save delay allows.
//
// The parent never sleeps: it waits on the child's progress lines with poll() until the
// moment it picked. The seed is printed, so a failing run can be repeated with
// KIROE_DURABILITY_SEED.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiroe/test/temp_dir.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kiroe::test::TempDir;

constexpr int kKills = 50;
// The persistence thread saves at the latest 3 s after the first unsaved commit; a save
// in flight at the kill adds its own time, and sanitizer builds are slow.
constexpr std::int64_t kMaxDelayNs = 3'000'000'000;
constexpr std::int64_t kSlackNs = 1'500'000'000;

std::int64_t mono_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    auto at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

bool all_digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// What one run of the child reported before it was killed.
struct ChildReport {
  bool ready = false;
  std::map<std::string, std::vector<std::int64_t>> commits;  // reading -> times, in order
  std::vector<std::string> lines;
};

class Child {
 public:
  Child(const fs::path& dir, std::uint32_t seed, bool pauses) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    const std::string dir_s = dir.string(), seed_s = std::to_string(seed);
    std::string pauses_s = pauses ? "1" : "0";
    std::string exe = KIROE_DURABILITY_CHILD;
    char* argv[] = {exe.data(), const_cast<char*>(dir_s.c_str()), const_cast<char*>(seed_s.c_str()), pauses_s.data(),
                    nullptr};
    if (::posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    fd_ = fds[0];
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  pid_t pid() const { return pid_; }
  // How the child ended when it ended by itself, for the failure message.
  std::string exit_text() {
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return "unknown";
    pid_ = -1;
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
  }

  // Reads progress lines until `deadline` (monotonic ns), or until the child ends.
  // Answers false when the child ended on its own.
  bool read_until(std::int64_t deadline, ChildReport& run) {
    for (;;) {
      const std::int64_t left_ms = (deadline - mono_ns()) / 1'000'000;
      if (left_ms <= 0 && run.ready) return true;
      pollfd p{fd_, POLLIN, 0};
      // Before "ready" the child is still opening the engine: wait for it whatever
      // the deadline, within a generous bound.
      const int wait_ms = run.ready ? static_cast<int>(left_ms) : 30'000;
      if (::poll(&p, 1, wait_ms) <= 0) {
        if (!run.ready) return false;
        continue;
      }
      if (!take(run)) return false;
    }
  }
  std::int64_t kill_now() {
    const std::int64_t at = mono_ns();
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return at;
  }
  // Everything the child wrote before it died.
  void drain(ChildReport& run) {
    while (take(run)) {
    }
  }

 private:
  bool take(ChildReport& run) {
    char buf[4096];
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) return false;
    pending_.append(buf, static_cast<std::size_t>(n));
    for (std::size_t lf; (lf = pending_.find('\n')) != std::string::npos;) {
      std::string line = pending_.substr(0, lf);
      pending_.erase(0, lf + 1);
      if (line == "R") {
        run.ready = true;
      } else if (line.starts_with("C ")) {
        auto f = split(line, ' ');
        run.commits[f.at(1)].push_back(std::stoll(f.at(2)));
      } else {
        run.lines.push_back(line);
      }
    }
    return true;
  }
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string pending_;
};

// The plain-key learning counts of "learning.tsv"; every line must be whole.
std::map<std::string, std::uint64_t> learning_counts(const fs::path& dir) {
  std::map<std::string, std::uint64_t> counts;
  if (!fs::exists(dir / "learning.tsv")) return counts;
  const std::string text = read_all(dir / "learning.tsv");
  if (text.empty()) return counts;
  for (const auto& line : split(text, '\n')) {
    auto f = split(line, '\t');
    EXPECT_EQ(f.size(), 4u) << "learning.tsv line: " << line;
    if (f.size() != 4) continue;
    EXPECT_FALSE(f[0].empty()) << line;
    EXPECT_TRUE(all_digits(f[2]) && all_digits(f[3])) << "learning.tsv line: " << line;
    if (f[1] == "カ" || f[1] == "キ" || f[1] == "ク" || f[1] == "ケ" || f[1] == "コ")
      if (!f[0].starts_with("solo:")) counts[f[0]] += std::stoull(f[2]);
  }
  return counts;
}

// The child's words in "user_dict.tsv"; the header and every line must be whole.
std::set<std::string> user_words(const fs::path& dir) {
  std::set<std::string> words;
  const std::string text = read_all(dir / "user_dict.tsv");
  EXPECT_TRUE(text.starts_with("# KIROE ユーザー辞書")) << text.substr(0, 80);
  EXPECT_TRUE(text.empty() || text.back() == '\n') << "user_dict.tsv ends inside a line";
  for (const auto& line : split(text, '\n')) {
    if (line.empty() || line.starts_with("#")) continue;
    auto f = split(line, '\t');
    EXPECT_GE(f.size(), 2u) << "user_dict.tsv line: " << line;
    if (f.size() >= 2 && f[0].starts_with("てすと")) words.insert(f[0] + " " + f[1]);
  }
  return words;
}

TEST(FfiDurability, KilledAtRandomMomentsLosesOnlyTheLastSecondsAndNoFile) {
  std::uint32_t seed = std::random_device{}();
  if (const char* fixed = std::getenv("KIROE_DURABILITY_SEED")) seed = static_cast<std::uint32_t>(std::stoul(fixed));
  std::cout << "seed " << seed << "\n";
  std::mt19937 rng(seed);
  TempDir tmp;
  const fs::path dir = tmp.path() / "data";

  std::map<std::string, std::uint64_t> before;  // learning counts on disk before a run
  std::set<std::string> words;                  // user words every returned edit implies
  std::int64_t worst_loss_ns = 0;
  int kills_losing_commits = 0, kills_during_unreported_edit = 0;
  std::vector<pid_t> killed;
  int config_typo = -1;  // typo_correction of the last configuration saved, -1 for none
  for (int k = 0; k < kKills; ++k) {
    SCOPED_TRACE("kill " + std::to_string(k) + ", seed " + std::to_string(seed));
    // Most runs are short with pauses (timed saves); some type without pause for longer
    // than the maximum delay, so that only it brings the saves.
    const bool steady = k % 8 == 7;
    const std::int64_t run_ns = steady ? 3'000'000'000 + static_cast<std::int64_t>(rng() % 4'000'000'000u)
                                       : static_cast<std::int64_t>(rng() % 1'500'000'000);
    Child child(dir, rng(), !steady);
    ASSERT_GT(child.pid(), 0);
    ChildReport run;
    std::int64_t start = mono_ns();
    ASSERT_TRUE(child.read_until(start, run)) << "the child ended before it was ready: " << child.exit_text();
    // Saves killed half-way left their temporary files; the start removed them.
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      for (pid_t dead : killed)
        EXPECT_FALSE(name.ends_with(".tmp." + std::to_string(dead))) << "left over after a start: " << name;
    }
    ASSERT_TRUE(child.read_until(mono_ns() + run_ns, run)) << "the child ended by itself: " << child.exit_text();
    killed.push_back(child.pid());
    const std::int64_t killed_at = child.kill_now();
    child.drain(run);

    // Every file is whole.
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      if (name.starts_with(".") && name.find(".tmp.") != std::string::npos) continue;  // a killed save
      EXPECT_TRUE(name == "user_dict.tsv" || name == "learning.tsv" || name == "lang_overrides.tsv" ||
                  name == "config.json")
          << "unexpected file " << name;
      EXPECT_TRUE(e.is_regular_file()) << name;
    }

    // The configuration last reported saved is on disk, whole, unless a later update
    // was under way at the kill (then either is).
    // -1: none; 0 or 1: the typo_correction value.
    int typo_saved = -1, typo_pending = -1;
    for (const auto& line : run.lines) {
      if (line.starts_with("k ")) typo_pending = line == "k 1";
      if (line.starts_with("K ")) {
        typo_saved = line == "K 1";
        typo_pending = -1;
      }
    }
    if (typo_saved >= 0) config_typo = typo_saved;
    if (fs::exists(dir / "config.json")) {
      auto config = nlohmann::json::parse(read_all(dir / "config.json"), nullptr, false);
      ASSERT_TRUE(config.is_object() && config["typo_correction"].is_boolean()) << read_all(dir / "config.json");
      const int on_disk = config["typo_correction"].get<bool>() ? 1 : 0;
      if (on_disk == typo_pending) config_typo = on_disk;
      EXPECT_EQ(on_disk, config_typo);
    } else {
      EXPECT_EQ(config_typo, -1) << "a saved configuration is missing";
    }

    // Edits that returned are on disk; one begun but unfinished may or may not be.
    std::optional<std::string> in_flight;
    for (const auto& line : run.lines) {
      const std::string word = line.substr(3);
      if (line.starts_with("k ") || line.starts_with("K ")) continue;
      if (line.starts_with("u")) {
        in_flight = line;
      } else if (line.starts_with("U+")) {
        words.insert(word);
        in_flight.reset();
      } else if (line.starts_with("U-")) {
        words.erase(word);
        in_flight.reset();
      }
    }
    auto on_disk = user_words(dir);
    if (in_flight) {
      ++kills_during_unreported_edit;
      const std::string word = in_flight->substr(3);
      if (in_flight->starts_with("u+") && on_disk.count(word)) words.insert(word);
      if (in_flight->starts_with("u-") && !on_disk.count(word)) words.erase(word);
    }
    EXPECT_EQ(on_disk, words);

    // Learning: what is on disk is a prefix of the run's commits per reading; the first
    // commit missing is at most the maximum delay (and the save's time) old.
    auto after = learning_counts(dir);
    std::int64_t oldest_lost = -1;
    int unreported = 0;
    for (const auto& [reading, times] : run.commits) {
      const std::uint64_t saved = after[reading] - std::min(after[reading], before[reading]);
      EXPECT_GE(after[reading], before[reading]) << reading << ": saved learning went backwards";
      if (saved > times.size()) unreported += static_cast<int>(saved - times.size());
      if (saved < times.size()) {
        const std::int64_t t = times[saved];
        if (oldest_lost < 0 || t < oldest_lost) oldest_lost = t;
      }
    }
    for (const auto& [reading, count] : after)
      if (!run.commits.count(reading) && count > before[reading])
        unreported += static_cast<int>(count - before[reading]);
    // A commit done but not yet reported when the kill came may be on disk.
    EXPECT_LE(unreported, 1);
    if (oldest_lost >= 0) {
      ++kills_losing_commits;
      const std::int64_t age = killed_at - oldest_lost;
      worst_loss_ns = std::max(worst_loss_ns, age);
      EXPECT_LE(age, kMaxDelayNs + kSlackNs) << "a commit " << age / 1'000'000 << " ms old was lost";
    }
    before = after;
  }
  std::cout << "kills " << kKills << ", with lost commits " << kills_losing_commits << ", during an edit "
            << kills_during_unreported_edit << ", oldest lost commit " << worst_loss_ns / 1'000'000 << " ms\n";
}

}  // namespace
