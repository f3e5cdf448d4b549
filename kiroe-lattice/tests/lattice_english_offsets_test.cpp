// The English pass's answers kept by offset: how many bytes decide a prefix search, and
// chunk nodes built with the session's English memo against ones built without it as a
// line is typed, edited in the middle and typed again, at chunk starts other than 0 and
// with an overlay dictionary whose English keys reach further than the base's.
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <kiroe/lattice/context.hpp>

#include "lattice/builders.hpp"
#include "lattice_english_support.hpp"
#include "lattice_test_support.hpp"

namespace kiroe::lattice {
namespace {

using test_support::full_dict;
using test_support::mini_dict;

// Base keys, and overlay keys that extend some of them ("dockerfile" past "docker").
const std::vector<std::string> kBaseKeys = {"git", "github", "gitlab", "go", "gopher", "dock", "docker", "react"};
const std::vector<std::string> kOverlayKeys = {"dockerfile", "gitops", "reactnative"};

dict::Dictionary keys_dict(bool overlay) {
  test_support::SmallDict small{.classes = {0, 1, 1, 1, 1, 0, 0, 0, 0}};
  for (const auto& k : kBaseKeys) small.en.push_back({k, k, 1000, dict::kEnCommonTier35});
  const dict::Dictionary base = small.build();
  if (!overlay) return base;
  std::vector<dict::OverlayDict::EnKey> en;
  for (const auto& k : kOverlayKeys) en.push_back({k, dict::EnEntry{k, k, 3000, dict::kEnDevGlossary}});
  return base.with_overlay(
      std::make_shared<const dict::OverlayDict>(dict::OverlayDict::from_records("test", {}, std::move(en), {})));
}

std::string hits_of(const dict::Dictionary& d, std::string_view text) {
  std::string out;
  d.common_prefix_search_en(
      text, [&](std::size_t len, const dict::EnEntry& e) { out += std::to_string(len) + "=" + e.key + " "; });
  return out;
}

TEST(EnglishPrefixRead, TheDecidingBytesGiveTheSameAnswerWhateverFollows) {
  const std::string texts[] = {"githubwo",   "gitx",          "gopherdesu", "dockerfilewo",
                               "dockerfilx", "reactnativede", "zzz",        "abcdefghijklmnopqrstuvwxyzab"};
  const std::string tails[] = {"", "a", "zz", "hub", "erfile"};
  for (const bool overlay : {false, true}) {
    const dict::Dictionary d = keys_dict(overlay);
    for (const auto& whole : texts) {
      std::size_t known = 0;  // the longest prefix answered 0 so far
      for (std::size_t n = 1; n <= whole.size(); ++n) {
        const std::string text = whole.substr(0, n);
        SCOPED_TRACE(text + (overlay ? " with overlay" : ""));
        const std::size_t read = detail::en_prefix_read(d, text);
        // Told that the shorter text began keys, the read looks only past it.
        EXPECT_EQ(detail::en_prefix_read_after(d, text, known), read);
        if (read == 0) known = n;
        if (read == 0) {
          // Undecided only while a key begins with the whole (short) text.
          EXPECT_LT(text.size(), dict::kMaxEnPrefixBytes);
          bool extended = false;
          for (const auto* keys : {&kBaseKeys, &kOverlayKeys}) {
            if (keys == &kOverlayKeys && !overlay) continue;
            for (const auto& k : *keys) extended |= k.starts_with(text);
          }
          EXPECT_TRUE(extended);
          continue;
        }
        ASSERT_LE(read, text.size());
        const std::string answer = hits_of(d, text);
        for (const auto& tail : tails) EXPECT_EQ(hits_of(d, text.substr(0, read) + tail), answer) << "+" << tail;
      }
    }
  }
}

// Builds the English nodes of the chunk [start, end of input) with and without the memo
// at every step and compares them.
void expect_offsets_change_nothing(const dict::Dictionary& d, std::string_view before,
                                   std::span<const std::vector<std::string>> sessions) {
  for (const auto& steps : sessions) {
    detail::EnglishMemo memo;
    for (const auto& chunk : steps) {
      const std::string input = std::string(before) + chunk;
      for (const bool typo : {true, false}) {
        SCOPED_TRACE(input + (typo ? " typo" : ""));
        test_support::expect_memo_changes_nothing(d, input, before.size(), typo, memo);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

// Each line typed key by key, three Backspaces, a letter changed in the middle, the
// first letter changed, and the line again.
std::vector<std::vector<std::string>> typing_of(std::span<const std::string> lines) {
  std::vector<std::vector<std::string>> out;
  for (const auto& line : lines) {
    std::vector<std::string> steps;
    for (std::size_t k = 1; k <= line.size(); ++k) steps.push_back(line.substr(0, k));
    for (std::size_t k = 1; k <= 3 && k < line.size(); ++k) steps.push_back(line.substr(0, line.size() - k));
    std::string middle = line;
    middle[line.size() / 2] = middle[line.size() / 2] == 'q' ? 'x' : 'q';
    std::string first = line;
    first[0] = first[0] == 'x' ? 'k' : 'x';
    steps.push_back(middle);
    steps.push_back(first);
    steps.push_back(line);
    out.push_back(std::move(steps));
  }
  return out;
}

TEST(EnglishOffsets, ChunkNodesWithTheMemoAreTheOnesBuiltWithoutIt) {
  const std::string lines[] = {"dockerfilewoconfigshitadesu", "kaisyanogithubdeqwertywomiru", "reactnativedegopherkara",
                               "ttsdehanashitecommitmessage", "gitopsnoPRwoDockerfiledetsukuru"};
  const auto sessions = typing_of(lines);
  for (const bool overlay : {false, true}) {
    SCOPED_TRACE(overlay ? "overlay" : "base");
    const dict::Dictionary d = keys_dict(overlay);
    expect_offsets_change_nothing(d, "", sessions);
    expect_offsets_change_nothing(d, "git ", sessions);
  }
  expect_offsets_change_nothing(mini_dict(), "npm ", sessions);
}

TEST(EnglishOffsets, ChunkNodesOnTheFullDictionaryAreTheOnesBuiltWithoutIt) {
  const dict::Dictionary* d = full_dict();
  if (!d) GTEST_SKIP() << "no kiroe.dict in the build directory (scripts/build-dict.sh)";
  const std::string lines[] = {"pushshitekaraPRwotsukuttekudasai", "dokcerfilenoconfgiwoupdatesuru",
                               "kyouhaamegafutteimasukedoashitahahareruyoteidesuhonntounimondaigaaru",
                               "kubernetesnodeploymentwoapplyshitekudasai"};
  auto sessions = typing_of(lines);
  // A slip typed into the middle of a line already read: the reading changes around it
  // and the spelling pass must see the letters it now passes through.
  sessions.push_back({"kaisyanodockerwotsukau", "kaisyanodokcerwotsukau", "kaisyanodockerwotsukau"});
  sessions.push_back({"kinounoinstallscriptwotestshita", "kinounoinstlalscriptwotestshita",
                      "kinounoinstallscriptwotestshita", "kinounoinstallscirptwotestshita"});
  sessions.push_back({"configfilewoupdatesuru", "confgifilewoupdatesuru", "configfilewoupdtaesuru"});
  expect_offsets_change_nothing(*d, "", sessions);
  expect_offsets_change_nothing(*d, "git ", sessions);
}

}  // namespace
}  // namespace kiroe::lattice
