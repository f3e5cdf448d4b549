// The conversion cache against conversions from scratch, typed key by key on the mini
// dictionary, for what the session-level equivalence runs cannot see: path costs (the
// sessions compare only what is shown) and how much of each key's work is carried over;
// and the dictionary answers the cache keeps against the dictionary's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <kiroe/lattice/context.hpp>
#include <kiroe/lattice/incremental.hpp>

#include "lattice/builders.hpp"
#include "lattice/incremental_state.hpp"

#include "lattice_english_support.hpp"
#include "lattice_test_support.hpp"

namespace kiroe::lattice {
namespace {

using test_support::full_dict;
using test_support::mini_dict;

using test_support::kDay;
using test_support::kStart;
using test_support::Learned;

std::string describe(const std::vector<PathCandidate>& paths) {
  std::string out;
  for (const auto& p : paths) out += p.surface + " " + std::to_string(p.cost) + "\n";
  return out;
}

// What a store learns from the line's best path, an hour before typing starts: bonuses
// that decay as the clock moves.
// Learns from the line's best path (see test_support) and checks that pairs were learned.
void learn_best_path(dict::UserStore& store, std::string_view line, Learned what) {
  test_support::learn_best_path(mini_dict(), store, line, what);
  ASSERT_FALSE(store.bi_index().empty());
}

// Types the line key by key through the cache and from scratch, with what the store
// learned from `learned`'s best path and the clock moving a second between most keys and
// a day before every seventh, and with `back` deletes it again key by key; the best path,
// the four best paths and their costs must agree after every key. Answers the share of
// the nodes whose costs were carried over on the keys after a second.
double typed_with_ticking_clock(std::string_view learned, Learned what,
                                std::string_view line = "watashihakyouhaamegafutteimasukedoashitahaharerudeshou",
                                bool back = false) {
  std::uint64_t now = kStart;
  dict::UserStore store;
  store.set_clock([&] { return now; });
  learn_best_path(store, learned.empty() ? std::string_view(line) : learned, what);

  ConversionCache cache;
  cache.bind(&mini_dict(), 0);
  std::uint64_t reused = 0;
  std::uint64_t seen = 0;
  std::vector<std::size_t> lengths;
  for (std::size_t k = 1; k <= line.size(); ++k) lengths.push_back(k);
  for (std::size_t k = line.size() - 1; back && k > 0; --k) lengths.push_back(k);
  for (const std::size_t k : lengths) {
    now += k % 7 == 0 ? kDay : 1;
    const auto before = cache.stats();
    const std::string_view typed = std::string_view(line).substr(0, k);
    // One path takes its cost from the forward pass, four from the search after it.
    for (const std::size_t n : {1, 4}) {
      const auto fast = convert_nbest(typed, mini_dict(), store, ConvertOptions{}, n, {}, &cache);
      const auto full = convert_nbest(typed, mini_dict(), store, ConvertOptions{}, n, {}, nullptr);
      EXPECT_EQ(describe(fast), describe(full)) << "after " << typed;
    }
    if (k % 7 != 0) {
      reused += cache.stats().reused_nodes - before.reused_nodes;
      seen += cache.stats().nodes - before.nodes;
    }
  }
  return seen ? static_cast<double>(reused) / static_cast<double>(seen) : 0;
}

TEST(ConversionCacheClock, CostsFollowTheClockAndMostAreCarriedOverAcrossASecond) {
  for (const Learned what : {Learned::WordsAndPairs, Learned::PairsOnly}) {
    SCOPED_TRACE(what == Learned::WordsAndPairs ? "words and pairs" : "pairs only");
    EXPECT_GT(typed_with_ticking_clock({}, what), 0.5);
  }
}

// Pairs learned for words in the middle of the line only: while typing has not reached
// them, no edge the kept front of the list took carries a learned pair, and a new clock
// reading leaves those costs as they were; once it has, the pairs move with the clock.
// With the clock moving a second between most keys and a day before every seventh, the
// best path, the four best paths and their costs must agree with a conversion from
// scratch after every key, before, over and after the learned words, and most costs are
// still carried over.
TEST(ConversionCacheClock, PairsLearnedLaterInTheLineLeaveTheFrontCarriedAcrossASecond) {
  for (const std::string learned : {"amegafutte", "ashitahahareru"}) {
    SCOPED_TRACE(learned);
    EXPECT_GT(typed_with_ticking_clock(learned, Learned::PairsOnly), 0.5);
  }
}

// A Latin run typed on or deleted back reaches the end of the input at every key, and so
// does the node reading it whole: that node takes the new end in its slot, and the list
// before and after the run's start stays kept. With pairs learned around the run and the
// clock moving, every key agrees with a conversion from scratch, and most costs are
// still carried over.
TEST(ConversionCacheClock, ALatinRunTypedOnOrDeletedKeepsTheListAroundItsStart) {
  for (const std::string line : {"plmkrxnokotohaamegafutteimasu", "kyouhaplmkrxnokotodesu"}) {
    SCOPED_TRACE(line);
    EXPECT_GT(typed_with_ticking_clock("amegafutte", Learned::WordsAndPairs, line, true), 0.5);
  }
}

// A conversion has one clock: a time fixed in the options moves the words' learning
// bonuses as well as the pairs', whatever the store's clock says, through the cache too.
TEST(ConversionCacheClock, ATimeFixedInTheOptionsMovesAllTheLearning) {
  const std::string line = "kyouhaamegafutteimasu";
  for (const Learned what : {Learned::WordsAndPairs, Learned::PairsOnly}) {
    SCOPED_TRACE(what == Learned::WordsAndPairs ? "words and pairs" : "pairs only");
    std::uint64_t store_now = kStart;
    dict::UserStore store;
    store.set_clock([&] { return store_now; });
    learn_best_path(store, line, what);
    const std::string at_start = describe(convert_nbest(line, mini_dict(), store, ConvertOptions{}, 4));

    store_now = kStart + 400 * kDay;
    ConvertOptions fixed;
    fixed.now_unix = kStart;
    ConversionCache cache;
    cache.bind(&mini_dict(), 0);
    EXPECT_EQ(describe(convert_nbest(line, mini_dict(), store, fixed, 4)), at_start);
    for (std::size_t k = 1; k <= line.size(); ++k) {
      const auto typed = std::string_view(line).substr(0, k);
      const auto paths = convert_nbest(typed, mini_dict(), store, fixed, 4, {}, &cache);
      if (k == line.size()) {
        EXPECT_EQ(describe(paths), at_start);
      }
    }
    // The store's own clock a year on gives other costs: the test would see a half-fixed clock.
    EXPECT_NE(describe(convert_nbest(line, mini_dict(), store, ConvertOptions{}, 4)), at_start);
  }
}

// A conversion reads the store's clock once, so that the nodes' learning bonuses and the
// edges' are taken at one time: a clock that moves on by a year at every reading gives
// the costs of the time it first read, with the cache and without.
TEST(ConversionCacheClock, AConversionReadsTheClockOnce) {
  const std::string line = "kyouhaamegafutteimasu";
  for (const Learned what : {Learned::WordsAndPairs, Learned::PairsOnly}) {
    SCOPED_TRACE(what == Learned::WordsAndPairs ? "words and pairs" : "pairs only");
    std::uint64_t next = kStart;
    dict::UserStore store;
    store.set_clock([&] { return std::exchange(next, next + 400 * kDay); });
    learn_best_path(store, line, what);
    ConvertOptions fixed;
    fixed.now_unix = kStart;
    const std::string at_start = describe(convert_nbest(line, mini_dict(), store, fixed, 4));
    next = kStart;
    EXPECT_EQ(describe(convert_nbest(line, mini_dict(), store, ConvertOptions{}, 4)), at_start);
    ConversionCache cache;
    cache.bind(&mini_dict(), 0);
    next = kStart;
    EXPECT_EQ(describe(convert_nbest(line, mini_dict(), store, ConvertOptions{}, 4, {}, &cache)), at_start);
  }
}

// Edits that change the list before its end as well as after it, one cache through
// all of them: typing and Backspace, a letter changed in the middle, a clause boundary
// fixed and released, an avoid list switched on and off between keys, the final flag.
// The front of the list a build keeps from the previous key must never outlive what
// changed it; the four best paths and their costs agree with a conversion from scratch
// after every step.
TEST(ConversionCacheEdits, EveryStepAgreesWithAConversionFromScratch) {
  struct Step {
    std::string input;
    std::vector<std::uint64_t> boundaries;
    bool avoid = false;
    bool is_final = false;
  };
  const std::string line = "kyouhaamegafutteimasukedo";
  std::vector<Step> steps;
  const auto step = [&](std::string input, std::vector<std::uint64_t> boundaries = {}, bool avoid = false,
                        bool is_final = false) {
    steps.push_back({std::move(input), std::move(boundaries), avoid, is_final});
  };
  for (std::size_t k = 1; k <= line.size(); ++k) step(line.substr(0, k));
  for (std::size_t k = line.size() - 1; k + 6 >= line.size(); --k) step(line.substr(0, k));
  step("kyouhaamegafuttemasukedo");  // a letter gone from the middle
  step(line);
  step(line, {6});
  step(line, {6, 12});
  step(line);
  step(line, {}, true);
  step(line + "ne", {}, true);
  step(line + "ne");
  step(line + "ne", {}, false, true);
  step(line + "ne");

  dict::UserStore store;
  const std::string avoided = [&] {
    const auto paths = convert_nbest(line, mini_dict(), store, ConvertOptions{}, 1);
    return paths.empty() || paths.front().nodes.size() < 2 ? std::string{} : paths.front().nodes[1].surface;
  }();
  ASSERT_FALSE(avoided.empty());
  auto hints = std::make_shared<ProfileHints>();
  hints->avoid.insert(avoided);

  ConversionCache cache;
  cache.bind(&mini_dict(), 0);
  for (const Step& s : steps) {
    ConvertOptions options;
    options.is_final = s.is_final;
    options.now_unix = kStart;
    if (s.avoid) options.profile_hints = hints;
    const auto fast = convert_nbest(s.input, mini_dict(), store, options, 4, s.boundaries, &cache);
    const auto full = convert_nbest(s.input, mini_dict(), store, options, 4, s.boundaries, nullptr);
    EXPECT_EQ(describe(fast), describe(full))
        << s.input << " boundaries " << s.boundaries.size() << (s.avoid ? " avoiding " + avoided : "")
        << (s.is_final ? " final" : "");
  }
}

// A word pair the dictionary rewards reaches back across a particle to a noun that is
// not the particle's own best predecessor (ドア, not the cheaper 土亜, before を閉め). Once
// typing has moved past them, those nodes' costs are carried over from the previous
// key; the noun they reach must come along, or the best path loses the pair.
TEST(ConversionCachePairs, ANounReachedAcrossAParticleStaysOnTheKeptPath) {
  const dict::Dictionary d = test_support::context_pairs_dict({{"ドア", "を", "閉", 2000}});
  const dict::UserStore store;
  for (const std::string line : {"doawoshimetekoujinosoutatsu", "doawoshimeta", "doawoshimeru", "doawoshimenai"}) {
    ConversionCache cache;
    cache.bind(&d, 0);
    for (std::size_t k = 1; k <= line.size(); ++k) {
      const std::string_view typed = std::string_view(line).substr(0, k);
      for (const std::size_t n : {1, 4}) {
        const auto fast = convert_nbest(typed, d, store, ConvertOptions{}, n, {}, &cache);
        const auto full = convert_nbest(typed, d, store, ConvertOptions{}, n, {}, nullptr);
        EXPECT_EQ(describe(fast), describe(full)) << "after " << typed;
      }
    }
  }
  const auto last = convert_nbest("doawoshimeta", d, store, ConvertOptions{}, 1, {});
  ASSERT_FALSE(last.empty());
  EXPECT_TRUE(last.front().surface.starts_with("ドアを閉め")) << last.front().surface;
}

// A kana unit's nodes are taken over from the previous key whole, or word length by
// word length and run by run once the end of the span comes near. Typed key by key,
// with Backspaces and a letter changed before the end, the span's nodes must be the
// ones a build without the memo makes, in the same order (the de-duplication keeps
// the first of equal nodes): also for the words and runs whose nodes depend on the
// kana after them (仕様 but not before しようと, 表 before ひょうをつく, まじ before
// で), and across the final flag.
TEST(UnitMemo, SpanNodesAreTheOnesBuiltWithoutTheMemoAtEveryKey) {
  // Ids: 0 bos, 1-4 nouns, 5-8 punctuation.
  static const dict::Dictionary d = test_support::SmallDict{
      .classes = {0, 1, 1, 1, 1, 0, 0, 0, 0},
      .words = {{"きのう", "昨日", 2, 2, 3000},
                {"きのう", "機能", 2, 2, 3100},
                {"の", "の", 2, 2, 1000},
                {"しよう", "仕様", 2, 2, 3000},
                {"しよう", "使用", 2, 2, 3050},
                {"と", "と", 2, 2, 1000},
                {"ひょう", "表", 2, 2, 3000},
                {"ひょう", "票", 2, 2, 3000},
                {"を", "を", 2, 2, 1000},
                {"つくる", "作る", 2, 2, 3000},
                {"まじ", "マジ", 2, 2, 3000},
                {"まーじ", "マージ", 1, 1, 3000},
                {"で", "で", 2, 2, 1000},
                {"ぶらんち", "ブランチ", 2, 2, 3000},
                {"きょう", "今日", 2, 2, 3000},
                {"しりょう", "資料", 2, 2,
                 3000}}}.build();
  const dict::UserStore store;
  ContextProfile profile;
  profile.topics = kTopicTechnology;
  detail::JaSpanRequest req;
  req.dict = &d;
  req.store = &store;
  req.profile = &profile;
  const auto span_nodes = [&](std::string_view input, bool is_final, detail::UnitMemo* memo) {
    return test_support::ja_span_nodes(req, input, is_final, memo);
  };
  // Each line with a letter changed before its end, the units staying as many.
  const std::pair<std::string, std::string> lines[] = {
      {"kyounokinounoshiyoutoshiryounoshiyouwokakunin", "kyounokinounoshiyoutoshiryounoshiyauwokakunin"},
      {"kyounoshiryounohyouwotsukurukinounohyoudesu", "kyounoshiryounohyouwotsukurukinounohyaudesu"},
      {"kyounoburanchiwomajidekinounomaji", "kyounoburanchiwomajidekinounomeji"},
      {"kyounora-menwotabetainode", "kyounori-menwotabetainode"}};
  for (const auto& [line, edited] : lines) {
    SCOPED_TRACE(line);
    std::vector<std::pair<std::string, bool>> steps;
    for (std::size_t k = 1; k <= line.size(); ++k) steps.emplace_back(line.substr(0, k), false);
    for (std::size_t k = line.size() - 1; k + 4 >= line.size(); --k) steps.emplace_back(line.substr(0, k), false);
    steps.emplace_back(line, true);
    steps.emplace_back(edited, false);
    steps.emplace_back(line, false);
    detail::UnitMemo memo;
    std::vector<LatticeNode> previous;
    std::size_t copied = 0;
    for (const auto& [input, is_final] : steps) {
      const auto with_memo = span_nodes(input, is_final, &memo);
      const auto without = span_nodes(input, is_final, nullptr);
      // Nodes the memo reports as copies of the previous build's must be just those.
      for (const auto& c : memo.copies) {
        ASSERT_LE(std::size_t{c.at} + c.count, with_memo.size()) << input;
        ASSERT_LE(std::size_t{c.from} + c.count, previous.size()) << input;
        for (std::uint32_t k = 0; k < c.count; ++k) {
          ASSERT_EQ(with_memo[c.at + k], previous[c.from + k]) << input << ": node " << c.at + k;
        }
        copied += c.count;
      }
      previous = with_memo;
      ASSERT_EQ(with_memo.size(), without.size()) << input << (is_final ? " final" : "");
      for (std::size_t k = 0; k < without.size(); ++k) {
        ASSERT_EQ(with_memo[k], without[k])
            << input << (is_final ? " final" : "") << ": node " << k << " " << without[k].surface << " "
            << without[k].cost << " against " << with_memo[k].surface << " " << with_memo[k].cost;
      }
    }
    EXPECT_GT(copied, 0u);
  }
}

// The session keeps the English words each position of a chunk starts with by the
// text's first bytes only, which holds while the dictionary tries no longer prefix: a
// word longer than that window must not be found, by the dictionary or the memo.
TEST(EnglishMemo, PrefixSearchAnswersAsTheDictionaryDoesAtEveryTextLength) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyzabcdefgh";
  test_support::SmallDict small{.classes = {0, 1, 1, 1, 1, 0, 0, 0, 0}};
  for (const std::size_t n : {3u, 8u, 23u, 24u, 25u, 30u}) {
    small.en.push_back({letters.substr(0, n), letters.substr(0, n), 1000, 0});
  }
  const dict::Dictionary dict = small.build();
  detail::EnglishMemo memo;
  const auto hits_of = [](auto&& search) {
    std::string out;
    search([&](std::size_t len, const dict::EnEntry& e) { out += std::to_string(len) + "=" + e.key + " "; });
    return out;
  };
  for (const std::size_t len : {2u, 3u, 23u, 24u, 25u, 34u}) {
    const std::string text = letters.substr(0, len);
    const std::string direct = hits_of([&](auto&& cb) { dict.common_prefix_search_en(text, cb); });
    // Twice: the first answer is looked up, the second kept.
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(hits_of([&](auto&& cb) { memo.prefix_search(dict, text, cb); }), direct) << len << " letters";
    }
  }
}

// Types each line key by key, then Backspace, a letter changed and the line again,
// building each chunk's English nodes with the session's English memo and without; the
// nodes (and where English starts and ends) must agree. One memo serves every line, so
// runs answered for one text are reused for another.
void expect_run_memo_changes_nothing(const dict::Dictionary& d,
                                     std::span<const std::pair<std::string, std::string>> lines,
                                     detail::EnglishMemo& runs) {
  for (const auto& [line, edited] : lines) {
    SCOPED_TRACE(line);
    std::vector<std::string> steps;
    for (std::size_t k = 1; k <= line.size(); ++k) steps.push_back(line.substr(0, k));
    for (std::size_t k = line.size() - 1; k + 4 >= line.size(); --k) steps.push_back(line.substr(0, k));
    steps.push_back(edited);
    steps.push_back(line);
    for (const auto& input : steps) {
      for (const bool typo : {true, false}) {
        test_support::expect_memo_changes_nothing(d, input, 0, typo, runs);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

TEST(EnglishMemo, ChunkNodesAreTheOnesBuiltWithoutTheMemoAtEveryKey) {
  const std::pair<std::string, std::string> lines[] = {
      {"gitnocommitwoshitekaradockerdeconfigwomiru", "gitnocommitwoshitekaradockerdeconfugwomiru"},
      {"kaisyanodockerfilewoconfigshitadesu", "kaisyanodokcerfilewoconfigshitadesu"},
      {"ttsdehanashitecommitmessage", "ttsdehanashitecomitmessage"},
      {"kyouhaamegafutteimasukedogitpush", "kyouhaamegafutteimasukedogitpash"},
      {"korehamakedesuyohelloworldwoinstall", "korehamokedesuyohelloworldwoinstall"}};
  detail::EnglishMemo runs;
  expect_run_memo_changes_nothing(mini_dict(), lines, runs);
  EXPECT_FALSE(runs.clean_romaji_runs.empty());
  EXPECT_FALSE(runs.ja_front_costs.empty());
}

TEST(EnglishMemo, ChunkNodesOnTheFullDictionaryAreTheOnesBuiltWithoutIt) {
  const dict::Dictionary* d = full_dict();
  if (!d) GTEST_SKIP() << "no kiroe.dict in the build directory (scripts/build-dict.sh)";
  const std::pair<std::string, std::string> lines[] = {
      {"reactdesuyokonoconfigfilewoupdatesuru", "reactdesuyokonoconfigfilewoupdatasuru"},
      {"kubernetesnodeploymentwoapplyshitekudasai", "kubernetesnodeploymentwoaplyshitekudasai"},
      {"kinounoPRdeinstallscriptwotestshitakedo", "kinounoPRdeinstallscriptwotastshitakedo"},
      {"honntounimondaigaarunarakakuninnshitekudasai", "honntounimondaigaarunarakakunonnshitekudasai"}};
  detail::EnglishMemo runs;
  expect_run_memo_changes_nothing(*d, lines, runs);
}

// An unknown word the romaji reader cannot read, split off before a particle, is
// tested by its first letters, and the session answers each test once for every key
// that extends the chunk: typed key by key, then with the word changed behind the same
// first letters and shortened into clean romaji, the four best paths agree with a
// conversion from scratch.
TEST(EnglishMemo, PrefixSplitsAreTheOnesMadeWithoutTheMemoAtEveryKey) {
  const std::string lines[] = {"plmkrwotsukau", "plmkrxnokoto", "plmkrwotsukau", "plmkanokoto", "zxcvbdesukara"};
  dict::UserStore store;
  ConversionCache cache;
  cache.bind(&mini_dict(), 0);
  for (const std::string& line : lines) {
    for (std::size_t k = 1; k <= line.size(); ++k) {
      const std::string input = line.substr(0, k);
      ConvertOptions options;
      options.now_unix = kStart;
      const auto fast = convert_nbest(input, mini_dict(), store, options, 4, {}, &cache);
      const auto full = convert_nbest(input, mini_dict(), store, options, 4, {}, nullptr);
      EXPECT_EQ(describe(fast), describe(full)) << input;
    }
  }
  // The split is the best reading of the first line, and the session answered for it.
  ConvertOptions options;
  options.now_unix = kStart;
  const auto best = convert_nbest(lines[0], mini_dict(), store, options, 1, {}, &cache);
  ASSERT_FALSE(best.empty());
  ASSERT_FALSE(best.front().nodes.empty());
  EXPECT_EQ(best.front().nodes.front().surface, "plmkr");
  EXPECT_TRUE(cache.state().english.split_heads.contains("plmkr"));
}

}  // namespace
}  // namespace kiroe::lattice
