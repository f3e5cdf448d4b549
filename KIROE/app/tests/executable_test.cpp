// The executable KIROE from the outside, with its real file-backed registry and
// preferences under a scratch platform root: the registration mode's lines and exit
// statuses, and the service mode's start-up line and orderly exit on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "kiroe/platform/bundle.hpp"
#include "kiroe/platform/input_sources.hpp"
#include "kiroe/platform/platform_paths.hpp"
#include "kiroe/test/temp_dir.hpp"

// Starts the built program as a child process with its platform root pointed at a scratch
// directory, then checks what it prints, how it exits and what files it leaves. Short registration
// runs go through a helper that collects the output and waits. The service mode keeps running, so
// its test spawns the child directly, reads until the start-up line, sends the signal and only
// then reads to the end. Both depend on the parent giving up its write ends of the pipes, or the
// reads would not end.
extern char** environ;

namespace {

// Whoever receives this owns both read ends and the process: the streams have to be read to the
// end, which closes them, and the pid waited for.
struct Child {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
};

Child spawn(const std::string& root, std::vector<std::string> args) {
  std::vector<std::string> env_store;
  for (char** e = environ; *e != nullptr; ++e) {
    // Drops an inherited root, since rfind at position 0 is a prefix test, so the child sees only
    // the scratch root added below.
    if (std::string_view(*e).rfind("KIROE_PLATFORM_ROOT=", 0) != 0) env_store.emplace_back(*e);
  }
  env_store.push_back("KIROE_PLATFORM_ROOT=" + root);
  std::vector<char*> envp;
  // These pointers lead into the strings of env_store, which must not grow or change from here
  // until the spawn.
  for (auto& s : env_store) envp.push_back(s.data());
  envp.push_back(nullptr);
  args.insert(args.begin(), KIROE_APP_EXECUTABLE);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2], err[2];
  EXPECT_EQ(::pipe(out), 0);
  EXPECT_EQ(::pipe(err), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  // The child has no use for the read ends; it writes through the duplicates on its standard
  // output and error.
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  Child c;
  EXPECT_EQ(posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  c.out = out[0];
  c.err = err[0];
  return c;
}

std::string read_all(int fd) {
  std::string s;
  char buf[4096];
  // Stops at end of stream, which comes when the last write end closes, normally at the child's
  // exit; a read error ends it too.
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return s;
}

// Reads until a line holding `needle` has arrived (or the stream ends).
std::string read_until(int fd, const std::string& needle) {
  std::string s;
  char buf[512];
  // Finding the text is not enough: the newline after it must have arrived as well, so a line
  // split over two reads is still returned whole.
  while (s.find(needle) == std::string::npos || s.find('\n', s.find(needle)) == std::string::npos) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    s.append(buf, static_cast<std::size_t>(n));
  }
  return s;
}

int wait_exit(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Death by a signal becomes 128 plus its number, so an unhandled SIGTERM (15) gives 143 and
  // cannot be mistaken for an orderly exit with 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Result {
  int exit_status;
  std::string out;
};

// The exit status is collected after both streams have ended. Standard error is drained but not
// returned.
Result run(const std::string& root, std::vector<std::string> args) {
  Child c = spawn(root, std::move(args));
  std::string out = read_all(c.out);
  read_all(c.err);
  return {wait_exit(c.pid), out};
}

TEST(Executable, LivesInABundleWithTheProjectsInfoAndTheBuiltDictionary) {
  auto bundle = kiroe::platform::Bundle::open(KIROE_APP_BUNDLE);
  ASSERT_TRUE(bundle) << bundle.error();
  EXPECT_EQ(bundle->identifier(), "dev.kiroe.inputmethod.KIROE");
  EXPECT_EQ(std::filesystem::path(KIROE_APP_EXECUTABLE), bundle->path() / "Contents/MacOS/KIROE");
  // The resource is the full dictionary whenever one was built before this build.
  const std::filesystem::path built = std::filesystem::path(KIROE_BINARY_DIR) / "kiroe.dict";
  // With no resource in the bundle there is nothing to compare. Otherwise the sizes must match;
  // the contents are not read.
  if (auto resource = bundle->resource_path("kiroe", "dict")) {
    ASSERT_TRUE(std::filesystem::exists(built));
    EXPECT_EQ(std::filesystem::file_size(*resource), std::filesystem::file_size(built));
  }
}

const std::string kLine = "[KIROE] TISRegisterInputSource ";

TEST(Executable, RegistrationModeAgainstTheFileRegistry) {
  kiroe::test::TempDir root;
  const kiroe::platform::PlatformPaths paths(root.path());
  // An empty root has no preferences and no enabled sources, so the bundle is registered without a
  // refresh.
  EXPECT_EQ(run(root.str(), {"--register-input-source"}).out, kLine + "status=0 upgraded=false refreshed=0\n");
  auto registry = kiroe::platform::make_file_input_source_registry(paths.input_source_registry());
  auto all = registry->list("dev.kiroe.inputmethod.KIROE", true);
  ASSERT_TRUE(all);
  // Passing true lists sources that are not enabled yet: the main source and its two modes.
  EXPECT_EQ(all->size(), 3u);
  EXPECT_EQ(all->at(0).bundle_id, "dev.kiroe.inputmethod.KIROE");

  // The Roman mode named in the preferences is enabled after the main source and Japanese.
  std::filesystem::create_directories(paths.preferences());
  std::ofstream(paths.preferences() / "com.apple.HIToolbox.json")
      << R"({"AppleEnabledInputSources":[{"Bundle ID":"dev.kiroe.inputmethod.KIROE","Input Mode":"dev.kiroe.inputmethod.KIROE.Roman"}]})";
  // The option is found anywhere among the arguments, here after another one.
  Result r = run(root.str(), {"--verbose", "--register-input-source"});
  // The preference entry alone triggers the refresh, and the main source, Japanese and Roman make
  // three.
  EXPECT_EQ(r.out, kLine + "status=0 upgraded=true refreshed=3\n");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(registry->list("dev.kiroe.inputmethod.KIROE", false)->size(), 3u);

  // A registry that cannot be read is reported and left alone.
  std::ofstream(paths.input_source_registry()) << "{broken";
  // Registration fails with -36 and decides the exit status of 1. The refresh is attempted all the
  // same, hence upgraded=true, but with no readable list nothing is counted.
  r = run(root.str(), {"--register-input-source", "--enable-input-source"});
  EXPECT_EQ(r.out, kLine + "status=-36 upgraded=true refreshed=0\n");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(root.read("Library/Input Methods/sources.json"), "{broken");
}

TEST(Executable, EnableOptionAloneStartsTheServiceModeUntilSigterm) {
  kiroe::test::TempDir root;
  const kiroe::platform::PlatformPaths paths(root.path());
  // Only the register option selects the registration mode, so this one by itself leads to the
  // service mode.
  Child c = spawn(root.str(), {"--enable-input-source"});
  // The line is the last step of launch, so once it has arrived the server, engine and schedulers
  // have been started and the signal tests a complete shutdown.
  const std::string err = read_until(c.err, "IMKServer started");
  EXPECT_NE(err.find("[KIROE] IMKServer started (connection=dev.kiroe.inputmethod.KIROE_Connection, "
                     "bundle=dev.kiroe.inputmethod.KIROE)\n"),
            std::string::npos)
      << err;
  ::kill(c.pid, SIGTERM);
  EXPECT_EQ(read_all(c.out), "");  // the status line belongs to the registration mode only
  read_all(c.err);
  // Zero means the signal was taken by the waiting thread and the run loop returned; the default
  // action would have given 143.
  EXPECT_EQ(wait_exit(c.pid), 0);
  EXPECT_TRUE(std::filesystem::is_directory(paths.engine_data_directory()));
  EXPECT_TRUE(std::filesystem::exists(paths.engine_data_directory() / "config.json"));  // written at shutdown
  EXPECT_TRUE(std::filesystem::exists(paths.input_source_registry()));                  // registered at launch
}

}  // namespace
