// The binary base dictionary ("kiroe.dict"): constants of the byte layout, the decoded
// header, the record values every lookup returns, and the hash of the fuzzy index.
//
// The file is a 256-byte header followed by nine flat, little-endian sections of
// fixed-size records (the ninth, word-context pairs, may be empty and absent); kiroe-dict/FORMAT.md gives the byte layout. The writer
// (writer.hpp) produces it, the reader (dictionary.hpp) validates and maps it. Everything
// here is pure and thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kiroe::dict {

inline constexpr std::string_view kDictMagic = "KIROEDIC";
inline constexpr std::uint32_t kDictVersion = 1;
inline constexpr std::size_t kDictHeaderSize = 256;
inline constexpr std::uint32_t kMaxPosSize = 16384;
// A string reference's length field is 16 bits wide.
inline constexpr std::size_t kMaxTextBytes = 65535;
// A reading's entry count is 16 bits wide.
inline constexpr std::size_t kMaxEntriesPerReading = 65535;

inline constexpr std::size_t kConnCellSize = 2;
inline constexpr std::size_t kJaReadingRecordSize = 12;
inline constexpr std::size_t kJaEntryRecordSize = 12;
inline constexpr std::size_t kJaCorrectionRecordSize = 28;
inline constexpr std::size_t kEnEntryRecordSize = 16;
inline constexpr std::size_t kSymspellRecordSize = 12;
inline constexpr std::size_t kContextPairRecordSize = 24;

// The nine sections in header order (also the order the writer lays them out).
enum class SectionId : std::uint8_t {
  ConnMatrix = 0,
  PosIsContent = 1,
  JaReadings = 2,
  JaEntries = 3,
  JaCorrections = 4,
  EnEntries = 5,
  SymspellIndex = 6,
  StringPool = 7,
  // Files written before this section existed have zeros in its header slot, which
  // reads as an empty section.
  ContextPairs = 8,
};
inline constexpr std::size_t kSectionCount = 9;

// The section's name as validation messages spell it ("ja_entries out of bounds").
std::string_view section_name(SectionId id);

// Bits of EnEntry::flags.
inline constexpr std::uint8_t kEnProperCased = 1;   // the surface keeps its capitals
inline constexpr std::uint8_t kEnDevGlossary = 2;   // from the developer glossary or an overlay
inline constexpr std::uint8_t kEnCommonTier35 = 4;  // in the most common English tier
inline constexpr std::uint8_t kEnUpperOnly = 8;     // acronym; kept out of fuzzy lookups
inline constexpr std::uint8_t kEnCodeToken = 16;    // a programming token

// Class byte of a POS id (section pos_is_content).
enum class PosClass : std::uint8_t {
  Other = 0,          // symbols, auxiliaries, BOS/EOS, ...
  Content = 1,        // independent nouns, verbs, adjectives, adverbs, ...
  Prefix = 2,         // 接頭詞
  SuruVerb = 3,       // サ変・スル verbs
  Suffix = 4,         // 接尾 (counters excepted)
  Dependent = 5,      // 非自立 and 特殊
  FinalParticle = 6,  // 終助詞
  Particle = 7,       // other 助詞
  PersonName = 8,     // 人名
  Counter = 9,        // 助数詞
};

struct DictSection {
  std::uint64_t offset = 0;
  std::uint64_t count = 0;
  friend bool operator==(const DictSection&, const DictSection&) = default;
};

// The nine special POS ids, in header order.
struct SpecialPosIds {
  std::uint16_t pos_bos_eos = 0;
  std::uint16_t pos_noun_sahen = 0;
  std::uint16_t pos_noun_general = 0;
  std::uint16_t pos_noun_proper = 0;
  std::uint16_t pos_noun_number = 0;
  std::uint16_t pos_punct_open = 0;
  std::uint16_t pos_punct_close = 0;
  std::uint16_t pos_punct_period = 0;
  std::uint16_t pos_punct_comma = 0;
  friend bool operator==(const SpecialPosIds&, const SpecialPosIds&) = default;
};

// A text in the string pool: offset from the start of the pool, length in bytes.
struct StringRef {
  std::uint32_t offset = 0;
  std::uint16_t len = 0;
  friend bool operator==(const StringRef&, const StringRef&) = default;
};

struct DictHeader {
  std::array<DictSection, kSectionCount> sections{};
  std::uint32_t pos_size = 0;
  SpecialPosIds pos{};

  DictSection& section(SectionId id) { return sections[static_cast<std::size_t>(id)]; }
  const DictSection& section(SectionId id) const { return sections[static_cast<std::size_t>(id)]; }

  // Checks size, magic and version only; the reader validates everything else.
  static std::expected<DictHeader, std::string> decode(std::string_view bytes);
  std::array<std::uint8_t, kDictHeaderSize> encode() const;
};

// One Japanese word of a reading.
struct JaEntry {
  std::string surface;
  std::uint16_t lid = 0;
  std::uint16_t rid = 0;
  std::int16_t cost = 0;
  friend bool operator==(const JaEntry&, const JaEntry&) = default;
};

// One English word. `key` is the ASCII lower-case lookup key.
struct EnEntry {
  std::string key;
  std::string surface;
  std::int16_t cost = 0;
  std::uint8_t flags = 0;

  bool proper_cased() const { return (flags & kEnProperCased) != 0; }
  bool dev_glossary() const { return (flags & kEnDevGlossary) != 0; }
  bool common_tier35() const { return (flags & kEnCommonTier35) != 0; }
  bool upper_only() const { return (flags & kEnUpperOnly) != 0; }
  bool code_token() const { return (flags & kEnCodeToken) != 0; }
  friend bool operator==(const EnEntry&, const EnEntry&) = default;
};

// A reading users often type by mistake (`wrong`, ふいんき) and the reading it stands for
// (`right`, ふんいき), optionally for one written form; `reason` is the note conversion
// shows on the corrected word.
struct JaCorrection {
  std::string wrong;
  std::string right;
  std::string surface;
  std::string reason;
  bool strong = false;
  friend bool operator==(const JaCorrection&, const JaCorrection&) = default;
};

// Little-endian reads at a byte position. The whole value must lie inside the bytes;
// otherwise the program stops, so use them only where validation proved the range.
std::uint32_t read_u32(std::string_view bytes, std::size_t pos);
std::uint64_t read_u64(std::string_view bytes, std::size_t pos);

inline constexpr std::uint64_t kFnv1a64Basis = 0xcbf29ce484222325ULL;

// 64-bit FNV-1a, the hash of the fuzzy index's deletions and of the context-pair keys.
// Passing the hash of a text as `h` continues it: fnv1a64(b, fnv1a64(a)) is the hash of
// the concatenation a + b.
constexpr std::uint64_t fnv1a64(std::string_view s, std::uint64_t h = kFnv1a64Basis) {
  for (char c : s) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

// Keys of the context_pairs section: a noun (the left side) and a particle followed by
// the content word after it (the right side). The right key hashes particle, one 0x00
// byte, word as one text, so ("に", "かけ") and ("にか", "け") stay apart.
constexpr std::uint64_t context_left_key(std::string_view noun_surface) { return fnv1a64(noun_surface); }
constexpr std::uint64_t context_right_key(std::string_view particle, std::string_view word_surface) {
  return fnv1a64(word_surface, fnv1a64(std::string_view("\0", 1), fnv1a64(particle)));
}

}  // namespace kiroe::dict
