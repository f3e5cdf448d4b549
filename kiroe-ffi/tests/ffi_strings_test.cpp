// How texts cross the boundary: incoming strings that count as absent, and returned
// buffers that must not hide bytes behind an early NUL.
#include <gtest/gtest.h>

#include "ffi_support.hpp"

namespace kiroe::ffi {
namespace {

// Checks the helpers that carry text and failures across the C boundary. Outgoing text loses its
// NUL bytes, since a C caller would stop reading at the first one. Incoming text is absent when it
// is null or malformed UTF-8, and failures inside a guarded call become a fallback value.
TEST(FfiStrings, ReturnedTextDropsEmbeddedNuls) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"{\"a\":\"株\"}", "{\"a\":\"株\"}"},
      {std::string("a\0b\0\0c", 6), "abc"},
      {std::string("\0", 1), ""},
  };
  for (const auto& [in, out] : cases) {
    char* text = to_c_string(in);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), out);
    kiroe_string_free(text);
  }
  kiroe_string_free(nullptr);
}

TEST(FfiStrings, IncomingTextRules) {
  EXPECT_EQ(read_str(nullptr), std::nullopt);
  EXPECT_EQ(read_str("\xC0\xAF"), std::nullopt) << "overlong form";
  EXPECT_EQ(read_str("\xED\xA0\x80"), std::nullopt) << "surrogate";
  // Empty text is present, not absent; only read_trimmed turns blank text into an absent value.
  EXPECT_EQ(read_str(""), std::optional<std::string_view>(""));
  EXPECT_EQ(read_str(" x "), std::optional<std::string_view>(" x "));
  // Trimming covers the ideographic and no-break spaces too, not just ASCII blanks.
  EXPECT_EQ(read_trimmed(" \u3000x\u00a0\n"), std::optional<std::string_view>("x"));
  EXPECT_EQ(read_trimmed(" \u3000 "), std::nullopt);
  EXPECT_EQ(read_trimmed(nullptr), std::nullopt);
}

TEST(FfiStrings, GuardedCallsTurnFailuresIntoNeutralReplies) {
  EXPECT_EQ(guarded_call(-1, []() -> int { throw std::runtime_error("boom"); }), -1);
  // The fallback comes back as a buffer that is freed like any other reply, so callers need no
  // special case.
  char* text = guarded_text("[]", []() -> std::string { throw std::bad_alloc(); });
  EXPECT_STREQ(text, "[]");
  kiroe_string_free(text);
}

}  // namespace
}  // namespace kiroe::ffi
