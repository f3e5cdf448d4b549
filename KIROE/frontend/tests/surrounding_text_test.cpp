// The surrounding-text read: the client's left and right windows, the block after
// three failures, the accessibility fallback with its conditions, cache, secure fields
// and whole-value limit, and empty texts kept apart from absent ones.
#include <gtest/gtest.h>

#include <chrono>

#include "kiroe/frontend/surrounding_text.hpp"
#include "kiroe/platform/testing/desktop_fakes.hpp"
#include "kiroe/platform/testing/fakes.hpp"
#include "kiroe/platform/testing/manual_clock.hpp"

namespace kiroe::frontend {
namespace {

using platform::TextRange;
using Calls = std::vector<std::string>;

// Each test sets up the fake client, the fake accessibility element and the settings, then reads
// through one SurroundingTextReader and checks both the returned texts and the requests the fakes
// recorded. The reader keeps state between reads, namely failure records per application and
// cached accessibility answers, so the order of reads and clock advances within a test matters.
// Time moves only through the manual clock, which makes the 30-second block and the quarter-second
// cache exact.
class SurroundingText : public ::testing::Test {
 protected:
  SurroundingContext read() { return reader.extract(client.get(), config); }
  void both_settings(bool ax) {
    config.use_full_field_context = true;
    config.use_accessibility_context = ax;
  }
  // Takes fractional seconds and converts them to the clock's nanoseconds: 0.25 becomes
  // 250,000,000.
  void advance(double s) {
    clock.advance(std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(s)));
  }

  platform::testing::ManualClock clock;
  platform::testing::FakeSecureInput secure;
  platform::testing::FakeAccessibility ax;
  // Declared after the clock and the fakes because it works on those same objects: they must be
  // built before it and outlive it, and a change a test makes to them shows in the next read.
  SurroundingTextReader reader{clock, secure, ax};
  std::shared_ptr<platform::testing::FakeTextClient> client = std::make_shared<platform::testing::FakeTextClient>();
  EngineConfigModel config = EngineConfigModel::fallback();  // full-field on, accessibility off
};

TEST_F(SurroundingText, ClientWindows) {
  const std::string text(600, 'a');
  struct Case {
    const char* name;
    bool full_field;
    std::int64_t caret;
    // The longest substring the fake client grants; kNotFound sets no limit.
    std::int64_t longest;
    // The exact requests in order, so a missing retry or an extra one fails the case.
    Calls calls;
    ContextText left;
    ContextText right;
  };
  // With the caret at 600 the wide left window starts at 600 - 512 = 88, and its retry at 600 - 64
  // = 536. With full field off both sides shrink to 16, so the left one starts at 300 - 16 = 284.
  // A caret at 0 has nothing to its left: no request is made and the left text is empty, not
  // absent.
  const std::vector<Case> cases = {
      {"full field",
       true,
       600,
       platform::kNotFound,
       {"substring 88,512", "substring 600,64"},
       std::string(512, 'a'),
       ""},
      {"512 refused, 64 given",
       true,
       600,
       64,
       {"substring 88,512", "substring 536,64", "substring 600,64"},
       std::string(64, 'a'),
       ""},
      {"full field off",
       false,
       300,
       platform::kNotFound,
       {"substring 284,16", "substring 300,16"},
       std::string(16, 'a'),
       std::string(16, 'a')},
      {"caret at the start", true, 0, platform::kNotFound, {"substring 0,64"}, "", std::string(64, 'a')},
      {"everything refused",
       true,
       600,
       0,
       {"substring 88,512", "substring 536,64", "substring 600,64"},
       std::nullopt,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client->set_text(text, c.caret);
    client->calls.clear();
    client->longest_substring = c.longest;
    config.use_full_field_context = c.full_field;
    const SurroundingContext got = read();
    EXPECT_EQ(client->calls, c.calls);
    EXPECT_EQ(got.left, c.left);
    EXPECT_EQ(got.right, c.right);
  }
}

TEST_F(SurroundingText, MarkedRangeComesFirstAndTheRightSideStartsAfterIt) {
  client->set_text("今日は晴れ", 3);
  // The two marked units sit at 3 to 5, so the left window ends at 3 and the right one starts at 3
  // + 2 = 5. Had the overridden selection at 1 been used, the left text would be one character
  // long.
  client->set_marked_text({"いい", {}}, {2, 0}, platform::kNoRange);
  client->selection_override = TextRange{1, 0};  // ignored while text is marked
  client->calls.clear();
  const SurroundingContext got = read();
  EXPECT_EQ(got.left, "今日は");
  EXPECT_EQ(got.right, "晴れ");
  EXPECT_EQ(client->calls, (Calls{"substring 0,3", "substring 5,64"}));
}

TEST_F(SurroundingText, ThreeFailuresBlockAnApplicationFor30Seconds) {
  client->hide_ranges = true;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(read(), SurroundingContext{});
  EXPECT_EQ(reader.fail_state().at("com.example.editor").count, 3);
  client->calls.clear();
  client->hide_ranges = false;
  client->set_text("abc", 3);
  EXPECT_EQ(read(), SurroundingContext{});  // blocked: not asked at all
  EXPECT_TRUE(client->calls.empty());
  // With both settings on a blocked application still gets accessibility context.
  both_settings(true);
  ax.element->text = "from the element";
  ax.element->range = TextRange{4, 0};
  EXPECT_EQ(read().left, "from");
  EXPECT_TRUE(client->calls.empty());
  advance(30);
  // The block is over at exactly 30 seconds. The element's "from" is longer than "abc" but doesn't
  // replace it: a caret at 3 is too near the start for accessibility to be consulted.
  EXPECT_EQ(read().left, "abc");  // asked again, and one success clears the record
  EXPECT_TRUE(reader.fail_state().empty());
}

TEST_F(SurroundingText, AFailureAfterTheBlockBlocksAgainAndNamelessClientsAreNeverCounted) {
  client->hide_ranges = true;
  for (int i = 0; i < 3; ++i) read();
  advance(30);
  read();
  // The end of the block doesn't reset the count, so a single further failure takes it from 3 to 4
  // and blocks again at once.
  EXPECT_EQ(reader.fail_state().at("com.example.editor").count, 4);
  client->calls.clear();
  read();
  EXPECT_TRUE(client->calls.empty());

  auto nameless = std::make_shared<platform::testing::FakeTextClient>(std::nullopt);
  nameless->hide_ranges = true;
  for (int i = 0; i < 5; ++i) reader.extract(nameless.get(), config);
  // The one record is the named application's; five nameless failures added none.
  EXPECT_EQ(reader.fail_state().size(), 1u);
}

TEST_F(SurroundingText, AccessibilityOnlyWhenItsConditionsHold) {
  ax.element->text = std::string(20, 'x') + std::string(20, 'y');
  ax.element->range = TextRange{20, 0};
  // Fifteen characters in 17 units (two letters carry a combining accent), and
  // fifteen in 16.
  const std::string accented = "e\u0301e\u0301" + std::string(13, 'c');
  // Together the two texts pin the caret condition: both hold fifteen characters, but only a caret
  // beyond 16 units leads to the element.
  const std::string shorter = std::string(14, 'c') + "e\u0301";
  struct Case {
    const char* name;
    bool full_field, accessibility, trusted;
    std::string text;
    bool asked;
  };
  const Case cases[] = {
      {"15 characters with the caret at 17", true, true, true, accented, true},
      {"caret at 16", true, true, true, shorter, false},
      {"full field off", false, true, true, accented, false},
      {"accessibility off", true, false, true, accented, false},
      {"not trusted", true, true, false, accented, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this an answer cached by an earlier case could keep the request count at 0 whatever
    // the conditions say.
    reader.forget_cache();
    ax.focused_requests = 0;
    ax.trusted = c.trusted;
    config.use_full_field_context = c.full_field;
    config.use_accessibility_context = c.accessibility;
    const std::int64_t p = platform::utf16_length(c.text);
    client->set_text(c.text, p);
    const SurroundingContext got = read();
    EXPECT_EQ(ax.focused_requests, c.asked ? 1 : 0);
    // The longer left text wins; the client's right text (present, empty) stays.
    const std::int64_t w = c.full_field ? 512 : 16;
    // When the element isn't asked, the client's own window is expected. For the 17-unit text with
    // full field off that is 16 units from 17 - 16 = 1, which drops the first "e" but keeps its
    // accent; with full field on the start is clamped to 0 and the whole text is expected.
    EXPECT_EQ(*got.left,
              c.asked ? std::string(20, 'x') : platform::utf16_slice(c.text, std::max<std::int64_t>(0, p - w), w));
    EXPECT_EQ(got.right, "");
  }
  // A client that refuses its left text takes the element's; on a tie of lengths the
  // client's text stays.
  reader.forget_cache();
  both_settings(true);
  ax.trusted = true;
  client->set_text(std::string(20, 'c'), 20);
  // All 20 units before the caret are requested, more than the 15 granted, so the left text is
  // absent.
  client->longest_substring = 15;
  ax.element->text = std::string(20, 'z');
  EXPECT_EQ(read().left, std::string(20, 'z'));
  // Outlasts the cached answer, so the next read asks the element again.
  advance(1);
  client->longest_substring = platform::kNotFound;
  client->set_text(accented, 17);
  ax.element->text = std::string(15, 'z');
  ax.element->range = TextRange{15, 0};
  ax.focused_requests = 0;
  EXPECT_EQ(read().left, accented);
  EXPECT_EQ(ax.focused_requests, 1);
  EXPECT_EQ(ax.last_timeout, std::chrono::milliseconds(50));
}

TEST_F(SurroundingText, AccessibilityAnswersAreCachedForAQuarterSecondPerApplication) {
  both_settings(true);
  client->hide_ranges = true;
  ax.element->text = "hello world";
  ax.element->range = TextRange{5, 0};
  EXPECT_EQ(read(), (SurroundingContext{"hello", " world"}));
  // An answer exactly 0.25 seconds old still counts as fresh.
  advance(0.25);
  read();
  EXPECT_EQ(ax.focused_requests, 1);
  client->set_bundle_identifier("com.example.other");
  read();
  EXPECT_EQ(ax.focused_requests, 2);  // another application misses the cache
  advance(0.26);
  read();
  EXPECT_EQ(ax.focused_requests, 3);
}

TEST_F(SurroundingText, SecureFieldsTimeOutsAndTheWholeValueLimit) {
  both_settings(true);
  client->set_bundle_identifier(std::nullopt);  // never blocked, whatever fails
  client->hide_ranges = true;
  ax.element->text = "secret";
  ax.element->range = TextRange{6, 0};
  ax.element->subrole_value = "AXSecureTextField";
  EXPECT_EQ(read(), SurroundingContext{});
  // Counts the reads of the element's attributes; an unchanged number means that not even the
  // subrole was read again.
  const int requests = ax.element->requests;
  EXPECT_EQ(read(), SurroundingContext{});  // the negative answer is cached
  EXPECT_EQ(ax.element->requests, requests);
  ax.element->subrole_value.reset();

  advance(1);
  ax.times_out = true;
  EXPECT_EQ(read(), SurroundingContext{});
  ax.times_out = false;

  // Range requests fail: the value is read whole only up to 50,000 characters.
  ax.element->string_for_range_fails = true;
  struct Case {
    std::optional<std::int64_t> count;
    bool read_whole;
  };
  // The limit is inclusive, and an unknown count doesn't prevent the whole read.
  const Case cases[] = {{50000, true}, {50001, false}, {std::nullopt, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count.value_or(-1));
    // Lets the previous answer expire, so each case is decided by its own count.
    advance(1);
    ax.element->count = c.count;
    const SurroundingContext got = read();
    if (c.read_whole) {
      // The whole value is split at the caret, here 6, the end of "secret".
      EXPECT_EQ(got, (SurroundingContext{"secret", ""}));
    } else {
      EXPECT_EQ(got, SurroundingContext{});
    }
  }
}

TEST_F(SurroundingText, EdgesGiveEmptyTextsAndSecureInputGivesNothing) {
  both_settings(true);
  client->hide_ranges = true;
  ax.element->text = "abc";
  ax.element->range = TextRange{0, 0};
  ax.element->count = 3;
  EXPECT_EQ(read(), (SurroundingContext{"", "abc"}));
  advance(1);
  // The caret equals the character count, so the right text is empty but present.
  ax.element->range = TextRange{3, 0};
  EXPECT_EQ(read(), (SurroundingContext{"abc", ""}));

  // The clock isn't advanced after the last read, so the empty result also shows that the freshly
  // cached "abc" isn't handed out during secure input.
  secure.set(true);
  client->calls.clear();
  ax.focused_requests = 0;
  EXPECT_EQ(read(), SurroundingContext{});
  EXPECT_TRUE(client->calls.empty());
  EXPECT_EQ(ax.focused_requests, 0);
  EXPECT_EQ(reader.extract(nullptr, config), SurroundingContext{});
}

}  // namespace
}  // namespace kiroe::frontend
