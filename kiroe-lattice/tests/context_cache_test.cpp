// The session's context profile builder must answer exactly as a full analysis does
// after every kind of edit: keys appended, Backspace, a change inside the buffer, and a
// new text around the caret.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiroe/lattice/context.hpp"

using kiroe::lattice::ContextProfile;
using kiroe::lattice::ContextProfileCache;

namespace {

struct Step {
  std::string left, right, buffer, kana;
};

void expect_same_as_full_analysis(ContextProfileCache& cache, const Step& s, const std::string& where) {
  const ContextProfile want = ContextProfile::analyze_with_buffer(s.left, s.right, s.buffer, s.kana);
  const ContextProfile& got = cache.analyze(s.left, s.right, s.buffer, s.kana);
  EXPECT_EQ(got.topics, want.topics) << where;
  EXPECT_EQ(got.code_context, want.code_context) << where;
  EXPECT_EQ(got.hr_context, want.hr_context) << where;
  EXPECT_TRUE(got == want) << where;
}

// Each prefix of `text` in turn, as typing it key by key gives.
std::vector<std::string> typed(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t n = 1; n <= text.size(); ++n) out.push_back(text.substr(0, n));
  return out;
}

}  // namespace

TEST(ContextProfileCache, TypedBufferAnswersAsAFullAnalysisAfterEveryKey) {
  // Each row is typed into one cache key by key; the code words' edges move as it grows.
  const std::vector<std::vector<std::string>> rows = {
      typed("git push"),       // "git" is code at the end, not once a letter follows
      typed("githubnimerge"),  // then a longer word makes it code again
      typed("PRS"),            // "PR" is code until a capital follows
      typed("xPRy APRIL prs"),
      typed("kyouhaamegafutteimasuk8s"),  // a code word past the first positions
      typed("ashitanokubernetesnokoto"),
      {"git", "gi", "g", "", "git", "gitx", "git"},  // Backspace back over a match
      {"kyoudocker", "kyoudo", "kyoudocker"},        // a word removed and typed again
      {"gitpush", "git push", "gitpush", "github"},  // changes inside the buffer
      {"sqlite", "sqlitex", "aqlite", "a sql"},
  };
  for (std::size_t r = 0; r < rows.size(); ++r) {
    ContextProfileCache cache;
    for (const auto& buffer : rows[r])
      expect_same_as_full_analysis(cache, {"", "", buffer, ""}, "row " + std::to_string(r) + " buffer " + buffer);
  }
}

TEST(ContextProfileCache, KanaAndTextAroundTheCaretAnswerAsAFullAnalysis) {
  const std::vector<Step> steps = {
      {"", "", "", "て"},
      {"", "", "", "てんき"},  // weather found at the end
      {"", "", "", "てんぎ"},  // the last character changed: gone again
      {"", "", "", "てんきがよくてばぐ"},
      {"", "", "", "てんきがよくてば"},    // Backspace removes the technology keyword
      {"実装と設計", "", "", "てんき"},    // a new left text
      {"実装と設計", "", "", "てんきだ"},  // the same left text again
      {"Kubernetes と GitHub の話", "経費", "", "たべる"},
      {"", "", "", "たべる"},  // the text around the caret is gone
      {"", "人事の異動", "", ""},
      {"", "", "", ""},
  };
  ContextProfileCache cache;
  for (std::size_t i = 0; i < steps.size(); ++i)
    expect_same_as_full_analysis(cache, steps[i], "step " + std::to_string(i));
}

TEST(ContextProfileCache, RandomEditsAnswerAsAFullAnalysis) {
  // Letters that make and break the code words and acronyms at their edges, and kana
  // that make and break keywords, edited at random places.
  const std::string letters = "gitPRSprk8sqlaw ubed";
  const std::vector<std::string> kana_chars = {"ば", "ぐ", "て", "ん", "き", "も", "り", "の", "た", "べ", "る", "あ"};
  std::mt19937 rng(26);
  ContextProfileCache cache;
  std::string buffer;
  std::vector<std::string> kana;
  for (int i = 0; i < 4000; ++i) {
    const auto pick = rng() % 10;
    if (pick < 6) {
      buffer.push_back(letters[rng() % letters.size()]);
      kana.push_back(kana_chars[rng() % kana_chars.size()]);
    } else if (pick < 8) {
      if (!buffer.empty()) buffer.pop_back();
      if (!kana.empty()) kana.pop_back();
    } else if (pick < 9) {
      if (!buffer.empty()) buffer[rng() % buffer.size()] = letters[rng() % letters.size()];
      if (!kana.empty()) kana[rng() % kana.size()] = kana_chars[rng() % kana_chars.size()];
    } else {
      buffer.resize(buffer.size() / 2);
      kana.resize(kana.size() / 2);
    }
    if (buffer.size() > 60) buffer.erase(0, 30);
    std::string k;
    for (const auto& c : kana) k += c;
    expect_same_as_full_analysis(cache, {"", "", buffer, k}, "buffer '" + buffer + "' kana '" + k + "'");
    if (HasFailure()) return;
  }
}
