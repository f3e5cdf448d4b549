// gunzip_to_file: the output limit at exactly the limit and one byte over, the first
// member only, cut and damaged streams, and the digest of output larger than one
// 64 KiB round.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kiroe/platform/crypto.hpp"
#include "kiroe/platform/gzip.hpp"
#include "kiroe/platform/testing/gzip_testing.hpp"

namespace kp = kiroe::platform;
using kp::GunzipErrorKind;
using kp::testing::gzip_bytes;

namespace {

// Gives each test a directory of its own, named after the process id and the test, so tests
// running in parallel processes do not share an output file. It is emptied before the test as
// well, in case an earlier run left it behind.
class Gunzip : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("kiroe_gzip_test_" + std::to_string(::getpid()) + "_" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string contents() const {
    std::ifstream in(out(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path out() const { return dir_ / "out.dict"; }
  std::filesystem::path dir_;
};

// Repeatable bytes that do not simply cycle: i * 131 alone repeats every 256 bytes, and the
// shifted term changes that every 512. Byte 0 is 0, while byte 512 is 0 ^ 1 = 1.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131) ^ (i >> 9));
  return s;
}

TEST_F(Gunzip, WritesTheFirstMemberAndReturnsItsDigest) {
  const std::string big = pattern(300'000);  // several output rounds
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  } cases[] = {
      {"small", gzip_bytes("hello"), "hello"},
      {"several rounds", gzip_bytes(big), big},
      {"two members", gzip_bytes("first") + gzip_bytes("second"), "first"},
      {"junk after the member", gzip_bytes("first") + "junk", "first"},
  };
  // Every row writes to the same path, so "first" after the 300,000-byte row also shows that old
  // contents are replaced, not overwritten in part.
  for (const Case& c : cases) {
    auto digest = kp::gunzip_to_file(c.input, out(), 1'000'000);
    ASSERT_TRUE(digest) << c.name << ": " << digest.error().message;
    // The digest covers the decompressed bytes, not the gzip input.
    EXPECT_EQ(*digest, kp::sha256_hex(c.expected)) << c.name;
    EXPECT_EQ(contents(), c.expected) << c.name;
  }
}

TEST_F(Gunzip, OutputLimitIsInclusive) {
  // 70,000 bytes is more than one 65,536-byte round, so the limit is met in the second round, not
  // the first.
  const std::string data = pattern(70'000);
  EXPECT_TRUE(kp::gunzip_to_file(gzip_bytes(data), out(), data.size()));
  auto over = kp::gunzip_to_file(gzip_bytes(data), out(), data.size() - 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, GunzipErrorKind::TooLarge);
}

TEST_F(Gunzip, RefusesBrokenInput) {
  const std::string good = gzip_bytes(pattern(5000));
  std::string damaged = good;
  damaged[damaged.size() / 2] ^= 0x55;
  // A gzip trailer is eight bytes, a checksum and then the length. Cutting four leaves all the
  // data and the checksum in place, yet the stream must still be refused. An empty member is a
  // valid stream, so it has an error kind of its own.
  struct Case {
    const char* name;
    std::string input;
    GunzipErrorKind kind;
  } cases[] = {
      {"empty input", "", GunzipErrorKind::EmptyInput},
      {"cut short", good.substr(0, good.size() / 2), GunzipErrorKind::Corrupt},
      {"trailer cut", good.substr(0, good.size() - 4), GunzipErrorKind::Corrupt},
      {"damaged", damaged, GunzipErrorKind::Corrupt},
      {"not gzip", "plain text, not compressed", GunzipErrorKind::Corrupt},
      {"empty member", gzip_bytes(""), GunzipErrorKind::EmptyOutput},
  };
  for (const Case& c : cases) {
    auto r = kp::gunzip_to_file(c.input, out(), 1'000'000);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name << ": " << r.error().message;
  }
}

TEST_F(Gunzip, UnwritableDestinationIsAnIoError) {
  // The input is valid and the limit ample, so only the absent parent directory can cause the
  // failure; it is not created on demand.
  auto r = kp::gunzip_to_file(gzip_bytes("x"), dir_ / "missing" / "out.dict", 100);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, GunzipErrorKind::Io);
}

}  // namespace
