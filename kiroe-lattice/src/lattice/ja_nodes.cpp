// Japanese nodes of one romaji span: every dictionary and user word starting at every
// kana, one fallback per kana, punctuation typed as romaji, profile keywords, strong
// reading corrections (ふいんき → 雰囲気), a fixed set of spelling variants (a re-split of
// an ambiguous "n", ち/ぢ in loanwords, long-vowel marks, a missing small っ, 〜づつ), a
// katakana rendering for ー words the dictionary lacks, the romaji tail that cannot be
// converted yet, and finally the romaji typo repairs.
//
// Work per span is bounded by fixed limits (runs of at most 16 units, 24 words per
// reading, a handful of variants per run) because this runs for every chunk on every
// key press.
#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

#include <kiroe/lattice/kana.hpp>
#include <kiroe/lattice/lattice.hpp>
#include <kiroe/util/char_class.hpp>
#include <kiroe/util/sorted_table.hpp>
#include <kiroe/util/text.hpp>
#include <kiroe/util/utf8.hpp>

#include "lattice/builders.hpp"
#include "lattice/costs.hpp"
#include "lattice/dict_access.hpp"
#include "lattice/stages.hpp"

namespace kiroe::lattice {
namespace detail {
namespace {

using namespace std::string_view_literals;

constexpr std::size_t kMaxRunUnits = 16;
constexpr std::size_t kFlagSlots = kMaxRunUnits + 1;
constexpr std::size_t kWordsPerReading = 24;
constexpr std::size_t kWordsPerSplitReading = 12;
constexpr std::size_t kMaxSplitPoints = 4;
// How far past a word's start, in bytes of kana, the context rules may look (they look
// some 30 bytes; a margin is kept).
constexpr std::size_t kContextLookahead = 48;

using dict::PosClass;

using util::kChoonpu;

bool is_small_kana(char32_t c) {
  // clang-format off
  switch (c) {
    case U'ぁ': case U'ぃ': case U'ぅ': case U'ぇ': case U'ぉ': case U'ゃ': case U'ゅ': case U'ょ':
      return true;
    default:
      return false;
  }
  // clang-format on
}

bool one_of(char32_t c, std::u32string_view set) { return set.find(c) != std::u32string_view::npos; }

// The vowel row of a hiragana (あいうえお), or 0 for っ, ゎ, ん and anything else.
char32_t vowel_row(char32_t c) {
  static constexpr std::u32string_view rows[5] = {
      U"ぁあかがさざただなはばぱまゃやらわ", U"ぃいきぎしじちぢにひびぴみりゐ", U"ぅうくぐすずつづぬふぶぷむゅゆるゔ",
      U"ぇえけげせぜてでねへべぺめれゑ", U"ぉおこごそぞとどのほぼぽもょよろを"};
  static constexpr char32_t vowels[5] = {U'あ', U'い', U'う', U'え', U'お'};
  for (int r = 0; r < 5; ++r) {
    if (one_of(c, rows[r])) return vowels[r];
  }
  return 0;
}

// "すう", "ぱあ", "こお": the second kana only lengthens the first ("こう" is not one).
bool repeats_vowel(char32_t prev, char32_t c) {
  return (c == U'あ' || c == U'い' || c == U'う' || c == U'え' || c == U'お') && vowel_row(prev) == c;
}

std::string encode(std::u32string_view s) {
  std::string out;
  out.reserve(s.size() * 3);
  for (char32_t c : s) util::append_utf8(out, c);
  return out;
}

bool one_of_kana(std::string_view k, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), k) != set.end();
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

struct Flags {
  std::array<bool, kFlagSlots> has_word{};
  std::array<bool, kFlagSlots> has_common_word{};
  std::array<bool, kFlagSlots> has_katakana_word{};
  std::array<bool, kFlagSlots> names_only{};
  Flags() { names_only.fill(true); }
};

// Shared state of one span conversion.
class SpanBuilder {
 public:
  SpanBuilder(const JaSpanRequest& req, std::vector<LatticeNode>& nodes)
      : req_(req), dict_(*req.dict), store_(*req.store), nodes_(nodes) {}

  void run();

 private:
  // The word cost of a dictionary entry found by a prefix search.
  std::int32_t word_cost(const dict::JaEntry& e, std::string_view reading, std::string_view span_hiragana,
                         std::size_t kana_start, std::uint64_t start, std::uint64_t end, std::int32_t additions) const {
    std::int32_t cost = e.cost + additions + polite_kana_penalty(reading, e.surface);
    cost -= req_.profile->ja_surface_bonus(span_hiragana, kana_start, req_.left_context, e.surface);
    cost -= learning_bonus(reading, e.surface);
    if (covers_whole_input(start, end)) cost -= store_.solo_learning_cost_bonus_at(reading, e.surface, req_.now);
    return cost;
  }

  std::int32_t user_word_cost(std::string_view reading, std::string_view surface, std::uint64_t start,
                              std::uint64_t end) const {
    std::int32_t cost = kUserWordCost + req_.extra_cost - learning_bonus(reading, surface);
    if (covers_whole_input(start, end)) cost -= store_.solo_learning_cost_bonus_at(reading, surface, req_.now);
    return cost;
  }

  // The store's bonus for a learned word, noted in the memo when the reading has
  // learned records, so that a kept node is checked against a later clock reading. The
  // whole-input bonus needs no note: a node covering the whole input is never kept.
  std::int32_t learning_bonus(std::string_view reading, std::string_view surface) const {
    const std::int32_t bonus = store_.learning_cost_bonus_at(reading, surface, req_.now);
    if (req_.unit_memo && store_.learning().contains(reading)) {
      req_.unit_memo->uses.push_back({std::string(reading), std::string(surface), bonus});
    }
    return bonus;
  }

  bool covers_whole_input(std::uint64_t start, std::uint64_t end) const {
    return start == 0 && end == req_.input.size();
  }
  bool ends_input() const { return !parse_.units.empty() && parse_.units.back().end == req_.input.size(); }

  LatticeNode& add(std::string surface, std::string reading, std::uint64_t start, std::uint64_t end, std::int32_t cost,
                   std::uint16_t lid, std::uint16_t rid, SpanKind kind) {
    return append_node(nodes_, std::move(surface), std::move(reading), start, end, cost, lid, rid, kind);
  }

  LatticeNode& add_entry(const dict::JaEntry& e, std::string reading, std::uint64_t start, std::uint64_t end,
                         std::int32_t cost) {
    return add(e.surface, std::move(reading), start, end, cost, e.lid, e.rid, kind_by_lid(dict_, e.lid));
  }

  void add_user_words(std::string_view reading, std::uint64_t start, std::uint64_t end) {
    for (const auto& u : store_.lookup_user_dict(reading)) {
      add(u.surface, std::string(reading), start, end, user_word_cost(reading, u.surface, start, end),
          dict_.pos_noun_general(), dict_.pos_noun_general(), SpanKind::JaWord);
    }
  }

  // Index c such that unit_bytes_[c] == kana offset, or npos when the offset falls inside a unit.
  std::size_t unit_at_kana_offset(std::size_t off) const {
    auto it = std::lower_bound(unit_bytes_.begin(), unit_bytes_.end(), off);
    if (it == unit_bytes_.end() || *it != off) return std::string::npos;
    return static_cast<std::size_t>(it - unit_bytes_.begin());
  }

  std::string_view run_kana(std::size_t i, std::size_t j) const {
    return std::string_view(parse_.hiragana).substr(unit_bytes_[i], unit_bytes_[j] - unit_bytes_[i]);
  }

  void swap_chars(UnitMemo::SpanChars& kept) {
    chars_.swap(kept.chars);
    unit_chars_.swap(kept.unit_chars);
    loan_marks_.swap(kept.loan_marks);
    chi_marks_.swap(kept.chi_marks);
    long_or_n_marks_.swap(kept.long_or_n_marks);
    lengthens_.swap(kept.lengthens);
  }
  void resplit_ambiguous_n();
  void add_fallback(std::size_t i);
  void add_prefix_words(std::size_t i, Flags& flags, std::size_t& read);
  static UnitMemo::MatchFacts facts_of(std::span<const dict::JaEntry> entries, std::span<const std::uint8_t> classes);
  void on_prefix_match(std::size_t i, std::size_t l, std::span<const dict::JaEntry> entries,
                       const UnitMemo::MatchFacts& facts, Flags& flags);
  void on_search_match(std::size_t i, std::size_t l, std::span<const dict::JaEntry> entries, Flags& flags);
  std::size_t read_on(std::size_t i, std::size_t from, Flags& flags);
  UnitMemo::Block* old_answer(std::size_t i);
  void add_run_nodes(std::size_t i, std::size_t j, const Flags& flags);
  void add_doubled_vowel_variants(std::size_t char_begin, std::u32string_view chars, std::uint64_t start,
                                  std::uint64_t end);
  void add_inserted_choonpu_variants(std::size_t run_start, std::size_t char_begin, std::string_view s,
                                     std::u32string_view chars, std::uint64_t start, std::uint64_t end);
  void add_missing_sokuon(std::string_view s, std::u32string_view chars, std::uint64_t start, std::uint64_t end);
  void add_katakana_choonpu(std::string_view s, std::u32string_view chars, std::uint64_t start, std::uint64_t end);
  void add_reading_corrections(std::size_t i, std::size_t& read);
  void open_memo();
  bool reuse_block(std::size_t i);
  UnitMemo::Block* old_block_of(std::size_t i);
  UnitMemo::Block* partial_block(std::size_t i);
  const UnitMemo::Group* take_group(const std::vector<UnitMemo::Group>& old, std::size_t& cursor, std::size_t key);
  // A surface a context rule may reward by the kana after the word.
  static bool may_look_ahead(std::string_view surface) { return ja_surface_has_rule(surface); }
  void note_group(std::vector<UnitMemo::Group>& groups, std::size_t key, std::size_t dep, std::size_t begin,
                  bool looks_ahead = false);
  std::size_t lookahead_dep(std::size_t i, std::size_t words_end, bool looks_ahead) const;
  // The unit whose kana hold byte `byte` of the span's hiragana.
  std::size_t unit_at(std::size_t byte) const {
    return static_cast<std::size_t>(std::upper_bound(unit_bytes_.begin(), unit_bytes_.end(), byte) -
                                    unit_bytes_.begin() - 1);
  }
  void keep_block(std::size_t i, std::size_t first_node, std::size_t first_use, std::size_t words_read,
                  std::size_t fixes_read);
  // How many nodes the current unit has made, those lent from the old block included.
  std::size_t unit_size() const { return lent_ + nodes_.size() - unit_first_node_; }
  void absorb_lent();
  void add_zutsu_variants(std::size_t i);
  void add_unknown_runs(std::size_t repairs_first_node);

  // Whether some reading of the dictionary may begin with `prefix`, the first `chars`
  // characters of the run from unit `run_start` without its ー, followed by a ー. The
  // runs from one kana ("あしたの", "あしたのか", ...) put a ー after the same first
  // characters again and again, and almost no reading continues like that; one search
  // per prefix replaces a failed lookup per run. With an overlay, whose readings we
  // cannot search, every prefix may start one.
  bool may_start_reading(std::size_t run_start, std::size_t chars, std::string_view prefix) {
    if (dict_.overlay()) return true;
    if (run_start != prefix_run_start_) {
      prefix_run_start_ = run_start;
      prefix_known_.fill(-1);
    }
    if (chars < prefix_known_.size() && prefix_known_[chars] >= 0) return prefix_known_[chars] != 0;
    const dict::BaseDict& b = dict_.base();
    const dict::IndexRange r = b.ja_initial_range(prefix);
    const std::uint64_t lo = util::lower_bound_index(
        r.start, r.end, [&b](std::uint64_t i) { return b.ja_reading_key(i); }, prefix);
    const bool found = lo < r.end && b.ja_reading_key(lo).starts_with(prefix);
    if (chars < prefix_known_.size()) prefix_known_[chars] = found ? 1 : 0;
    return found;
  }

  const JaSpanRequest& req_;
  const dict::Dictionary& dict_;
  const dict::UserStore& store_;
  std::vector<LatticeNode>& nodes_;
  RomajiSpan parse_;
  std::vector<std::size_t> unit_bytes_;         // kana byte offset of each unit, plus the total
  std::u32string chars_;                        // the characters of the span's hiragana
  std::vector<std::size_t> unit_chars_;         // character offset of each unit, plus the total
  std::vector<std::uint32_t> loan_marks_;       // small kana, ぱ-row and ゔ among chars_[0, c)
  std::vector<std::uint32_t> chi_marks_;        // ち and ぢ among chars_[0, c)
  std::vector<std::uint32_t> long_or_n_marks_;  // ー and ん among chars_[0, c)
  std::vector<bool> lengthens_;                 // chars_[c] only lengthens chars_[c - 1] ("すう")
  std::string scratch_;                         // reused for every variant reading
  // Per unit, filled by add_prefix_words for add_unknown_runs: whether a common word of
  // two or more characters starts there, and whether a common word of any length
  // starts or ends there. Bytes rather than bits: every kept block sets them again on
  // every key, and a bit costs a read-modify-write.
  std::vector<std::uint8_t> long_word_starts_;
  std::vector<std::uint8_t> word_starts_;
  std::vector<std::uint8_t> word_ends_;
  std::vector<std::size_t> unit_word_ends_;  // the word_ends_ the current unit's words set
  // The current unit's prefix search answer, for its block.
  std::vector<UnitMemo::PrefixMatch> answer_matches_;
  std::vector<dict::JaEntry> answer_found_;
  // The current unit's groups, its first node, and the previous build's block of the
  // unit when only some of its groups may be taken over (null otherwise), with a
  // cursor into its word and run groups.
  std::vector<UnitMemo::Group> word_groups_;
  std::vector<UnitMemo::Group> run_groups_;
  std::size_t unit_first_node_ = 0;
  UnitMemo::Block* partial_ = nullptr;
  std::size_t partial_word_ = 0;
  std::size_t partial_run_ = 0;
  // The groups the current unit took over from `taken_from_` (the previous build's
  // block, which this build drops): `at` counts from the unit's first node, `from`
  // from the old block's first.
  std::vector<CopiedNodes> taken_;
  UnitMemo::Block* taken_from_ = nullptr;
  // While the current unit's nodes so far equal the first `lent_` nodes of the previous
  // build's block `lend_from_` (null once they differ, or when the block cannot be
  // lent), they are not appended: the block's own nodes join the input list in their
  // place. Offsets into the unit's nodes count those first.
  UnitMemo::Block* lend_from_ = nullptr;
  std::size_t lent_ = 0;
  std::size_t unit_first_copy_ = 0;  // the memo's first copy of the current unit's nodes
  // may_start_reading's answers for the runs from one unit, by character count.
  std::size_t prefix_run_start_ = std::string::npos;
  std::array<std::int8_t, kFlagSlots + 1> prefix_known_{};
  // The previous build's record of this span (null without one), this build's record
  // (an index: nested spans may grow the list), and how many first units both parses share.
  UnitMemo::Span* old_span_ = nullptr;
  std::size_t new_span_ = std::string::npos;
  std::size_t same_units_ = 0;
  // Whether both parses hold the same units, none more, and whether in both or in
  // neither the last unit ends the input.
  bool same_parse_ = false;
  bool same_end_ = false;
  // Of the unit being built: whether it starts the input, and whether its fallback
  // read the whole reading.
  bool at_input_start_ = false;
  bool fallback_reads_all_ = false;
  bool fixes_none_ = false;  // its reading corrections made no node
  std::size_t old_block_ = 0;
};

void SpanBuilder::run() {
  const std::uint64_t len = req_.span_end - req_.span_start;
  parse_ = req_.parsed ? *req_.parsed
                       : parse_romaji_span(req_.input.substr(req_.span_start, len), req_.span_start, req_.is_final);

  if (req_.allow_split && len > 3) resplit_ambiguous_n();

  unit_bytes_.clear();
  unit_bytes_.reserve(parse_.units.size() + 1);
  std::size_t off = 0;
  for (const auto& u : parse_.units) {
    unit_bytes_.push_back(off);
    off += u.kana.size();
  }
  unit_bytes_.push_back(off);
  if (req_.unit_memo) open_memo();
  // The characters of the units both parses share, and what they tell, are the previous
  // build's: only those of the units after them are worked out.
  std::size_t first_unit = 0;
  if (old_span_ && old_span_->chars.unit_chars.size() > same_units_) {
    swap_chars(old_span_->chars);
    first_unit = same_units_;
  }
  const std::size_t first_char = first_unit > 0 ? unit_chars_[first_unit] : 0;
  chars_.resize(first_char);
  unit_chars_.resize(first_unit);
  unit_chars_.reserve(parse_.units.size() + 1);
  for (std::size_t u = first_unit; u < parse_.units.size(); ++u) {
    const std::string& kana = parse_.units[u].kana;
    unit_chars_.push_back(chars_.size());
    std::size_t pos = 0;
    while (pos < kana.size()) chars_.push_back(util::next_code_point(kana, pos));
  }
  unit_chars_.push_back(chars_.size());
  // Facts about each character that the run variants would otherwise work out again
  // for every run holding it.
  loan_marks_.resize(chars_.size() + 1, 0);
  chi_marks_.resize(chars_.size() + 1, 0);
  long_or_n_marks_.resize(chars_.size() + 1, 0);
  lengthens_.resize(chars_.size(), false);
  for (std::size_t c = first_char; c < chars_.size(); ++c) {
    const char32_t ch = chars_[c];
    loan_marks_[c + 1] = loan_marks_[c] + (one_of(ch, U"ぁぃぅぇぉぱぴぷぺぽゃゅょゔ") ? 1 : 0);
    chi_marks_[c + 1] = chi_marks_[c] + (ch == U'ち' || ch == U'ぢ' ? 1 : 0);
    long_or_n_marks_[c + 1] = long_or_n_marks_[c] + (ch == kChoonpu || ch == U'ん' ? 1 : 0);
    lengthens_[c] = c > 0 && repeats_vowel(chars_[c - 1], chars_[c]);
  }

  const std::size_t count = parse_.units.size();
  long_word_starts_.assign(count + 1, false);
  word_starts_.assign(count + 1, false);
  word_ends_.assign(count + 1, false);
  for (std::size_t i = 0; i < count; ++i) {
    const KanaUnit& unit = parse_.units[i];
    if (unit.raw) {
      // A letter the reader passed through: no word may start at it.
      add(unit.kana, unit.kana, unit.start, unit.end, kRawLetterCost, dict_.pos_noun_general(),
          dict_.pos_noun_general(), SpanKind::KanaFallback);
      continue;
    }
    if (old_span_ && reuse_block(i)) continue;
    const std::size_t first_node = nodes_.size();
    const std::size_t first_use = req_.unit_memo ? req_.unit_memo->uses.size() : 0;
    unit_word_ends_.clear();
    word_groups_.clear();
    run_groups_.clear();
    unit_first_node_ = first_node;
    fallback_reads_all_ = false;
    at_input_start_ = unit.start == 0;
    partial_ = old_span_ ? partial_block(i) : nullptr;
    taken_.clear();
    partial_word_ = 0;
    partial_run_ = 0;
    lend_from_ = partial_ && req_.lend_to ? partial_ : nullptr;
    lent_ = 0;
    unit_first_copy_ = req_.unit_memo ? req_.unit_memo->copies.size() : 0;
    add_fallback(i);
    absorb_lent();
    Flags flags;
    std::size_t words_read = 0;
    add_prefix_words(i, flags, words_read);
    const std::size_t last = std::min(count, i + kMaxRunUnits);
    for (std::size_t j = i + 1; j <= last; ++j) {
      const std::size_t group_begin = unit_size();
      if (!take_group(partial_ ? partial_->runs : run_groups_, partial_run_, j)) add_run_nodes(i, j, flags);
      // "まじ" reads the kana after the run.
      const std::size_t dep = run_kana(i, j) == "まじ" ? std::string::npos : j;
      note_group(run_groups_, j, dep, group_begin);
      absorb_lent();
    }
    taken_from_ = partial_;
    partial_ = nullptr;
    std::size_t fixes_read = 0;
    fixes_none_ = false;
    if (req_.typo_correction) {
      const std::size_t before = nodes_.size();
      add_reading_corrections(i, fixes_read);
      fixes_none_ = nodes_.size() == before;
      add_zutsu_variants(i);
    }
    if (new_span_ != std::string::npos) keep_block(i, first_node, first_use, words_read, fixes_read);
  }

  if (!parse_.pending.empty()) {
    add(parse_.pending, parse_.pending, parse_.end, req_.span_end,
        req_.is_final ? kPendingTailFinalCost : kPendingTailCost, dict_.pos_noun_general(), dict_.pos_noun_general(),
        SpanKind::PendingTail);
  }

  const std::size_t repairs_first_node = nodes_.size();
  if (req_.typo_correction) {
    add_layer1_romaji_repairs(req_.input, req_.span_start, req_.span_end, req_.is_final, parse_.units,
                              parse_.raw_letter_offsets, dict_, nodes_,
                              req_.unit_memo ? &req_.unit_memo->repairs : nullptr);
  }
  add_unknown_runs(repairs_first_node);
  // The parse is not read again: the memo takes its units rather than a copy.
  if (new_span_ != std::string::npos) {
    UnitMemo::Span& sp = req_.unit_memo->next[new_span_];
    sp.units = std::move(parse_.units);
    swap_chars(sp.chars);
  }
}

// Finds the previous build's record of this span and starts this build's. The final
// flag reaches a unit's nodes only through the parse, which is compared unit by unit,
// so a record of the span under the other flag serves too (a re-read that stopped
// reaching the end of the input is final from then on); one under the same flag is
// preferred.
void SpanBuilder::open_memo() {
  UnitMemo& memo = *req_.unit_memo;
  for (const bool same_final : {true, false}) {
    for (auto& sp : memo.spans) {
      if (!sp.taken && sp.span_start == req_.span_start && sp.extra_cost == req_.extra_cost &&
          (sp.is_final == req_.is_final || !same_final) && sp.typo_correction == req_.typo_correction &&
          sp.allow_split == req_.allow_split && sp.left_context == req_.left_context) {
        sp.taken = true;
        old_span_ = &sp;
        break;
      }
    }
    if (old_span_) break;
  }
  if (old_span_) {
    const auto& a = old_span_->units;
    const auto& b = parse_.units;
    while (same_units_ < a.size() && same_units_ < b.size() && a[same_units_] == b[same_units_]) ++same_units_;
    same_parse_ = same_units_ == a.size() && same_units_ == b.size();
    same_end_ = old_span_->ends_input == ends_input();
  }
  new_span_ = memo.next.size();
  UnitMemo::Span& sp = memo.next.emplace_back();
  sp.span_start = req_.span_start;
  sp.extra_cost = req_.extra_cost;
  sp.is_final = req_.is_final;
  sp.typo_correction = req_.typo_correction;
  sp.allow_split = req_.allow_split;
  sp.left_context = req_.left_context;
  sp.ends_input = ends_input();
  // One block a unit: growing the list block by block would move every block kept so
  // far again and again.
  sp.blocks.reserve(parse_.units.size());
}

// The previous build's block of unit i, or null. The units are built in order, so the
// cursor only moves forward.
UnitMemo::Block* SpanBuilder::old_block_of(std::size_t i) {
  auto& blocks = old_span_->blocks;
  while (old_block_ < blocks.size() && blocks[old_block_].unit < i) ++old_block_;
  return old_block_ < blocks.size() && blocks[old_block_].unit == i ? &blocks[old_block_] : nullptr;
}

// Appends the previous build's nodes for unit i when everything they depend on is unchanged.
bool SpanBuilder::reuse_block(std::size_t i) {
  UnitMemo::Block* const found = old_block_of(i);
  // A parse equal to the old one unit for unit (a key that only grew the pending
  // romaji) leaves every input of every block as it was, those reaching the end of the
  // span included, except whether a word from the input's start covers all of it.
  const bool same_inputs = same_parse_ && (parse_.units[i].start != 0 || same_end_);
  if (!found || !(same_inputs || (found->whole && found->last_dep < same_units_))) return false;
  UnitMemo::Block& b = *found;
  UnitMemo& memo = *req_.unit_memo;
  const auto at = static_cast<std::uint32_t>(nodes_.size());
  const auto count = static_cast<std::uint32_t>(b.nodes.size());
  const auto index = static_cast<std::uint32_t>(memo.next[new_span_].blocks.size());
  b.lent = false;
  if (req_.lend_to) {
    // The caller reads the block where the memo keeps it, and notes where it sits.
    if (count > 0) req_.lend_to->push_back({at, static_cast<std::uint32_t>(new_span_), count, false, index});
  } else {
    if (b.at != kNotInList && count > 0) memo.copies.push_back({at, b.at, count});
    b.at = at;
    nodes_.insert(nodes_.end(), b.nodes.begin(), b.nodes.end());
    memo.placed.emplace_back(static_cast<std::uint32_t>(new_span_), index);
  }
  // The unknown-run pass reads which units the skipped prefix search found words at.
  word_starts_[i] = b.word_start;
  long_word_starts_[i] = b.long_word_start;
  for (const std::size_t c : b.word_ends) word_ends_[c] = true;
  memo.uses.insert(memo.uses.end(), b.learned.begin(), b.learned.end());
  memo.next[new_span_].blocks.push_back(std::move(b));
  ++old_block_;
  return true;
}

// The previous build's block of unit i when its word and run groups may be taken over
// one by one: the unit is unchanged, and its nodes took no learning bonus (which could
// have moved with the clock since).
UnitMemo::Block* SpanBuilder::partial_block(std::size_t i) {
  if (i >= same_units_) return nullptr;
  UnitMemo::Block* b = old_block_of(i);
  return b && b->learned.empty() ? b : nullptr;
}

// Appends the old block's group for `key` when the units it depends on are unchanged,
// and returns it; null when it is not taken.
const UnitMemo::Group* SpanBuilder::take_group(const std::vector<UnitMemo::Group>& old, std::size_t& cursor,
                                               std::size_t key) {
  if (!partial_ || (at_input_start_ && key == parse_.units.size())) return nullptr;
  while (cursor < old.size() && old[cursor].key < key) ++cursor;
  if (cursor == old.size() || old[cursor].key != key) return nullptr;
  const UnitMemo::Group& g = old[cursor];
  if (g.dep == std::string::npos || g.dep > same_units_) return nullptr;
  if (lend_from_ && g.begin == lent_) {
    lent_ = g.end;
    return &g;
  }
  lend_from_ = nullptr;
  if (partial_->at != kNotInList && g.end > g.begin) {
    req_.unit_memo->copies.push_back(
        {static_cast<std::uint32_t>(nodes_.size()), partial_->at + g.begin, g.end - g.begin});
  }
  if (g.end > g.begin) {
    taken_.push_back({static_cast<std::uint32_t>(unit_size()), g.begin, g.end - g.begin});
  }
  nodes_.insert(nodes_.end(), partial_->nodes.begin() + g.begin, partial_->nodes.begin() + g.end);
  return &g;
}

void SpanBuilder::note_group(std::vector<UnitMemo::Group>& groups, std::size_t key, std::size_t dep, std::size_t begin,
                             bool looks_ahead) {
  if (new_span_ == std::string::npos) return;
  // Nodes from the input's first byte to the span's last unit may cover the whole input.
  if (at_input_start_ && key == parse_.units.size()) dep = std::string::npos;
  groups.push_back({key, dep, static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(unit_size()), looks_ahead});
}

// Drops the nodes the current unit appended while they equal the old block's next ones,
// which its lent nodes stand for; the first that differs ends the lending.
void SpanBuilder::absorb_lent() {
  if (!lend_from_) return;
  const std::vector<LatticeNode>& old = lend_from_->nodes;
  std::size_t k = unit_first_node_;
  while (k < nodes_.size() && lent_ < old.size() && nodes_[k] == old[lent_]) ++k, ++lent_;
  if (k < nodes_.size()) {
    lend_from_ = nullptr;
    nodes_.erase(nodes_.begin() + static_cast<std::ptrdiff_t>(unit_first_node_),
                 nodes_.begin() + static_cast<std::ptrdiff_t>(k));
  } else {
    nodes_.resize(unit_first_node_);
  }
}

// The units the words of unit i ending before unit `words_end` depend on: their own,
// and when one of them may be rewarded by what follows (`looks_ahead`), as far as the
// rules look ahead (npos when that is past the end of the span).
std::size_t SpanBuilder::lookahead_dep(std::size_t i, std::size_t words_end, bool looks_ahead) const {
  if (!looks_ahead) return words_end;
  const std::size_t last_byte = unit_bytes_[i] + kContextLookahead;
  if (last_byte >= parse_.hiragana.size()) return std::string::npos;
  return std::max(words_end, unit_at(last_byte) + 1);
}

// Keeps the nodes unit i just added, with their word and run groups. A later key only
// appends to or deletes from the end: a block that may depend on the end of the span
// is taken over whole only while the parse stays the same, otherwise group by group.
void SpanBuilder::keep_block(std::size_t i, std::size_t first_node, std::size_t first_use, std::size_t words_read,
                             std::size_t fixes_read) {
  const std::size_t count = parse_.units.size();
  const std::size_t kana_start = unit_bytes_[i];
  const std::size_t remaining = parse_.hiragana.size() - kana_start;
  // A walk that read to the end of the text would read on into the next key's kana.
  // The runs reach 16 units on and read the kana after the last run (one unit more
  // kept as a margin); the context bonuses look at most some 30 bytes past a word's
  // start.
  const std::size_t bytes = std::max({words_read, fixes_read, kContextLookahead});
  std::size_t last_dep = count;
  // The first unit's fallback may look at the whole reading.
  if (bytes < remaining && !fallback_reads_all_) {
    last_dep = std::max(i + kMaxRunUnits + 1, unit_at(kana_start + bytes));
  }
  auto& blocks = req_.unit_memo->next[new_span_].blocks;
  const auto index = static_cast<std::uint32_t>(blocks.size());
  absorb_lent();
  if (lent_ > 0 && taken_from_->lent && taken_from_->nodes.capacity() < lent_ + (nodes_.size() - first_node)) {
    // The old nodes cannot make room for the rest where the previous list reads them
    // and this build's will: the unit's nodes are all the builders' own after all.
    const std::vector<LatticeNode>& old = taken_from_->nodes;
    const auto lent = static_cast<std::uint32_t>(lent_);
    nodes_.insert(nodes_.begin() + static_cast<std::ptrdiff_t>(first_node), old.begin(), old.begin() + lent);
    auto& copies = req_.unit_memo->copies;
    for (std::size_t k = unit_first_copy_; k < copies.size(); ++k) copies[k].at += lent;
    if (taken_from_->at != kNotInList)
      copies.push_back({static_cast<std::uint32_t>(first_node), taken_from_->at, lent});
    taken_.insert(taken_.begin(), {0, 0, lent});
    lent_ = 0;
  }
  if (lent_ == 0) req_.unit_memo->placed.emplace_back(static_cast<std::uint32_t>(new_span_), index);
  UnitMemo::Block& b = blocks.emplace_back();
  b.unit = i;
  b.last_dep = last_dep;
  b.whole = last_dep < count;
  // The lists move into the block; the old block, dropped, leaves its room to the next
  // unit's.
  b.words.swap(word_groups_);
  b.runs.swap(run_groups_);
  b.word_ends.swap(unit_word_ends_);
  if (taken_from_) {
    word_groups_.swap(taken_from_->words);
    run_groups_.swap(taken_from_->runs);
    unit_word_ends_.swap(taken_from_->word_ends);
  }
  if (lent_ > 0) {
    // The unit's first nodes are the old block's, which join the list where they are,
    // followed by the rest from the builders' own. The old block's storage moves over
    // whole, so the previous list may still read its nodes there; the block keeps the
    // rest too, after the lent ones once the previous list is no longer read.
    UnitMemo::Block& old = *taken_from_;
    b.nodes = std::move(old.nodes);
    b.at = old.at;
    req_.lend_to->push_back({static_cast<std::uint32_t>(first_node), static_cast<std::uint32_t>(new_span_),
                             static_cast<std::uint32_t>(lent_), false, index});
    const auto rest = nodes_.begin() + static_cast<std::ptrdiff_t>(first_node);
    if (old.lent) {
      old.nodes.assign(rest, nodes_.end());
      req_.unit_memo->unsettled.push_back(
          {static_cast<std::uint32_t>(new_span_), index, &old, static_cast<std::uint32_t>(lent_), true});
    } else {
      b.nodes.erase(b.nodes.begin() + static_cast<std::ptrdiff_t>(lent_), b.nodes.end());
      UnitMemo::reserve_growth(b.nodes, lent_ + static_cast<std::size_t>(nodes_.end() - rest));
      b.nodes.insert(b.nodes.end(), rest, nodes_.end());
    }
    lend_from_ = nullptr;
    lent_ = 0;
  } else {
    // The unit's nodes mostly begin as the old block's did (its fallback, then the
    // groups taken over): that block, which this build drops, keeps them, and only the
    // rest is copied. A block the previous input list reads in place must stay whole
    // until this build has compared its list with that one: its nodes are taken over
    // after that.
    std::size_t same = 0;
    if (taken_from_) {
      const std::vector<LatticeNode>& old = taken_from_->nodes;
      const std::size_t count_new = nodes_.size() - first_node;
      std::size_t t = 0;
      while (same < count_new && same < old.size()) {
        while (t < taken_.size() && taken_[t].at < same) ++t;
        if (t < taken_.size() && taken_[t].at == same) {
          if (taken_[t].from != same) break;
          same += taken_[t].count;
          continue;
        }
        if (!(nodes_[first_node + same] == old[same])) break;
        ++same;
      }
    }
    if (same > 0 && taken_from_->lent) {
      req_.unit_memo->unsettled.push_back(
          {static_cast<std::uint32_t>(new_span_), index, taken_from_, static_cast<std::uint32_t>(same)});
    } else if (same > 0) {
      b.nodes = std::move(taken_from_->nodes);
      b.nodes.erase(b.nodes.begin() + static_cast<std::ptrdiff_t>(same), b.nodes.end());
    }
    if (!(same > 0 && taken_from_->lent))
      UnitMemo::reserve_growth(b.nodes, b.nodes.size() + (nodes_.size() - first_node - same));
    b.nodes.insert(b.nodes.end(), nodes_.begin() + static_cast<std::ptrdiff_t>(first_node + same), nodes_.end());
    b.at = static_cast<std::uint32_t>(first_node);
  }
  const auto& uses = req_.unit_memo->uses;
  b.learned.assign(uses.begin() + static_cast<std::ptrdiff_t>(first_use), uses.end());
  if (fixes_none_ && fixes_read < remaining) b.no_fixes_read = fixes_read;
  b.word_start = word_starts_[i];
  b.long_word_start = long_word_starts_[i];
  // A search that read to the end of the kana is carried on by a later build from
  // where it stopped (not with an overlay, whose readings it cannot walk).
  if (!b.whole && (words_read < remaining || (words_read == remaining && !dict_.overlay()))) {
    b.words_read = words_read;
    b.words_open = words_read == remaining;
    b.matches.swap(answer_matches_);
    b.found.swap(answer_found_);
  }
}

// "konnichiha" may be kon+nichiha or ko+nnichiha, "kinyou" kin+you or ki+nyou: read the
// span once more with the "n" closed by an apostrophe, keep the words that touch the
// split, and convert the two halves on their own.
void SpanBuilder::resplit_ambiguous_n() {
  const std::string_view span = req_.input.substr(req_.span_start, req_.span_end - req_.span_start);
  const std::string b = util::ascii_lower(span);
  const auto is_vowel = [](char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; };
  struct Point {
    std::size_t pos;
    bool ny;
  };
  std::array<Point, kMaxSplitPoints> points{};
  std::size_t found = 0;
  for (std::size_t i = 1; i + 3 <= b.size() && found < kMaxSplitPoints; ++i) {
    if (is_vowel(b[i]) && b[i + 1] == 'n' && b[i + 2] == 'y' && i + 3 < b.size() &&
        (b[i + 3] == 'a' || b[i + 3] == 'o' || b[i + 3] == 'u')) {
      points[found++] = {i + 2, true};
    } else if (b[i] == 'n' && b[i + 1] == 'n' && b[i - 1] != 'n' && (is_vowel(b[i + 2]) || b[i + 2] == 'y')) {
      points[found++] = {i + 1, false};
    }
  }

  for (std::size_t k = 0; k < found; ++k) {
    const std::size_t p = points[k].pos;
    const std::int32_t split_cost = points[k].ny ? kNySplitCost : kSplitCost;
    std::string text;
    text.reserve(span.size() + 1);
    text.append(span.substr(0, p));
    text.push_back('\'');
    text.append(span.substr(p));
    RomajiSpan split = parse_romaji_span(text, 0, req_.is_final);
    for (auto& u : split.units) {
      if (u.end <= p) {
        u.start += req_.span_start;
        u.end += req_.span_start;
      } else if (u.start <= p) {  // the unit that holds the apostrophe
        u.start += req_.span_start;
        u.end = req_.span_start + p;
      } else {
        u.start = u.start - 1 + req_.span_start;
        u.end = u.end - 1 + req_.span_start;
      }
    }
    std::vector<std::size_t> bounds;
    bounds.reserve(split.units.size() + 1);
    std::size_t off = 0;
    for (const auto& u : split.units) {
      bounds.push_back(off);
      off += u.kana.size();
    }
    bounds.push_back(off);

    const std::uint64_t split_pos = req_.span_start + p;
    for (std::size_t ui = 0; ui < split.units.size(); ++ui) {
      if (split.units[ui].raw) continue;
      const std::size_t kana_start = bounds[ui];
      const std::string_view reading_text = std::string_view(split.hiragana).substr(kana_start);
      dict_.common_prefix_search_ja(reading_text, [&](std::size_t l, std::span<const dict::JaEntry> entries) {
        auto it = std::lower_bound(bounds.begin(), bounds.end(), kana_start + l);
        if (it == bounds.end() || *it != kana_start + l) return;
        const std::size_t c = static_cast<std::size_t>(it - bounds.begin());
        const std::uint64_t start = split.units[ui].start;
        const std::uint64_t end = split.units[c - 1].end;
        if (!(start <= split_pos && split_pos <= end)) return;
        const std::string_view reading = reading_text.substr(0, l);
        const std::size_t take = std::min(entries.size(), kWordsPerSplitReading);
        for (std::size_t e = 0; e < take; ++e) {
          add_entry(
              entries[e], std::string(reading), start, end,
              word_cost(entries[e], reading, split.hiragana, kana_start, start, end, split_cost + req_.extra_cost));
        }
      });
    }

    const std::int32_t half_extra = req_.extra_cost + (points[k].ny ? kNySplitHalfExtra : 0);
    JaSpanRequest left = req_;
    left.span_end = split_pos;
    left.is_final = true;
    left.typo_correction = false;
    left.allow_split = false;
    left.extra_cost = half_extra;
    add_ja_nodes_for_span_inner(left, nodes_);
    JaSpanRequest right = req_;
    right.span_start = split_pos;
    right.typo_correction = false;
    right.left_context = {};
    right.allow_split = false;
    right.extra_cost = half_extra;
    add_ja_nodes_for_span_inner(right, nodes_);
  }
}

void SpanBuilder::add_fallback(std::size_t i) {
  const KanaUnit& u = parse_.units[i];
  const auto& pos = dict_.special_pos();
  std::int32_t cost = kKanaFallbackCost;
  SpanKind kind = SpanKind::KanaFallback;
  std::uint16_t id = pos.pos_noun_general;
  const std::string_view k = u.kana;
  // Each mark below is one character of three bytes outside E3 81 xx and E3 82 xx
  // (U+3040..U+30BF: the hiragana and the first katakana), where nearly every unit lies:
  // those are not compared with each mark.
  const bool mark = k.size() == 3 && !(k[0] == '\xE3' && (k[1] == '\x81' || k[1] == '\x82'));
  if (mark && (k == "「" || k == "『")) {
    cost = kBracketCost, kind = SpanKind::PunctOpen, id = pos.pos_punct_open;
  } else if (mark && (k == "」" || k == "』" || k == "…" || k == "〜")) {
    cost = kBracketCost, kind = SpanKind::PunctClose, id = pos.pos_punct_close;
  } else if (mark && (k == "。" || k == "？" || k == "！")) {
    cost = kPeriodCommaCost, kind = SpanKind::PunctClose, id = pos.pos_punct_period;
  } else if (mark && k == "、") {
    cost = kPeriodCommaCost, kind = SpanKind::PunctClose, id = pos.pos_punct_comma;
  } else if (mark && k == "・") {
    cost = kNakaguroCost, kind = SpanKind::PunctClose, id = pos.pos_punct_comma;
  } else if (i == 0) {
    // "xa"/"la" typed first: ぁ alone is very unlikely unless the whole input is a word.
    const auto first = util::first_char(k);
    fallback_reads_all_ = first && is_small_kana(*first);
    if (fallback_reads_all_ && dict_.lookup_ja_exact(parse_.hiragana).empty()) cost = kLeadingSmallKanaCost;
  }
  add(u.kana, u.kana, u.start, u.end, cost, id, id, kind);
}

// The words of every reading the kana from unit i begin with. The dictionary is asked
// only when the previous build's answer for the unit no longer holds.
void SpanBuilder::add_prefix_words(std::size_t i, Flags& flags, std::size_t& read) {
  const std::size_t kana_start = unit_bytes_[i];
  answer_matches_.clear();
  answer_found_.clear();
  if (UnitMemo::Block* old = old_answer(i)) {
    answer_matches_.swap(old->matches);
    answer_found_.swap(old->found);
    std::uint32_t begin = 0;
    for (const UnitMemo::PrefixMatch& m : answer_matches_) {
      on_prefix_match(i, m.len, std::span<const dict::JaEntry>(answer_found_).subspan(begin, m.end - begin), m.facts,
                      flags);
      begin = m.end;
    }
    read = old->words_open ? read_on(i, old->words_read, flags) : old->words_read;
    return;
  }
  dict_.common_prefix_search_ja(
      std::string_view(parse_.hiragana).substr(kana_start),
      [&](std::size_t l, std::span<const dict::JaEntry> entries) { on_search_match(i, l, entries, flags); }, read);
}

void SpanBuilder::on_search_match(std::size_t i, std::size_t l, std::span<const dict::JaEntry> entries, Flags& flags) {
  const UnitMemo::MatchFacts facts = facts_of(entries, dict_.pos_is_content());
  // Words past the first kWordsPerReading make no node; what they tell is in the facts.
  entries = entries.first(std::min(entries.size(), kWordsPerReading));
  if (new_span_ != std::string::npos) {
    answer_found_.insert(answer_found_.end(), entries.begin(), entries.end());
    answer_matches_.push_back({l, static_cast<std::uint32_t>(answer_found_.size()), facts});
  }
  on_prefix_match(i, l, entries, facts, flags);
}

// The prefix search from unit i carried on past the first `from` bytes, whose readings
// the previous build's answer already gave: the search had read all of them and some
// reading went on (such an answer is not kept with an overlay). Returns the bytes the
// search read.
std::size_t SpanBuilder::read_on(std::size_t i, std::size_t from, Flags& flags) {
  std::size_t read = from;
  dict_.common_prefix_search_ja_after(
      std::string_view(parse_.hiragana).substr(unit_bytes_[i]), from,
      [&](std::size_t l, std::span<const dict::JaEntry> entries) { on_search_match(i, l, entries, flags); }, read);
  return read;
}

// The previous build's block of unit i when its kept search answer holds: the unit
// and the kana the answer depends on are unchanged.
UnitMemo::Block* SpanBuilder::old_answer(std::size_t i) {
  if (!old_span_ || i >= same_units_) return nullptr;
  UnitMemo::Block* b = old_block_of(i);
  if (!b || b->words_read == std::string::npos || unit_bytes_[i] + b->words_read > unit_bytes_[same_units_])
    return nullptr;
  return b;
}

UnitMemo::MatchFacts SpanBuilder::facts_of(std::span<const dict::JaEntry> entries,
                                           std::span<const std::uint8_t> classes) {
  UnitMemo::MatchFacts f;
  for (const auto& e : entries) {
    f.common |= e.cost < kCommonWordBelow;
    f.run_breaking |= e.cost < kRunBreakingWordBelow;
    if (e.cost < kKatakanaWordBelow && !f.katakana) f.katakana = is_pure_katakana(e.surface);
    f.known_not_name |= e.cost < kKnownWordBelow && pos_class(classes, e.lid) != PosClass::PersonName;
  }
  return f;
}

// `entries` are the reading's first words, those that make nodes; `facts` tell about all of them.
void SpanBuilder::on_prefix_match(std::size_t i, std::size_t l, std::span<const dict::JaEntry> entries,
                                  const UnitMemo::MatchFacts& facts, Flags& flags) {
  const std::size_t kana_start = unit_bytes_[i];
  const std::string_view reading_text = std::string_view(parse_.hiragana).substr(kana_start);
  const std::size_t c = unit_at_kana_offset(kana_start + l);
  if (c == std::string::npos || c <= i) return;
  const std::size_t n = c - i;
  if (facts.common) {
    word_starts_[i] = true;
    word_ends_[c] = true;
    unit_word_ends_.push_back(c);
    if (unit_chars_[c] - unit_chars_[i] >= 2 && facts.run_breaking) long_word_starts_[i] = true;
  }
  if (n < kFlagSlots) {
    flags.has_word[n] = true;
    if (facts.common) flags.has_common_word[n] = true;
    if (facts.katakana) flags.has_katakana_word[n] = true;
    if (facts.known_not_name) flags.names_only[n] = false;
  }
  const std::size_t group_begin = nodes_.size();
  const std::size_t group_offset = unit_size();
  const UnitMemo::Group* taken = take_group(partial_ ? partial_->words : word_groups_, partial_word_, c);
  if (!taken) {
    const std::uint64_t start = parse_.units[i].start;
    const std::uint64_t end = parse_.units[c - 1].end;
    const std::string_view reading = reading_text.substr(0, l);
    const std::size_t take = std::min(entries.size(), kWordsPerReading);
    for (std::size_t e = 0; e < take; ++e) {
      add_entry(entries[e], std::string(reading), start, end,
                word_cost(entries[e], reading, parse_.hiragana, kana_start, start, end, req_.extra_cost));
    }
    add_user_words(reading, start, end);
  }
  if (new_span_ == std::string::npos) return;
  // A group taken over holds the same words as the one it came from.
  const bool looks_ahead = taken ? taken->looks_ahead
                                 : std::any_of(nodes_.begin() + static_cast<std::ptrdiff_t>(group_begin), nodes_.end(),
                                               [](const LatticeNode& n) { return may_look_ahead(n.surface); });
  note_group(word_groups_, c, lookahead_dep(i, c, looks_ahead), group_offset, looks_ahead);
  absorb_lent();
}

void SpanBuilder::add_run_nodes(std::size_t i, std::size_t j, const Flags& flags) {
  const std::string_view s = run_kana(i, j);
  const std::uint64_t start = parse_.units[i].start;
  const std::uint64_t end = parse_.units[j - 1].end;
  const std::size_t l = j - i;

  if (req_.kana_keywords && !req_.kana_keywords->empty()) {
    if (auto it = req_.kana_keywords->find(s); it != req_.kana_keywords->end()) {
      for (const auto& surface : it->second) {
        add(surface, std::string(s), start, end, kKeywordCost + req_.extra_cost, dict_.pos_noun_general(),
            dict_.pos_noun_general(), SpanKind::JaWord);
      }
    }
  }

  // "ぱーちー" is how "party" comes out of romaji; the word is read ぱーてぃー.
  const std::size_t cb = unit_chars_[i];
  const std::size_t ce = unit_chars_[j];
  if (chi_marks_[ce] != chi_marks_[cb] && long_or_n_marks_[ce] != long_or_n_marks_[cb]) {
    std::string r;
    r.reserve(s.size() * 2);
    std::size_t pos = 0;
    while (pos < s.size()) {
      const std::size_t before = pos;
      const char32_t c = util::next_code_point(s, pos);
      if (c == U'ち') {
        r += "てぃ";
      } else if (c == U'ぢ') {
        r += "でぃ";
      } else {
        r.append(s.substr(before, pos - before));
      }
    }
    const auto entries = dict_.lookup_ja_exact(r);
    for (std::size_t e = 0; e < std::min<std::size_t>(entries.size(), 4); ++e) {
      add_entry(entries[e], r, start, end, entries[e].cost + kTiRespellingExtra);
    }
  }

  bool any_raw = false;
  for (std::size_t k = i; k < j; ++k) any_raw |= parse_.units[k].raw;
  if (!any_raw) {
    const std::u32string_view chars =
        std::u32string_view(chars_).substr(unit_chars_[i], unit_chars_[j] - unit_chars_[i]);
    const std::size_t n = chars.size();
    if (!flags.has_common_word[l] && n >= 3 && n <= 16) add_doubled_vowel_variants(unit_chars_[i], chars, start, end);
    if (!flags.has_common_word[l] && !flags.has_katakana_word[l] && n >= 4 && n <= 14) {
      add_inserted_choonpu_variants(i, unit_chars_[i], s, chars, start, end);
    }
    // "まじ" in a text about code is almost always "マージ" (merge): "ブランチをまじ".
    if (s == "まじ" && (req_.profile->topics & kTopicTechnology) != 0 &&
        (i == 0 || one_of_kana(parse_.units[i - 1].kana, {"を", "の", "が", "は", "も", "に"}))) {
      const std::string_view after = std::string_view(parse_.hiragana).substr(unit_bytes_[j]);
      if (!(after.size() >= 3 && after.starts_with("で"))) {
        for (const auto& e : dict_.lookup_ja_exact("まーじ")) {
          if (e.surface == "マージ") {
            add_entry(e, "まーじ", start, end, kMajiMergeCost).note = "長音補正: まじ → マージ";
            break;
          }
        }
      }
    }
    if (req_.typo_correction && n >= 3 && n <= 6 && flags.names_only[l]) add_missing_sokuon(s, chars, start, end);
    if (!flags.has_word[l] && n >= 3 && n <= 12) add_katakana_choonpu(s, chars, start, end);
  }

  if (!store_.user_dict().empty()) add_user_words(s, start, end);
}

void SpanBuilder::add_doubled_vowel_variants(std::size_t char_begin, std::u32string_view chars, std::uint64_t start,
                                             std::uint64_t end) {
  std::array<std::size_t, 16> positions{};
  std::size_t count = 0;
  for (std::size_t k = 1; k < chars.size(); ++k) {
    if (lengthens_[char_begin + k]) positions[count++] = k;
  }
  if (count == 0) return;
  // Variant `only` replaces one position; only == count replaces them all.
  const auto try_variant = [&](std::size_t only) {
    scratch_.clear();
    std::size_t next = 0;
    for (std::size_t k = 0; k < chars.size(); ++k) {
      const bool replace = next < count && positions[next] == k && (only == count || only == next);
      if (next < count && positions[next] == k) ++next;
      util::append_utf8(scratch_, replace ? kChoonpu : chars[k]);
    }
    const auto entries = dict_.lookup_ja_exact(scratch_);
    for (std::size_t e = 0; e < std::min<std::size_t>(entries.size(), 4); ++e) {
      if (is_pure_katakana(entries[e].surface))
        add_entry(entries[e], scratch_, start, end, entries[e].cost + kDoubledVowelChoonpuExtra);
    }
  };
  for (std::size_t p = 0; p < std::min<std::size_t>(count, 6); ++p) try_variant(p);
  if (count >= 2) try_variant(count);
}

void SpanBuilder::add_inserted_choonpu_variants(std::size_t run_start, std::size_t char_begin, std::string_view s,
                                                std::u32string_view chars, std::uint64_t start, std::uint64_t end) {
  if (one_of(chars[0], U"でとにのはへもをが")) return;
  const bool has_choonpu = chars.find(kChoonpu) != std::u32string_view::npos;
  const bool loan_like = has_choonpu || loan_marks_[char_begin + chars.size()] != loan_marks_[char_begin];
  if (!loan_like) return;
  // F: the run without its ー, as characters and as UTF-8 with each character's offset.
  std::array<char32_t, 16> f{};
  std::array<std::size_t, 17> f_bytes{};
  std::string f_text;
  f_text.reserve(s.size());
  std::size_t fn = 0;
  for (std::size_t pos = 0, ci = 0; pos < s.size(); ++ci) {
    const std::size_t at = pos;
    util::next_code_point(s, pos);
    if (chars[ci] == kChoonpu) continue;
    f[fn] = chars[ci];
    f_bytes[fn++] = f_text.size();
    f_text.append(s, at, pos - at);
  }
  f_bytes[fn] = f_text.size();
  if (fn < 4) return;

  const auto try_variant = [&](std::string_view v) {
    std::size_t taken = 0;
    for (const auto& e : dict_.lookup_ja_exact(v)) {
      if (taken == 3) break;
      if (e.cost < kKatakanaWordBelow && is_pure_katakana(e.surface)) {
        add_entry(e, std::string(v), start, end, e.cost + kChoonpuDroppedExtra);
        ++taken;
      }
    }
  };
  if (has_choonpu) try_variant(f_text);
  for (std::size_t k = 0; k < fn; ++k) {
    if (one_of(f[k], U"っんー")) continue;
    if (k + 1 < fn && is_small_kana(f[k + 1])) continue;
    scratch_.assign(f_text, 0, f_bytes[k + 1]);
    scratch_ += "ー";
    if (!may_start_reading(run_start, k + 1, scratch_)) continue;
    scratch_.append(f_text, f_bytes[k + 1]);
    if (scratch_ != s) try_variant(scratch_);
  }
}

// "kisaten" for きっさてん: a content word with a small っ the user left out.
void SpanBuilder::add_missing_sokuon(std::string_view s, std::u32string_view chars, std::uint64_t start,
                                     std::uint64_t end) {
  if (contains(s, "っ") || contains(s, "ー")) return;
  if (one_of(chars[0], U"っでとにのはへもをんが")) return;
  const auto classes = dict_.pos_is_content();
  for (std::size_t k = 1; k + 2 <= chars.size(); ++k) {
    if (!one_of(chars[k], U"かきくけこさしすせそたちつてとぱぴぷぺぽ")) continue;
    scratch_.clear();
    for (std::size_t c = 0; c < chars.size(); ++c) {
      if (c == k) scratch_ += "っ";
      util::append_utf8(scratch_, chars[c]);
    }
    const std::string_view reading = scratch_;
    std::size_t taken = 0;
    for (const auto& e : dict_.lookup_ja_exact(reading)) {
      if (taken == 2) break;
      const PosClass cls = pos_class(classes, e.lid);
      const bool strong_content =
          e.cost < kStrongContentBelow && (cls == PosClass::Content || cls == PosClass::SuruVerb);
      if (!strong_content) continue;
      add_entry(e, std::string(reading), start, end, e.cost + kSokuonRepairExtra).note =
          "促音補正: " + std::string(s) + " → " + std::string(reading);
      ++taken;
    }
  }
}

// A loanword with ー that the dictionary lacks ("くらうどふぁんでぃんぐー") still renders as
// katakana, unless it reads as known words joined together.
void SpanBuilder::add_katakana_choonpu(std::string_view s, std::u32string_view chars, std::uint64_t start,
                                       std::uint64_t end) {
  if (chars.find(kChoonpu) == std::u32string_view::npos) return;
  for (char32_t c : chars) {
    if (!util::is_hiragana_or_choonpu(c)) return;
  }
  if (one_of(chars.front(), U"ーんっを")) return;
  // No loanword holds の or を inside; a run that does has taken in the words before it.
  if (chars.substr(1).find_first_of(U"のを") != std::u32string_view::npos) return;
  if (chars.back() != kChoonpu && one_of(chars.back(), U"がしたてでとにねのはへもよを")) return;

  bool seen_choonpu = false;
  for (std::size_t ci = 0; ci < chars.size(); ++ci) {
    const char32_t c = chars[ci];
    if (ci > 0 && seen_choonpu) {
      if (one_of(c, U"でにのはへをが")) return;
      if (chars.size() - ci >= 2) {
        const std::u32string_view head = chars.substr(0, ci);
        bool head_known = !dict_.lookup_ja_exact(encode(head)).empty();
        for (std::size_t h = 1; !head_known && h < head.size(); ++h) {
          if (!repeats_vowel(head[h - 1], head[h])) continue;
          std::u32string v(head);
          v[h] = kChoonpu;
          head_known = !dict_.lookup_ja_exact(encode(v)).empty();
        }
        if (head_known) {
          const std::string tail = encode(chars.substr(ci));
          if (!dict_.lookup_ja_exact(tail).empty()) return;
          bool cheap_prefix = false;
          dict_.common_prefix_search_ja(tail, [&](std::size_t l, std::span<const dict::JaEntry> entries) {
            if (util::count_chars(std::string_view(tail).substr(0, l)) < 2) return;
            for (const auto& e : entries) cheap_prefix |= e.cost < kCommonWordBelow;
          });
          if (cheap_prefix) return;
        }
      }
    }
    if (c == kChoonpu) seen_choonpu = true;
  }
  if (has_known_ja_choonpu_after_leading_particle(s, dict_)) return;
  add(hiragana_to_katakana(s), std::string(s), start, end,
      kChoonpuKatakanaBase + kChoonpuKatakanaPerChar * static_cast<std::int32_t>(chars.size()),
      dict_.pos_noun_general(), dict_.pos_noun_general(), SpanKind::KanaFallback);
}

void SpanBuilder::add_reading_corrections(std::size_t i, std::size_t& read) {
  const std::size_t kana_start = unit_bytes_[i];
  // The previous build's search found nothing here, and what decided that is unchanged.
  if (old_span_ && i < same_units_) {
    const UnitMemo::Block* b = old_block_of(i);
    if (b && b->no_fixes_read != std::string::npos && kana_start + b->no_fixes_read <= unit_bytes_[same_units_]) {
      read = b->no_fixes_read;
      return;
    }
  }
  const std::string_view reading_text = std::string_view(parse_.hiragana).substr(kana_start);
  dict_.common_prefix_search_ja_corrections(
      reading_text,
      [&](std::size_t l, const dict::JaCorrection& k) {
        if (!k.strong) return;
        const std::size_t c = unit_at_kana_offset(kana_start + l);
        if (c == std::string::npos || c <= i) return;
        const std::uint64_t start = parse_.units[i].start;
        const std::uint64_t end = parse_.units[c - 1].end;
        if (!k.surface.empty()) {
          add(k.surface, k.right, start, end, kCorrectionSurfaceCost, dict_.pos_noun_general(),
              dict_.pos_noun_general(), SpanKind::JaWord)
              .note = k.reason;
          return;
        }
        const auto entries = dict_.lookup_ja_exact(k.right);
        if (!entries.empty())
          add_entry(entries.front(), k.right, start, end, entries.front().cost + kCorrectionEntryExtra).note = k.reason;
      },
      read);
}

// A run of letters that no reading covers ("hogehoge": ほ, げ and nothing longer inside)
// would otherwise come out as single-kana words of mixed script (保げ補げ); it gets the
// whole run in kana, as the per-kana fallback shows it, one script for the whole
// unknown word. A run qualifies when no
// well-known word of two or more characters starts inside it and known text (or the span's
// edge) is on both sides: a piece of a run ("かん" of an unknown へんかん) would
// otherwise join kana of the rest into a mixed rendering again. Letters a typo repair
// reads as a word ("benkyuo", 勉強) are covered by that reading and form no run.
// `repairs_first_node` is where the span's typo repairs begin: of its nodes only they
// are marked as corrections.
void SpanBuilder::add_unknown_runs(std::size_t repairs_first_node) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> repaired;
  for (std::size_t k = repairs_first_node; k < nodes_.size(); ++k) {
    if (nodes_[k].correction_kind) repaired.emplace_back(nodes_[k].start, nodes_[k].end);
  }
  const std::size_t count = parse_.units.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (parse_.units[i].raw || (i > 0 && !word_ends_[i] && !parse_.units[i - 1].raw)) continue;
    // A common word starting here ends every run from here at its first unit.
    if (long_word_starts_[i]) continue;
    const char32_t first = chars_[unit_chars_[i]];
    if (is_small_kana(first) || first == U'ん' || first == U'っ' || first == kChoonpu) continue;
    const std::size_t last = std::min(count, i + kMaxRunUnits);
    for (std::size_t j = i + 1; j <= last; ++j) {
      if (parse_.units[j - 1].raw) break;
      const bool kana = std::all_of(chars_.begin() + static_cast<std::ptrdiff_t>(unit_chars_[j - 1]),
                                    chars_.begin() + static_cast<std::ptrdiff_t>(unit_chars_[j]),
                                    [](char32_t c) { return (c >= U'ぁ' && c <= U'ゖ') || c == kChoonpu; });
      if (!kana) break;
      if (long_word_starts_[j - 1]) break;  // a common word starts inside
      const std::size_t n = unit_chars_[j] - unit_chars_[i];
      if (n < kUnknownRunMinChars || (j < count && !word_starts_[j] && !parse_.units[j].raw)) continue;
      const std::uint64_t start = parse_.units[i].start;
      const std::uint64_t end = parse_.units[j - 1].end;
      const auto overlaps = [&](const auto& r) { return r.first < end && start < r.second; };
      if (std::any_of(repaired.begin(), repaired.end(), overlaps)) continue;
      add(std::string(run_kana(i, j)), std::string(run_kana(i, j)), start, end,
          kUnknownRunBase + kUnknownRunPerChar * static_cast<std::int32_t>(n), dict_.pos_noun_general(),
          dict_.pos_noun_general(), SpanKind::KanaFallback);
    }
  }
}

// "すこしづつ" for すこしずつ: the word before づつ keeps its reading, づつ becomes ずつ.
void SpanBuilder::add_zutsu_variants(std::size_t i) {
  const std::size_t last = std::min(parse_.units.size(), i + 12);
  for (std::size_t j = i + 2; j <= last; ++j) {
    const std::string_view s = run_kana(i, j);
    if (s.size() < 6 || !s.ends_with("づつ") || s == "つづつ") continue;
    if (util::count_chars(s) < 3) continue;
    const std::string_view t = s.substr(0, s.size() - std::string_view("づつ").size());
    const auto entries = dict_.lookup_ja_exact(t);
    if (entries.empty()) continue;
    const auto& e = entries.front();
    LatticeNode& n = add(e.surface + "ずつ", std::string(t) + "ずつ", parse_.units[i].start, parse_.units[j - 1].end,
                         e.cost + kZutsuExtra, e.lid, dict_.pos_noun_general(), SpanKind::JaWord);
    n.note = "表記補正: 〜づつ → 〜ずつ";
  }
}

}  // namespace

SpanKind kind_by_lid(const dict::Dictionary& dict, std::uint16_t lid) {
  const auto& pos = dict.special_pos();
  if (lid == pos.pos_punct_open) return SpanKind::PunctOpen;
  if (lid == pos.pos_punct_close || lid == pos.pos_punct_period || lid == pos.pos_punct_comma) {
    return SpanKind::PunctClose;
  }
  return SpanKind::JaWord;
}

void add_ja_nodes_for_span_inner(const JaSpanRequest& req, std::vector<LatticeNode>& nodes) {
  if (req.span_end <= req.span_start) return;
  SpanBuilder(req, nodes).run();
}

}  // namespace detail

std::int32_t polite_kana_penalty(std::string_view reading, std::string_view surface) {
  if (reading != "よろしくおねがいいたします" && reading != "よろしくおねがいします") return 0;
  if (surface == reading) return detail::kPoliteKanaPenalty;
  if (surface.empty()) return 0;
  const bool all_katakana =
      util::all_chars(surface, [](char32_t c) { return util::is_kana_katakana(c) || c == util::kChoonpu; });
  return all_katakana ? detail::kPoliteKanaPenalty : 0;
}

bool has_known_ja_choonpu_after_leading_particle(std::string_view kana, const dict::Dictionary& dict) {
  static constexpr std::u32string_view kLeadKana = U"いがくすたてでとなにのはへもるを";
  std::size_t b = 0;
  if (b < kana.size()) util::next_code_point(kana, b);  // skip the first character
  char32_t before = 0;
  {
    std::size_t p = 0;
    if (!kana.empty()) before = util::next_code_point(kana, p);
  }
  while (b < kana.size()) {
    const std::string_view rest = kana.substr(b);
    if (rest.find("ー") != std::string_view::npos && !rest.starts_with("ー") && util::count_chars(rest) >= 3 &&
        !dict.lookup_ja_exact(rest).empty()) {
      if (kLeadKana.find(before) != std::u32string_view::npos) return true;
      bool found = false;
      const std::string_view head = kana.substr(0, b);
      dict.common_prefix_search_ja(head, [&](std::size_t l, std::span<const dict::JaEntry> entries) {
        if (util::count_chars(head.substr(0, l)) < 2) return;
        for (const auto& e : entries) found |= e.cost < detail::kKnownWordBelow;
      });
      if (found) return true;
    }
    before = util::next_code_point(kana, b);
  }
  return false;
}

}  // namespace kiroe::lattice
