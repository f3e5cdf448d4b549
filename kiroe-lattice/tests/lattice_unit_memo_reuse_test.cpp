// The span builder's per-unit memo where it takes over what the previous key built:
// the first unit of the input (whose words may cover the whole input and so take the
// store's whole-input bonus, and whose fallback may read the whole reading), keys that
// leave the parse as it was (a consonant waiting for its vowel, or deleted again), the
// reading corrections a unit did not find, and the typo repairs' answers. The nodes
// must be the ones a build without the memo makes, in the same order, at every key.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <kiroe/dict/user_store.hpp>
#include <kiroe/lattice/context.hpp>

#include "lattice/builders.hpp"

#include "lattice_test_support.hpp"

namespace kiroe::lattice {
namespace {

constexpr std::uint64_t kNow = 1'800'000'000;

struct Step {
  std::string input;
  bool is_final = false;
};

// Every prefix of `line`, then back down to `down_to` letters one by one, then the
// line again, final.
std::vector<Step> typed_and_deleted(const std::string& line, std::size_t down_to) {
  std::vector<Step> steps;
  for (std::size_t k = 1; k <= line.size(); ++k) steps.push_back({line.substr(0, k)});
  for (std::size_t k = line.size(); k-- > down_to;) steps.push_back({line.substr(0, k)});
  for (std::size_t k = down_to + 1; k <= line.size(); ++k) steps.push_back({line.substr(0, k)});
  steps.push_back({line, true});
  return steps;
}

const dict::Dictionary& small_dict() {
  // Ids: 0 bos, 1-4 nouns, 5-8 punctuation.
  static const dict::Dictionary d = test_support::SmallDict{
      .classes = {0, 1, 1, 1, 1, 0, 0, 0, 0},
      .words = {{"きのう", "昨日", 2, 2, 3000},
                {"きのう", "機能", 2, 2, 3100},
                {"きのうの", "昨日の", 2, 2, 3500},
                {"の", "の", 2, 2, 1000},
                {"しよう", "仕様", 2, 2, 3000},
                {"と", "と", 2, 2, 1000},
                {"しりょう", "資料", 2, 2, 3000},
                {"ぁい", "ぁい", 2, 2, 3000},
                {"ひょう", "表", 2, 2, 3000},
                {"を", "を", 2, 2, 1000},
                {"ふんいき", "雰囲気", 2, 2, 3000},
                {"さくら", "桜", 2, 2, 3000},
                {"きょう", "今日", 2, 2, 3000},
                {"がっこう", "学校", 2, 2, 3000},
                {"きょうん", "キョウン", 2, 2, 3000},
                {"ほん", "本", 2, 2, 3000},
                {"ぱーてぃー", "パーティー", 2, 2, 3000},
                {"こーひー", "コーヒー", 2, 2, 3000},
                {"しりょうかんない", "資料館内", 2, 2, 3000}},
      .corrections = {{"ふいんき", "ふんいき", "", "読み誤り", true},
                      {"しよ", "しよう", "", "弱い",
                       false}}}.build();
  return d;
}

TEST(UnitMemoReuse, NodesFromTheInputsStartAndOfUnchangedParsesAreTheOnesBuiltWithoutTheMemo) {
  const dict::Dictionary& d = small_dict();
  // Whole-input records for words from the first unit: their bonus applies only while
  // the word ends the input, which a pending consonant or a deleted letter changes.
  dict::UserStore store;
  store.set_clock([] { return kNow; });
  store.record_commit_at("solo:きのう", "機能", kNow - 60);
  store.record_commit_at("solo:きのうの", "昨日の", kNow - 60);
  store.record_commit_at("solo:ぁい", "ぁい", kNow - 60);
  const ContextProfile profile;
  detail::JaSpanRequest req;
  req.dict = &d;
  req.store = &store;
  req.now = kNow;
  req.profile = &profile;
  const auto span_nodes = [&](std::string_view input, bool is_final, detail::UnitMemo* memo) {
    return test_support::ja_span_nodes(req, input, is_final, memo);
  };
  const std::pair<std::string, std::vector<Step>> cases[] = {
      // A word from the start ends the input, then a consonant waits after it, then
      // the consonant is deleted and the word ends the input again.
      {"start word and pending consonant",
       {{"ki"}, {"kin"}, {"kino"}, {"kinou"}, {"kinoun"}, {"kinou"}, {"kinouk"}, {"kinou"}, {"kinou", true}}},
      // Deleting down to the first word after the blocks of a long line were kept.
      {"long line deleted to its first word", typed_and_deleted("kinounoshiyoutoshiryounohyouwoshiryoutoshiyou", 4)},
      {"long line deleted to its first letters", typed_and_deleted("kinounoshiyoutoshiryounohyouwokinou", 1)},
      // Reading corrections found, not found, and found again as the letters come and go.
      {"corrections", typed_and_deleted("kinounofuinkitoshiyounofuinkinoshiryoutofuinki", 10)},
      // Letters changed inside a reading the corrections read before (an edit of the
      // composition, not a key at its end).
      {"corrections after an edit",
       {{"kinounofuikanoshiyoutoshiryounohyou"},
        {"kinounofuinkinoshiyoutoshiryounohyou"},
        {"kinounofuikanoshiyoutoshiryounohyou"}}},
      // A search that read all the kana typed so far is carried on from there by the
      // next key: "しりょう" grows into "しりょうかんない" one key at a time, and stops
      // growing when a letter takes it elsewhere or is deleted.
      {"reading that goes on past the typed kana", typed_and_deleted("kinounoshiryoukannaitoshiryoukanai", 9)},
      // The run variants read what each character is (ち, a vowel that only lengthens the
      // one before, ー), which the memo keeps for the units both parses share: an edit
      // changes them from there on.
      {"run variants after an edit",
       {{"kinounopa-chi-"},
        {"kinounopa-ti-"},
        {"kinounopa-chi-"},
        {"kinounokoohii"},
        {"kinounokoohai"},
        {"kinounokoohii"},
        {"kinounokoohiinopa-chi-"},
        {"kinounokoohainopa-chi-"},
        {"kinounokoohiinopa-chi-", true}}},
      // A small kana first: its fallback costs depend on whether the whole reading is a word.
      {"small kana first", typed_and_deleted("xaikinounoshiyoutoshiryou", 2)},
      {"small kana first, word then more",
       {{"xa"}, {"xai"}, {"xaik"}, {"xai"}, {"xaiki"}, {"xai"}, {"xaikinou"}, {"xai", true}}},
      // Typo repairs (a swapped letter the reader passes through, vowels out of order, a
      // consonant struck three times), whose spellings the memo answers on later keys.
      {"typo repairs", typed_and_deleted("kinounosakruatokyuonogakkkoutoshiryou", 6)},
      // A repaired spelling that reads as a word only once the letters after it close its "n".
      {"typo repair closed by the next letter", typed_and_deleted("kinounokyuondesu", 8)},
      // Swapped letters whose repair ends in "n" ("hno" for "hon"): a word only once the
      // window stops ending the span, then not again as it is deleted back to the end.
      {"swapped letters before a closing n", typed_and_deleted("kinounohnowoyomu", 6)},
  };
  std::size_t repairs = 0;
  for (const auto& [name, steps] : cases) {
    SCOPED_TRACE(name);
    detail::UnitMemo memo;
    for (const auto& [input, is_final] : steps) {
      const auto with_memo = span_nodes(input, is_final, &memo);
      const auto without = span_nodes(input, is_final, nullptr);
      ASSERT_EQ(with_memo.size(), without.size()) << input << (is_final ? " final" : "");
      for (std::size_t k = 0; k < without.size(); ++k) {
        ASSERT_EQ(with_memo[k], without[k])
            << input << (is_final ? " final" : "") << ": node " << k << " " << without[k].surface << " "
            << without[k].cost << " against " << with_memo[k].surface << " " << with_memo[k].cost;
        repairs += without[k].correction_kind ? 1 : 0;
      }
    }
  }
  EXPECT_GT(repairs, 0u);
}

// One build whose memo lends its blocks: the input list laid out as the lattice builder
// does, the lent nodes read where the memo keeps them.
struct LentBuild {
  std::vector<LatticeNode> own;
  std::vector<const LatticeNode*> list;
  std::vector<LatticeNode> values;  // what `list` read when it was laid out
};

LentBuild build_lending(detail::JaSpanRequest req, std::string_view input, detail::UnitMemo& memo) {
  LentBuild out;
  std::vector<detail::BorrowedRun> borrowed;
  req.input = input;
  req.span_end = input.size();
  req.unit_memo = &memo;
  req.lend_to = &borrowed;
  memo.begin_build();
  detail::add_ja_nodes_for_span_inner(req, out.own);
  std::size_t f = 0;
  for (const detail::BorrowedRun& r : borrowed) {
    for (; f < r.fresh_at; ++f) out.list.push_back(&out.own[f]);
    detail::UnitMemo::Block& b = memo.next[r.entry].blocks[r.block];
    b.at = static_cast<std::uint32_t>(out.list.size());
    b.lent = true;
    for (std::uint32_t k = 0; k < r.count; ++k) out.list.push_back(&b.nodes[k]);
  }
  for (; f < out.own.size(); ++f) out.list.push_back(&out.own[f]);
  for (const LatticeNode* n : out.list) out.values.push_back(*n);
  return out;
}

TEST(UnitMemoReuse, LentBlocksReadAsTheNodesBuiltWithoutTheMemoAndStayWhileThePreviousListReadsThem) {
  const dict::UserStore store;
  const ContextProfile profile;
  detail::JaSpanRequest req;
  req.dict = &small_dict();
  req.store = &store;
  req.now = kNow;
  req.profile = &profile;
  // Keys at the end of a long line rebuild the last units' blocks from the old ones,
  // those the previous list read in place (after a key that only added a consonant) and
  // those it read as copies; deleting and editing take their first nodes over and
  // change the rest.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"typed and deleted",
       [] {
         std::vector<std::string> inputs;
         for (const Step& s : typed_and_deleted("kinounoshiyoutoshiryounohyouwoshiryoutoshiyou", 20))
           inputs.push_back(s.input);
         return inputs;
       }()},
      {"vowels only", {"kinounoshiyoutoshiryou", "kinounoshiyoutoshiryoua", "kinounoshiyoutoshiryouai"}},
      {"edit inside the last units",
       {"kinounoshiyoutoshiryounohyou", "kinounoshiyoutoshiyounohyou", "kinounoshiyoutoshiryounohyou",
        "kinounoshiyoutoshiryounohyouwo"}},
  };
  for (const auto& [name, inputs] : cases) {
    SCOPED_TRACE(name);
    detail::UnitMemo memo;
    LentBuild prev;
    for (const std::string& input : inputs) {
      LentBuild now = build_lending(req, input, memo);
      // The previous list is compared with this one before the memo lets its blocks go.
      for (std::size_t k = 0; k < prev.list.size(); ++k) ASSERT_EQ(*prev.list[k], prev.values[k]) << input << " " << k;
      memo.end_build();
      const auto without = test_support::ja_span_nodes(req, input, false, nullptr);
      ASSERT_EQ(now.values.size(), without.size()) << input;
      for (std::size_t k = 0; k < without.size(); ++k) {
        ASSERT_EQ(now.values[k], without[k]) << input << ": node " << k << " " << without[k].surface;
      }
      prev = std::move(now);
    }
  }
}

}  // namespace
}  // namespace kiroe::lattice
