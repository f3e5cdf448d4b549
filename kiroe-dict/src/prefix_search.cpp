// Common-prefix searches over the base image and the overlay.
//
// Every pass walks one sorted table with a range [lo, hi) that only shrinks: for each
// prefix length, a lower bound finds the prefix itself and an upper bound cuts the range
// to the keys that extend it, so a pass ends as soon as no key can extend the prefix
// (typing "きょうはあめが" never looks past readings beginning きょうは...). Matches are
// decoded into scratch values that are reused, so a search allocates nothing per match
// once the scratch strings have grown.
#include <algorithm>
#include <array>

#include "kiroe/dict/dictionary.hpp"
#include "kiroe/util/sorted_table.hpp"
#include "kiroe/util/text.hpp"
#include "kiroe/util/utf8.hpp"

namespace kiroe::dict {

namespace {

// Words of one reading decoded without touching the heap.
constexpr std::size_t kInlineWords = 8;

// Walks the table with keys key_at(i), sorted byte-wise, over [lo, hi). `next_len`
// yields the prefix lengths in increasing order (0 when done); `report(i, len)` is
// called for the index whose key equals the prefix. Returns the length of the prefix
// that ended the walk because no key extends it, or text.size() when the lengths ran
// out first (the answer then depends on the whole text).
template <class KeyAt, class NextLen, class Report>
std::size_t range_walk(std::uint64_t lo, std::uint64_t hi, std::string_view text, KeyAt&& key_at, NextLen&& next_len,
                       Report&& report) {
  if (lo >= hi) return 0;
  for (std::size_t len = next_len(); len != 0; len = next_len()) {
    const std::string_view prefix = text.substr(0, len);
    lo = util::lower_bound_index(lo, hi, key_at, prefix);
    if (lo == hi) return len;
    if (key_at(lo) == prefix) report(lo, len);
    // Keys in [lo, hi) are not below the prefix; those that begin with it come first.
    hi = util::partition_index(lo, hi, [&](std::uint64_t i) { return key_at(i).starts_with(prefix); });
    if (hi == lo) return len;
  }
  return text.size();
}

// range_walk with its first two steps, each two binary searches over the thousands of
// keys that share the text's first unit (a kana of `unit` bytes, or a byte), answered
// by the tables built at load: `first` holds the keys that begin with that unit, `two`
// (when the text begins with two units the table covers) those that begin with both.
// The key that is one unit is its range's first, as every longer key sorts after it;
// likewise the two-unit key within its run. `lengths(walked)` yields the prefix
// lengths after `walked` bytes.
template <class KeyAt, class Report, class Lengths>
std::size_t walk_from_tables(IndexRange first, std::optional<IndexRange> two, std::size_t unit, std::string_view text,
                             KeyAt&& key_at, Report&& report, Lengths&& lengths) {
  if (first.start >= first.end || !two) return range_walk(first.start, first.end, text, key_at, lengths(0), report);
  if (key_at(first.start) == text.substr(0, unit)) report(first.start, unit);
  const std::size_t walked = 2 * unit;
  if (two->start == two->end) return walked;
  if (key_at(two->start) == text.substr(0, walked)) report(two->start, walked);
  return range_walk(two->start, two->end, text, key_at, lengths(walked), report);
}

// Bytes of the text's first character (the whole text when it is not UTF-8 there).
std::size_t first_char_len(std::string_view text) {
  std::size_t pos = 0;
  if (!text.empty()) util::next_code_point(text, pos);
  return std::min(std::max<std::size_t>(pos, 1), text.size());
}

// Prefix lengths 1, 2, ... up to min(size, 24).
struct EnLengths {
  std::size_t limit;
  std::size_t len = 0;
  std::size_t operator()() { return len < limit ? ++len : 0; }
};

// The end of each character of the text, in order.
struct CharEnds {
  std::string_view text;
  std::size_t pos = 0;
  std::size_t operator()() {
    if (pos >= text.size()) return 0;
    util::next_code_point(text, pos);
    return pos;
  }
};

}  // namespace

void Dictionary::common_prefix_search_en(std::string_view text, EnPrefixCallback cb) const {
  if (text.empty()) return;
  const BaseDict& b = *base_;
  const IndexRange r = b.en_initial_range(static_cast<unsigned char>(text[0]));
  EnEntry scratch;
  walk_from_tables(
      r, b.en_two_byte_range(text), 1, text, [&](std::uint64_t i) { return b.en_entry_key(i); },
      [&](std::uint64_t i, std::size_t len) {
        b.read_en_entry_into(i, scratch);
        cb(len, scratch);
      },
      [&](std::size_t walked) { return EnLengths{std::min(text.size(), kMaxEnPrefixBytes), walked}; });
  if (overlay_) overlay_->common_prefix_search_en(text, *this, cb);
}

void Dictionary::common_prefix_search_ja(std::string_view reading, JaPrefixCallback cb) const {
  std::size_t read = 0;
  common_prefix_search_ja(reading, cb, read);
}

namespace {

// One scratch list for all matches, refilled in place; only its first `count` elements
// are handed out. Most readings have a handful of words, so the list starts on the
// stack; a reading with more (short ones such as し have hundreds, and nearly every
// search passes one) uses the thread's list, whose words keep their capacity from
// search to search, so that the heap is not asked again on every key press. A search
// from inside a callback finds the thread's list lent out and uses its own.
thread_local std::vector<JaEntry> thread_ja_scratch;
thread_local bool thread_ja_scratch_lent = false;

class JaReporter {
 public:
  JaReporter(const BaseDict& b, JaPrefixCallback cb)
      : b_(b), cb_(cb), lend_(!thread_ja_scratch_lent), heap_(lend_ ? thread_ja_scratch : own_) {
    thread_ja_scratch_lent = true;
  }
  ~JaReporter() {
    if (lend_) thread_ja_scratch_lent = false;
  }
  JaReporter(const JaReporter&) = delete;
  JaReporter& operator=(const JaReporter&) = delete;

  void operator()(std::uint64_t i, std::size_t len) {
    const EntrySpan span = b_.ja_reading_entries_span(i);
    JaEntry* scratch = inline_.data();
    if (span.count > kInlineWords) {
      if (heap_.size() < span.count) heap_.resize(span.count);
      scratch = heap_.data();
    }
    b_.read_ja_entries_into(span, scratch);
    cb_(len, std::span<const JaEntry>(scratch, span.count));
  }

 private:
  const BaseDict& b_;
  JaPrefixCallback cb_;
  std::array<JaEntry, kInlineWords> inline_;
  std::vector<JaEntry> own_;
  bool lend_;
  std::vector<JaEntry>& heap_;
};

}  // namespace

void Dictionary::common_prefix_search_ja(std::string_view reading, JaPrefixCallback cb, std::size_t& read) const {
  read = 0;
  if (reading.empty()) return;
  const BaseDict& b = *base_;
  const IndexRange r = b.ja_initial_range(reading);
  const auto key_at = [&](std::uint64_t i) { return b.ja_reading_key(i); };
  JaReporter report(b, cb);
  read = walk_from_tables(r, b.ja_two_char_range(reading), 3, reading, key_at, report,
                          [&](std::size_t walked) { return CharEnds{reading, walked}; });
  // The initial range was chosen by the first character, so that much was read even
  // when the range was empty.
  read = std::max(read, first_char_len(reading));
  if (overlay_) {
    std::size_t overlay_read = 0;
    overlay_->common_prefix_search_ja(reading, cb, overlay_read);
    read = std::max(read, overlay_read);
  }
}

void Dictionary::common_prefix_search_ja_after(std::string_view reading, std::size_t from, JaPrefixCallback cb,
                                               std::size_t& read) const {
  read = from;
  const BaseDict& b = *base_;
  // Past both of its first two kana, every key to walk lies in their run.
  IndexRange r = b.ja_initial_range(reading);
  if (const std::optional<IndexRange> two = b.ja_two_char_range(reading); two && from >= 6) r = *two;
  const auto key_at = [&](std::uint64_t i) { return b.ja_reading_key(i); };
  // The keys that begin with the bytes already read; the walk goes on from there as the
  // whole search would have.
  const std::string_view head = reading.substr(0, from);
  const std::uint64_t lo = util::lower_bound_index(r.start, r.end, key_at, head);
  const std::uint64_t hi =
      util::partition_index(lo, r.end, [&](std::uint64_t i) { return key_at(i).starts_with(head); });
  if (lo == hi) return;
  JaReporter report(b, cb);
  read = range_walk(lo, hi, reading, key_at, CharEnds{reading, from}, report);
}

void Dictionary::common_prefix_search_ja_corrections(std::string_view reading, CorrectionPrefixCallback cb) const {
  std::size_t read = 0;
  common_prefix_search_ja_corrections(reading, cb, read);
}

void Dictionary::common_prefix_search_ja_corrections(std::string_view reading, CorrectionPrefixCallback cb,
                                                     std::size_t& read) const {
  read = 0;
  if (reading.empty()) return;
  // The overlay's corrections come first: a downloaded correction is the fresher word.
  if (overlay_) overlay_->common_prefix_search_ja_corrections(reading, cb, read);
  const BaseDict& b = *base_;
  const std::uint64_t n = b.correction_count();
  JaCorrection scratch;
  read = std::max(read, range_walk(
                            0, n, reading, [&](std::uint64_t i) { return b.correction_wrong(i); }, CharEnds{reading},
                            [&](std::uint64_t i, std::size_t len) {
                              const std::string_view prefix = reading.substr(0, len);
                              for (std::uint64_t j = i; j < n && b.correction_wrong(j) == prefix; ++j) {
                                b.read_correction_into(j, scratch);
                                cb(len, scratch);
                              }
                            }));
}

void OverlayDict::common_prefix_search_en(std::string_view text, const Dictionary& dict, EnPrefixCallback cb) const {
  if (text.empty() || en_.empty()) return;
  const BaseDict& b = dict.base();
  range_walk(
      0, en_.size(), text, [&](std::uint64_t i) { return std::string_view(en_[i].key); },
      EnLengths{std::min(text.size(), kMaxEnPrefixBytes)},
      [&](std::uint64_t i, std::size_t len) {
        const EnEntry& entry = en_[i].entry;
        // Same rule as the exact lookup: an overlay may re-case or re-cost a base word
        // ("github" → "GitHub") but not replace it with another word.
        if (auto base_idx = b.find_en(en_[i].key)) {
          if (!util::ascii_iequals(b.en_entry_surface(*base_idx), entry.surface)) return;
        }
        cb(len, entry);
      });
}

void OverlayDict::common_prefix_search_ja(std::string_view reading, JaPrefixCallback cb, std::size_t& read) const {
  read = 0;
  if (reading.empty() || ja_.empty()) return;
  read = range_walk(
      0, ja_.size(), reading, [&](std::uint64_t i) { return std::string_view(ja_[i].reading); }, CharEnds{reading},
      [&](std::uint64_t i, std::size_t len) { cb(len, std::span<const JaEntry>(ja_[i].entries)); });
}

void OverlayDict::common_prefix_search_ja_corrections(std::string_view reading, CorrectionPrefixCallback cb,
                                                      std::size_t& read) const {
  read = 0;
  if (reading.empty() || corrections_.empty()) return;
  read = range_walk(
      0, corrections_.size(), reading, [&](std::uint64_t i) { return std::string_view(corrections_[i].wrong); },
      CharEnds{reading},
      [&](std::uint64_t i, std::size_t len) {
        for (const JaCorrection& c : corrections_[i].corrections) cb(len, c);
      });
}

}  // namespace kiroe::dict
