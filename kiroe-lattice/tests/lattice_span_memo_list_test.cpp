// The node list a build with a session's cache assembles, against the list a build
// without it makes, node for node and in order, typed key by key. With the cache the
// Japanese nodes of a span the previous key converted are read where the span memo
// holds them rather than copied into the builder's list, the same span may be asked
// for twice in one build, and the front of the list is kept from the previous key;
// under a clock that moves learned bonuses the memo drops entries between keys, and a
// profile change clears it. The blocks of kana units a span converted again takes over
// whole are read in place too, and must stay readable until the next key has compared
// its list with the one that reads them. None of that may change the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <kiroe/lattice/context.hpp>
#include <kiroe/lattice/incremental.hpp>

#include "lattice/incremental_state.hpp"

#include "lattice_test_support.hpp"

namespace kiroe::lattice {
namespace {

using test_support::full_dict;
using test_support::mini_dict;

using test_support::kDay;
using test_support::kStart;
using test_support::learn_best_path;

std::string describe(const std::vector<LatticeNode>& nodes) {
  std::string out;
  for (const auto& n : nodes) {
    out += std::to_string(n.start) + "-" + std::to_string(n.end) + " " + n.surface + " /" + n.reading + "/ " +
           std::to_string(n.cost) + " " + std::to_string(n.lid) + "," + std::to_string(n.rid) + " k" +
           std::to_string(static_cast<int>(n.kind)) + (n.en_space_flag ? " sp" : "") +
           (n.note ? " note:" + *n.note : "") + (n.raw_fragment ? " raw:" + *n.raw_fragment : "") +
           (n.correction_kind ? " fix:" + std::string(*n.correction_kind) : "") + "\n";
  }
  return out;
}

struct Key {
  std::string input;
  std::uint64_t now = kStart;
  bool final = false;
  std::string left;  // the text before the caret: a change moves the context profile
};

// The line typed key by key, then four Backspaces, a letter changed in the middle, the
// line again, a new text before the caret and the final flag. With `ticking` the clock
// moves a second between keys and a day before every fifth.
std::vector<Key> keys_for(const std::string& line, bool ticking) {
  std::vector<Key> keys;
  std::uint64_t now = kStart;
  const auto add = [&](std::string input, bool final = false, std::string left = {}) {
    if (ticking) now += keys.size() % 5 == 4 ? kDay : 1;
    keys.push_back({std::move(input), now, final, std::move(left)});
  };
  for (std::size_t k = 1; k <= line.size(); ++k) add(line.substr(0, k));
  for (std::size_t k = 1; k <= 4 && k < line.size(); ++k) add(line.substr(0, line.size() - k));
  std::string changed = line;
  changed[line.size() / 2] = changed[line.size() / 2] == 'a' ? 'o' : 'a';
  add(changed);
  add(line);
  add(line, false, "Meeting notes: ");
  add(line + "ne");
  add(line + "ne", true);
  return keys;
}

// How many keys' builds left spans in the span memo, and how many read kept kana-unit
// blocks in place.
struct MemoUse {
  std::size_t with_spans = 0;
  std::size_t with_lent_blocks = 0;
};

// Builds every key with one cache and without any; after each build the cache is left
// as the search leaves it, holding the list for the next key.
MemoUse expect_same_lists(const dict::Dictionary& d, const std::string& line, bool ticking) {
  MemoUse use;
  dict::UserStore store;
  std::uint64_t clock = kStart;
  store.set_clock([&] { return clock; });
  if (ticking) learn_best_path(d, store, line);
  ConversionCache cache;
  cache.bind(&d, 0);
  for (const Key& key : keys_for(line, ticking)) {
    clock = key.now;
    ConvertOptions options;
    options.is_final = key.final;
    options.now_unix = key.now;
    if (!key.left.empty()) options.context.left = key.left;
    ConversionCache::State& st = cache.state();
    auto cached = build_lattice_cached(key.input, d, store, options, {}, key.now, &st);
    const auto scratch = build_lattice(key.input, d, store, options, {});
    const std::string got = describe(cached);
    const std::string want = describe(scratch);
    EXPECT_EQ(got, want) << key.input << (key.final ? " final" : "") << " at " << key.now;
    if (got != want) return use;
    st.nodes = std::move(cached);
    st.old_tail.clear();
    st.filled = true;
    if (!st.ja_spans.entries.empty()) ++use.with_spans;
    const auto& runs = st.buffers.prev_borrowed;
    if (std::any_of(runs.begin(), runs.end(), [](const auto& r) { return r.block != detail::kNotInList; })) {
      ++use.with_lent_blocks;
    }
  }
  return use;
}

TEST(SpanMemoList, ListsAreTheOnesBuiltWithoutTheCacheAtEveryKey) {
  // Spaces and English pieces make the spans the memo keeps: the chunks before the
  // last and the re-reads around each English boundary.
  const std::string lines[] = {"kyou ha ame ga futte imasu kedo", "kinou no meeting de kimeta koto",
                               "ashita xcode de junbi suru"};
  for (const auto& line : lines) {
    for (const bool ticking : {false, true}) {
      SCOPED_TRACE(line + (ticking ? " (clock moving)" : ""));
      EXPECT_GT(expect_same_lists(mini_dict(), line, ticking).with_spans, line.size() / 4)
          << "the line should keep spans in the memo";
    }
  }
}

TEST(SpanMemoList, ListsOnTheFullDictionaryAreTheOnesBuiltWithoutTheCache) {
  const dict::Dictionary* d = full_dict();
  if (!d) GTEST_SKIP() << "no kiroe.dict in the build directory (scripts/build-dict.sh)";
  const std::string lines[] = {"git pushshitekaraPRwotsukuttekudasai", "kinounoPRdeinstallscriptwotestshitakedo",
                               "kyou no meeting de React no hanashi wo shimasu"};
  for (const auto& line : lines) {
    for (const bool ticking : {false, true}) {
      SCOPED_TRACE(line + (ticking ? " (clock moving)" : ""));
      EXPECT_GT(expect_same_lists(*d, line, ticking).with_spans, line.size() / 4)
          << "the line should keep spans in the memo";
    }
  }
}

TEST(SpanMemoList, ListsReadingKeptUnitBlocksInPlaceAreTheOnesBuiltWithoutTheCache) {
  const dict::Dictionary* d = full_dict();
  if (!d) GTEST_SKIP() << "no kiroe.dict in the build directory (scripts/build-dict.sh)";
  // Long lines without a space: one span reaches the end of the input, and every key
  // converts it again from its unchanged units. "nn" and a pending consonant change
  // the parse near the end; a line that ends a chunk early mixes kept spans in.
  const std::string lines[] = {
      "kinounokaigidehanashiatta-purojekutonoshinchokuwoshiryounimatometeokurimasu",
      "konnnichihaashitanoyoteiwokakuninshitekaraonsennniikimasu",
      "raishuu no getsuyoubi made ni reportwomatometeteishutsushitekudasai",
  };
  for (const auto& line : lines) {
    for (const bool ticking : {false, true}) {
      SCOPED_TRACE(line + (ticking ? " (clock moving)" : ""));
      EXPECT_GT(expect_same_lists(*d, line, ticking).with_lent_blocks, line.size() / 3)
          << "the line should read kept blocks in place";
    }
  }
}

}  // namespace
}  // namespace kiroe::lattice
