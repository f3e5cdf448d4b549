/*
 * Checks UTF-8 handling, text helpers and atomic file saving with GoogleTest. The UTF-8 and text
 * tests are calls on in-memory strings and share no state. The file tests use a fixture that makes
 * a private directory before each test and deletes it afterwards. They provoke failures with real
 * filesystem objects (a directory in the way, a FIFO, a missing parent) or a write hook, then look
 * at the error text, the surviving content and leftover temporaries.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "kiroe/util/file_io.hpp"
#include "kiroe/util/text.hpp"
#include "kiroe/util/utf8.hpp"

using namespace kiroe::util;

// The above-range row is the first value past the limit: F4 90 80 80 would decode to U+110000.
TEST(Utf8, ValidationRejectsMalformedForms) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"abc", true},
      {"今日は", true},
      {"\xF0\x9F\x98\x80", true},   // U+1F600
      {"\xC0\xAF", false},          // overlong '/'
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate D800
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xE3\x81", false},          // truncated
      {"\x80", false},              // lone continuation
      {"a\xFF", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8, BoundariesCountsAndWindows) {
  const std::string s = "aきょ😀";  // 1 + 3 + 3 + 4 bytes
  EXPECT_EQ(count_chars(s), 4u);
  // UTF-16 units, not characters: three for the BMP characters plus a surrogate pair for the
  // emoji.
  EXPECT_EQ(utf16_length(s), 5u);
  // The literal is split because a hex escape takes every hex digit that follows, so \x81c would
  // be read as one escape. The units are a, b, FF, E3, 81 and c.
  EXPECT_EQ(utf16_length("ab\xFF\xE3\x81"
                         "c"),
            6u);  // each stray byte counts as one replacement unit
  // き occupies bytes 1 to 3, so offset 2 falls inside it: rounding down gives its start, 1, and
  // rounding up gives the start of ょ, 4.
  EXPECT_EQ(floor_char_boundary(s, 2), 1u);
  EXPECT_EQ(ceil_char_boundary(s, 2), 4u);
  EXPECT_TRUE(is_char_boundary(s, s.size()));
  EXPECT_EQ(last_chars(s, 2), "ょ😀");
  EXPECT_EQ(first_chars(s, 2), "aき");
  EXPECT_EQ(last_chars(s, 10), s);
  EXPECT_EQ(*last_char(s), U'😀');
  EXPECT_EQ(encode_utf8(U'ー'), "ー");
  // Garbage is stepped over byte by byte so loops over hostile input terminate.
  std::string bad = "\xE3\x81x";
  // The position is advanced by the call. E3 announces three bytes but x is no continuation byte,
  // so only E3 is consumed and 81 is left for the next call.
  std::size_t pos = 0;
  EXPECT_EQ(next_code_point(bad, pos), U'\uFFFD');
  EXPECT_EQ(pos, 1u);
}

TEST(Text, TrimUsesUnicodeWhiteSpace) {
  EXPECT_EQ(trim("\u3000 abc\u00A0\t\n"), "abc");
  EXPECT_EQ(trim("\u200Bx"), "\u200Bx");  // zero-width space is not White_Space
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim_start(" a "), "a ");
  EXPECT_EQ(trim_end(" a "), " a");
}

TEST(Text, LowerCasingIsAsciiOnlyAndComparisonByteWise) {
  EXPECT_EQ(ascii_lower("GitHub ÄÖ Ｇ"), "github ÄÖ Ｇ");
  EXPECT_TRUE(ascii_iequals("README", "readme"));
  EXPECT_LT(byte_compare("a", "ab"), 0);
  EXPECT_LT(byte_compare("z", "\xC3\xA4"), 0);  // unsigned bytes: 0x7A < 0xC3
  EXPECT_EQ(byte_compare("x", "x"), 0);
}

class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time apart; the removal below clears
    // what an earlier run with the same id left.
    dir_ = std::filesystem::temp_directory_path() / ("kiroe-util-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    ASSERT_TRUE(ensure_private_dir(dir_));
  }
  void TearDown() override {
    ::chmod(dir_.c_str(), 0700);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

TEST_F(AtomicFile, ReplacesWithModeAndLeavesNoTemporary) {
  struct stat st {};
  ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  auto target = dir_ / "config.json";
  ASSERT_TRUE(write_file_atomic(target, "one"));
  // The second save goes over an existing file, so this covers replacement as well as creation.
  ASSERT_TRUE(write_file_atomic(target, "two"));
  EXPECT_EQ(*read_file(target), "two");
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(atomic_temp_path(target)));
  EXPECT_EQ(atomic_temp_path(target).filename().string(), ".config.json.tmp." + std::to_string(::getpid()));
}

TEST_F(AtomicFile, FailedSaveKeepsOldContentAndLeavesNoTemporary) {
  // Failures are made without permissions (tests run as root): a directory squatting on
  // the temporary name makes the open fail; a directory named like the target makes the
  // rename fail after the data was written and flushed.
  auto target = dir_ / "user_dict.tsv";
  ASSERT_TRUE(write_file_atomic(target, "old"));
  std::filesystem::create_directory(atomic_temp_path(target));
  auto r = write_file_atomic(target, "new");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("cannot create"), std::string::npos) << r.error();
  EXPECT_EQ(*read_file(target), "old");
  std::filesystem::remove(atomic_temp_path(target));

  auto blocked = dir_ / "learning.tsv";
  // The child directory lets the test show that the failed rename left the target's contents
  // alone.
  std::filesystem::create_directories(blocked / "keep");
  r = write_file_atomic(blocked, "new");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("cannot rename onto"), std::string::npos) << r.error();
  EXPECT_TRUE(std::filesystem::is_directory(blocked / "keep"));
  EXPECT_FALSE(std::filesystem::exists(atomic_temp_path(blocked)));
}

TEST_F(AtomicFile, MissingDirectoryAndMissingFileAreErrors) {
  EXPECT_FALSE(write_file_atomic(dir_ / "nope" / "x", "a"));
  auto r = read_file(dir_ / "absent");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("absent"), std::string::npos);
}

// A plain blocking open of a FIFO for reading waits for a writer, and none exists here, so a
// regression would hang this test rather than fail it.
TEST_F(AtomicFile, OnlyRegularFilesAreReadAndAFifoNeverBlocks) {
  auto fifo = dir_ / "config.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto r = read_file(fifo);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "cannot open " + fifo.string() + ": not a regular file");
  r = read_file(dir_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "cannot open " + dir_.string() + ": not a regular file");
  EXPECT_FALSE(read_file("/dev/null"));
  // The link dangles until the next line creates its target; reading through it shows that links
  // to regular files are followed.
  std::filesystem::create_symlink(dir_ / "real", dir_ / "link");
  ASSERT_TRUE(write_file_atomic(dir_ / "real", "text"));
  EXPECT_EQ(read_file(dir_ / "link").value_or(""), "text");
}

TEST_F(AtomicFile, TheWriteHookCanFailOrHoldAWrite) {
  auto target = dir_ / "learning.tsv";
  ASSERT_TRUE(write_file_atomic(target, "old"));
  std::filesystem::path seen;
  set_atomic_write_hook([&](const std::filesystem::path& p) {
    seen = p;
    return EIO;
  });
  auto r = write_file_atomic(target, "new");
  // Cleared before the assertions: a failing ASSERT returns at once and would leave a hook holding
  // a reference to the dead local seen.
  set_atomic_write_hook({});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("cannot flush"), std::string::npos) << r.error();
  EXPECT_EQ(seen, target);
  EXPECT_EQ(*read_file(target), "old");
  EXPECT_FALSE(std::filesystem::exists(atomic_temp_path(target)));
  ASSERT_TRUE(write_file_atomic(target, "new"));
}

// Killed saves leave ".NAME.tmp.PID" behind; only those of processes that are gone go.
TEST_F(AtomicFile, StaleTemporaryFilesOfEndedProcessesAreRemoved) {
  // Yields a process id known to have ended. The child uses _exit so it runs none of the inherited
  // exit handlers, and waitpid reaps it, since a zombie still holds its id.
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const std::string dead = std::to_string(child);
  const std::string self = std::to_string(::getpid());
  auto touch = [&](const std::string& name) { ASSERT_TRUE(write_file_atomic(dir_ / name, "x")); };
  touch(".learning.tsv.tmp." + dead);
  touch(".config.json.tmp." + dead);
  touch(".user_dict.tsv.tmp." + self);  // this process may be saving it right now
  touch(".profile.json.tmp.1");         // a process that runs
  touch("learning.tsv.tmp." + dead);    // not a name the writer makes
  touch(".x.tmp.12ab");
  std::filesystem::create_directory(dir_ / (".dir.tmp." + dead));
  // Just the first two names qualify; the directory stays although its name fits the pattern.
  EXPECT_EQ(remove_stale_temp_files(dir_), 2u);
  for (auto name : {".user_dict.tsv.tmp." + self, std::string(".profile.json.tmp.1"), "learning.tsv.tmp." + dead,
                    std::string(".x.tmp.12ab"), ".dir.tmp." + dead})
    EXPECT_TRUE(std::filesystem::exists(dir_ / name)) << name;
  EXPECT_FALSE(std::filesystem::exists(dir_ / (".learning.tsv.tmp." + dead)));
  EXPECT_EQ(remove_stale_temp_files(dir_ / "absent"), 0u);
}
