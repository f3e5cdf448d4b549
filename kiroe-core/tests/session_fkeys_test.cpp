// Function-key conversion of the focused clause and the Space-continues-English rule.
#include "session_internal.hpp"
#include "session_test_support.hpp"

namespace kiroe::core::test {
namespace {

using Fk = SessionFixture;

// Counts exact matches by surface text. One means a repeated key reused its candidate, while two
// would mean it was added again.
std::size_t count_surface(const ClauseState& c, std::string_view surface) {
  return static_cast<std::size_t>(
      std::count_if(c.candidates.begin(), c.candidates.end(), [&](const auto& k) { return k.surface == surface; }));
}

// The shown text is カ after either press, so only the candidate count can reveal a duplicate left
// by the second F7.
TEST_F(Fk, F7TwiceListsOneKatakanaCandidate) {
  type("ka");
  key(LogicalKey::F7);
  EXPECT_EQ(shown(), "カ");
  EXPECT_EQ(s.state(), SessionState::Selecting);
  EXPECT_TRUE(focused_clause().user_chose);
  key(LogicalKey::F7);
  EXPECT_EQ(shown(), "カ");
  EXPECT_EQ(count_surface(focused_clause(), "カ"), 1u);
  EXPECT_FALSE(s.pending_lang_override()) << "F7 remembers no language";
}

// Three forms repeat in order: as typed, first letter raised, all capitals. The fourth and fifth
// presses are there to prove the wrap back to ka and Ka.
TEST_F(Fk, F10CyclesThroughLetterCases) {
  type("ka");
  std::vector<std::string> seen;
  for (int i = 0; i < 5; ++i) {
    key(LogicalKey::F10);
    seen.push_back(shown());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"ka", "Ka", "KA", "ka", "Ka"}));
  ASSERT_TRUE(s.pending_lang_override());
  // The fifth press shows Ka, yet the remembered key is the lowercase ka, so the override does not
  // depend on where the cycle stopped.
  EXPECT_EQ(s.pending_lang_override()->first, "ka");
  EXPECT_EQ(s.pending_lang_override()->second, dict::LanguageOverride::En);
}

TEST_F(Fk, WidthAndScriptForms) {
  struct Case {
    const char* typed;
    LogicalKey key;
    const char* want;
  };
  const Case cases[] = {
      {"ka", LogicalKey::F9, "ｋａ"},      {"ga", LogicalKey::F8, "ｶﾞ"},
      {"ka", LogicalKey::F6, "か"},        {"kak", LogicalKey::F6, "かk"},  // the pending tail stays visible
      {"kak", LogicalKey::F7, "カ"},                                        // and is dropped by katakana
      {"MixEd", LogicalKey::F10, "MixEd"},
  };
  for (const auto& c : cases) {
    // A new session for each case keeps one case's composition and chosen forms out of the next.
    KiroeSession fresh(engine);
    for (const char* p = c.typed; *p; ++p) fresh.process_logical_key(LogicalKey::character(*p), 0, ctx);
    // MixEd shows that the first F10 keeps the typed capitals. With ka alone, keeping and
    // lowercasing would look the same.
    fresh.process_logical_key(c.key, 0, ctx);
    ASSERT_FALSE(fresh.clauses().empty()) << c.typed;
    // Function keys act on one clause; join them all to see the whole composition.
    std::string text;
    // shown() can be null, so a clause without a shown candidate adds nothing to the text.
    for (const auto& cl : fresh.clauses())
      if (const auto* k = cl.shown()) text += k->surface;
    EXPECT_EQ(text, c.want) << c.typed;
  }
}

TEST_F(Fk, F6RemembersJapaneseOnlyForWordsLongerThanOneByte) {
  type("k");
  key(LogicalKey::F6);
  EXPECT_FALSE(s.pending_lang_override());
  // Without this the next letters would join the pending k, and the override would be checked for
  // kka instead of ka.
  s.clear_preedit();
  type("ka");
  key(LogicalKey::F6);
  ASSERT_TRUE(s.pending_lang_override());
  EXPECT_EQ(s.pending_lang_override()->second, dict::LanguageOverride::Ja);
}

TEST_F(Fk, AFunctionKeyWithoutACompositionDoesNothing) {
  EXPECT_FALSE(key(LogicalKey::F7).handled);
  // Calling the conversion directly goes past the key handling, so its own behaviour on an empty
  // composition is checked too.
  SessionInternals::apply_function_conversion(s, LogicalKey::F7, ctx);
  EXPECT_EQ(s.state(), SessionState::Idle);
  EXPECT_TRUE(s.clauses().empty());
}

TEST_F(Fk, SpaceAfterLettersThatFormNoKanaTypesASpace) {
  type("k");
  const auto r = key(LogicalKey::Space);
  EXPECT_EQ(s.raw(), "k ");
  EXPECT_EQ(s.state(), SessionState::Composing);
  EXPECT_EQ(r.preedit, "k ");
}

// Unlike k, a lone n can stand for ん, so Space selects and no space is added to the raw text.
TEST_F(Fk, SpaceAfterALoneNStartsSelection) {
  type("n");
  key(LogicalKey::Space);
  EXPECT_EQ(s.raw(), "n");
  EXPECT_EQ(s.state(), SessionState::Selecting);
}

TEST_F(Fk, SpaceAfterJapaneseStartsSelection) {
  type("kyouha");
  key(LogicalKey::Space);
  EXPECT_EQ(s.state(), SessionState::Selecting);
}

TEST_F(Fk, SpaceContinuesEnglishOnlyWithAllThreeSettings) {
  for (int off = 0; off < 3; ++off) {
    // Each pass writes all three settings, so the one switched off in the previous pass is on
    // again and exactly one is off.
    config([&](EngineConfig& c) {
      c.live_conversion = off != 0;
      c.auto_english = off != 1;
      c.space_continues_english = off != 2;
    });
    KiroeSession fresh(engine);
    // A single k is the input that gets a typed space in the test above, so Selecting here comes
    // from the setting that is off.
    fresh.process_logical_key(LogicalKey::character('k'), 0, ctx);
    fresh.process_logical_key(LogicalKey::Space, 0, ctx);
    EXPECT_EQ(fresh.state(), SessionState::Selecting) << off;
  }
}

TEST_F(Fk, EnglishWordThenSpaceKeepsTyping) {
  type("git");
  key(LogicalKey::Space);
  EXPECT_EQ(s.raw(), "git ");
  type("push");
  // The second Space meets a composition that already contains a space, and must still extend it
  // rather than select.
  key(LogicalKey::Space);
  EXPECT_EQ(s.raw(), "git push ");
  EXPECT_EQ(s.state(), SessionState::Composing);
}

TEST_F(Fk, SpaceContinuesEnglishTable) {
  struct Case {
    const char* typed;
    bool continues;
  };
  const Case cases[] = {
      {"git ky", true},     // the fragment after a space reads as the next English word
      {"gitky", false},     // one clause ending in pending romaji: strict, Space selects
      {"hello wo", false},  // を is shown
      {"kaky", false},      // kana shown
      {"ts", true},         // two letters that form no kana
  };
  for (const auto& c : cases) {
    KiroeSession fresh(engine);
    // A blank in the typed text is sent as the Space key, so "git ky" and "hello wo" reach their
    // last word only if that earlier Space continued the English.
    for (const char* p = c.typed; *p; ++p)
      fresh.process_logical_key(*p == ' ' ? LogicalKey(LogicalKey::Space) : LogicalKey::character(*p), 0, ctx);
    // The rule is asked directly, without pressing a final Space, so the session is still
    // composing when it is judged.
    EXPECT_EQ(SessionInternals::should_space_continue_english(fresh), c.continues) << c.typed;
  }
}

}  // namespace
}  // namespace kiroe::core::test
