// The node builders that build_lattice drives, private to the lattice. Each appends to
// the caller's node list; the list is sorted and de-duplicated afterwards, so a builder
// may add the same node twice.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <kiroe/dict/dictionary.hpp>
#include <kiroe/dict/user_store.hpp>
#include <kiroe/lattice/context.hpp>
#include <kiroe/lattice/romaji.hpp>
#include <kiroe/lattice/types.hpp>

namespace kiroe::lattice::detail {

// The answer `table` holds for `key`, worked out by `compute()` the first time it is
// asked; a table that holds `max_size` answers starts over. The per-session memos of
// the builders are such tables.
template <class Table, class Compute>
const typename Table::mapped_type& remembered(Table& table, std::string_view key, std::size_t max_size,
                                              Compute&& compute) {
  if (auto it = table.find(key); it != table.end()) return it->second;
  if (table.size() >= max_size) table.clear();
  return table.emplace(std::string(key), compute()).first->second;
}

// Appends a node with the fields every builder sets; the caller adds notes and flags.
inline LatticeNode& append_node(std::vector<LatticeNode>& nodes, std::string surface, std::string reading,
                                std::uint64_t start, std::uint64_t end, std::int32_t cost, std::uint16_t lid,
                                std::uint16_t rid, SpanKind kind) {
  LatticeNode& n = nodes.emplace_back();
  n.surface = std::move(surface);
  n.reading = std::move(reading);
  n.start = start;
  n.end = end;
  n.cost = cost;
  n.lid = lid;
  n.rid = rid;
  n.kind = kind;
  return n;
}

// Nodes a build appended as copies of kept ones that sat, unchanged, in the previous
// build's input list: `count` nodes from index `at` of this build's list equal those
// from index `from` of the previous one. The builder's reuse check takes these as equal
// without comparing them field by field.
struct CopiedNodes {
  std::uint32_t at = 0;
  std::uint32_t from = 0;
  std::uint32_t count = 0;
};
constexpr std::uint32_t kNotInList = static_cast<std::uint32_t>(-1);

// Kept nodes that join a build's input list where a memo holds them instead of being
// copied into the builders' list: a run of `count` nodes sits before the node `fresh_at`
// of the builders' own. With `block` == kNotInList the run is the span memo's entry
// `entry`; otherwise it is the unit memo's block `block` of this build's span `entry`.
struct BorrowedRun {
  std::uint32_t fresh_at = 0;
  std::uint32_t entry = 0;
  std::uint32_t count = 0;
  bool taken = false;  // a span entry that came over from the previous build with this run
  std::uint32_t block = kNotInList;
};

// What the typo repairs found for each spelling they tried: its kana and its first
// words under a cost limit. The repairs try the same few hundred spellings around the
// same letters again on every key, and nearly all of them name no word. The answers
// depend on the dictionary alone; the owner drops them with it.
struct RepairReads {
  static constexpr std::size_t kMaxReads = 1024;  // then it starts over
  struct Read {
    std::string hiragana;  // empty when the spelling names no word
    std::vector<dict::JaEntry> entries;
  };
  util::StringMap<Read> reads;
  // What one window of swapped or extra letters gave, by its letters and the two flags
  // its variants depend on: those of its variants that name words, in the order they
  // were tried. Most windows give none, so the variants are neither spelled out nor
  // looked up again.
  struct WindowHit {
    std::string spelling;
    Read read;
  };
  util::StringMap<std::vector<WindowHit>> windows;
  std::string key;         // scratch of read()
  std::string window_key;  // scratch of the windows' lookups

  void clear() {
    reads.clear();
    windows.clear();
  }

  // The answer for `spelling` read as final or not, with words below `limit`;
  // `look_up(Read&)` fills one not asked for before.
  template <class LookUp>
  const Read& read(std::string_view spelling, bool final, std::int32_t limit, LookUp&& look_up) {
    key.assign(spelling);
    key.push_back(final ? '\1' : '\0');
    key.append(reinterpret_cast<const char*>(&limit), sizeof limit);
    return remembered(reads, key, kMaxReads, [&] {
      Read r;
      look_up(r);
      return r;
    });
  }
};

// What each kana unit of a span contributed to the previous build: the nodes that start
// at the unit (its fallback, the words and runs from it, its corrections). They depend
// on the unit, the units before it (the context bonuses read the whole kana before a
// word), at least sixteen units after it, and as far as the dictionary walks from it
// read; `last_dep` is the last unit they depend on. A later build of the same span
// whose first units equal the old ones through `last_dep` appends the same nodes.
// Blocks that depend on the end of the span are taken over whole only while the parse
// stays the same (a key that only adds to the pending romaji). Filled and read by
// add_ja_nodes_for_span_inner; owned by a session's conversion cache, one build's worth.
struct UnitMemo {
  // A learning bonus a kept node's cost holds: it decays with the conversion's clock, so
  // the node stays usable under a new clock reading only while the bonus is unchanged.
  struct LearnedUse {
    std::string reading;
    std::string surface;
    std::int32_t bonus = 0;
  };
  // The nodes of one word length or one run of a block, nodes[begin, end): they
  // depend on the first `dep` units only (npos: on the end of the span).
  struct Group {
    std::size_t key = 0;  // the unit the words or the run end before
    std::size_t dep = 0;
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    bool looks_ahead = false;  // words: one of them may be rewarded by the kana after it
  };
  // What all the words of one reading tell the unknown-run pass and the run variants,
  // beyond the first ones that make nodes: whether one of them is common, common
  // enough to break a run, a common enough katakana word, or a known word other than a
  // name.
  struct MatchFacts {
    bool common = false;
    bool run_breaking = false;
    bool katakana = false;
    bool known_not_name = false;
  };
  // One reading the prefix search matched: its length in bytes of kana, the end of its
  // node-making words in the block's `found`, and what all its words tell.
  struct PrefixMatch {
    std::size_t len = 0;
    std::uint32_t end = 0;
    MatchFacts facts;
  };
  struct Block {
    std::size_t unit = 0;
    std::size_t last_dep = 0;
    // Whether the block as a whole may be taken over (through `last_dep`); a block
    // that may not still lends its word and run groups whose units are unchanged.
    bool whole = true;
    std::vector<LatticeNode> nodes;
    // Where `nodes` begin in the input list of the build that last placed them (in the
    // builders' own nodes while that build runs, until the list is laid out).
    std::uint32_t at = kNotInList;
    // Whether that list reads `nodes` where they are: they must then stay as they are
    // until the next build has compared its list with that one.
    bool lent = false;
    std::vector<Group> words;  // by ascending key
    std::vector<Group> runs;   // by ascending key
    std::vector<LearnedUse> learned;
    // What the unit's prefix search found, for the unknown-run pass.
    bool word_start = false;
    bool long_word_start = false;
    std::vector<std::size_t> word_ends;
    // The prefix search's own answer, kept for a block that is not taken over whole
    // when it depends only on the first `words_read` bytes of kana from the unit
    // (npos: on the end of the span): a later build whose units hold the same bytes
    // there reads the same answer without searching the dictionary again.
    std::size_t words_read = static_cast<std::size_t>(-1);
    // The search read all the kana there was and a reading may go on: the answer holds
    // for the readings of at most `words_read` bytes, a later build looks the longer
    // ones up.
    bool words_open = false;
    std::vector<PrefixMatch> matches;
    std::vector<dict::JaEntry> found;
    // When the unit's reading corrections made no node: the bytes of kana from the unit
    // that decided it, as `words_read` for the words (npos: none kept).
    std::size_t no_fixes_read = static_cast<std::size_t>(-1);
  };
  // The characters of a span's kana and what the run variants read from them (as the
  // span builder keeps them), by unit.
  struct SpanChars {
    std::u32string chars;
    std::vector<std::size_t> unit_chars;  // where each unit's begin, and the total
    std::vector<std::uint32_t> loan_marks;
    std::vector<std::uint32_t> chi_marks;
    std::vector<std::uint32_t> long_or_n_marks;
    std::vector<bool> lengthens;
  };
  struct Span {
    std::uint64_t span_start = 0;
    std::int32_t extra_cost = 0;
    bool is_final = false;
    bool typo_correction = false;
    bool allow_split = false;
    std::string left_context;
    std::vector<KanaUnit> units;  // the parse the blocks were made from
    bool ends_input = false;      // the last unit ends the input
    std::vector<Block> blocks;    // by ascending unit
    bool taken = false;           // this build already continues it
    SpanChars chars;              // of `units`
  };
  std::vector<Span> spans;  // the previous build's
  std::vector<Span> next;   // this build's, replacing `spans` at its end
  // Every learning bonus this build's Japanese nodes took, reused ones included, in
  // the order they were taken.
  std::vector<LearnedUse> uses;
  // This build's copies of the previous build's nodes, by kept span or block: `at` in
  // the builders' own nodes, `from` in the previous input list.
  std::vector<CopiedNodes> copies;
  // The blocks of `next` (span, block) whose nodes this build appended to the builders'
  // own, and whose `at` is a position in them until the list is laid out.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> placed;
  // Blocks of `next` whose nodes begin with the first `same` nodes of a block of `spans`
  // that the previous input list reads in place: they hold only the nodes after those
  // until settle() takes the old ones over, once this build no longer compares lists.
  // With `moved`, the other way round: the block of `next` holds the old block's nodes,
  // whose first `same` it lent to this build's list, and the old block the nodes after
  // those.
  struct Unsettled {
    std::uint32_t span = 0;
    std::uint32_t block = 0;
    Block* from = nullptr;
    std::uint32_t same = 0;
    bool moved = false;
  };
  std::vector<Unsettled> unsettled;

  // Makes room for `size` nodes and some more: a block this build lends may take a later
  // build's nodes only where it has room, as the lists still read its first ones.
  static void reserve_growth(std::vector<LatticeNode>& nodes, std::size_t size) {
    if (nodes.capacity() < size) nodes.reserve(size + size / 2);
  }

  void settle() {
    for (const Unsettled& u : unsettled) {
      std::vector<LatticeNode>& nodes = next[u.span].blocks[u.block].nodes;
      std::vector<LatticeNode>& old = u.from->nodes;
      std::vector<LatticeNode>& kept = u.moved ? nodes : old;
      std::vector<LatticeNode>& rest = u.moved ? old : nodes;
      kept.erase(kept.begin() + u.same, kept.end());
      if (!u.moved) reserve_growth(kept, u.same + rest.size());
      kept.insert(kept.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
      if (!u.moved) nodes.swap(old);
    }
    unsettled.clear();
  }

  // What a build starts from, and what it leaves to the next: this build's records in
  // `next` become the previous build's once the old blocks have been taken over.
  void begin_build() {
    next.clear();
    uses.clear();
    copies.clear();
    placed.clear();
    unsettled.clear();
  }
  void end_build() {
    settle();
    spans.swap(next);
    next.clear();
  }
  RepairReads repairs;

  void clear() {
    spans.clear();
    next.clear();
    uses.clear();
    copies.clear();
    placed.clear();
    unsettled.clear();
    repairs.clear();
  }
};

// One Japanese span to convert: [span_start, span_end) of `input`.
struct JaSpanRequest {
  std::string_view input;
  std::uint64_t span_start = 0;
  std::uint64_t span_end = 0;
  bool is_final = false;
  const dict::Dictionary* dict = nullptr;
  const dict::UserStore* store = nullptr;
  std::uint64_t now = 0;  // the conversion's clock, for the learning bonuses
  bool typo_correction = true;
  std::string_view left_context;
  const ContextProfile* profile = nullptr;
  const StringMap<std::vector<std::string>>* kana_keywords = nullptr;  // null without hints
  bool allow_split = true;
  std::int32_t extra_cost = 0;
  // The session's memo of the previous build, or null: everything the request does not
  // name (profile, hints, typo setting, dictionary, store) is the same
  // as when the memo was filled, which its owner guarantees.
  UnitMemo* unit_memo = nullptr;
  // The span's reading (parse_romaji_span of its text under `is_final`) when the caller
  // already has it, or null.
  const RomajiSpan* parsed = nullptr;
  // With the memo: where the blocks taken over whole go instead of being appended to
  // the node list (null: appended). The caller reads them in `unit_memo->next` and
  // keeps the previous build's blocks until its input list is no longer compared.
  std::vector<BorrowedRun>* lend_to = nullptr;
};

// Every Japanese node of the span: dictionary and user words at every kana, fallbacks,
// punctuation, keywords, reading corrections, spelling variants, the pending tail and
// (with typo correction) the romaji typo repairs.
void add_ja_nodes_for_span_inner(const JaSpanRequest& req, std::vector<LatticeNode>& nodes);

// Word nodes for romaji typed with swapped, extra, reordered or repeated letters, with
// the session's answers for the repaired spellings (`reads`, or null).
void add_layer1_romaji_repairs(std::string_view input, std::uint64_t span_start, std::uint64_t span_end, bool is_final,
                               std::span<const KanaUnit> units, std::span<const std::uint64_t> raw_letter_offsets,
                               const dict::Dictionary& dict, std::vector<LatticeNode>& nodes,
                               RepairReads* reads = nullptr);

// SpanKind::PunctOpen / PunctClose for punctuation POS ids, JaWord otherwise.
SpanKind kind_by_lid(const dict::Dictionary& dict, std::uint16_t lid);

struct EnglishMemo;

// The English nodes of one space-separated chunk (or the part of it that is not
// punctuation). `latin_starts` / `latin_ends` collect where English pieces begin and
// end, for the Japanese re-reads around them.
struct EnChunkRequest {
  std::string_view input;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool en_phrase_mode = false;
  bool chunk_final = false;
  const dict::Dictionary* dict = nullptr;
  const dict::UserStore* store = nullptr;
  const ContextProfile* profile = nullptr;
  bool typo_correction = true;
  EnglishMemo* memo = nullptr;  // the session's, or null
};
void add_en_nodes_for_chunk(const EnChunkRequest& req, std::set<std::uint64_t>& latin_ends,
                            std::set<std::uint64_t>& latin_starts, std::vector<LatticeNode>& nodes);

// Whether a lower-case word holds an English word of 3+ (glossary) or 4+ letters at
// its start, or otherwise reads as English followed by Japanese.
bool has_embedded_en_or_ja_tail(std::string_view lower, const dict::Dictionary& dict);

// English word tests over lower-case letter runs ("install", "reactde", "kaisha").
// May an English word start before byte p of the typed text (case matters)?
bool is_valid_en_embed_start(std::string_view typed, std::size_t p);
// 2 to 4 lower-case consonants, not only "n" ("tts", "html").
bool is_consonant_only_acronym(std::string_view s);
// A known common or glossary stem plus a listed suffix ("reacting").
bool is_en_derived_word(std::string_view w, const dict::Dictionary& dict);
// Two known English words written together ("configfile").
bool is_en_compound(std::string_view w, const dict::Dictionary& dict);
// is_en_compound || is_en_derived_word, told which lengths may hold an English word at
// the start of `w` as for has_exact_en_plus_ja_split below.
bool is_en_compound_or_derived(std::string_view w, const dict::Dictionary& dict,
                               std::span<const bool, dict::kMaxEnPrefixBytes + 1> maybe_word);
// A known English word followed by a Japanese tail ("reactdesu").
bool has_exact_en_plus_ja_split(std::string_view w, const dict::Dictionary& dict);
// The same, told which lengths up to dict::kMaxEnPrefixBytes may hold an English word
// at the start of `w` (`maybe_word[l]`; a superset of the lengths with an exact entry):
// only those lengths are looked up.
bool has_exact_en_plus_ja_split(std::string_view w, const dict::Dictionary& dict,
                                std::span<const bool, dict::kMaxEnPrefixBytes + 1> maybe_word);

// How many bytes of a lower-case text decide the answer of common_prefix_search_en for
// it: the length of its shortest prefix that no English key (base or overlay) begins
// with, or kMaxEnPrefixBytes when the text is that long; 0 when every prefix of a
// shorter text may still grow into a key, so that the answer depends on where the text
// ends. Any text that begins with the same deciding bytes gets the same answer.
std::size_t en_prefix_read(const dict::Dictionary& dict, std::string_view text);
// The same for a text whose first `known` prefixes are known to begin some key (its
// first `known` bytes were a text en_prefix_read answered 0 for): only the longer ones
// are looked for.
std::size_t en_prefix_read_after(const dict::Dictionary& dict, std::string_view text, std::size_t known);

// Answers about typed words that the previous builds worked out from the letters and
// the dictionary alone: the English words each position of a chunk starts with, the
// closest spellings of the windows around a letter the romaji reader passed through,
// whether a word reads as two English words or a derived one, and for a short letter
// run whether it reads as clean romaji syllables and the cost of the first Japanese
// word its kana spell. The same words are asked about again on every key. The owner
// drops the answers with the dictionary.
struct EnglishMemo {
  static constexpr std::size_t kMaxWords = 4096;  // per table; then it starts over
  struct PrefixHit {
    std::size_t len = 0;
    dict::EnEntry entry;
  };
  util::StringMap<std::vector<PrefixHit>> prefixes;
  util::StringMap<std::vector<dict::EnEntry>> spellings;
  util::StringMap<bool> compound_or_derived;
  util::StringMap<bool> clean_romaji_runs;
  util::StringMap<std::int32_t> ja_front_costs;  // INT32_MAX: no Japanese word
  util::StringMap<bool> en_ja_splits;            // has_exact_en_plus_ja_split by word
  util::StringMap<bool> split_heads;             // the prefix split's test of a chunk's first letters
  // The spelling correction of a window around a letter the romaji reader passed
  // through, by the window's letters; none for most.
  util::StringMap<std::optional<dict::EnEntry>> window_fixes;

  // The English words each offset of a chunk started with in the builds of the last few
  // chunks, by where the chunk starts. Typing changes a chunk at its end, so a later
  // build of the chunk takes an offset's answer over while the bytes that decided it
  // are unchanged, and searches only the offsets near the end. `fresh` is the scratch
  // record a build fills; keeping it swaps it with the one it replaces.
  struct OffsetHits {
    std::uint32_t begin = 0;  // hits[begin, end)
    std::uint32_t end = 0;
    std::uint32_t read = 0;  // en_prefix_read of the text there; 0: not reusable
    bool searched = false;   // words_inside searched this offset
  };
  struct ChunkHits {
    std::uint64_t start = 0;
    std::string word;  // the chunk, lower-case
    std::vector<OffsetHits> at;
    std::vector<PrefixHit> hits;  // hits[0, used) are this record's
    std::uint32_t used = 0;
    // The romaji reading of the chunk, when the spelling pass asked for it: where each
    // unit starts, the letters it passed through unconverted, where it stopped.
    bool walked = false;
    std::vector<std::uint32_t> unit_starts;
    std::vector<std::uint32_t> raw_letters;
    std::uint32_t walk_end = 0;
    // By offset, the bytes the reading's step from there takes when it reads them as a
    // syllable, 0 when it passes a letter through or waits for more, -1 not read.
    std::vector<std::int8_t> steps;
  };
  static constexpr std::size_t kMaxChunks = 8;
  std::vector<ChunkHits> chunks;
  ChunkHits fresh;

  const ChunkHits* chunk_at(std::uint64_t start) const {
    for (const ChunkHits& c : chunks)
      if (c.start == start) return &c;
    return nullptr;
  }
  // Makes `fresh` the record of its start, replacing the old one (or the oldest record
  // when there are too many).
  void keep_fresh() {
    auto it = std::find_if(chunks.begin(), chunks.end(), [&](const ChunkHits& c) { return c.start == fresh.start; });
    if (it == chunks.end()) {
      if (chunks.size() >= kMaxChunks) chunks.erase(chunks.begin());
      chunks.emplace_back();
      it = chunks.end() - 1;
    }
    std::swap(*it, fresh);
  }
  // Whether the first letters of a chunk may split off as an English-looking word
  // (`compute()` the first time).
  template <class Compute>
  bool split_head(std::string_view letters, Compute&& compute) {
    return remember(split_heads, letters, compute);
  }
  // The correction of a window (`compute()` the first time).
  template <class Compute>
  const std::optional<dict::EnEntry>& window_fix(std::string_view window, Compute&& compute) {
    return remember(window_fixes, window, compute);
  }
  bool en_ja_split(const dict::Dictionary& dict, std::string_view word,
                   std::span<const bool, dict::kMaxEnPrefixBytes + 1> maybe_word) {
    return remember(en_ja_splits, word, [&] { return has_exact_en_plus_ja_split(word, dict, maybe_word); });
  }
  // Heap bytes of the chunk records, the two split tables and the window corrections.
  std::size_t chunk_bytes() const {
    const auto text = [](const std::string& t) { return t.capacity() > 15 ? t.capacity() + 1 : 0; };
    const auto one = [&](const ChunkHits& c) {
      std::size_t b = text(c.word) + c.at.capacity() * sizeof(OffsetHits) + c.hits.capacity() * sizeof(PrefixHit) +
                      (c.unit_starts.capacity() + c.raw_letters.capacity()) * sizeof(std::uint32_t) +
                      c.steps.capacity();
      for (const PrefixHit& h : c.hits) b += text(h.entry.key) + text(h.entry.surface);
      return b;
    };
    std::size_t n = one(fresh) + chunks.capacity() * sizeof(ChunkHits);
    for (const ChunkHits& c : chunks) n += one(c);
    for (const auto& [word, yes] : en_ja_splits) n += sizeof(word) + sizeof(yes) + text(word);
    for (const auto& [word, yes] : split_heads) n += sizeof(word) + sizeof(yes) + text(word);
    for (const auto& [window, fix] : window_fixes) {
      n += sizeof(window) + sizeof(fix) + text(window);
      if (fix) n += text(fix->key) + text(fix->surface);
    }
    return n;
  }

  // Calls `visit(len, entry)` for every English word `text` starts with, in the
  // dictionary's order. A text shorter than the window is searched directly: near the
  // end of the input it grows with every key, so its answer would never be asked for
  // again.
  template <class Visit>
  void prefix_search(const dict::Dictionary& dict, std::string_view text, Visit&& visit) {
    if (text.size() < dict::kMaxEnPrefixBytes) {
      dict.common_prefix_search_en(text, visit);
      return;
    }
    const std::string_view key = text.substr(0, dict::kMaxEnPrefixBytes);
    const auto& hits = remember(prefixes, key, [&] {
      std::vector<PrefixHit> found;
      dict.common_prefix_search_en(key, [&](std::size_t len, const dict::EnEntry& e) { found.push_back({len, e}); });
      return found;
    });
    for (const PrefixHit& h : hits) visit(h.len, h.entry);
  }

  const std::vector<dict::EnEntry>& spelling(const dict::Dictionary& dict, std::string_view word) {
    return remember(spellings, word, [&] { return dict.symspell_lookup(word, 1); });
  }
  bool compound_or_derived_word(const dict::Dictionary& dict, std::string_view word,
                                std::span<const bool, dict::kMaxEnPrefixBytes + 1> maybe_word) {
    return remember(compound_or_derived, word, [&] { return is_en_compound_or_derived(word, dict, maybe_word); });
  }
  bool clean_romaji(std::string_view letters) {
    return remember(clean_romaji_runs, letters, [&] { return is_clean_romaji_syllables(letters); });
  }
  // The cost of the first word the dictionary holds for the letters' kana.
  std::int32_t ja_front_cost(const dict::Dictionary& dict, std::string_view letters) {
    return remember(ja_front_costs, letters, [&] { return ja_front_cost_of(dict, letters); });
  }
  static std::int32_t ja_front_cost_of(const dict::Dictionary& dict, std::string_view letters) {
    const auto ja = dict.lookup_ja_exact(parse_romaji_span(letters, 0, true).hiragana);
    return ja.empty() ? std::numeric_limits<std::int32_t>::max() : ja.front().cost;
  }

 private:
  template <class Table, class Compute>
  static const typename Table::mapped_type& remember(Table& table, std::string_view key, Compute&& compute) {
    return remembered(table, key, kMaxWords, compute);
  }
};

}  // namespace kiroe::lattice::detail
