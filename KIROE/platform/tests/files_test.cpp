// The file-backed platform pieces under a scratch platform root: the root from the
// environment, user-defaults suites, and the system log's lines on standard error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "kiroe/platform/platform_paths.hpp"
#include "kiroe/platform/system_log.hpp"
#include "kiroe/platform/user_defaults.hpp"
#include "kiroe/test/temp_dir.hpp"

namespace kiroe::platform {
namespace {

// Sets one environment variable, or unsets it when value is null, for the life of the object, then
// puts back what was there. old_ tells a variable that was unset from one that was set but empty,
// so both come back exactly. Only the name pointer is kept, so the name must outlive the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before the change, because the pointer from getenv may no longer
    // hold once setenv or unsetenv has run.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(PlatformPaths, RootComesFromTheVariableThenXdgThenHome) {
  struct Case {
    const char* root;
    const char* xdg;
    const char* home;
    std::optional<std::string> expected;
  };
  // An empty root counts as unset, a relative XDG directory is passed over for HOME, and with all
  // three unset there is no root at all. The second row shows the path being normalised with its
  // trailing slash kept.
  const Case cases[] = {
      {"/tmp/pr", "/x", "/h", "/tmp/pr"},
      {"/tmp/pr/../pr2/", nullptr, "/h", "/tmp/pr2/"},
      {"", "/x", "/h", "/x/kiroe-platform"},
      {nullptr, "relative", "/h", "/h/.local/share/kiroe-platform"},
      {nullptr, nullptr, "/h", "/h/.local/share/kiroe-platform"},
      {nullptr, nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    // The guards end with each iteration, also when an ASSERT returns early, so every row starts
    // from the process's own environment.
    ScopedEnv a(kPlatformRootVariable, c.root), b("XDG_DATA_HOME", c.xdg), h("HOME", c.home);
    auto paths = PlatformPaths::from_environment();
    ASSERT_EQ(paths.has_value(), c.expected.has_value()) << (c.root ? c.root : "(unset)");
    if (paths) {
      EXPECT_EQ(paths->root().string(), *c.expected);
    }
  }
  PlatformPaths p("/r");
  EXPECT_EQ(p.engine_data_directory(), "/r/Library/Application Support/KIROE");
  EXPECT_EQ(p.preferences(), "/r/Library/Preferences");
  EXPECT_EQ(p.input_source_registry(), "/r/Library/Input Methods/sources.json");
}

TEST(FileUserDefaults, SuitesAreSeparateFilesReadAfreshOnEveryAccess) {
  kiroe::test::TempDir dir;
  auto store = make_file_user_defaults(dir.path() / "Preferences");
  auto a = store->suite("com.example.a");
  auto b = store->suite("com.example.b");
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(a->value("k"));
  // The nested braces build an array holding one object, which the parsed JSON text below spells
  // out.
  ASSERT_TRUE(a->set_value("k", {{{"Bundle ID", "x"}}}));
  ASSERT_TRUE(a->set_value("n", 3));
  EXPECT_EQ(*a->value("k"), nlohmann::json::parse(R"([{"Bundle ID":"x"}])"));
  EXPECT_FALSE(b->value("k"));
  // A second store (another process) sees the value, and a change it makes is seen here.
  auto again = make_file_user_defaults(dir.path() / "Preferences")->suite("com.example.a");
  EXPECT_EQ(*again->value("n"), 3);
  ASSERT_TRUE(again->remove_value("n"));
  EXPECT_FALSE(a->value("n"));
  EXPECT_TRUE(dir.exists("Preferences/com.example.a.json"));
}

TEST(FileUserDefaults, UnusableNamesDoNotOpen) {
  kiroe::test::TempDir dir;
  auto store = make_file_user_defaults(dir.path());
  // The explicit length 3 keeps the zero byte inside the name; a plain literal would arrive as
  // just "a".
  for (std::string name : {std::string(""), std::string(".hidden"), std::string("a/b"), std::string("../x"),
                           std::string("a\0b", 3), std::string(201, 'a')}) {
    EXPECT_EQ(store->suite(name), nullptr) << name;
  }
  EXPECT_NE(store->suite("com.apple.HIToolbox"), nullptr);
}

TEST(FileUserDefaults, AFileThatIsNotAnObjectReadsEmptyAndIsKeptAsideBeforeAWrite) {
  kiroe::test::TempDir dir;
  auto store = make_file_user_defaults(dir.path());
  // In turn: an array at the top level, a repeated key, a byte order mark before the object, and a
  // cut object.
  for (std::string_view bad : {"[1]", "{\"k\":1,\"k\":2}", "\xEF\xBB\xBF{}", "{"}) {
    dir.write("s.json", bad);
    auto s = store->suite("s");
    EXPECT_FALSE(s->value("k")) << bad;
    ASSERT_TRUE(s->set_value("k", true));
    EXPECT_EQ(dir.read("s.json.bak"), bad);
    EXPECT_EQ(*s->value("k"), true);
    // Without this, the next row could find a backup that its own write had not made.
    std::filesystem::remove(dir / "s.json.bak");
  }
}

TEST(StderrLog, WritesEachMessageAsOneLine) {
  kiroe::test::TempDir dir;
  const auto file = dir / "err.txt";
  std::fflush(stderr);
  // The descriptor itself is redirected, so the log is caught whether it writes through stdio or
  // straight to descriptor 2; the copy kept here restores it afterwards.
  const int saved = ::dup(STDERR_FILENO);
  FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  ::dup2(::fileno(f), STDERR_FILENO);
  stderr_log().write("[KIROE] one");
  stderr_log().write("[KIROE] two");
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::fclose(f);
  EXPECT_EQ(dir.read("err.txt"), "[KIROE] one\n[KIROE] two\n");
}

}  // namespace
}  // namespace kiroe::platform
