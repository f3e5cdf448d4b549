// The dictionary writer: turns POS tables, Japanese words, reading corrections,
// English words and word-context pairs held in memory into one binary dictionary image (format.hpp), plus the
// English lexicon rules that make English entries from tiered word lists and the
// developer glossary.
//
// Used by the dictionary builder tool and the built-in mini dictionary. It reads and
// writes no files and shares nothing; the same inputs in the same order give the same
// bytes. Files built from inconsistent material (POS ids out of range, ...) are written
// anyway and refused when opened.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kiroe/dict/dictionary.hpp"
#include "kiroe/dict/format.hpp"

namespace kiroe::dict {

struct RawJaEntry {
  std::string reading;
  std::string surface;
  std::uint16_t lid = 0;
  std::uint16_t rid = 0;
  std::int16_t cost = 0;
};

struct RawJaCorrection {
  std::string wrong;
  std::string right;
  std::string surface;  // may be empty
  std::string reason;
  bool strong = false;
};

struct RawEnEntry {
  std::string key;  // ASCII lower case by convention
  std::string surface;
  std::int16_t cost = 0;
  std::uint8_t flags = 0;
};

// A noun, the particle after it and the content word after that, with the cost bonus
// conversion takes off a path that has the three in a row. `bonus` is 1..32767.
struct RawContextPair {
  std::string noun;
  std::string particle;
  std::string word;
  std::int16_t bonus = 0;
};

struct DictBuildStats {
  std::uint64_t build_time_ms = 0;  // 0 from the writer; the builder adds its own time
  std::uint64_t readings = 0;
  std::uint64_t ja_entries = 0;
  std::uint64_t corrections = 0;
  std::uint64_t en_entries = 0;
  std::uint64_t index_records = 0;
  std::uint64_t context_pairs = 0;
  std::uint64_t total_bytes = 0;
  std::uint32_t pos_size = 0;
};

struct BuiltDict {
  std::string bytes;
  DictBuildStats stats;
};

// The string pool under construction: each distinct text is stored once.
class StringPool {
 public:
  StringPool();
  // The reference of the text, appending it when new. A text longer than 65535 bytes
  // is stored as its longest leading part of at most 65535 bytes that ends on a
  // character boundary, so the file still opens.
  StringRef intern(std::string_view text);
  const std::string& bytes() const { return pool_; }
  std::string take() { return std::move(pool_); }

 private:
  std::string pool_;
  util::StringMap<StringRef> index_;
};

// Writes the image. `pos_classes` has one byte per POS id, `conn_costs` pos_size^2
// cells row-major (row = right id of the earlier word). Fails only when those two
// lengths disagree with pos_size. Words of one reading are ordered by cost (stable),
// duplicates of one (surface, lid, rid) keep the cheapest, and a reading keeps at most
// 65535 words; English entries keep the first of each key. Context pairs are stored by
// their keys, one per (left key, right key) with the largest bonus of its duplicates
// (a bonus outside 1..32767 is written as given, and the file is refused when opened).
// Without pairs the image is the same as
// one written before the context_pairs section existed (its header slot stays zero).
std::expected<BuiltDict, std::string> build_dict_from_parts(std::uint32_t pos_size, const SpecialPosIds& special_pos,
                                                            std::span<const std::uint8_t> pos_classes,
                                                            std::span<const std::int16_t> conn_costs,
                                                            std::vector<RawJaEntry> ja_entries,
                                                            std::vector<RawJaCorrection> corrections,
                                                            std::vector<RawEnEntry> en_entries,
                                                            std::vector<RawContextPair> context_pairs = {});

// One entry per distinct key, sorted by key: the three word-list tiers (costs 3600,
// 4900, 6100) and the tab-separated glossary (key, surface, unused, kind), whose lines
// replace word-list entries.
std::vector<RawEnEntry> build_en_lexicon(std::span<const std::string> tier35, std::span<const std::string> tier50,
                                         std::span<const std::string> tier60, std::string_view glossary);

// True for the roman numerals the lexicon leaves out ("ii" .. "xx"); `word` is lower case.
bool is_roman_numeral_noise(std::string_view word);

}  // namespace kiroe::dict
