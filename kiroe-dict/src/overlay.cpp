// Reading overlay dictionaries: a downloaded JSON file of extra words, English words
// and reading corrections. The engine core calls OverlayDict::load_file on its own
// thread with no lock held; the result is immutable and shared by every Dictionary
// that carries it.
//
// Loading is all or nothing, in two stages. First the whole file is read under strict
// typing, so one mistyped value anywhere (a cost of 40000, a "lid" of -1) refuses the
// file. Then every item is validated; a bad item is dropped and counted, and the file
// is refused when more than one item in twenty is bad, since such a file is broken
// rather than merely carrying a stray entry.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kiroe/dict/builder.hpp"
#include "kiroe/dict/dictionary.hpp"
#include "kiroe/util/char_class.hpp"
#include "kiroe/util/file_io.hpp"
#include "kiroe/util/strict_json.hpp"
#include "kiroe/util/text.hpp"
#include "kiroe/util/utf8.hpp"

namespace kiroe::dict {

namespace {

namespace json = kiroe::util::json;

// Applied to the size from stat, to the read loop and to the payload itself, so bytes handed
// straight to from_json_bytes meet the same limit as a file.
constexpr std::uint64_t kMaxOverlayBytes = 16'777'216;
// Counts the items of the three lists together, as read and before duplicates merge.
constexpr std::size_t kMaxOverlayItems = 10'000;
constexpr std::size_t kMaxEntriesPerReading = 8;
// Both bounds are inclusive and narrower than the field's type. A cost of 20000 fits in 16 bits,
// so it passes the typed read and is dropped later as one bad item; 40000 does not fit and refuses
// the file.
constexpr std::int32_t kMinCost = 1500;
constexpr std::int32_t kMaxCost = 10000;

// ---- text rules -------------------------------------------------------------------

std::string_view default_corr_reason() { return "読み補正"; }

bool contains_url_scheme(std::string_view text) {
  const std::string lowered = kiroe::util::ascii_lower(text);
  for (std::string_view scheme : {"http://", "https://", "javascript:", "file://", "data:"})
    if (lowered.find(scheme) != std::string::npos) return true;
  return false;
}

// Characters that render invisibly or reorder text: a downloaded word carrying one
// could show the user something other than what gets committed.
bool is_rejected_code_point(char32_t cp) {
  struct Range {
    char32_t lo, hi;
  };
  // Both ends of a range are included. Combining marks from U+0300 are listed, so "e" followed by
  // U+0301 is refused while the single character U+00E9 passes.
  static constexpr std::array<Range, 13> kRejected{{
      {0x0000, 0x001F},
      {0x007F, 0x009F},
      {0x0300, 0x036F},
      {0x200B, 0x200F},
      {0x202A, 0x202E},
      {0x2060, 0x2060},
      {0x2066, 0x2069},
      {0xFE00, 0xFE0F},
      {0xFEFF, 0xFEFF},
      {0xE000, 0xF8FF},
      {0xE0100, 0xE01EF},
      {0xF0000, 0xFFFFD},
      {0x100000, 0x10FFFD},
  }};
  for (const Range& r : kRejected)
    if (cp >= r.lo && cp <= r.hi) return true;
  return false;
}

// Empty text passes, so callers that need content test the length themselves. next_code_point
// moves pos forward, which is what ends the loop.
bool is_safe_text(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (is_rejected_code_point(kiroe::util::next_code_point(text, pos))) return false;
  }
  return !contains_url_scheme(text);
}

// Lengths are in characters, not bytes: three kana take nine bytes of UTF-8 but count as 3. The
// walk stops at the first character past the maximum, so an overlong text is not scanned to its
// end.
bool is_reading(std::string_view text, std::size_t min_chars, std::size_t max_chars) {
  std::size_t n = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!kiroe::util::is_reading_char(kiroe::util::next_code_point(text, pos))) return false;
    if (++n > max_chars) return false;
  }
  return n >= min_chars;
}

// Both limits are inclusive. A minimum of 0 admits empty text, which merge_corrections uses for a
// correction without a surface.
bool char_count_within(std::string_view text, std::size_t min_chars, std::size_t max_chars) {
  const std::size_t n = kiroe::util::count_chars(text);
  return n >= min_chars && n <= max_chars;
}

bool cost_in_range(std::int16_t cost) { return cost >= kMinCost && cost <= kMaxCost; }

// ---- the file as read -------------------------------------------------------------

struct OverlayJaInput {
  std::string reading;
  std::string surface;
  // read_ja passes this initial value as the fallback, so it is the cost of an item whose JSON has
  // none. The same holds for the initial values in the two structs below.
  std::int16_t cost = 3500;
  // Optional, because 0 is a possible id and could not stand for "absent". merge_ja fills in the
  // missing ones.
  std::optional<std::uint16_t> lid;
  std::optional<std::uint16_t> rid;
};

struct OverlayEnInput {
  std::string key;
  std::string surface;
  std::int16_t cost = 2600;
  bool dev_glossary = true;
  bool proper_cased = false;
  bool common_tier35 = false;
  bool upper_only = false;
  bool code_token = false;
};

struct OverlayJaCorrInput {
  std::string wrong_reading;
  std::string right_reading;
  std::string surface;
  // The default applies when the key is absent. A reason that is present but blank is trimmed to
  // nothing and then fails the one-character minimum in merge_corrections.
  std::string reason{default_corr_reason()};
  bool strong = true;
};

struct OverlayFileRaw {
  std::uint32_t schema_version = 0;
  std::string version;
  std::vector<OverlayJaInput> ja_entries;
  std::vector<OverlayEnInput> en_entries;
  std::vector<OverlayJaCorrInput> ja_corrections;
};

// The readers address fields by their position in these tables, not by name: r->get(3) is
// en_entries. Reordering a table without changing the matching numbers would read the wrong field.
constexpr std::array<json::FieldSpec, 5> kRootFields{{
    {"schema_version", true},
    {"version", true},
    {"ja_entries", false},
    {"en_entries", false},
    {"ja_corrections", false},
}};
constexpr std::array<json::FieldSpec, 5> kJaFields{{
    {"reading", true},
    {"surface", true},
    {"cost", false},
    {"lid", false},
    {"rid", false},
}};
constexpr std::array<json::FieldSpec, 8> kEnFields{{
    {"key", true},
    {"surface", true},
    {"cost", false},
    {"dev_glossary", false},
    {"proper_cased", false},
    {"common_tier35", false},
    {"upper_only", false},
    {"code_token", false},
}};
constexpr std::array<json::FieldSpec, 5> kCorrFields{{
    {"wrong_reading", true},
    {"right_reading", true},
    {"surface", false},
    {"reason", false},
    {"strong", false},
}};

// Assigns a typed read or returns its message from the enclosing function.
#define KIROE_TRY_ASSIGN(lhs, expr)                                     \
  do {                                                                  \
    auto kiroe_r_ = (expr);                                             \
    if (!kiroe_r_) return std::unexpected(std::move(kiroe_r_.error())); \
    lhs = std::move(*kiroe_r_);                                         \
  } while (0)

// The first field that fails its typed read returns its message at once, and read_list and
// read_overlay_json pass it on until the whole file is refused.
std::expected<OverlayJaInput, std::string> read_ja(const json::Value& v) {
  auto r = json::RecordReader::read(v, "OverlayJaInput", kJaFields);
  if (!r) return std::unexpected(std::move(r.error()));
  OverlayJaInput in;
  KIROE_TRY_ASSIGN(in.reading, r->string_or(0, ""));
  KIROE_TRY_ASSIGN(in.surface, r->string_or(1, ""));
  // The macro evaluates the read before it assigns, so in.cost still holds its initial value when
  // it is passed as the fallback.
  KIROE_TRY_ASSIGN(in.cost, r->integer_or<std::int16_t>(2, in.cost));
  KIROE_TRY_ASSIGN(in.lid, r->optional_integer<std::uint16_t>(3));
  KIROE_TRY_ASSIGN(in.rid, r->optional_integer<std::uint16_t>(4));
  return in;
}

std::expected<OverlayEnInput, std::string> read_en(const json::Value& v) {
  auto r = json::RecordReader::read(v, "OverlayEnInput", kEnFields);
  if (!r) return std::unexpected(std::move(r.error()));
  OverlayEnInput in;
  KIROE_TRY_ASSIGN(in.key, r->string_or(0, ""));
  KIROE_TRY_ASSIGN(in.surface, r->string_or(1, ""));
  KIROE_TRY_ASSIGN(in.cost, r->integer_or<std::int16_t>(2, in.cost));
  KIROE_TRY_ASSIGN(in.dev_glossary, r->bool_or(3, in.dev_glossary));
  KIROE_TRY_ASSIGN(in.proper_cased, r->bool_or(4, in.proper_cased));
  KIROE_TRY_ASSIGN(in.common_tier35, r->bool_or(5, in.common_tier35));
  KIROE_TRY_ASSIGN(in.upper_only, r->bool_or(6, in.upper_only));
  KIROE_TRY_ASSIGN(in.code_token, r->bool_or(7, in.code_token));
  return in;
}

std::expected<OverlayJaCorrInput, std::string> read_corr(const json::Value& v) {
  auto r = json::RecordReader::read(v, "OverlayJaCorrInput", kCorrFields);
  if (!r) return std::unexpected(std::move(r.error()));
  OverlayJaCorrInput in;
  KIROE_TRY_ASSIGN(in.wrong_reading, r->string_or(0, ""));
  KIROE_TRY_ASSIGN(in.right_reading, r->string_or(1, ""));
  KIROE_TRY_ASSIGN(in.surface, r->string_or(2, ""));
  KIROE_TRY_ASSIGN(in.reason, r->string_or(3, default_corr_reason()));
  KIROE_TRY_ASSIGN(in.strong, r->bool_or(4, in.strong));
  return in;
}

// Turns one optional JSON array into records. A null pointer stands for an absent list and gives
// an empty one, while a value that is not an array, or a single unreadable item, fails the whole
// list.
template <class T, class ReadOne>
std::expected<std::vector<T>, std::string> read_list(const json::Value* v, ReadOne read_one) {
  std::vector<T> out;
  if (v == nullptr) return out;
  auto items = json::get_array(*v);
  if (!items) return std::unexpected(std::move(items.error()));
  out.reserve(items->size());
  for (const json::Value& item : *items) {
    auto one = read_one(item);
    if (!one) return std::unexpected(std::move(one.error()));
    out.push_back(std::move(*one));
  }
  return out;
}

// First stage of loading: it settles types only. Lengths, characters and cost limits are left to
// the merge functions, which can drop one item and keep the rest.
std::expected<OverlayFileRaw, std::string> read_overlay_json(std::string_view bytes) {
  // Keep: only the keys a record lists may not repeat; an unknown key is skipped
  // however often it appears.
  auto doc = json::parse(bytes, json::DuplicateKeys::Keep);
  if (!doc) return std::unexpected(std::move(doc.error()));
  auto r = json::RecordReader::read(*doc, "OverlayFileRaw", kRootFields);
  if (!r) return std::unexpected(std::move(r.error()));
  OverlayFileRaw raw;
  KIROE_TRY_ASSIGN(raw.schema_version, r->integer_or<std::uint32_t>(0, 0));
  KIROE_TRY_ASSIGN(raw.version, r->string_or(1, ""));
  KIROE_TRY_ASSIGN(raw.ja_entries, read_list<OverlayJaInput>(r->get(2), read_ja));
  KIROE_TRY_ASSIGN(raw.en_entries, read_list<OverlayEnInput>(r->get(3), read_en));
  KIROE_TRY_ASSIGN(raw.ja_corrections, read_list<OverlayJaCorrInput>(r->get(4), read_corr));
  return raw;
}

#undef KIROE_TRY_ASSIGN

// ---- validation and merging -------------------------------------------------------

std::string trimmed(std::string_view s) { return std::string(kiroe::util::trim(s)); }

// Valid Japanese items grouped by reading, in order of first appearance; equal
// (surface, lid, rid) items merge into the cheaper one.
std::vector<OverlayDict::JaReading> merge_ja(std::vector<OverlayJaInput>& items, std::uint16_t default_pos,
                                             std::uint64_t& invalid) {
  std::vector<OverlayDict::JaReading> readings;
  // Maps a reading to its index in readings. An index stays right when push_back moves the
  // vector's storage, where a pointer or reference would not.
  util::StringMap<std::size_t> by_reading;
  for (OverlayJaInput& item : items) {
    std::string reading = trimmed(item.reading);
    std::string surface = trimmed(item.surface);
    // Tests the trimmed strings, so surrounding blanks do not count towards the limits. A reading
    // needs at least two characters, so an overlay cannot add a word read as a single kana.
    const bool valid = is_reading(reading, 2, 10) && char_count_within(surface, 1, 32) && is_safe_text(surface) &&
                       cost_in_range(item.cost);
    if (!valid) {
      ++invalid;
      continue;
    }
    // The right id falls back to the left id already settled, not directly to default_pos. An item
    // with only lid 5 gets 5 and 5; one with only rid 5 gets default_pos and 5.
    const std::uint16_t lid = item.lid.value_or(default_pos);
    const std::uint16_t rid = item.rid.value_or(lid);
    // The size taken here is the index that the push on the next line fills. The map entry must be
    // made before reading is moved into the new record.
    auto [it, inserted] = by_reading.try_emplace(reading, readings.size());
    if (inserted) readings.push_back(OverlayDict::JaReading{std::move(reading), {}});
    std::vector<JaEntry>& entries = readings[it->second].entries;
    auto same = std::find_if(entries.begin(), entries.end(),
                             [&](const JaEntry& e) { return e.lid == lid && e.rid == rid && e.surface == surface; });
    // A duplicate is not a bad item: it lowers the stored cost if it is cheaper and leaves the
    // invalid count alone. Costs 3000 and 2500 for the same word leave one entry at 2500.
    if (same != entries.end()) {
      same->cost = std::min(same->cost, item.cost);
      continue;
    }
    entries.push_back(JaEntry{std::move(surface), lid, rid, item.cost});
  }
  // Sorting waits until the items are all merged, because a later duplicate can still lower a
  // cost. Entries equal in cost and surface but not in ids keep their file order, as the sort is
  // stable.
  for (OverlayDict::JaReading& r : readings) {
    std::stable_sort(r.entries.begin(), r.entries.end(), [](const JaEntry& a, const JaEntry& b) {
      if (a.cost != b.cost) return a.cost < b.cost;
      return kiroe::util::byte_less(a.surface, b.surface);
    });
    // The list is sorted by now, so the cut removes the dearest entries. The cut ones count as
    // invalid: a reading with ten distinct entries keeps eight and adds 2 to the count that can
    // refuse the file.
    if (r.entries.size() > kMaxEntriesPerReading) {
      invalid += r.entries.size() - kMaxEntriesPerReading;
      r.entries.resize(kMaxEntriesPerReading);
    }
  }
  return readings;
}

// Groups English items by their lowercased key and keeps one entry per key, in order of first
// appearance. A repeated key is merged and not counted as invalid.
std::vector<OverlayDict::EnKey> merge_en(std::vector<OverlayEnInput>& items, std::uint64_t& invalid) {
  std::vector<OverlayDict::EnKey> keys;
  util::StringMap<std::size_t> by_key;
  for (OverlayEnInput& item : items) {
    std::string key = kiroe::util::ascii_lower(kiroe::util::trim(item.key));
    std::string surface = trimmed(item.surface);
    // Admits ASCII from "!" to "~", so a key with an inner space or a non-ASCII byte fails,
    // whether char is signed or not. As each character is then one byte, key.size() below is also
    // the character count.
    const bool printable = std::all_of(key.begin(), key.end(), [](char c) { return c >= 0x21 && c <= 0x7E; });
    const bool valid = key.size() >= 2 && key.size() <= 32 && printable && !contains_url_scheme(key) &&
                       char_count_within(surface, 1, 48) && is_safe_text(surface) && cost_in_range(item.cost);
    if (!valid) {
      ++invalid;
      continue;
    }
    std::uint8_t flags = 0;
    // A surface that differs from the lowercased key sets the flag even when the file says false:
    // "GitHub" under the key "github" is enough.
    if (item.proper_cased || surface != key) flags |= kEnProperCased;
    if (item.dev_glossary) flags |= kEnDevGlossary;
    if (item.common_tier35) flags |= kEnCommonTier35;
    if (item.upper_only) flags |= kEnUpperOnly;
    if (item.code_token) flags |= kEnCodeToken;
    auto [it, inserted] = by_key.try_emplace(key, keys.size());
    if (inserted) {
      // Braced initializers are evaluated from left to right, so the outer key is copied before
      // the inner entry moves the string away. Swapping the two would leave the outer key
      // moved-from.
      keys.push_back(OverlayDict::EnKey{key, EnEntry{std::move(key), std::move(surface), item.cost, flags}});
      continue;
    }
    // A cheaper item replaces the whole entry, surface, cost and flags together. The flags of the
    // two items are not combined.
    EnEntry& stored = keys[it->second].entry;
    // Keys that differ only in case are one word; the cheaper spelling wins and, at
    // equal cost, the first one in the file stays.
    if (item.cost < stored.cost) stored = EnEntry{std::move(key), std::move(surface), item.cost, flags};
  }
  return keys;
}

// Groups corrections by wrong reading. Unlike the two merges above it keeps each valid item,
// duplicates included, so one wrong reading can offer several corrections in file order.
std::vector<OverlayDict::WrongReading> merge_corrections(std::vector<OverlayJaCorrInput>& items,
                                                         std::uint64_t& invalid) {
  std::vector<OverlayDict::WrongReading> out;
  util::StringMap<std::size_t> by_wrong;
  for (OverlayJaCorrInput& item : items) {
    std::string wrong = trimmed(item.wrong_reading);
    std::string right = trimmed(item.right_reading);
    std::string surface = trimmed(item.surface);
    std::string reason = trimmed(item.reason);
    // Comparing after trimming also rejects a pair that differs only in surrounding blanks. The
    // surface may be empty, but the reason may not.
    const bool valid = is_reading(wrong, 3, 24) && is_reading(right, 3, 24) && wrong != right &&
                       char_count_within(surface, 0, 32) && is_safe_text(surface) && char_count_within(reason, 1, 64) &&
                       is_safe_text(reason);
    if (!valid) {
      ++invalid;
      continue;
    }
    auto [it, inserted] = by_wrong.try_emplace(wrong, out.size());
    if (inserted) out.push_back(OverlayDict::WrongReading{wrong, {}});
    // Here wrong is finally moved. The map insertion and the new group's key on the lines above
    // still needed its text, so this step must stay last.
    out[it->second].corrections.push_back(
        JaCorrection{std::move(wrong), std::move(right), std::move(surface), std::move(reason), item.strong});
  }
  return out;
}

// Copies the text into a string, since a later strerror call may overwrite the storage it returns.
std::string os_error(int err) { return std::strerror(err); }

}  // namespace

// Runs the two stages on bytes already in memory. The cheap limits come first: size before
// parsing, then schema version, overlay version and item count before any item is validated.
// default_pos is the POS id for Japanese items that give no lid.
std::expected<OverlayDict, std::string> OverlayDict::from_json_bytes(std::string_view bytes,
                                                                     std::uint16_t default_pos) {
  if (bytes.size() > kMaxOverlayBytes)
    return std::unexpected("overlay payload exceeds " + std::to_string(kMaxOverlayBytes) + " bytes");

  auto raw = read_overlay_json(bytes);
  if (!raw) return std::unexpected("invalid overlay JSON: " + raw.error());

  if (raw->schema_version != 1)
    return std::unexpected("unsupported overlay schema_version: " + std::to_string(raw->schema_version));

  std::string version = trimmed(raw->version);
  // The limit of 64 is in bytes: 21 three-byte kana take 63 and fit, 22 take 66 and do not.
  if (version.empty() || version.size() > 64 || !is_safe_text(version))
    return std::unexpected(std::string("overlay version must not be empty"));

  // Taken from the lists as read, so merged duplicates still count in the total that the share of
  // bad items is measured against.
  const std::size_t total = raw->ja_entries.size() + raw->en_entries.size() + raw->ja_corrections.size();
  if (total > kMaxOverlayItems)
    return std::unexpected("overlay entry count " + std::to_string(total) + " exceeds limit " +
                           std::to_string(kMaxOverlayItems));

  // One counter runs through the three merges, so the limit applies to the file as a whole and not
  // to each list.
  std::uint64_t invalid = 0;
  auto ja = merge_ja(raw->ja_entries, default_pos, invalid);
  auto en = merge_en(raw->en_entries, invalid);
  auto corrections = merge_corrections(raw->ja_corrections, invalid);

  // Integer form of "more than 5%". With 100 items, 5 bad ones give 100 > 100 and pass, while 6
  // give 120 and refuse. Below 20 items a single bad one is enough: 1 × 20 > 19.
  if (total > 0 && invalid * 20 > total)
    return std::unexpected("overlay validation failed: " + std::to_string(invalid) + "/" + std::to_string(total) +
                           " invalid entries (>5%)");

  return OverlayDict::from_records(std::move(version), std::move(ja), std::move(en), std::move(corrections));
}

// Reads the whole file into memory and hands it to from_json_bytes, which does the checking of its
// content. Failures of stat, open and read come back as messages that name the path.
std::expected<OverlayDict, std::string> OverlayDict::load_file(const std::filesystem::path& path,
                                                               std::uint16_t default_pos) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return std::unexpected("failed to stat overlay " + quote_path(path) + ": " + os_error(errno));
  // Refuse an oversized download before reading any of it.
  if (static_cast<std::uint64_t>(st.st_size) > kMaxOverlayBytes)
    return std::unexpected("overlay file exceeds " + std::to_string(kMaxOverlayBytes) + " bytes");

  // A FIFO in the overlay's place would block a plain open forever.
  auto opened = util::open_regular_file(path);
  if (!opened) return std::unexpected("failed to read overlay " + quote_path(path) + ": " + opened.error());
  const int fd = *opened;
  std::string bytes;
  // st_size has passed the limit test above, so this reserves at most 16 MiB.
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  // Read at most one byte past the limit: a file that grew after the stat is then
  // refused by the payload test instead of being read without bound.
  char buf[1 << 16];
  // The size is tested before each read of up to 65,536 bytes, so the buffer can pass the limit by
  // at most one such chunk before the loop ends.
  while (bytes.size() <= kMaxOverlayBytes) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal interrupted the read before any data arrived. Nothing is lost, so the read is
      // simply tried again.
      if (errno == EINTR) continue;
      // Saved before close, which may set errno itself and hide the reason the read failed.
      const int err = errno;
      ::close(fd);
      return std::unexpected("failed to read overlay " + quote_path(path) + ": " + os_error(err));
    }
    // Zero means end of file. A read shorter than the buffer does not, so the loop goes on after
    // one.
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // The descriptor is already closed here, so no error return during parsing or validation can
  // leave it open.
  return from_json_bytes(bytes, default_pos);
}

}  // namespace kiroe::dict
