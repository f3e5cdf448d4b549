// The conversion engine's view of one base dictionary file plus an optional overlay.
//
// `Dictionary::open` maps a file read-only and validates every section, record and text
// reference once; afterwards lookups read the mapped bytes in place and never fail
// (absence is an empty list or no value). A `Dictionary` is an immutable value: attaching
// an overlay or relabelling the base yields a new `Dictionary` sharing the same
// `BaseDict` (and its mapping) through std::shared_ptr, so copies are cheap and any number
// of threads may read one at once without locks. The engine swaps whole `Dictionary`
// values on reload; conversions holding the old one finish with it.
//
// Lookups return owned values. Prefix searches report every key that is a prefix of the
// text, shortest first, to a callback that cannot stop them: English and Japanese search
// the base first and then the overlay; reading corrections search the overlay first.
// Callback arguments are borrowed for the duration of the call; copy what you keep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kiroe/dict/format.hpp"
#include "kiroe/dict/function_ref.hpp"
#include "kiroe/util/string_hash.hpp"

namespace kiroe::dict {

// (prefix length in bytes, the matched English entry)
using EnPrefixCallback = FunctionRef<void(std::size_t, const EnEntry&)>;
// (prefix length in bytes, the matched reading's words in stored order)
using JaPrefixCallback = FunctionRef<void(std::size_t, std::span<const JaEntry>)>;
// (prefix length in bytes, one correction whose wrong reading is the prefix)
using CorrectionPrefixCallback = FunctionRef<void(std::size_t, const JaCorrection&)>;

// Where the dictionary bytes live: a read-only file mapping or an owned buffer.
class DictStorage {
 public:
  // Maps the whole file read-only; the descriptor is closed once the map exists.
  static std::expected<std::shared_ptr<const DictStorage>, std::string> map_file(const std::filesystem::path& path);
  static std::shared_ptr<const DictStorage> from_buffer(std::string bytes);

  DictStorage(const DictStorage&) = delete;
  DictStorage& operator=(const DictStorage&) = delete;
  ~DictStorage();

  std::string_view bytes() const { return {data_, size_}; }
  bool is_mapped() const { return mapped_; }

 private:
  DictStorage() = default;
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
  std::string buffer_;
};

// Half-open index range [start, end) of a sorted section.
struct IndexRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const IndexRange&, const IndexRange&) = default;
};

// A reading's run of words in ja_entries.
struct EntrySpan {
  std::uint32_t first = 0;
  std::uint16_t count = 0;
  friend bool operator==(const EntrySpan&, const EntrySpan&) = default;
};

// The connection matrix read in place: the lattice asks for a cell on every edge, tens
// of thousands of times per key press, so the lookup is two compares and a load with no
// call and no section lookup. Valid while the BaseDict it came from lives.
class ConnMatrixView {
 public:
  ConnMatrixView() = default;
  ConnMatrixView(const char* cells, std::uint32_t pos_size) : cells_(cells), n_(pos_size) {}

  // The cell for rid before lid; none when either id is not below pos_size.
  std::optional<std::int16_t> operator()(std::uint32_t rid, std::uint32_t lid) const {
    if (rid >= n_ || lid >= n_) return std::nullopt;
    std::int16_t v;
    std::memcpy(&v, cells_ + (std::uint64_t{rid} * n_ + lid) * kConnCellSize, sizeof v);
    return v;
  }

 private:
  const char* cells_ = nullptr;
  std::uint32_t n_ = 0;
};

// Record ranges of a table sorted by a 64-bit key, by the key's top bits: a lookup
// searches the few records that share them instead of taking ~20 scattered steps
// through the whole section. Filled by one pass over the records at load (count_key
// for each, then finish); empty (every range the whole table) for a section too large
// for 32-bit indices. A table that is not sorted yields ranges that miss records but
// never leave [0, count).
class TopBitsBuckets {
 public:
  // About one or two records per bucket, at most 2^max_bits buckets.
  void reset(std::uint64_t count, unsigned max_bits);
  void count_key(std::uint64_t key) {
    if (!starts_.empty()) ++starts_[(key >> shift_) + 1];
  }
  void finish();
  IndexRange range(std::uint64_t key, std::uint64_t count) const {
    if (starts_.empty()) return {0, count};
    const std::uint64_t b = key >> shift_;
    return {starts_[b], starts_[b + 1]};
  }

 private:
  // Record index of the first record whose key's top bits are b, for every b, and the
  // count last (counts at b + 1 until finish()).
  std::vector<std::uint32_t> starts_;
  unsigned shift_ = 63;
};

// One validated base image. Every accessor takes an index below the section's count
// (the caller's contract); the references they follow were all proven in range when the
// image was validated.
class BaseDict {
 public:
  // Validates the whole image (messages name the first defect) and builds the bucket
  // tables. On failure the storage is released.
  static std::expected<std::shared_ptr<const BaseDict>, std::string> validate(
      std::shared_ptr<const DictStorage> storage);

  std::string_view bytes() const { return bytes_; }
  const DictHeader& header() const { return header_; }
  const DictSection& section(SectionId id) const { return header_.section(id); }
  std::uint32_t pos_size() const { return header_.pos_size; }
  const SpecialPosIds& special_pos() const { return header_.pos; }

  // Connection cost of a word with right id `rid` before one with left id `lid`.
  std::optional<std::int16_t> conn_cost(std::uint32_t rid, std::uint32_t lid) const { return conn_matrix()(rid, lid); }
  ConnMatrixView conn_matrix() const {
    return {bytes_.data() + section(SectionId::ConnMatrix).offset, header_.pos_size};
  }
  // Class byte of a POS id; 0 for an id beyond the table.
  std::uint8_t pos_class(std::uint32_t id) const;
  std::span<const std::uint8_t> pos_is_content() const;

  std::uint64_t ja_reading_count() const { return section(SectionId::JaReadings).count; }
  std::uint64_t ja_entry_count() const { return section(SectionId::JaEntries).count; }
  std::uint64_t correction_count() const { return section(SectionId::JaCorrections).count; }
  std::uint64_t en_entry_count() const { return section(SectionId::EnEntries).count; }
  std::uint64_t symspell_count() const { return section(SectionId::SymspellIndex).count; }
  std::uint64_t context_pair_count() const { return section(SectionId::ContextPairs).count; }
  std::string_view string_pool() const { return pool_; }

  std::string_view ja_reading_key(std::uint64_t i) const;
  EntrySpan ja_reading_entries_span(std::uint64_t i) const;
  JaEntry read_ja_entry(std::uint64_t j) const;
  // Refills `out`, reusing its string's capacity (the prefix search's scratch list).
  void read_ja_entry_into(std::uint64_t j, JaEntry& out) const;
  // The same for a reading's whole run of words, into out[0, span.count).
  void read_ja_entries_into(EntrySpan span, JaEntry* out) const;

  std::string_view en_entry_key(std::uint64_t i) const;
  std::string_view en_entry_surface(std::uint64_t i) const;
  EnEntry read_en_entry(std::uint64_t i) const;
  void read_en_entry_into(std::uint64_t i, EnEntry& out) const;

  std::string_view correction_wrong(std::uint64_t i) const;
  JaCorrection read_correction(std::uint64_t i) const;
  void read_correction_into(std::uint64_t i, JaCorrection& out) const;

  std::uint64_t symspell_hash(std::uint64_t i) const;
  std::uint32_t symspell_en_idx(std::uint64_t i) const;
  // The records of the fuzzy index that may hold the hash: those sharing its top bits.
  IndexRange symspell_range(std::uint64_t hash) const { return symspell_buckets_.range(hash, symspell_count()); }

  // Readings that may begin with the text's first character: its bucket when that
  // character is U+3040..U+309F, otherwise (and for an empty text) all readings.
  IndexRange ja_initial_range(std::string_view text) const;
  // Readings that begin with the text's first two characters when both are
  // U+3040..U+309F (possibly none), otherwise nullopt.
  std::optional<IndexRange> ja_two_char_range(std::string_view text) const;
  // English entries whose key begins with the byte.
  IndexRange en_initial_range(unsigned char first_byte) const { return en_initial_[first_byte]; }
  // English entries whose key begins with the text's first two bytes when both are
  // ASCII (possibly none), otherwise nullopt.
  std::optional<IndexRange> en_two_byte_range(std::string_view text) const;

  std::optional<EnEntry> lookup_en_exact(std::string_view key) const;
  // Index of the English entry with exactly this key, if any.
  std::optional<std::uint64_t> find_en(std::string_view key) const;

  // Context pairs (keys from context_left_key / context_right_key, format.hpp). The
  // may_have_* tests read one bit of a filter built at load from every record's key:
  // false means no pair has the key, true means one may. They run for many lattice
  // nodes on every key press, so they stay inline and branch-light.
  bool may_have_context_left(std::uint64_t left_key) const { return filter_has(context_left_bits_, left_key); }
  bool may_have_context_right(std::uint64_t right_key) const { return filter_has(context_right_bits_, right_key); }
  // The same for the pair itself: most pairs of a left and a right key that each occur
  // somewhere are not stored, and this rules them out without the search.
  bool may_have_context_pair(std::uint64_t left_key, std::uint64_t right_key) const {
    return filter_has(context_pair_bits_, pair_filter_key(left_key, right_key));
  }
  // The pair's bonus (1..32767), 0 when the file has no such pair: a binary search
  // within the records whose left keys share their top bits (a table built at load).
  std::int32_t context_bonus(std::uint64_t left_key, std::uint64_t right_key) const;
  // The largest bonus of any pair (0 without pairs): a path that would lose even with it
  // needs no lookup.
  std::int32_t context_max_bonus() const { return context_max_bonus_; }

 private:
  BaseDict() = default;
  std::string_view str(std::uint64_t record_pos) const;  // string ref at a file position

  // 2^20 bits per filter; empty when the file has no pairs (then every test is false
  // without touching memory). A key's own top bits would make a poor address: FNV-1a
  // mixes them little for short texts, and the 2-kana words of one filter would share
  // a few hundred bits, so nearly every other 2-kana word would pass. One multiply by
  // the 64-bit golden ratio spreads every key bit into the top 20.
  static constexpr unsigned kContextFilterShift = 44;
  static constexpr std::size_t kContextFilterWords = (std::size_t{1} << (64 - kContextFilterShift)) / 64;
  static constexpr std::uint64_t filter_bit(std::uint64_t key) {
    return (key * 0x9e3779b97f4a7c15ULL) >> kContextFilterShift;
  }
  // The two keys folded into one for the pair filter; the rotation keeps (a, b) and
  // (b, a) apart.
  static constexpr std::uint64_t pair_filter_key(std::uint64_t left_key, std::uint64_t right_key) {
    return left_key ^ ((right_key << 29) | (right_key >> 35)) ^ 0x5bd1e9955bd1e995ULL;
  }
  static bool filter_has(const std::vector<std::uint64_t>& bits, std::uint64_t key) {
    if (bits.empty()) return false;
    const std::uint64_t bit = filter_bit(key);
    return ((bits[bit >> 6] >> (bit & 63)) & 1) != 0;
  }

  std::shared_ptr<const DictStorage> storage_;
  std::string_view bytes_;
  std::string_view pool_;
  DictHeader header_;
  std::array<IndexRange, 256> en_initial_{};
  std::array<IndexRange, 96> ja_initial_{};
  // The keys that begin with the same two units, as 32-bit indices; {0, 0} where none
  // does.
  struct KeyRun {
    std::uint32_t start = 0, end = 0;
  };
  // Readings by both characters' offsets from U+3040 (first * 96 + second).
  std::vector<KeyRun> ja_two_char_;
  // English keys by their first two bytes (first * 128 + second) when both are ASCII.
  std::vector<KeyRun> en_two_byte_;
  std::vector<std::uint64_t> context_left_bits_;
  std::vector<std::uint64_t> context_right_bits_;
  std::vector<std::uint64_t> context_pair_bits_;
  // The pairs by their left key; the fuzzy index by its hash.
  TopBitsBuckets context_buckets_;
  TopBitsBuckets symspell_buckets_;
  std::int32_t context_max_bonus_ = 0;
};

// Text to index, probed with a string_view.
using TextIndex = util::StringMap<std::size_t>;

class Dictionary;

// An overlay dictionary in memory: words, English entries and corrections downloaded
// as JSON (read by load_file / from_json_bytes) or built from records. Immutable once
// built; shared read-only by every Dictionary that carries it.
class OverlayDict {
 public:
  struct JaReading {
    std::string reading;
    std::vector<JaEntry> entries;
  };
  struct EnKey {
    std::string key;
    EnEntry entry;
  };
  struct WrongReading {
    std::string wrong;
    std::vector<JaCorrection> corrections;
  };

  OverlayDict() = default;
  static OverlayDict empty() { return OverlayDict{}; }

  // Builds an overlay from records already validated and merged: one element per
  // distinct reading, key and wrong reading. The lists are put in byte order of their
  // keys (stably); each element's inner list is kept as given. The counts are the
  // numbers of words, English entries and corrections.
  static OverlayDict from_records(std::string version, std::vector<JaReading> ja, std::vector<EnKey> en,
                                  std::vector<WrongReading> corrections);

  // Reads and validates an overlay JSON file; `default_pos` fills a missing "lid".
  static std::expected<OverlayDict, std::string> load_file(const std::filesystem::path& path,
                                                           std::uint16_t default_pos);
  static std::expected<OverlayDict, std::string> from_json_bytes(std::string_view bytes, std::uint16_t default_pos);

  const std::string& version() const { return version_; }
  std::uint64_t ja_count() const { return ja_count_; }
  std::uint64_t en_count() const { return en_count_; }
  std::uint64_t correction_count() const { return correction_count_; }
  const std::vector<JaReading>& ja() const { return ja_; }
  const std::vector<EnKey>& en() const { return en_; }
  const std::vector<WrongReading>& corrections() const { return corrections_; }

  // One hash probe each; empty / nullptr when absent.
  std::span<const JaEntry> lookup_ja_exact(std::string_view reading) const;
  const EnEntry* lookup_en_exact(std::string_view key) const;
  std::span<const JaCorrection> lookup_ja_corrections(std::string_view wrong) const;

  // A copy whose word POS ids the base can use: an id stays when it is below
  // `pos_size`, inside `classes` and of class Content or SuruVerb; otherwise it becomes
  // `noun_general`.
  OverlayDict clamp_pos(std::uint32_t pos_size, std::span<const std::uint8_t> classes,
                        std::uint16_t noun_general) const;

  // The overlay passes of Dictionary's prefix searches. The English pass skips an entry
  // whose key the base also has with a surface that differs other than in ASCII case.
  void common_prefix_search_en(std::string_view text, const Dictionary& dict, EnPrefixCallback cb) const;
  // `read` is set to the length of the reading's prefix the answer depends on.
  void common_prefix_search_ja(std::string_view reading, JaPrefixCallback cb, std::size_t& read) const;
  void common_prefix_search_ja_corrections(std::string_view reading, CorrectionPrefixCallback cb,
                                           std::size_t& read) const;

 private:
  void rebuild_indexes();

  std::string version_;
  std::vector<JaReading> ja_;
  TextIndex ja_index_;
  std::vector<EnKey> en_;
  TextIndex en_index_;
  std::vector<WrongReading> corrections_;
  TextIndex corrections_index_;
  std::uint64_t ja_count_ = 0;
  std::uint64_t en_count_ = 0;
  std::uint64_t correction_count_ = 0;
};

// English keys longer than this never match: no word worth typing is longer, and the
// bound keeps the prefix walk short on long runs of Latin letters such as URLs.
inline constexpr std::size_t kMaxEnPrefixBytes = 24;

class Dictionary {
 public:
  // Maps the file and validates it; label "bundled", no overlay.
  static std::expected<Dictionary, std::string> open(const std::filesystem::path& path);
  // Takes ownership of an in-memory image (the built-in mini dictionary).
  static std::expected<Dictionary, std::string> from_bytes(std::string bytes);
  static std::expected<Dictionary, std::string> from_storage(std::shared_ptr<const DictStorage> storage,
                                                             std::string base_version);

  // Same base and label; the overlay (POS ids clamped to this base) replaces any other.
  Dictionary with_overlay(std::shared_ptr<const OverlayDict> overlay) const;
  // Same base and overlay; the trimmed label, unless it is blank.
  Dictionary with_base_version(std::string_view label) const;

  const std::string& base_version() const { return base_version_; }
  const BaseDict& base() const { return *base_; }
  const std::shared_ptr<const BaseDict>& base_ptr() const { return base_; }
  const std::shared_ptr<const OverlayDict>& overlay() const { return overlay_; }

  std::uint32_t pos_size() const { return base_->pos_size(); }
  const SpecialPosIds& special_pos() const { return base_->special_pos(); }
  std::uint16_t pos_bos_eos() const { return special_pos().pos_bos_eos; }
  std::uint16_t pos_noun_sahen() const { return special_pos().pos_noun_sahen; }
  std::uint16_t pos_noun_general() const { return special_pos().pos_noun_general; }
  std::uint16_t pos_noun_proper() const { return special_pos().pos_noun_proper; }
  std::uint16_t pos_noun_number() const { return special_pos().pos_noun_number; }
  std::uint16_t pos_punct_open() const { return special_pos().pos_punct_open; }
  std::uint16_t pos_punct_close() const { return special_pos().pos_punct_close; }
  std::uint16_t pos_punct_period() const { return special_pos().pos_punct_period; }
  std::uint16_t pos_punct_comma() const { return special_pos().pos_punct_comma; }
  std::span<const std::uint8_t> pos_is_content() const { return base_->pos_is_content(); }
  std::uint8_t pos_class(std::uint32_t id) const { return base_->pos_class(id); }
  // The matrix cell for rid before lid; none when either id is not below pos_size.
  std::optional<std::int16_t> conn_cost(std::uint32_t rid, std::uint32_t lid) const {
    return base_->conn_cost(rid, lid);
  }
  // The same cells, for loops that read many: take the view once.
  ConnMatrixView conn_matrix() const { return base_->conn_matrix(); }
  const std::array<DictSection, kSectionCount>& sections() const { return base_->header().sections; }
  // Base file counts (words, not readings; the overlay is not included).
  std::uint64_t ja_entry_count() const { return base_->ja_entry_count(); }
  std::uint64_t en_entry_count() const { return base_->en_entry_count(); }

  // Context pairs of the base image (overlays carry none); see BaseDict. Keys come
  // from context_left_key / context_right_key.
  bool may_have_context_left(std::uint64_t left_key) const { return base_->may_have_context_left(left_key); }
  bool may_have_context_right(std::uint64_t right_key) const { return base_->may_have_context_right(right_key); }
  bool may_have_context_pair(std::uint64_t left_key, std::uint64_t right_key) const {
    return base_->may_have_context_pair(left_key, right_key);
  }
  std::int32_t context_bonus(std::uint64_t left_key, std::uint64_t right_key) const {
    return base_->context_bonus(left_key, right_key);
  }

  // Overlay words first, then base words not equal to one of them in surface, lid, rid.
  std::vector<JaEntry> lookup_ja_exact(std::string_view reading) const;
  // The overlay's entry when the base has none or their surfaces differ only in ASCII
  // case; otherwise the base's. Callers pass the lower-case key.
  std::optional<EnEntry> lookup_en_exact(std::string_view key) const;
  // Overlay corrections first, then base ones with another (right, surface).
  std::vector<JaCorrection> lookup_ja_corrections(std::string_view wrong) const;
  // The first strong correction of lookup_ja_corrections.
  std::optional<JaCorrection> lookup_ja_correction(std::string_view wrong) const;

  // English keys up to kMaxEnPrefixBytes that prefix the text (bytes compared exactly):
  // the answer for a text is the answer for its first kMaxEnPrefixBytes bytes.
  void common_prefix_search_en(std::string_view text, EnPrefixCallback cb) const;
  // Readings that prefix the kana text, ending on character boundaries.
  void common_prefix_search_ja(std::string_view reading, JaPrefixCallback cb) const;
  // Corrections whose wrong reading prefixes the kana text; overlay first.
  void common_prefix_search_ja_corrections(std::string_view reading, CorrectionPrefixCallback cb) const;
  // The same, also telling how much of the text decided the answer: `read` is the
  // length of the shortest prefix that no key extends, or the whole text's length when
  // every prefix may still be extended. Any text that begins with the same `read`
  // bytes, when `read` is less than this text's length, gets the same matches; a
  // caller that caches answers keys them on that prefix.
  void common_prefix_search_ja(std::string_view reading, JaPrefixCallback cb, std::size_t& read) const;
  void common_prefix_search_ja_corrections(std::string_view reading, CorrectionPrefixCallback cb,
                                           std::size_t& read) const;
  // That search carried on past the first `from` bytes of the reading, after a search
  // of a text beginning with the same bytes read all of them (its `read` was `from`):
  // only the longer readings are reported, and `read` is what the whole search would
  // set. Base readings only: with an overlay the caller searches whole.
  void common_prefix_search_ja_after(std::string_view reading, std::size_t from, JaPrefixCallback cb,
                                     std::size_t& read) const;

  // English entries one edit (insertion, deletion, replacement, adjacent swap) from a
  // lower-case ASCII word of 4..25 bytes, cheapest first, then by key; at most `limit`.
  std::vector<EnEntry> symspell_lookup(std::string_view word, std::uint64_t limit) const;

 private:
  Dictionary() = default;

  std::string base_version_;
  std::shared_ptr<const BaseDict> base_;
  std::shared_ptr<const OverlayDict> overlay_;
};

// True when a and b are equal or one byte insertion, deletion, replacement or swap of
// two adjacent bytes apart.
bool damerau_levenshtein_le1(std::string_view a, std::string_view b);

}  // namespace kiroe::dict
