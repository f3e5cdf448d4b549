// The dictionary writer and the English lexicon rules.
//
// Output is deterministic: every order the file depends on comes from stable sorts of
// the input or from byte order, never from hash-map iteration.
#include "kiroe/dict/writer.hpp"

#include <algorithm>
#include <unordered_set>

#include "byte_io.hpp"
#include "kiroe/util/text.hpp"
#include "kiroe/util/utf8.hpp"

namespace kiroe::dict {

namespace {

// Turns parsed word, correction and context data into one binary dictionary image, and separately
// merges English word lists into entries of the kind that image takes. build_dict_from_parts
// checks the table sizes, then sorts, thins and encodes each kind of record into its own byte
// buffer. All texts go through one shared StringPool, which is taken only after the last record is
// encoded, since interning is what hands out offsets. The sections are then laid out behind a
// blank header, which is overwritten once their offsets are known. build_en_lexicon lets glossary
// lines override the word tiers and returns one entry per lower-case key.
constexpr std::size_t kPoolReserve = 4u << 20;
constexpr std::size_t kPoolIndexReserve = 200'000;
constexpr std::size_t kLexiconReserve = 64'000;
// Applies to the word tiers only; glossary keys are not measured against it.
constexpr std::size_t kMaxEnWordBytes = 24;

void put_u16(std::string& out, std::uint16_t v) {
  char b[2];
  detail::store_u16(b, v);
  out.append(b, 2);
}
void put_u32(std::string& out, std::uint32_t v) {
  char b[4];
  detail::store_u32(b, v);
  out.append(b, 4);
}
void put_u64(std::string& out, std::uint64_t v) {
  char b[8];
  detail::store_u64(b, v);
  out.append(b, 8);
}
// Six bytes, offset before length. Record sizes build on this: a reading record is 6 + 4 + 2 = 12
// bytes, and a Japanese entry is 2 + 2 + 2 + 6 = 12.
void put_ref(std::string& out, StringRef r) {
  put_u32(out, r.offset);
  put_u16(out, r.len);
}

// Hashes through the pointer, so the entries must neither move nor change while a set holds them.
// Cost is left out, which lets two entries that differ only in cost meet as duplicates.
struct TripleHash {
  std::size_t operator()(const RawJaEntry* e) const noexcept {
    std::size_t h = std::hash<std::string_view>{}(e->surface);
    return h ^ (std::size_t{e->lid} << 1) ^ (std::size_t{e->rid} << 17);
  }
};
// Must compare the same three fields TripleHash mixes; a field added to one alone would break the
// duplicate check.
struct TripleEq {
  bool operator()(const RawJaEntry* a, const RawJaEntry* b) const noexcept {
    return a->surface == b->surface && a->lid == b->lid && a->rid == b->rid;
  }
};

}  // namespace

StringPool::StringPool() {
  pool_.reserve(kPoolReserve);
  index_.reserve(kPoolIndexReserve);
}

// A text seen before gets its earlier reference back and adds no bytes, so a surface spelled like
// its reading is stored once.
StringRef StringPool::intern(std::string_view text) {
  if (auto it = index_.find(text); it != index_.end()) return it->second;
  // A reference's length is 16 bits. Cutting an over-long text at a character boundary
  // keeps the pool's references on UTF-8 boundaries; a cut mid-character would make the
  // reader refuse the whole file.
  std::size_t len = text.size();
  if (len > kMaxTextBytes) len = util::floor_char_boundary(text, kMaxTextBytes);
  // The offset is read before the append, so it points at the text's first byte.
  const StringRef ref{static_cast<std::uint32_t>(pool_.size()), static_cast<std::uint16_t>(len)};
  pool_.append(text.substr(0, len));
  // The key is the uncut text. Two long texts that differ only past the cut therefore get separate
  // references, while the same long text finds its first one again.
  index_.emplace(std::string(text), ref);
  return ref;
}

// Takes the entry vectors by value because it sorts, thins and empties them. Mismatched table
// sizes are reported before anything is built.
std::expected<BuiltDict, std::string> build_dict_from_parts(std::uint32_t pos_size, const SpecialPosIds& special_pos,
                                                            std::span<const std::uint8_t> pos_classes,
                                                            std::span<const std::int16_t> conn_costs,
                                                            std::vector<RawJaEntry> ja_entries,
                                                            std::vector<RawJaCorrection> corrections,
                                                            std::vector<RawEnEntry> en_entries,
                                                            std::vector<RawContextPair> context_pairs) {
  // Widened before multiplying: in 32 bits a pos_size of 65536 would give 0 cells and an empty
  // matrix would pass.
  const std::uint64_t cells = std::uint64_t{pos_size} * pos_size;
  if (conn_costs.size() != cells) {
    return std::unexpected(std::string("conn_matrix length does not match pos_size^2"));
  }
  if (pos_classes.size() != pos_size) {
    return std::unexpected(std::string("pos_classes length does not match pos_size"));
  }

  // Offsets follow the order of the intern calls below, so reordering those passes changes the
  // output bytes even for the same input.
  StringPool pool;

  // Japanese words, grouped by reading in byte order; within a reading the input order
  // survives the grouping, so the cost sort below keeps it among equal costs.
  std::stable_sort(ja_entries.begin(), ja_entries.end(),
                   [](const RawJaEntry& a, const RawJaEntry& b) { return a.reading < b.reading; });
  std::string readings_sec, entries_sec;
  std::uint64_t reading_count = 0, entry_count = 0;
  // Points into ja_entries, which must not grow or be reordered inside the loop.
  std::vector<RawJaEntry*> group;
  std::unordered_set<const RawJaEntry*, TripleHash, TripleEq> seen;
  for (std::size_t i = 0; i < ja_entries.size();) {
    // Entries i up to but not including j share one reading. The first always matches itself, so
    // each round moves forward.
    std::size_t j = i;
    while (j < ja_entries.size() && ja_entries[j].reading == ja_entries[i].reading) ++j;
    group.clear();
    for (std::size_t k = i; k < j; ++k) group.push_back(&ja_entries[k]);
    std::stable_sort(group.begin(), group.end(),
                     [](const RawJaEntry* a, const RawJaEntry* b) { return a->cost < b->cost; });
    // The cheapest of each (surface, lid, rid) survives: it sorts first.
    seen.clear();
    seen.reserve(group.size());
    // An insert that fails means a cheaper or earlier equal triple is already in. With one surface
    // and id pair at 5000 and 6000, the 5000 enters first and the 6000 is erased.
    std::erase_if(group, [&](const RawJaEntry* e) { return !seen.insert(e).second; });

    const StringRef reading_ref = pool.intern(ja_entries[i].reading);
    // The cap comes after the duplicates are gone, so they take up no places, and what it cuts is
    // the costliest tail.
    const std::size_t k = std::min(group.size(), kMaxEntriesPerReading);
    put_ref(readings_sec, reading_ref);
    // Index of this reading's first entry, written before the count grows. Readings with 2 and 3
    // entries start at 0 and 2, and the next one at 5.
    put_u32(readings_sec, static_cast<std::uint32_t>(entry_count));
    put_u16(readings_sec, static_cast<std::uint16_t>(k));
    for (std::size_t m = 0; m < k; ++m) {
      const RawJaEntry& e = *group[m];
      const StringRef surface_ref = pool.intern(e.surface);
      put_u16(entries_sec, e.lid);
      put_u16(entries_sec, e.rid);
      // A negative cost keeps its two's-complement bits: -1 is stored as 65535.
      put_u16(entries_sec, static_cast<std::uint16_t>(e.cost));
      put_ref(entries_sec, surface_ref);
    }
    entry_count += k;
    ++reading_count;
    i = j;
  }
  // The texts needed are already copied into the pool. From here on, the pointers left in group
  // and seen dangle and must not be followed.
  ja_entries.clear();
  ja_entries.shrink_to_fit();

  // Corrections by wrong reading; strong ones first so a lookup meets them first.
  std::stable_sort(corrections.begin(), corrections.end(), [](const RawJaCorrection& a, const RawJaCorrection& b) {
    // Corrections equal in both respects keep their input order, and none are dropped as
    // duplicates.
    if (a.wrong != b.wrong) return a.wrong < b.wrong;
    return a.strong && !b.strong;
  });
  std::string corrections_sec;
  for (const RawJaCorrection& c : corrections) {
    put_ref(corrections_sec, pool.intern(c.wrong));
    put_ref(corrections_sec, pool.intern(c.right));
    put_ref(corrections_sec, pool.intern(c.surface));
    put_ref(corrections_sec, pool.intern(c.reason));
    corrections_sec.push_back(c.strong ? '\1' : '\0');
    // Pads the record to 4 * 6 + 1 + 3 = 28 bytes.
    corrections_sec.append(3, '\0');
  }

  // English words by key, the first of each key kept, numbered in that order.
  std::stable_sort(en_entries.begin(), en_entries.end(),
                   [](const RawEnEntry& a, const RawEnEntry& b) { return a.key < b.key; });
  // unique only compares neighbours, so it depends on the sort above; the stable sort puts the
  // earliest input entry of each key in front.
  en_entries.erase(std::unique(en_entries.begin(), en_entries.end(),
                               [](const RawEnEntry& a, const RawEnEntry& b) { return a.key == b.key; }),
                   en_entries.end());
  std::string en_sec;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> index;
  std::vector<std::uint64_t> key_hashes;
  std::string deletion;
  // The position i is stored in the deletion index as the entry's number, so en_entries must keep
  // this order from here on.
  for (std::size_t i = 0; i < en_entries.size(); ++i) {
    const RawEnEntry& e = en_entries[i];
    put_ref(en_sec, pool.intern(e.key));
    put_ref(en_sec, pool.intern(e.surface));
    put_u16(en_sec, static_cast<std::uint16_t>(e.cost));
    en_sec.push_back(static_cast<char>(e.flags));
    en_sec.push_back('\0');
    // The entry itself is already written. Short keys such as "the" and upper-only words merely
    // get no deletion records.
    if (e.key.size() < 4 || (e.flags & kEnUpperOnly) != 0) continue;
    // One record per distinct deletion hash of the key ("book" drops either 'o' to "bok").
    key_hashes.clear();
    // Drops one byte at a time. "book" yields "ook", "bok", "bok" and "boo", hence three records.
    for (std::size_t p = 0; p < e.key.size(); ++p) {
      deletion.assign(e.key, 0, p);
      deletion.append(e.key, p + 1);
      const std::uint64_t h = fnv1a64(deletion);
      if (std::find(key_hashes.begin(), key_hashes.end(), h) != key_hashes.end()) continue;
      key_hashes.push_back(h);
      index.emplace_back(h, static_cast<std::uint32_t>(i));
    }
  }
  // Sorts by hash, then entry number. No pair occurs twice, so an unstable sort still gives a
  // single possible order.
  std::sort(index.begin(), index.end());
  std::string index_sec;
  index_sec.reserve(index.size() * kSymspellRecordSize);
  for (const auto& [h, idx] : index) {
    put_u64(index_sec, h);
    put_u32(index_sec, idx);
  }

  // Context pairs by (left, right) key; the largest bonus of duplicates sorts first and
  // survives.
  struct KeyedPair {
    // Noun, particle and word reach the image only as these two keys; their texts are not
    // interned.
    std::uint64_t left;
    std::uint64_t right;
    std::int16_t bonus;
  };
  std::vector<KeyedPair> pairs;
  pairs.reserve(context_pairs.size());
  for (const RawContextPair& p : context_pairs) {
    pairs.push_back({context_left_key(p.noun), context_right_key(p.particle, p.word), p.bonus});
  }
  context_pairs.clear();
  context_pairs.shrink_to_fit();
  // Pairs that tie on all three fields are identical, so the unstable sort cannot affect the
  // output.
  std::sort(pairs.begin(), pairs.end(), [](const KeyedPair& a, const KeyedPair& b) {
    if (a.left != b.left) return a.left < b.left;
    if (a.right != b.right) return a.right < b.right;
    return a.bonus > b.bonus;
  });
  pairs.erase(
      std::unique(pairs.begin(), pairs.end(),
                  [](const KeyedPair& a, const KeyedPair& b) { return a.left == b.left && a.right == b.right; }),
      pairs.end());
  std::string pairs_sec;
  pairs_sec.reserve(pairs.size() * kContextPairRecordSize);
  for (const KeyedPair& p : pairs) {
    put_u64(pairs_sec, p.left);
    put_u64(pairs_sec, p.right);
    put_u16(pairs_sec, static_cast<std::uint16_t>(p.bonus));
    // Fills the record to 8 + 8 + 2 + 6 = 24 bytes, which keeps the 64-bit keys of the next record
    // 8-byte aligned.
    pairs_sec.append(6, '\0');
  }

  // Assemble: header placeholder, then the sections 8-byte aligned in header order.
  const std::string pool_bytes = pool.take();
  DictHeader header;
  header.pos_size = pos_size;
  header.pos = special_pos;
  std::string out(kDictHeaderSize, '\0');
  // Records the offset after the padding and before the data. The count is in records, except for
  // the string pool, where it is in bytes.
  auto place = [&](SectionId id, std::uint64_t count, auto&& append) {
    // At size 13 this adds 3 bytes; at 16 the outer remainder turns 8 into 0, so an aligned
    // section gets no padding.
    out.append((8 - out.size() % 8) % 8, '\0');
    header.section(id) = {out.size(), count};
    append();
  };
  place(SectionId::ConnMatrix, cells, [&] {
    out.reserve(out.size() + cells * 2);
    for (std::int16_t c : conn_costs) put_u16(out, static_cast<std::uint16_t>(c));
  });
  place(SectionId::PosIsContent, pos_size,
        [&] { out.append(reinterpret_cast<const char*>(pos_classes.data()), pos_classes.size()); });
  place(SectionId::JaReadings, reading_count, [&] { out += readings_sec; });
  place(SectionId::JaEntries, entry_count, [&] { out += entries_sec; });
  place(SectionId::JaCorrections, corrections.size(), [&] { out += corrections_sec; });
  place(SectionId::EnEntries, en_entries.size(), [&] { out += en_sec; });
  place(SectionId::SymspellIndex, index.size(), [&] { out += index_sec; });
  place(SectionId::StringPool, pool_bytes.size(), [&] { out += pool_bytes; });
  // Without pairs the slot stays zero and nothing follows the pool, as in files written
  // before the section existed.
  if (!pairs.empty()) place(SectionId::ContextPairs, pairs.size(), [&] { out += pairs_sec; });
  // Encoded only now, because each place call fills in a header slot. The result overwrites the
  // zeros reserved at the front, so no offset shifts.
  const auto encoded = header.encode();
  std::copy(encoded.begin(), encoded.end(), out.begin());

  BuiltDict built;
  built.stats.readings = reading_count;
  built.stats.ja_entries = entry_count;
  built.stats.corrections = corrections.size();
  built.stats.en_entries = en_entries.size();
  built.stats.index_records = index.size();
  built.stats.context_pairs = pairs.size();
  // Has to be read before out is moved into the result below.
  built.stats.total_bytes = out.size();
  built.stats.pos_size = pos_size;
  built.bytes = std::move(out);
  return built;
}

// Knows lower-case forms only, so the caller lowers the word first. The one-letter numerals are
// not listed.
bool is_roman_numeral_noise(std::string_view word) {
  static constexpr std::string_view kNumerals[] = {"ii",   "iii", "iv", "vi",  "vii",  "viii",  "ix",  "xi", "xii",
                                                   "xiii", "xiv", "xv", "xvi", "xvii", "xviii", "xix", "xx"};
  return std::find(std::begin(kNumerals), std::end(kNumerals), word) != std::end(kNumerals);
}

namespace {

// Borrows the caller's words. The cost and flags go to each new entry from this tier, and min_len
// counts bytes.
struct Tier {
  std::span<const std::string> words;
  std::int16_t cost;
  std::uint8_t flags;
  std::size_t min_len;
};

// Word-list hygiene: plain English words only. Possessives ("user's"), quoted or
// hyphen-edged fragments, digits and roman numerals ("XIV") are noise in the lists.
bool acceptable_list_word(std::string_view w, std::size_t min_len) {
  if (w.size() < min_len || w.size() > kMaxEnWordBytes) return false;
  if (std::any_of(w.begin(), w.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return false;
  }
  // Case matters here: "A" and "i" are refused. Only a tier with min_len 1 lets single letters get
  // this far.
  if (w.size() == 1) return w == "a" || w == "I";
  if (w.ends_with("'s") || w.ends_with('\'') || w.starts_with('\'') || w.starts_with('-') || w.ends_with('-')) {
    return false;
  }
  // Inner apostrophes and hyphens pass without counting, so "don't" and "e-mail" are accepted
  // while a digit anywhere refuses the word.
  std::size_t letters = 0;
  for (char c : w) {
    if (util::is_ascii_alpha(c)) {
      ++letters;
    } else if (c != '\'' && c != '-') {
      return false;
    }
  }
  if (letters < 2) return false;
  return !is_roman_numeral_noise(util::ascii_lower(w));
}

}  // namespace

// The tiers go first and the glossary second, so a glossary line has the last word on its key.
std::vector<RawEnEntry> build_en_lexicon(std::span<const std::string> tier35, std::span<const std::string> tier50,
                                         std::span<const std::string> tier60, std::string_view glossary) {
  util::StringMap<RawEnEntry> map;
  map.reserve(kLexiconReserve);

  // Cheapest tier first: a word listed in several tiers is created with its lowest cost.
  const Tier tiers[] = {{tier35, 3600, kEnCommonTier35, 1}, {tier50, 4900, 0, 3}, {tier60, 6100, 0, 3}};
  for (const Tier& tier : tiers) {
    for (const std::string& raw : tier.words) {
      const std::string_view w = util::trim(raw);
      if (!acceptable_list_word(w, tier.min_len)) continue;
      std::string key = util::ascii_lower(w);
      const bool capitalised = util::is_ascii_upper(w[0]);
      if (auto it = map.find(key); it != map.end()) {
        RawEnEntry& stored = it->second;
        if (tier.cost < stored.cost) {
          stored.cost = tier.cost;
          stored.flags |= tier.flags;
        }
        // A lower-case occurrence anywhere means the word is not a proper name.
        if (!capitalised && stored.surface != key) {
          // If "March" came from the first tier and "march" from the third, the entry keeps cost
          // 3600 but is now spelled "march". A later "March" does not change it back.
          stored.surface = key;
          stored.flags &= static_cast<std::uint8_t>(~kEnProperCased);
        }
        continue;
      }
      // The entry takes a copy of key, since the original is moved into the map next.
      RawEnEntry e{key, std::string(w), tier.cost,
                   static_cast<std::uint8_t>(tier.flags | (capitalised ? kEnProperCased : 0))};
      map.emplace(std::move(key), std::move(e));
    }
  }

  std::size_t pos = 0;
  while (pos < glossary.size()) {
    std::size_t nl = glossary.find('\n', pos);
    // A last line without a newline runs to the end of the text; pos then passes the size and the
    // loop stops.
    if (nl == std::string_view::npos) nl = glossary.size();
    std::string_view line = glossary.substr(pos, nl - pos);
    pos = nl + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = util::trim(line);
    if (line.empty() || line.starts_with('#')) continue;
    // The first four tab-separated fields; any further fields are ignored.
    std::string_view fields[4];
    std::size_t nfields = 0, start = 0;
    // Empty fields count, so two tabs in a row still delimit a field. When no tab is left, start
    // becomes size + 1 and ends the loop.
    while (nfields < 4 && start <= line.size()) {
      std::size_t tab = line.find('\t', start);
      if (tab == std::string_view::npos) tab = line.size();
      fields[nfields++] = line.substr(start, tab - start);
      start = tab + 1;
    }
    if (nfields < 4) continue;
    std::string key = util::ascii_lower(util::trim(fields[0]));
    const std::string_view surface = util::trim(fields[1]);
    const std::string_view kind = util::trim(fields[3]);
    if (key.empty() || surface.empty()) continue;
    // Defaults for any kind not named below. Every glossary cost lies under the cheapest tier's
    // 3600.
    std::uint8_t flags = kEnDevGlossary | kEnCommonTier35;
    std::int16_t cost = 2700;
    if (kind == "code") {
      flags = kEnDevGlossary | kEnCodeToken, cost = 2550;
    } else if (kind == "upper" || kind == "proper") {
      flags = kEnProperCased | kEnDevGlossary, cost = 2500;
    } else if (kind == "upper_only") {
      // kEnUpperOnly is the flag that keeps the word out of the deletion index in
      // build_dict_from_parts.
      flags = kEnProperCased | kEnDevGlossary | kEnUpperOnly, cost = 2500;
    }
    RawEnEntry e{key, std::string(surface), cost, flags};
    // Replaces the whole entry, flags and surface included, rather than merging as the tiers do.
    // Of two glossary lines with one key, the later wins.
    map.insert_or_assign(std::move(key), std::move(e));
  }

  std::vector<RawEnEntry> out;
  out.reserve(map.size());
  for (auto& [key, e] : map) out.push_back(std::move(e));
  // The map yields its entries in no fixed order. Keys are unique, so this sort alone settles the
  // result.
  std::sort(out.begin(), out.end(), [](const RawEnEntry& a, const RawEnEntry& b) { return a.key < b.key; });
  return out;
}

}  // namespace kiroe::dict
