// Loading, validation and exact lookups of the base dictionary, and the in-memory
// overlay's own lookups.
//
// Validation proves once, at load, that every section, record and text reference lies
// inside the file and on UTF-8 boundaries; the accessors below then read the mapped
// bytes without further checks. Sort order is assumed, not proven: an unsorted file
// loads and its binary searches merely miss words (they never leave their range). The
// context pairs are the exception: their lookup table is built on the order, so a pass
// over the records proves it.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <limits>
#include <system_error>

#include "byte_io.hpp"
#include "kiroe/dict/dictionary.hpp"
#include "kiroe/util/sorted_table.hpp"
#include "kiroe/util/text.hpp"
#include "kiroe/util/utf8.hpp"

namespace kiroe::dict {

using detail::load_i16;
using detail::load_u16;
using detail::load_u32;
using detail::load_u64;

// ---------------------------------------------------------------------------------------
// Storage

namespace {

// The path as a double-quoted text with backslash escapes, so that a path holding
// quotes, control characters or invalid UTF-8 still reads unambiguously in a message.
std::string quote_path(const std::filesystem::path& path) {
  // The text is walked byte by byte, and each branch either moves `pos` past what it handled or
  // falls through to the single step at the bottom. A path a"b comes out as "a\"b".
  const std::string& s = path.native();
  std::string out = "\"";
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t pos = 0;
  while (pos < s.size()) {
    const auto b = static_cast<unsigned char>(s[pos]);
    // A valid multi-byte sequence is copied whole. A byte that does not decode is written as \x
    // and two hex digits, so 0xFF becomes \xff, and only that one byte is skipped, which lets
    // decoding resume at the next byte.
    if (b >= 0x80) {
      if (auto d = util::decode_utf8(s, pos)) {
        out.append(s, pos, d->len);
        pos += d->len;
      } else {
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 15];
        ++pos;
      }
      continue;
    }
    switch (b) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (b < 0x20 || b == 0x7F) {
          out += "\\u{";
          if (b >= 16) out += kHex[b >> 4];
          out += kHex[b & 15];
          out += '}';
        } else {
          out += static_cast<char>(b);
        }
    }
    ++pos;
  }
  out += '"';
  return out;
}

// Takes the error number as an argument instead of reading errno, because callers first close a
// descriptor or build strings, and either can overwrite errno.
std::string errno_text(int err) { return std::generic_category().message(err); }

}  // namespace

// Opens, checks and maps the file, then hands the mapping to a DictStorage. Once the open
// succeeds, each way out closes the descriptor; a finished mapping does not need it, since mmap
// keeps its own reference to the file.
std::expected<std::shared_ptr<const DictStorage>, std::string> DictStorage::map_file(
    const std::filesystem::path& path) {
  // Without O_NONBLOCK a FIFO in the dictionary's place would block the open forever;
  // only a regular file is kept below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // Saved before the message is built, since the allocations in quote_path may change errno.
    const int err = errno;
    return std::unexpected("failed to open dictionary " + quote_path(path) + ": " + errno_text(err));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected("failed to mmap dictionary " + quote_path(path) + ": " + errno_text(err));
  }
  // Only for a regular file does st_size give the length to map; a directory, pipe or device is
  // turned away here.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected("failed to mmap dictionary " + quote_path(path) + ": not a regular file");
  }
  if (st.st_size == 0) {
    // mmap refuses a length of 0; an empty file (a download that never arrived) is
    // simply too short to be a dictionary, and validation says so in its own words.
    ::close(fd);
    return from_buffer({});
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  void* addr = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  // Read before the close, which could replace the error mmap left. The value means something only
  // when the mapping failed.
  const int map_err = errno;
  ::close(fd);
  if (addr == MAP_FAILED) {
    return std::unexpected("failed to mmap dictionary " + quote_path(path) + ": " + errno_text(map_err));
  }
  std::shared_ptr<DictStorage> storage(new DictStorage());
  storage->data_ = static_cast<const char*>(addr);
  storage->size_ = size;
  // Tells the destructor that data_ came from mmap and must be unmapped with exactly this size.
  storage->mapped_ = true;
  return storage;
}

// Wraps bytes already in memory in the same type as a mapping, so validation and the accessors
// need not know which of the two they read.
std::shared_ptr<const DictStorage> DictStorage::from_buffer(std::string bytes) {
  std::shared_ptr<DictStorage> storage(new DictStorage());
  storage->buffer_ = std::move(bytes);
  // The pointer is taken after the move, from the string's final home: a short string keeps its
  // characters inside the object, so a pointer taken from `bytes` would dangle. For the same
  // reason the storage object must stay where it is, which the shared pointer ensures.
  storage->data_ = storage->buffer_.data();
  storage->size_ = storage->buffer_.size();
  return storage;
}

DictStorage::~DictStorage() {
  // A buffer-backed storage has nothing to unmap; its bytes go with buffer_.
  if (mapped_) ::munmap(const_cast<char*>(data_), size_);
}

// ---------------------------------------------------------------------------------------
// Validation

namespace {

// Bytes per counted item of a section, used to turn a count from the header into a length. The
// string pool and the POS classes count single bytes, hence 1.
constexpr std::size_t record_size(SectionId id) {
  switch (id) {
    case SectionId::ConnMatrix: return kConnCellSize;
    case SectionId::PosIsContent: return 1;
    case SectionId::JaReadings: return kJaReadingRecordSize;
    case SectionId::JaEntries: return kJaEntryRecordSize;
    case SectionId::JaCorrections: return kJaCorrectionRecordSize;
    case SectionId::EnEntries: return kEnEntryRecordSize;
    case SectionId::SymspellIndex: return kSymspellRecordSize;
    case SectionId::StringPool: return 1;
    case SectionId::ContextPairs: return kContextPairRecordSize;
  }
  return 1;
}

std::string name_of(SectionId id) { return std::string(section_name(id)); }

// The end of a section must fit in 64 bits and in the file.
std::expected<void, std::string> check_section_end(std::string_view name, std::uint64_t offset, std::uint64_t size,
                                                   std::uint64_t file_len) {
  std::uint64_t end = 0;
  // Without the overflow test, an offset of 2^64 - 8 with a size of 16 would wrap to an end of 8
  // and pass the comparison below. An end equal to the file length is accepted.
  if (__builtin_add_overflow(offset, size, &end)) {
    return std::unexpected(std::string(name) + " end offset overflow");
  }
  if (end > file_len) return std::unexpected(std::string(name) + " out of bounds");
  return {};
}

// The offset from U+3040 of the character at `pos` when it is U+3040..U+309F, read from
// its three UTF-8 bytes (E3 81 80..BF, E3 82 80..9F); -1 otherwise.
int hiragana_offset(std::string_view s, std::size_t pos) {
  // The casts matter because char may be signed, and 0xE3 would then compare as a negative number.
  // The length test comes first, so text that stops within the character gives -1 rather than a
  // read past its end.
  if (s.size() < pos + 3 || static_cast<unsigned char>(s[pos]) != 0xE3) return -1;
  const auto b1 = static_cast<unsigned char>(s[pos + 1]), b2 = static_cast<unsigned char>(s[pos + 2]);
  // あ (U+3042) is E3 81 82 and gives 2; む (U+3080) is E3 82 80 and gives 0x40. Offsets grow in the
  // same order as the bytes, so neighbours in a sorted table are neighbours here too.
  if (b1 == 0x81 && b2 >= 0x80 && b2 <= 0xBF) return b2 - 0x80;
  if (b1 == 0x82 && b2 >= 0x80 && b2 <= 0x9F) return 0x40 + (b2 - 0x80);
  return -1;
}

// The two-kana table's slot of the text's first two characters, -1 unless both are
// U+3040..U+309F.
int two_kana_slot(std::string_view s) {
  // The second character starts at byte 3 because a hiragana takes three bytes. かな has offsets 11
  // and 42, which gives 11 * 96 + 42 = 1098; the largest slot is 95 * 96 + 95 = 9215, the last of
  // 96 * 96.
  const int first = hiragana_offset(s, 0);
  const int second = first < 0 ? -1 : hiragana_offset(s, 3);
  return second < 0 ? -1 : first * 96 + second;
}

// The two-byte table's slot of the text's first two bytes, -1 unless both are ASCII.
int two_ascii_slot(std::string_view s) {
  // A one-byte text has no slot, since it is a prefix of many. "th" gives 116 * 128 + 104 = 14952,
  // and the largest slot is 16383, the last of 128 * 128.
  if (s.size() < 2) return -1;
  const auto a = static_cast<unsigned char>(s[0]), b = static_cast<unsigned char>(s[1]);
  return a < 0x80 && b < 0x80 ? a * 128 + b : -1;
}

// The text a string reference (offset u32, length u16) at `rec` names in the pool.
std::string_view pool_string(std::string_view pool, const char* rec) {
  // Expects a reference that check_string has accepted: substr throws for an offset past the pool
  // and silently shortens a length that runs over its end.
  return pool.substr(load_u32(rec), load_u16(rec + 4));
}

// A string reference must lie inside the pool and start and end on UTF-8 boundaries.
std::expected<void, std::string> check_string(std::string_view pool, const char* rec, std::string_view name) {
  // Both parts are widened to 64 bits, so the largest offset plus the largest length cannot wrap
  // round to a small end.
  const std::uint64_t off = load_u32(rec);
  const std::uint64_t len = load_u16(rec + 4);
  const std::uint64_t end = off + len;
  if (end > pool.size()) return std::unexpected(std::string(name) + " string slice out of pool bounds");
  // Testing the two ends is enough because the whole pool has already been found to be valid
  // UTF-8. Position 0 and the pool's end are boundaries by nature, and excluding the latter also
  // keeps the index in range.
  auto inside_sequence = [&](std::uint64_t pos) {
    return pos > 0 && pos < pool.size() && util::is_continuation_byte(static_cast<unsigned char>(pool[pos]));
  };
  if (inside_sequence(off) || inside_sequence(end)) {
    return std::unexpected(std::string(name) + " string slice splits UTF-8 codepoint");
  }
  return {};
}

}  // namespace

// Checks run from the outside in: header, counts, section ends, pool text, then records, because
// each stage reads bytes that the one before proved to be there. The first failure returns its
// message and no dictionary; on success the result takes over the storage.
std::expected<std::shared_ptr<const BaseDict>, std::string> BaseDict::validate(
    std::shared_ptr<const DictStorage> storage) {
  // This view stays good when `storage` is moved below, since moving a shared pointer leaves the
  // object it points to in place.
  const std::string_view bytes = storage->bytes();
  auto decoded = DictHeader::decode(bytes);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  const DictHeader& h = *decoded;
  const std::uint64_t file_len = bytes.size();

  if (h.pos_size < 1 || h.pos_size > kMaxPosSize) {
    return std::unexpected("invalid pos_size: " + std::to_string(h.pos_size));
  }
  // Widened before multiplying, so the square is computed in 64 bits. The matrix holds one cell
  // for each ordered pair of ids: a pos_size of 3 needs a count of 9.
  const std::uint64_t cells = std::uint64_t{h.pos_size} * h.pos_size;
  if (h.section(SectionId::ConnMatrix).count != cells) {
    return std::unexpected("conn_matrix count mismatch: got " + std::to_string(h.section(SectionId::ConnMatrix).count) +
                           ", expected " + std::to_string(cells));
  }
  if (h.section(SectionId::PosIsContent).count != h.pos_size) {
    return std::unexpected("pos_is_content count mismatch: got " +
                           std::to_string(h.section(SectionId::PosIsContent).count) + ", expected " +
                           std::to_string(h.pos_size));
  }
  const std::pair<const char*, std::uint16_t> ids[] = {
      {"pos_bos_eos", h.pos.pos_bos_eos},           {"pos_noun_sahen", h.pos.pos_noun_sahen},
      {"pos_noun_general", h.pos.pos_noun_general}, {"pos_noun_proper", h.pos.pos_noun_proper},
      {"pos_noun_number", h.pos.pos_noun_number},   {"pos_punct_open", h.pos.pos_punct_open},
      {"pos_punct_close", h.pos.pos_punct_close},   {"pos_punct_period", h.pos.pos_punct_period},
      {"pos_punct_comma", h.pos.pos_punct_comma}};
  // These ids must be real rows of the POS tables. Overlay clamping, for one, writes
  // pos_noun_general into entries as a replacement id.
  for (const auto& [name, id] : ids) {
    if (id >= h.pos_size) {
      return std::unexpected(std::string(name) + " (" + std::to_string(id) + ") >= pos_size (" +
                             std::to_string(h.pos_size) + ")");
    }
  }
  // The lengths here come from pos_size, which the checks above have tied to both section counts.
  if (auto r =
          check_section_end("conn_matrix", h.section(SectionId::ConnMatrix).offset, cells * kConnCellSize, file_len);
      !r) {
    return std::unexpected(std::move(r.error()));
  }
  if (auto r = check_section_end("pos_is_content", h.section(SectionId::PosIsContent).offset, h.pos_size, file_len);
      !r) {
    return std::unexpected(std::move(r.error()));
  }
  // These counts are whatever the header says, so the product is checked as well as the sum: a
  // wrapped product could look like a small section that fits the file.
  for (SectionId id : {SectionId::JaReadings, SectionId::JaEntries, SectionId::JaCorrections, SectionId::EnEntries,
                       SectionId::SymspellIndex, SectionId::StringPool, SectionId::ContextPairs}) {
    const DictSection& s = h.section(id);
    std::uint64_t size = 0;
    if (__builtin_mul_overflow(s.count, std::uint64_t{record_size(id)}, &size)) {
      return std::unexpected(name_of(id) + " size multiplication overflow");
    }
    if (auto r = check_section_end(section_name(id), s.offset, size, file_len); !r) {
      return std::unexpected(std::move(r.error()));
    }
  }

  const DictSection& pool_sec = h.section(SectionId::StringPool);
  // The section bounds were checked just above, so substr neither throws nor shortens. The count
  // is the length in bytes.
  const std::string_view pool = bytes.substr(pool_sec.offset, pool_sec.count);
  // This has to precede the record loops, because check_string looks only at the ends of a text
  // and relies on the pool for what lies between.
  if (!util::is_valid_utf8(pool)) return std::unexpected(std::string("string_pool contains invalid UTF-8"));

  const char* data = bytes.data();
  // The runs of keys that begin with the same two units are noted as the keys are
  // validated, in 32-bit indices (a larger table has none and is searched from its
  // first-unit ranges).
  const auto note_run = [](std::vector<BaseDict::KeyRun>& runs, std::uint64_t i, int slot) {
    if (runs.empty() || slot < 0) return;
    auto& run = runs[static_cast<std::size_t>(slot)];
    // Equal start and end mark a slot not seen yet. Keys 5, 6 and 7 in one slot first give {5, 6}
    // and then grow to {5, 8}, with the end exclusive. The run covers just its own keys only if
    // the keys are sorted.
    if (run.start == run.end) run.start = static_cast<std::uint32_t>(i);
    run.end = static_cast<std::uint32_t>(i + 1);
  };
  const DictSection& readings = h.section(SectionId::JaReadings);
  std::vector<BaseDict::KeyRun> ja_two_char;
  // The count stays below the 32-bit maximum so that the exclusive end, i + 1, also fits. An empty
  // vector tells note_run and the range lookup that there is no table.
  if (readings.count < std::numeric_limits<std::uint32_t>::max()) ja_two_char.assign(96 * 96, {});
  const std::uint64_t entry_count = h.section(SectionId::JaEntries).count;
  for (std::uint64_t i = 0; i < readings.count; ++i) {
    const char* rec = data + readings.offset + i * kJaReadingRecordSize;
    if (auto r = check_string(pool, rec, "ja_reading"); !r) return std::unexpected(std::move(r.error()));
    note_run(ja_two_char, i, two_kana_slot(pool_string(pool, rec)));
    // The sum is made in 64 bits and may equal the entry count. With 10 entries, a span of 2
    // starting at 8 passes, while a span of 3 starting there ends at 11 and is refused.
    if (std::uint64_t{load_u32(rec + 6)} + load_u16(rec + 10) > entry_count) {
      return std::unexpected(std::string("ja_reading entry span out of bounds"));
    }
  }
  const DictSection& entries = h.section(SectionId::JaEntries);
  for (std::uint64_t i = 0; i < entries.count; ++i) {
    const char* rec = data + entries.offset + i * kJaEntryRecordSize;
    // Both connection ids of an entry are held below pos_size, the side length of the matrix, so a
    // pair of them names an existing cell.
    if (load_u16(rec) >= h.pos_size || load_u16(rec + 2) >= h.pos_size) {
      return std::unexpected(std::string("ja_entry POS id >= pos_size"));
    }
    if (auto r = check_string(pool, rec + 6, "ja_entry"); !r) return std::unexpected(std::move(r.error()));
  }
  const DictSection& corrs = h.section(SectionId::JaCorrections);
  for (std::uint64_t i = 0; i < corrs.count; ++i) {
    const char* rec = data + corrs.offset + i * kJaCorrectionRecordSize;
    // The four text references lie six bytes apart. The flag byte at 24 is not tested, as any
    // value of it can be read.
    for (auto [pos, name] : {std::pair{0, "ja_corr.wrong"}, std::pair{6, "ja_corr.right"},
                             std::pair{12, "ja_corr.surface"}, std::pair{18, "ja_corr.reason"}}) {
      if (auto r = check_string(pool, rec + pos, name); !r) return std::unexpected(std::move(r.error()));
    }
  }
  const DictSection& en = h.section(SectionId::EnEntries);
  std::vector<BaseDict::KeyRun> en_two_byte;
  if (en.count < std::numeric_limits<std::uint32_t>::max()) en_two_byte.assign(128 * 128, {});
  for (std::uint64_t i = 0; i < en.count; ++i) {
    const char* rec = data + en.offset + i * kEnEntryRecordSize;
    if (auto r = check_string(pool, rec, "en_entry.key"); !r) return std::unexpected(std::move(r.error()));
    note_run(en_two_byte, i, two_ascii_slot(pool_string(pool, rec)));
    if (auto r = check_string(pool, rec + 6, "en_entry.surface"); !r) {
      return std::unexpected(std::move(r.error()));
    }
  }
  // 2^17 buckets (512 KiB) for the full dictionary's 611 k hashes: a fuzzy lookup probes
  // the index once per deleted letter, each probe a binary search over a few records.
  const DictSection& sym = h.section(SectionId::SymspellIndex);
  TopBitsBuckets symspell_buckets;
  symspell_buckets.reset(sym.count, 17);
  for (std::uint64_t i = 0; i < sym.count; ++i) {
    const char* rec = data + sym.offset + i * kSymspellRecordSize;
    // Ties the index to the English table: a position returned by symspell_en_idx can be passed to
    // the entry accessors without another check.
    if (load_u32(rec + 8) >= en.count) return std::unexpected(std::string("symspell_index en_idx out of bounds"));
    symspell_buckets.count_key(load_u64(rec));
  }
  // Must follow the last count_key, since it turns the counts into positions.
  symspell_buckets.finish();
  // The object is created only now, after all checks but those of the context pairs. If one of
  // those fails below, the half-filled object is released with its pointer.
  std::shared_ptr<BaseDict> base(new BaseDict());
  base->symspell_buckets_ = std::move(symspell_buckets);
  base->ja_two_char_ = std::move(ja_two_char);
  base->en_two_byte_ = std::move(en_two_byte);
  // bytes_ and pool_ are views into the storage, so the object owns the storage to keep them
  // alive. They and header_ must be set before the tables below are built, because that code reads
  // keys through the object's own accessors.
  base->storage_ = std::move(storage);
  base->bytes_ = bytes;
  base->pool_ = pool;
  base->header_ = h;

  // Bucket tables: the English first-byte ranges and the hiragana first-character ranges
  // that every exact lookup and prefix search starts from.
  auto first_byte = [&](std::uint64_t i) -> unsigned {
    const std::string_view key = base->en_entry_key(i);
    // An empty key counts as byte 0, which agrees with its place at the front of a sorted table.
    return key.empty() ? 0u : static_cast<unsigned char>(key[0]);
  };
  const auto partition = [](std::uint64_t lo, std::uint64_t hi, auto&& below) {
    return util::partition_index(lo, hi, below);
  };
  for (unsigned b = 0; b < 256; ++b) {
    // With the keys ant, apple and bee, the letter a gets 0 to 2 and b gets 2 to 3. A byte that
    // starts no key gets an empty range.
    const std::uint64_t start = partition(0, en.count, [&](std::uint64_t i) { return first_byte(i) < b; });
    const std::uint64_t end = partition(0, en.count, [&](std::uint64_t i) { return first_byte(i) <= b; });
    // In an unsorted table the second search can land before the first; the max turns such a
    // result into an empty range instead of one that runs backwards.
    base->en_initial_[b] = {start, std::max(start, end)};
  }
  for (unsigned i = 0; i < 96; ++i) {
    // The bounds are the character itself and its successor, both as UTF-8, whose byte order
    // matches code point order. For the last slot the successor is U+30A0, which is still three
    // bytes long.
    const std::string c = util::encode_utf8(static_cast<char32_t>(0x3040 + i));
    const std::string d = util::encode_utf8(static_cast<char32_t>(0x3040 + i + 1));
    auto head = [&](std::uint64_t r) { return base->ja_reading_key(r).substr(0, 3); };
    const std::uint64_t start =
        partition(0, readings.count, [&](std::uint64_t r) { return head(r) < std::string_view(c); });
    // Searching from `start` keeps the end from falling before it.
    const std::uint64_t end =
        partition(start, readings.count, [&](std::uint64_t r) { return head(r) < std::string_view(d); });
    base->ja_initial_[i] = {start, end};
  }
  const DictSection& pairs = h.section(SectionId::ContextPairs);
  // Without pairs the filters stay empty vectors and the bucket table is left as constructed.
  if (pairs.count > 0) {
    base->context_left_bits_.assign(kContextFilterWords, 0);
    base->context_right_bits_.assign(kContextFilterWords, 0);
    base->context_pair_bits_.assign(kContextFilterWords, 0);
    auto set = [](std::vector<std::uint64_t>& bits, std::uint64_t key) {
      const std::uint64_t bit = filter_bit(key);
      // The upper part of the bit number picks the 64-bit word and the low six bits the place in
      // it: bit 130 is bit 2 of word 2. Bits are only ever set here, so a clear bit shows that no
      // record has that key.
      bits[bit >> 6] |= std::uint64_t{1} << (bit & 63);
    };
    auto& buckets = base->context_buckets_;
    buckets.reset(pairs.count, 16);
    // One pass over the records validates them and builds the tables. The bucket table
    // and the binary search rely on strictly ascending keys (which also makes each pair
    // unique).
    for (std::uint64_t i = 0; i < pairs.count; ++i) {
      const char* rec = data + pairs.offset + i * kContextPairRecordSize;
      // A stored bonus is at least 1, which leaves 0 free for context_bonus to mean that the pair
      // is absent.
      if (load_i16(rec + 16) < 1) return std::unexpected(std::string("context_pairs bonus out of range"));
      if (std::any_of(rec + 18, rec + kContextPairRecordSize, [](char c) { return c != 0; })) {
        return std::unexpected(std::string("context_pairs padding not zero"));
      }
      if (i > 0) {
        const char* prev = rec - kContextPairRecordSize;
        const std::pair key{load_u64(rec), load_u64(rec + 8)};
        // Pairs compare by left key and then by right key. After (5, 7), (5, 9) is accepted, while
        // a second (5, 7) or a (4, 9) is refused.
        if (!(std::pair{load_u64(prev), load_u64(prev + 8)} < key)) {
          return std::unexpected(std::string("context_pairs not in ascending key order"));
        }
      }
      set(base->context_left_bits_, load_u64(rec));
      set(base->context_right_bits_, load_u64(rec + 8));
      set(base->context_pair_bits_, pair_filter_key(load_u64(rec), load_u64(rec + 8)));
      // Buckets go by the left key alone, so all pairs that share a left key fall into one bucket
      // and the search orders them by right key.
      buckets.count_key(load_u64(rec));
      // Keeps the largest bonus of any pair, an upper limit on what context_bonus can return from
      // these records.
      base->context_max_bonus_ = std::max<std::int32_t>(base->context_max_bonus_, load_i16(rec + 16));
    }
    buckets.finish();
  }
  return base;
}

// Prepares an empty table sized to the number of keys. The order of use is reset, then count_key
// once per key, then finish.
void TopBitsBuckets::reset(std::uint64_t count, unsigned max_bits) {
  starts_.clear();
  shift_ = 63;
  // Buckets hold 32-bit indices; a larger section (over 100 GB) is searched whole.
  if (count == 0 || count >= std::numeric_limits<std::uint32_t>::max()) return;
  // Takes the power of two at or below the count, within 1 and max_bits: 1000 keys give 9 bits, or
  // 512 buckets, about two keys each. A count of 611000 would give 19 and is cut to a limit of 17.
  // At least one bit is kept because shifting a 64-bit key by 64 is undefined.
  const unsigned bits = std::clamp(static_cast<unsigned>(std::bit_width(count)) - 1, 1u, max_bits);
  shift_ = 64 - bits;
  // One slot more than there are buckets, so that the last bucket has an end as well.
  starts_.assign((std::size_t{1} << bits) + 1, 0);
}

void TopBitsBuckets::finish() {
  // A running sum: slots 0, 2, 0, 3 become 0, 2, 2, 5. Calling it twice would sum the sums. A
  // table that reset left empty passes through unchanged.
  for (std::size_t b = 1; b < starts_.size(); ++b) starts_[b] += starts_[b - 1];
}

// ---------------------------------------------------------------------------------------
// Record access

std::string_view BaseDict::str(std::uint64_t record_pos) const {
  // `record_pos` is where the text reference itself sits in the image, not a position in the pool.
  // The returned view points into the image and lives only as long as the storage.
  return pool_string(pool_, bytes_.data() + record_pos);
}

std::uint8_t BaseDict::pos_class(std::uint32_t id) const {
  const DictSection& s = section(SectionId::PosIsContent);
  // Unlike the record accessors, this one checks its argument and answers 0 for an id beyond the
  // table.
  if (id >= s.count) return 0;
  return static_cast<std::uint8_t>(bytes_[s.offset + id]);
}

std::span<const std::uint8_t> BaseDict::pos_is_content() const {
  const DictSection& s = section(SectionId::PosIsContent);
  return {reinterpret_cast<const std::uint8_t*>(bytes_.data() + s.offset), s.count};
}

// The index must be below the reading count; nothing here tests it. Binary searches call this for
// each probe, and returning a view avoids a copy there.
std::string_view BaseDict::ja_reading_key(std::uint64_t i) const {
  return str(section(SectionId::JaReadings).offset + i * kJaReadingRecordSize);
}

EntrySpan BaseDict::ja_reading_entries_span(std::uint64_t i) const {
  const char* rec = bytes_.data() + section(SectionId::JaReadings).offset + i * kJaReadingRecordSize;
  // The span follows the six-byte text reference: the first entry at offset 6 and the number of
  // entries at 10. Validation has shown that it lies within the entry table.
  return {load_u32(rec + 6), load_u16(rec + 10)};
}

void BaseDict::read_ja_entry_into(std::uint64_t j, JaEntry& out) const {
  const std::uint64_t pos = section(SectionId::JaEntries).offset + j * kJaEntryRecordSize;
  const char* rec = bytes_.data() + pos;
  out.lid = load_u16(rec);
  out.rid = load_u16(rec + 2);
  out.cost = load_i16(rec + 4);
  // Copies the text out of the image, so the entry may outlive the dictionary. Reusing one `out`
  // over many calls lets its string keep the memory it has.
  out.surface.assign(str(pos + 6));
}

// The caller must supply room for span.count entries at `out`. Whatever the entries held before is
// overwritten, and an empty span writes nothing.
void BaseDict::read_ja_entries_into(EntrySpan span, JaEntry* out) const {
  // The records and their text references were proven in range at load, so the run is
  // decoded straight from the image without a bounds check per surface.
  const char* rec =
      bytes_.data() + section(SectionId::JaEntries).offset + std::uint64_t{span.first} * kJaEntryRecordSize;
  const char* pool = pool_.data();
  for (std::uint32_t k = 0; k < span.count; ++k, rec += kJaEntryRecordSize) {
    JaEntry& e = out[k];
    e.lid = load_u16(rec);
    e.rid = load_u16(rec + 2);
    e.cost = load_i16(rec + 4);
    // clear + append: the scratch strings keep their capacity, and append skips the
    // overlap checks that assign makes for a source inside the string itself.
    e.surface.clear();
    e.surface.append(pool + load_u32(rec + 6), load_u16(rec + 10));
  }
}

JaEntry BaseDict::read_ja_entry(std::uint64_t j) const {
  JaEntry e;
  read_ja_entry_into(j, e);
  return e;
}

std::string_view BaseDict::en_entry_key(std::uint64_t i) const {
  return str(section(SectionId::EnEntries).offset + i * kEnEntryRecordSize);
}

std::string_view BaseDict::en_entry_surface(std::uint64_t i) const {
  return str(section(SectionId::EnEntries).offset + i * kEnEntryRecordSize + 6);
}

void BaseDict::read_en_entry_into(std::uint64_t i, EnEntry& out) const {
  const std::uint64_t pos = section(SectionId::EnEntries).offset + i * kEnEntryRecordSize;
  const char* rec = bytes_.data() + pos;
  out.key.assign(str(pos));
  out.surface.assign(str(pos + 6));
  out.cost = load_i16(rec + 12);
  out.flags = static_cast<std::uint8_t>(rec[14]);
}

EnEntry BaseDict::read_en_entry(std::uint64_t i) const {
  EnEntry e;
  read_en_entry_into(i, e);
  return e;
}

// Reads just the text the corrections are sorted by, so that a search does not build the four
// strings of a full record at each probe.
std::string_view BaseDict::correction_wrong(std::uint64_t i) const {
  return str(section(SectionId::JaCorrections).offset + i * kJaCorrectionRecordSize);
}

void BaseDict::read_correction_into(std::uint64_t i, JaCorrection& out) const {
  const std::uint64_t pos = section(SectionId::JaCorrections).offset + i * kJaCorrectionRecordSize;
  out.wrong.assign(str(pos));
  out.right.assign(str(pos + 6));
  out.surface.assign(str(pos + 12));
  out.reason.assign(str(pos + 18));
  // Only the lowest bit of the flag byte counts: values 1 and 3 both mean strong, 2 does not.
  out.strong = (static_cast<unsigned char>(bytes_[pos + 24]) & 1) != 0;
}

JaCorrection BaseDict::read_correction(std::uint64_t i) const {
  JaCorrection c;
  read_correction_into(i, c);
  return c;
}

std::uint64_t BaseDict::symspell_hash(std::uint64_t i) const {
  return load_u64(bytes_.data() + section(SectionId::SymspellIndex).offset + i * kSymspellRecordSize);
}

// The entry number follows the eight-byte hash in the record. Several records may carry the same
// hash, as validation does not require hashes to be unique.
std::uint32_t BaseDict::symspell_en_idx(std::uint64_t i) const {
  return load_u32(bytes_.data() + section(SectionId::SymspellIndex).offset + i * kSymspellRecordSize + 8);
}

IndexRange BaseDict::ja_initial_range(std::string_view text) const {
  const IndexRange all{0, ja_reading_count()};
  const int kana = hiragana_offset(text, 0);
  // Text that does not begin with a character of the block, such as カ, or that is empty, gets the
  // whole table, so the search that follows is slower but misses nothing.
  return kana < 0 ? all : ja_initial_[static_cast<std::size_t>(kana)];
}

std::optional<IndexRange> BaseDict::ja_two_char_range(std::string_view text) const {
  const int slot = two_kana_slot(text);
  // No value means that the table cannot answer, because the text is too short or of another
  // script or the table was not built. That differs from an empty range, which in a sorted table
  // says that no reading starts with these two characters.
  if (ja_two_char_.empty() || slot < 0) return std::nullopt;
  const KeyRun run = ja_two_char_[static_cast<std::size_t>(slot)];
  return IndexRange{run.start, run.end};
}

std::optional<IndexRange> BaseDict::en_two_byte_range(std::string_view text) const {
  const int slot = two_ascii_slot(text);
  // As with the kana table, no value sends the caller back to a wider range, while an empty run is
  // a real answer.
  if (en_two_byte_.empty() || slot < 0) return std::nullopt;
  const KeyRun run = en_two_byte_[static_cast<std::size_t>(slot)];
  return IndexRange{run.start, run.end};
}

std::optional<std::uint64_t> BaseDict::find_en(std::string_view key) const {
  // Has to come first: the fallback passed to value_or is evaluated even when it is not used, and
  // it reads key[0].
  if (key.empty()) return std::nullopt;
  const IndexRange r = en_two_byte_range(key).value_or(en_initial_[static_cast<unsigned char>(key[0])]);
  const std::uint64_t lo = util::lower_bound_index(
      r.start, r.end, [this](std::uint64_t i) { return en_entry_key(i); }, key);
  // The search may return the end of the range, which can be one past the last record, so the
  // position is tested before its key is read.
  if (lo < r.end && en_entry_key(lo) == key) return lo;
  return std::nullopt;
}

std::int32_t BaseDict::context_bonus(std::uint64_t left_key, std::uint64_t right_key) const {
  const DictSection& s = section(SectionId::ContextPairs);
  const char* base = bytes_.data() + s.offset;
  // Lower bound of (left, right) over the records, which validation proved ascending,
  // within the left key's bucket when there is a bucket table.
  auto [lo, hi] = context_buckets_.range(left_key, s.count);
  // The loop moves `hi`, so the original end is kept to recognise a search that ran off the
  // bucket.
  const std::uint64_t end = hi;
  while (lo < hi) {
    // Halving the distance avoids the overflow that adding the two bounds could cause. Looking for
    // (5, 8) among (3, 1), (5, 2), (5, 8) with all three in range: mid 1 is smaller, so lo becomes
    // 2; mid 2 is not, so hi becomes 2 and the search stops on the match.
    const std::uint64_t mid = lo + (hi - lo) / 2;
    const char* rec = base + mid * kContextPairRecordSize;
    const std::uint64_t left = load_u64(rec);
    if (left < left_key || (left == left_key && load_u64(rec + 8) < right_key)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == end) return 0;
  const char* rec = base + lo * kContextPairRecordSize;
  // The lower bound is merely the first record not below the wanted pair, so both keys must still
  // be compared.
  if (load_u64(rec) != left_key || load_u64(rec + 8) != right_key) return 0;
  return load_i16(rec + 16);
}

std::optional<EnEntry> BaseDict::lookup_en_exact(std::string_view key) const {
  if (auto i = find_en(key)) return read_en_entry(*i);
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------
// Dictionary

std::expected<Dictionary, std::string> Dictionary::open(const std::filesystem::path& path) {
  auto storage = DictStorage::map_file(path);
  if (!storage) return std::unexpected(std::move(storage.error()));
  // The version label is a default that with_base_version can replace.
  return from_storage(std::move(*storage), "bundled");
}

std::expected<Dictionary, std::string> Dictionary::from_bytes(std::string bytes) {
  return from_storage(DictStorage::from_buffer(std::move(bytes)), "bundled");
}

std::expected<Dictionary, std::string> Dictionary::from_storage(std::shared_ptr<const DictStorage> storage,
                                                                std::string base_version) {
  // A Dictionary is returned only with a validated base in place, which is why the lookups below
  // use base_ without a null test.
  auto base = BaseDict::validate(std::move(storage));
  if (!base) return std::unexpected(std::move(base.error()));
  Dictionary d;
  d.base_version_ = std::move(base_version);
  d.base_ = std::move(*base);
  return d;
}

// Returns a changed copy that shares the base with this one. A null overlay removes the current
// one. Ids are clamped against this dictionary's own POS tables, and on a copy, so the overlay
// passed in stays as it was.
Dictionary Dictionary::with_overlay(std::shared_ptr<const OverlayDict> overlay) const {
  Dictionary d = *this;
  if (overlay) {
    d.overlay_ =
        std::make_shared<const OverlayDict>(overlay->clamp_pos(pos_size(), pos_is_content(), pos_noun_general()));
  } else {
    d.overlay_.reset();
  }
  return d;
}

Dictionary Dictionary::with_base_version(std::string_view label) const {
  Dictionary d = *this;
  const std::string_view trimmed = util::trim(label);
  // A label that is blank after trimming leaves the existing version in place.
  if (!trimmed.empty()) d.base_version_ = std::string(trimmed);
  return d;
}

// Overlay entries come first, in their own order, followed by the base entries of the same reading
// that are not already present.
std::vector<JaEntry> Dictionary::lookup_ja_exact(std::string_view reading) const {
  std::vector<JaEntry> out;
  std::size_t overlay_words = 0;
  if (overlay_) {
    const auto words = overlay_->lookup_ja_exact(reading);
    out.assign(words.begin(), words.end());
    overlay_words = out.size();
  }
  // An empty reading skips the base search but still returns whatever the overlay holds for it.
  if (reading.empty()) return out;
  const BaseDict& b = *base_;
  const IndexRange r = b.ja_initial_range(reading);
  const std::uint64_t lo = util::lower_bound_index(
      r.start, r.end, [&b](std::uint64_t i) { return b.ja_reading_key(i); }, reading);
  if (lo >= r.end || b.ja_reading_key(lo) != reading) return out;
  const EntrySpan span = b.ja_reading_entries_span(lo);
  out.reserve(out.size() + span.count);
  for (std::uint64_t j = span.first; j < std::uint64_t{span.first} + span.count; ++j) {
    JaEntry e = b.read_ja_entry(j);
    // Cost is left out of the comparison, so the overlay's entry, with its cost, replaces a base
    // entry of equal surface and ids. When the overlay has no words for the reading there is
    // nothing to replace, and the base run is copied without the comparisons.
    if (overlay_words > 0) {
      const bool dup = std::any_of(out.begin(), out.end(), [&](const JaEntry& o) {
        return o.surface == e.surface && o.lid == e.lid && o.rid == e.rid;
      });
      if (dup) continue;
    }
    out.push_back(std::move(e));
  }
  return out;
}

std::optional<EnEntry> Dictionary::lookup_en_exact(std::string_view key) const {
  std::optional<EnEntry> base = base_->lookup_en_exact(key);
  if (!overlay_) return base;
  const EnEntry* ov = overlay_->lookup_en_exact(key);
  if (ov == nullptr) return base;
  // The overlay wins if the base lacks the key or if the surfaces differ at most in ASCII case: an
  // overlay "API" replaces a base "api". With a base "Polish" and an overlay "polished" the base
  // entry is kept.
  if (!base || util::ascii_iequals(ov->surface, base->surface)) return *ov;
  return base;
}

// Merges like the reading lookup: overlay corrections first, then the base's run of records with
// this wrong text, which starts at the lower bound and ends at the first different text.
std::vector<JaCorrection> Dictionary::lookup_ja_corrections(std::string_view wrong) const {
  std::vector<JaCorrection> out;
  std::size_t overlay_count = 0;
  if (overlay_) {
    const auto corrs = overlay_->lookup_ja_corrections(wrong);
    out.assign(corrs.begin(), corrs.end());
    overlay_count = out.size();
  }
  const BaseDict& b = *base_;
  const std::uint64_t n = b.correction_count();
  if (wrong.empty() || n == 0) return out;
  const std::uint64_t lo = util::lower_bound_index(
      0, n, [&b](std::uint64_t i) { return b.correction_wrong(i); }, wrong);
  for (std::uint64_t i = lo; i < n && b.correction_wrong(i) == wrong; ++i) {
    JaCorrection c = b.read_correction(i);
    if (overlay_count > 0) {
      // Two corrections count as the same when `right` and `surface` agree; a differing reason or
      // strength does not keep the base copy.
      const bool dup = std::any_of(out.begin(), out.end(),
                                   [&](const JaCorrection& o) { return o.right == c.right && o.surface == c.surface; });
      if (dup) continue;
    }
    out.push_back(std::move(c));
  }
  return out;
}

std::optional<JaCorrection> Dictionary::lookup_ja_correction(std::string_view wrong) const {
  // The first strong correction wins, so one from the overlay goes before one from the base. The
  // loop keeps the temporary vector alive, and the explicit move is needed because `c` is a
  // reference.
  for (JaCorrection& c : lookup_ja_corrections(wrong)) {
    if (c.strong) return std::move(c);
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------
// OverlayDict (in memory)

OverlayDict OverlayDict::from_records(std::string version, std::vector<JaReading> ja, std::vector<EnKey> en,
                                      std::vector<WrongReading> corrections) {
  OverlayDict o;
  o.version_ = std::move(version);
  o.ja_ = std::move(ja);
  o.en_ = std::move(en);
  o.corrections_ = std::move(corrections);
  // The stable sort keeps records with equal keys in the order given, so the index built
  // afterwards settles on the one supplied first.
  std::stable_sort(o.ja_.begin(), o.ja_.end(),
                   [](const JaReading& a, const JaReading& b) { return a.reading < b.reading; });
  std::stable_sort(o.en_.begin(), o.en_.end(), [](const EnKey& a, const EnKey& b) { return a.key < b.key; });
  std::stable_sort(o.corrections_.begin(), o.corrections_.end(),
                   [](const WrongReading& a, const WrongReading& b) { return a.wrong < b.wrong; });
  // Counts words, not readings: two readings with 3 and 1 entries give 4. Corrections are counted
  // the same way, while each English record holds exactly one entry.
  o.ja_count_ = 0;
  for (const auto& r : o.ja_) o.ja_count_ += r.entries.size();
  o.en_count_ = o.en_.size();
  o.correction_count_ = 0;
  for (const auto& w : o.corrections_) o.correction_count_ += w.corrections.size();
  // The index stores vector positions, so it can be built only once sorting is done.
  o.rebuild_indexes();
  return o;
}

// Maps each key to its position in the matching vector. It must run again after anything that
// reorders those vectors or changes their keys.
void OverlayDict::rebuild_indexes() {
  ja_index_.clear();
  en_index_.clear();
  corrections_index_.clear();
  ja_index_.reserve(ja_.size());
  en_index_.reserve(en_.size());
  corrections_index_.reserve(corrections_.size());
  // emplace keeps the first position of a key given twice.
  for (std::size_t i = 0; i < ja_.size(); ++i) ja_index_.emplace(ja_[i].reading, i);
  for (std::size_t i = 0; i < en_.size(); ++i) en_index_.emplace(en_[i].key, i);
  for (std::size_t i = 0; i < corrections_.size(); ++i) corrections_index_.emplace(corrections_[i].wrong, i);
}

std::span<const JaEntry> OverlayDict::lookup_ja_exact(std::string_view reading) const {
  const auto it = ja_index_.find(reading);
  if (it == ja_index_.end() || it->second >= ja_.size()) return {};
  // The span points into the overlay's own vector and is good only while the overlay exists
  // unchanged; callers that merge results copy from it.
  return ja_[it->second].entries;
}

const EnEntry* OverlayDict::lookup_en_exact(std::string_view key) const {
  const auto it = en_index_.find(key);
  if (it == en_index_.end() || it->second >= en_.size()) return nullptr;
  // The pointer refers to an element the overlay owns. A missing key gives null, unlike the other
  // two lookups, which return an empty span.
  return &en_[it->second].entry;
}

std::span<const JaCorrection> OverlayDict::lookup_ja_corrections(std::string_view wrong) const {
  const auto it = corrections_index_.find(wrong);
  if (it == corrections_index_.end() || it->second >= corrections_.size()) return {};
  return corrections_[it->second].corrections;
}

OverlayDict OverlayDict::clamp_pos(std::uint32_t pos_size, std::span<const std::uint8_t> classes,
                                   std::uint16_t noun_general) const {
  // An overlay may name ids of another base build; only independent content words and
  // サ変 verbs connect sensibly, so anything else is read as a general noun.
  auto usable = [&](std::uint16_t id) {
    // Tested against both limits, since the id is used as an index into `classes` right after.
    if (id >= pos_size || id >= classes.size()) return false;
    const auto cls = static_cast<PosClass>(classes[id]);
    return cls == PosClass::Content || cls == PosClass::SuruVerb;
  };
  // Only the ids inside entries change in this copy. Keys and their order stay the same, so the
  // positions in the copied index still apply.
  OverlayDict o = *this;
  for (JaReading& r : o.ja_) {
    for (JaEntry& e : r.entries) {
      // The two ids are judged separately. With a pos_size of 10, an entry with lid 12 and a rid
      // of class Content gets a new lid and keeps its rid.
      if (!usable(e.lid)) e.lid = noun_general;
      if (!usable(e.rid)) e.rid = noun_general;
    }
  }
  return o;
}

}  // namespace kiroe::dict
