// Lattice construction: every reading of the typed input as nodes over byte ranges.
// It lays down the begin node, the typed spaces, the literal spans of the scanner
// (paths, URLs, identifiers, numbers, code), and per space-separated chunk the profile
// keywords, punctuation split off English, English words and phrases and the Japanese
// words of every romaji reading. An English piece may run straight into a romaji
// particle ("reactde" = React + で), so the Japanese readings on either side of an
// English boundary are read again from that boundary. Finally nodes crossing a clause
// boundary the user fixed are dropped, and the list is sorted and de-duplicated.
//
// Called by convert_nbest only, on the caller's thread. With a session's conversion
// cache, a Japanese span converted by the previous build under the same conditions
// gets that build's nodes again instead of being converted anew (JaSpanMemo), read
// where the memo holds them rather than copied into the builder's list, and a span
// converted anew takes over the nodes of its unchanged kana units (UnitMemo), read in
// place the same way when the span reaches the end of the input.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <type_traits>

#include <kiroe/dict/dictionary.hpp>
#include <kiroe/dict/user_store.hpp>
#include <kiroe/lattice/context.hpp>
#include <kiroe/lattice/lattice.hpp>
#include <kiroe/lattice/romaji.hpp>
#include <kiroe/lattice/tokenizer.hpp>
#include <kiroe/lattice/tokenizer/predicates.hpp>
#include <kiroe/lattice/tokenizer/word_lists.hpp>
#include <kiroe/util/text.hpp>
#include <kiroe/util/utf8.hpp>

#include "lattice/builders.hpp"
#include "lattice/costs.hpp"
#include "lattice/incremental_state.hpp"
#include "lattice/stages.hpp"

namespace kiroe::lattice {
namespace {

using namespace std::string_view_literals;
using namespace detail;  // the tuned costs (lattice/costs.hpp)
using detail::add_ja_nodes_for_span_inner;
using detail::has_embedded_en_or_ja_tail;

// Re-reads around an English boundary reach this far past the nearest kana unit.
constexpr std::uint64_t kReparseWindow = 24;

// In place of a start offset: a node the list leaves out. Offsets stay far below it,
// as the list's positions do.
constexpr std::uint32_t kDroppedNode = ~std::uint32_t{0};

constexpr std::array kTwoLetterParticles = {"wo"sv, "de"sv, "ni"sv, "no"sv, "ga"sv, "ha"sv, "wa"sv, "to"sv, "mo"sv};
constexpr std::array kShortEnglishWords = {
    "a"sv,   "i"sv,   "am"sv,  "an"sv,  "as"sv,  "at"sv,  "be"sv,  "by"sv,  "do"sv,  "go"sv,  "he"sv,
    "hi"sv,  "if"sv,  "in"sv,  "is"sv,  "it"sv,  "me"sv,  "my"sv,  "no"sv,  "of"sv,  "on"sv,  "or"sv,
    "so"sv,  "to"sv,  "up"sv,  "us"sv,  "we"sv,  "and"sv, "are"sv, "but"sv, "can"sv, "for"sv, "had"sv,
    "has"sv, "her"sv, "him"sv, "his"sv, "how"sv, "not"sv, "now"sv, "one"sv, "our"sv, "out"sv, "own"sv,
    "she"sv, "the"sv, "too"sv, "two"sv, "use"sv, "was"sv, "way"sv, "who"sv, "why"sv, "you"sv};

template <std::size_t N>
bool in_list(const std::array<std::string_view, N>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

bool is_phrase_leading(char c) { return c == '"' || c == '\'' || c == '(' || c == '[' || c == '`' || c == '{'; }
bool is_phrase_trailing(char c) {
  switch (c) {
    case '!':
    case '"':
    case '\'':
    case ')':
    case ',':
    case '.':
    case ':':
    case ';':
    case '?':
    case ']':
    case '`':
    case '}': return true;
    default: return false;
  }
}
bool is_ascii_punct(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60) || (u >= 0x7B && u <= 0x7E);
}
bool is_word_byte(char c) { return util::is_ascii_alnum(c) || c == '-' || c == '_'; }
bool all_word_bytes(std::string_view s) { return std::all_of(s.begin(), s.end(), is_word_byte); }
bool all_alnum(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return util::is_ascii_alnum(c); });
}
bool all_alpha(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return util::is_ascii_alpha(c); });
}

// The longest first letters of a chunk that may split off as an English-looking word.
constexpr std::size_t kMaxSplitHead = 14;

// Whether the lower-case first letters `p` of a chunk may be split off as an English-
// looking word: no clean romaji, no known word and no English word or Japanese tail
// inside, and the reader passes a letter through (or leaves one pending) within the
// first and the last five. The letters alone decide it.
bool is_split_head(std::string_view p, const dict::Dictionary& dict) {
  if (is_clean_romaji_syllables(p) || !all_alnum(p) || dict.lookup_en_exact(p).has_value() ||
      has_embedded_en_or_ja_tail(p, dict)) {
    return false;
  }
  const RomajiSpan alone = parse_romaji_span(p, 0, true);
  std::vector<std::uint64_t> unread(alone.raw_letter_offsets);
  if (!alone.pending.empty()) unread.push_back(p.size() - alone.pending.size());
  if (unread.empty()) return false;
  const auto [lo, hi] = std::minmax_element(unread.begin(), unread.end());
  return *lo < 6 && p.size() - *hi < 6;
}

bool begins_with_small_kana(std::string_view kana) {
  for (auto k : {"ぁ"sv, "ぃ"sv, "ぅ"sv, "ぇ"sv, "ぉ"sv, "ゃ"sv, "ゅ"sv, "ょ"sv}) {
    if (kana.starts_with(k)) return true;
  }
  return false;
}

std::int32_t phrase_length_cost(std::size_t len, std::int32_t per_byte, std::int32_t long_offset) {
  const auto n = static_cast<std::int32_t>(len);
  return len < kLongPhraseFrom ? per_byte * n : kLongPhrasePerByte * n - long_offset;
}

// What one word of a spaced input says about the whole being English or code.
enum class PhraseWord : std::uint8_t { NotPhrase, Weak, Strong };

PhraseWord phrase_word(std::string_view w, bool code_marker, const dict::Dictionary& dict) {
  std::size_t b = 0;
  std::size_t e = w.size();
  while (b < e && is_phrase_leading(w[b])) ++b;
  while (e > b && is_phrase_trailing(w[e - 1])) --e;
  if (w.starts_with('#') || (w.starts_with('<') && w.ends_with('>'))) {
    while (b < e && (w[b] == '<' || w[b] == '#')) ++b;
    while (e > b && w[e - 1] == '>') --e;
  }
  const std::string_view core = w.substr(b, e - b);
  const auto verdict = [](bool strong) { return strong ? PhraseWord::Strong : PhraseWord::Weak; };
  if (core.empty()) {
    if (!std::all_of(w.begin(), w.end(), is_ascii_punct)) return PhraseWord::NotPhrase;
    return PhraseWord::Strong;
  }
  const std::string lower = util::ascii_lower(core);
  const bool number = std::all_of(core.begin(), core.end(),
                                  [](char c) { return util::is_ascii_digit(c) || c == ',' || c == '-' || c == '.'; }) &&
                      std::any_of(core.begin(), core.end(), [](char c) { return util::is_ascii_digit(c); });
  const bool known = dict.lookup_en_exact(lower).has_value();
  const bool is_short = in_list(kShortEnglishWords, lower);
  const bool contraction = is_ascii_contraction(core);
  const bool code_like =
      is_clean_code_phrase_token(core, w, dict) || std::all_of(core.begin(), core.end(), is_ascii_punct);
  if (number) return PhraseWord::Strong;
  if (known) return verdict(!(core.size() <= 2 && !code_like));
  if (is_short) return verdict(code_like);
  if (contraction) return PhraseWord::Strong;
  if (code_marker && core.size() == 1) {
    if (!(util::is_ascii_alpha(core[0]) || code_like)) return PhraseWord::NotPhrase;
    return verdict(code_like);
  }
  if (core.size() >= 2 && core.size() <= 14 &&
      std::all_of(core.begin(), core.end(), [](char c) { return util::is_ascii_alnum(c) || c == '-'; }) &&
      !is_clean_romaji_syllables(lower)) {
    if (has_embedded_en_or_ja_tail(lower, dict) && !code_like) return PhraseWord::NotPhrase;
    return verdict(code_like);
  }
  if (!code_like) return PhraseWord::NotPhrase;
  return PhraseWord::Strong;
}

// Whether the whole input reads as an English sentence or a line of code ("git push
// origin main"), which puts every chunk into English mode. `memo`, when given, keeps
// each word's verdict: the words before the one being typed are asked about again on
// every key.
bool is_english_or_code_phrase(std::string_view input, const dict::Dictionary& dict, PhraseWordMemo* memo) {
  std::vector<std::string_view> words;
  for (std::size_t pos = 0; pos < input.size();) {
    const std::size_t sp = input.find(' ', pos);
    const std::size_t end = sp == std::string_view::npos ? input.size() : sp;
    if (end > pos) words.push_back(input.substr(pos, end - pos));
    pos = end + 1;
  }
  if (words.size() < 2) return false;

  bool code_marker = false;
  for (auto w : words) {
    if (in_list(words::kCodeMarkerWords, w) || w.find_first_of("[({;") != std::string_view::npos ||
        w.starts_with('#') || w.starts_with('"') || w.starts_with('\'') ||
        (w.size() >= 2 && w[0] == '+' && util::is_ascii_alnum(w[1])) ||
        (w.size() >= 3 && w.front() == '<' && w.back() == '>')) {
      code_marker = true;
    }
  }

  bool any_strong = false;
  for (auto w : words) {
    PhraseWord v;
    if (memo) {
      v = static_cast<PhraseWord>(
          memo->verdict(w, code_marker, [&] { return static_cast<std::uint8_t>(phrase_word(w, code_marker, dict)); }));
    } else {
      v = phrase_word(w, code_marker, dict);
    }
    if (v == PhraseWord::NotPhrase) return false;
    any_strong |= v == PhraseWord::Strong;
  }
  if (words.size() == 2 && !any_strong) return code_marker;
  return true;
}

// With no space in the input, English mode follows the text before the caret: the
// user is in the middle of an English sentence when it ends with a space after at
// least two ASCII words ("see the ").
bool left_context_is_english(const ConvertOptions& options) {
  if (!options.context.left) return false;
  const std::string_view left = *options.context.left;
  if (!left.ends_with(' ')) return false;
  const std::string_view rest = util::trim_end(left);
  if (rest.empty()) return false;
  const char last = rest.back();
  if (!(util::is_ascii_alnum(last) || std::string_view("!'),.?]").find(last) != std::string_view::npos)) {
    return false;
  }
  std::size_t b = rest.size();
  while (b > 0 && static_cast<unsigned char>(rest[b - 1]) < 0x80 && rest[b - 1] != '\n') --b;
  const std::string_view run = rest.substr(b);
  std::size_t words_with_letters = 0;
  std::size_t pos = 0;
  while (pos < run.size()) {
    while (pos < run.size() && (run[pos] == ' ' || run[pos] == '\t' || run[pos] == '\r' || run[pos] == '\v' ||
                                run[pos] == '\f' || run[pos] == '\n')) {
      ++pos;
    }
    const std::size_t start = pos;
    bool letter = false;
    while (pos < run.size() && !(run[pos] == ' ' || run[pos] == '\t' || run[pos] == '\r' || run[pos] == '\v' ||
                                 run[pos] == '\f' || run[pos] == '\n')) {
      letter |= util::is_ascii_alpha(run[pos]);
      ++pos;
    }
    if (pos > start && letter) ++words_with_letters;
  }
  return words_with_letters >= 2;
}

// Offset of the two- or four-letter particle at the start of `s`, as its length; 0 if none.
std::size_t particle_len_at(std::string_view s, bool with_yori) {
  if (s.size() >= 4 && (s.starts_with("kara") || s.starts_with("made") || (with_yori && s.starts_with("yori")))) {
    return 4;
  }
  if (s.size() >= 2 && in_list(kTwoLetterParticles, s.substr(0, 2))) return 2;
  return 0;
}

// Drops what the previous build kept that holds a learning bonus the conversion's clock
// has since changed. Returns whether a span entry or a block the previous input list
// reads in place went.
bool forget_clock_dependent(JaSpanMemo& m, const dict::UserStore& store, std::uint64_t now) {
  if (store.learning().empty()) return false;
  const auto moved = [&](const std::vector<UnitMemo::LearnedUse>& learned) {
    return std::any_of(learned.begin(), learned.end(), [&](const UnitMemo::LearnedUse& u) {
      return store.learning_cost_bonus_at(u.reading, u.surface, now) != u.bonus;
    });
  };
  const std::size_t dropped = std::erase_if(m.entries, [&](const JaSpanMemo::Entry& e) { return moved(e.learned); });
  bool lent_dropped = false;
  for (auto& sp : m.units.spans) {
    std::erase_if(sp.blocks, [&](const UnitMemo::Block& b) {
      const bool goes = moved(b.learned);
      lent_dropped |= goes && b.lent;
      return goes;
    });
  }
  return dropped > 0 || lent_dropped;
}

// to[k] = first + k for every k below count, four at a time: the input list and its
// origins are laid out anew on every key, thousands of entries long, mostly in runs
// of consecutive nodes.
template <typename T>
T* fill_consecutive(T* to, T first, std::size_t count) {
  // Four lanes of offsets from `first`, each stepping by four: the compiler makes them
  // vector adds. A pointer's lanes stay offsets, so that none is formed past the end of
  // what `first` points into.
  using Lane = std::conditional_t<std::is_pointer_v<T>, std::ptrdiff_t, T>;
  Lane a = 0;
  Lane b = 1;
  Lane c = 2;
  Lane d = 3;
  std::size_t k = 0;
  for (; k + 4 <= count; k += 4) {
    to[k] = first + a;
    to[k + 1] = first + b;
    to[k + 2] = first + c;
    to[k + 3] = first + d;
    a += 4;
    b += 4;
    c += 4;
    d += 4;
  }
  for (; k < count; ++k) to[k] = first + k;
  return to + count;
}

// The positions in a build's input list of its own nodes: the borrowed runs placed
// before a node come first. The memos ask in the order the builders made the nodes, so
// a cursor walks the runs once; a position before the last one asked starts it over.
class ListPositions {
 public:
  explicit ListPositions(std::span<const BuildBuffers::BorrowedRun> runs) : runs_(runs) {}
  std::uint64_t operator()(std::uint64_t fresh) {
    if (fresh < last_) {
      next_ = 0;
      before_ = 0;
    }
    last_ = fresh;
    while (next_ < runs_.size() && runs_[next_].fresh_at <= fresh) before_ += runs_[next_++].count;
    return fresh + before_;
  }

 private:
  std::span<const BuildBuffers::BorrowedRun> runs_;
  std::size_t next_ = 0;
  std::uint64_t before_ = 0;
  std::uint64_t last_ = 0;
};

class LatticeBuilder {
 public:
  LatticeBuilder(std::string_view input, const dict::Dictionary& dict, const dict::UserStore& store,
                 const ConvertOptions& options, std::uint64_t now, ConversionCache::State* state)
      : input_(input),
        dict_(dict),
        store_(store),
        options_(options),
        now_(now),
        state_(state),
        memo_(state ? &state->ja_spans : nullptr),
        en_memo_(state ? &state->english : nullptr),
        buffers_(state ? state->buffers : own_buffers_),
        nodes_(buffers_.unsorted) {
    nodes_.clear();
    buffers_.borrowed.clear();
  }

  std::vector<LatticeNode> build(std::span<const std::uint64_t> boundaries);

 private:
  LatticeNode& add(std::string surface, std::string reading, std::uint64_t start, std::uint64_t end, std::int32_t cost,
                   std::uint16_t pos, SpanKind kind) {
    return detail::append_node(nodes_, std::move(surface), std::move(reading), start, end, cost, pos, pos, kind);
  }

  void add_ja(std::uint64_t start, std::uint64_t end, bool final, std::string_view left_context) {
    if (memo_ && end < input_.size()) {
      add_ja_memo(start, end, final, left_context);
      return;
    }
    add_ja_direct(start, end, final, left_context, true);
  }

  // With `lend`, the unit memo's blocks taken over whole are read where the memo keeps
  // them; a span the span memo keeps copies its nodes from the builders' list instead.
  void add_ja_direct(std::uint64_t start, std::uint64_t end, bool final, std::string_view left_context, bool lend) {
    detail::JaSpanRequest req;
    req.input = input_;
    req.span_start = start;
    req.span_end = end;
    req.is_final = final;
    req.dict = &dict_;
    req.store = &store_;
    req.now = now_;
    req.typo_correction = options_.typo_correction;
    req.left_context = left_context;
    req.profile = &profile_;
    req.kana_keywords = options_.profile_hints ? &options_.profile_hints->kana_keywords : nullptr;
    req.allow_split = true;
    req.extra_cost = 0;
    req.unit_memo = memo_ ? &memo_->units : nullptr;
    req.lend_to = memo_ && lend ? &buffers_.borrowed : nullptr;
    if (start == 0 && end == input_.size() && final == options_.is_final) {
      req.parsed = whole_;
    } else if (chunk_reading_ && start == chunk_start_ && end == chunk_end_ && final == chunk_final_) {
      req.parsed = chunk_reading_;
    }
    add_ja_nodes_for_span_inner(req, nodes_);
  }

  // The reading of the chunk [start, end), from the previous build's when there is one.
  const RomajiSpan& read_chunk(std::uint64_t start, std::uint64_t end, bool final) {
    const std::string_view chunk = input_.substr(start, end - start);
    if (state_) {
      auto& before = state_->chunk_readings;
      const auto it = std::find_if(before.begin(), before.end(), [&](const KeptReading& r) { return r.base == start; });
      KeptReading& r =
          state_->next_chunk_readings.emplace_back(it != before.end() ? std::move(*it) : KeptReading{});
      r.read(chunk, start, final);
      chunk_reading_ = &r.span;
    } else {
      own_chunk_reading_ = parse_romaji_span(chunk, start, final);
      chunk_reading_ = &own_chunk_reading_;
    }
    chunk_start_ = start;
    chunk_end_ = end;
    chunk_final_ = final;
    return *chunk_reading_;
  }

  void add_ja_memo(std::uint64_t start, std::uint64_t end, bool final, std::string_view left_context);
  void borrow(std::size_t entry, bool taken);
  void begin_memo();
  void make_list();
  void note_origins();

  std::string_view caret_left() const {
    return options_.context.left ? std::string_view(*options_.context.left) : std::string_view{};
  }

  void add_spaces();
  void add_literal_spans();
  void build_chunk(std::uint64_t start, std::uint64_t end);
  void add_keyword_nodes(std::uint64_t start, std::uint64_t end, bool chunk_final);
  std::pair<std::uint64_t, std::uint64_t> add_chunk_punctuation(std::uint64_t start, std::uint64_t end);
  bool add_prefix_split(std::uint64_t start, std::uint64_t end, const RomajiSpan& reading);
  void add_words_after_particles(std::uint64_t start, std::uint64_t end);
  void add_stray_letters(std::uint64_t start, std::uint64_t end, bool chunk_final, const RomajiSpan& reading);
  void reread_around_english(std::uint64_t start, std::uint64_t end, bool chunk_final, const RomajiSpan& reading);
  void add_whole_chunk_phrase(std::uint64_t start, std::uint64_t end, bool chunk_final, const RomajiSpan& reading,
                              bool split_made);

  // Whether `lower` (the lowered chunk at `start`) reads from offset `at` as a particle
  // or suffix; the romaji test under it is answered for every offset of the chunk in
  // one pass, kept while the same chunk is asked about.
  bool strong_tail_at(std::uint64_t start, std::string_view lower, std::size_t at) {
    if (clean_start_ != start || clean_tail_.size() != lower.size() + 1) {
      clean_romaji_suffixes(lower, clean_tail_);
      clean_start_ = start;
    }
    return is_strong_ja_particle_or_suffix_tail(lower.substr(at),
                                                std::span<const std::int8_t>(clean_tail_).subspan(at));
  }

  std::string_view input_;
  const dict::Dictionary& dict_;
  const dict::UserStore& store_;
  const ConvertOptions& options_;
  // Read once: every span of a build takes its learning bonuses at the same time.
  const std::uint64_t now_;
  ConversionCache::State* state_;
  JaSpanMemo* memo_;
  detail::EnglishMemo* en_memo_;
  BuildBuffers own_buffers_;         // without a cache
  std::vector<std::uint32_t> made_;  // the span entries this build converted anew
  BuildBuffers& buffers_;
  std::vector<LatticeNode>& nodes_;
  std::set<std::uint64_t> latin_ends_;
  std::set<std::uint64_t> latin_starts_;
  ContextProfile profile_;
  RomajiSpan own_whole_;                 // without a cache
  const RomajiSpan* whole_ = &own_whole_;  // the reading of the whole input
  RomajiSpan own_chunk_reading_;           // without a cache
  // The reading of the chunk being built (read_chunk), which its Japanese span reuses.
  const RomajiSpan* chunk_reading_ = nullptr;
  std::uint64_t chunk_start_ = 0;
  std::uint64_t chunk_end_ = 0;
  bool chunk_final_ = false;
  std::vector<std::int8_t> clean_tail_;  // by offset of the chunk at clean_start_
  std::uint64_t clean_start_ = 0;
  bool has_space_ = false;
  bool en_mode_ = false;
  std::int32_t letter_phrase_cost_ = kLetterCost;
};

std::vector<LatticeNode> LatticeBuilder::build(std::span<const std::uint64_t> boundaries) {
  // A sentence yields dozens of nodes per typed byte before duplicates go; growing
  // the list moves every node, so a fresh list reserves enough up front. A list kept
  // between keys grows with the composition, by doubling, a few times in all.
  if (nodes_.capacity() == 0) nodes_.reserve(48 * input_.size() + 64);
  add("", "", 0, 0, 0, dict_.pos_bos_eos(), SpanKind::Bos);
  has_space_ = input_.find(' ') != std::string_view::npos;
  add_spaces();
  add_literal_spans();

  // With the full-field setting off the engine passes present-but-empty texts, so the
  // profile sees nothing around the caret rather than falling back to the caret context.
  const std::string_view left = options_.full_before ? std::string_view(*options_.full_before) : caret_left();
  const std::string_view right = options_.full_after      ? std::string_view(*options_.full_after)
                                 : options_.context.right ? std::string_view(*options_.context.right)
                                                          : std::string_view{};
  if (state_) {
    state_->whole.read(input_, 0, options_.is_final);
    // The list below is never grown while a chunk's reading is in use: one entry a chunk.
    // Without a space the only chunk is the whole input, which reads as `whole`.
    state_->chunk_readings.swap(state_->next_chunk_readings);
    state_->next_chunk_readings.clear();
    if (has_space_) {
      state_->next_chunk_readings.reserve(1 + static_cast<std::size_t>(std::count(input_.begin(), input_.end(), ' ')));
    }
    whole_ = &state_->whole.span;
  } else {
    own_whole_ = parse_romaji_span(input_, 0, options_.is_final);
  }
  profile_ = state_ ? state_->context.analyze(left, right, input_, whole_->hiragana)
                    : ContextProfile::analyze_with_buffer(left, right, input_, whole_->hiragana);
  if (options_.profile_hints) profile_.profile_topics = options_.profile_hints->role_bits;
  if (memo_) begin_memo();

  if (options_.auto_english) {
    if (has_space_) {
      en_mode_ = is_english_or_code_phrase(input_, dict_, state_ ? &state_->phrase_words : nullptr);
    } else {
      en_mode_ = left_context_is_english(options_);
    }
  }
  letter_phrase_cost_ = en_mode_ ? kEnModeLetterCost : kLetterCost;

  for (std::uint64_t pos = 0; pos < input_.size();) {
    if (input_[pos] == ' ') {
      ++pos;
      continue;
    }
    std::uint64_t end = pos;
    while (end < input_.size() && input_[end] != ' ') ++end;
    build_chunk(pos, end);
    pos = end;
  }

  std::vector<LatticeNode*>& list = buffers_.list;
  make_list();

  // A node with no width could follow itself in the search and never end a path; only
  // BOS and EOS may be empty. A node crossing a clause boundary the user fixed goes too.
  // Both are left out of the sort rather than erased, which would move every node
  // after the first one dropped.
  const auto dropped = [&](const LatticeNode& n) {
    if (n.kind == SpanKind::Bos) return false;
    if (n.start >= n.end) return true;
    if (boundaries.empty() || n.kind == SpanKind::Eos) return false;
    return std::any_of(boundaries.begin(), boundaries.end(), [&](std::uint64_t b) { return n.start < b && b < n.end; });
  };

  // Sort indices rather than the nodes themselves: a node is large and the list long.
  // BOS stays first: it is the only node at 0..0 once empty nodes are gone. The start
  // offset is the first key: the indices are first dealt out by start, in list order,
  // and each start's run is then sorted on its own, which gives the order one stable
  // sort over the whole list would give, in fewer comparisons.
  // One pass reads each node: it notes the start of each node kept, which the pass
  // that deals the nodes out then reads without going back to the node, and counts the
  // nodes kept by start.
  const std::size_t total = list.size();
  std::vector<std::uint32_t>& start_of = buffers_.start_of;
  start_of.resize(total);
  std::vector<std::uint32_t>& run_begin = buffers_.run_begin;
  run_begin.assign(input_.size() + 2, 0);
  std::uint32_t* counts = run_begin.data();
  std::size_t last_count = run_begin.size() - 1;
  // Without fixed boundaries, the usual case, a node goes only when it is empty.
  const auto mark = [&](auto no_bounds) {
    LatticeNode* const* const at = list.data();
    std::uint32_t* const noted = start_of.data();
    for (std::size_t i = 0; i < total; ++i) {
      const LatticeNode& n = *at[i];
      const std::uint64_t s = n.start;
      const bool k = s < n.end ? no_bounds || !dropped(n) : n.kind == SpanKind::Bos;
      if (!k) {
        noted[i] = kDroppedNode;
        continue;
      }
      if (s >= last_count) [[unlikely]] {
        run_begin.resize(s + 2, 0);
        counts = run_begin.data();
        last_count = run_begin.size() - 1;
      }
      noted[i] = static_cast<std::uint32_t>(s);
      ++counts[s + 1];
    }
  };
  if (boundaries.empty()) {
    mark(std::true_type{});
  } else {
    mark(std::false_type{});
  }
  std::size_t last_start = run_begin.size() - 2;
  while (last_start > 0 && run_begin[last_start + 1] == 0) --last_start;
  run_begin.resize(last_start + 2);
  for (std::size_t p = 1; p < run_begin.size(); ++p) run_begin[p] += run_begin[p - 1];
  const std::size_t kept = run_begin.back();
  // The indices dealt out by start in input order, which the next build compares its
  // own with, and the sorted order.
  std::vector<std::uint32_t>& dealt = buffers_.next_seq;
  dealt.resize(kept);
  std::vector<std::uint32_t>& order = buffers_.order;
  order.resize(kept);
  // The previous list, when its runs may be kept: each start's run that comes out of
  // the sort and de-duplication equal to the previous list's, node for node, is the
  // previous list's run. The runs are compared in order up to the first that differs;
  // the ones before it stay where they are in the previous list, and only the rest is
  // moved into place. A list the avoid list changed afterwards is not this build's own.
  //
  // Quicker still, a run whose nodes in input order equal those of the previous build's
  // run, node for node, sorts into the previous list's run: the previous build's input
  // list is kept for that, when it is intact (its nodes were copied, not moved, into
  // the list) and the avoid list changed nothing in the previous list after it.
  std::vector<LatticeNode>* prev = nullptr;
  const bool avoids = options_.profile_hints && !options_.profile_hints->avoid.empty();
  bool prev_input = false;
  if (state_) {
    state_->spliced = false;
    state_->kept = 0;
    state_->old_tail.clear();
    state_->restated.clear();
    if (state_->filled && !avoids && !state_->nodes.empty() && state_->nodes.back().kind == SpanKind::Eos) {
      prev = &state_->nodes;
      prev_input = buffers_.prev_unsorted_intact && !state_->list_avoided;
    }
  }
  const std::vector<LatticeNode*>& prev_list = buffers_.prev_list;
  const bool prev_readable = buffers_.prev_list_readable;
  if (prev_input) note_origins();
  // With the previous input list intact, each node's origin is dealt out next to it, so
  // that a run is compared with the previous build's run as one block of positions.
  std::vector<std::uint32_t>& order_origin = buffers_.order_origin;
  {
    std::vector<std::uint32_t>& fill = buffers_.fill;
    fill.assign(run_begin.begin(), run_begin.end() - 1);
    std::uint32_t* const next = fill.data();
    std::uint32_t* const to = dealt.data();
    const std::uint32_t* const noted = start_of.data();
    if (prev_input) {
      order_origin.resize(kept);
      std::uint32_t* const was = order_origin.data();
      const std::uint32_t* const origin = buffers_.origin.data();
      for (std::uint32_t i = 0; i < total; ++i) {
        const std::uint32_t s = noted[i];
        if (s == kDroppedNode) continue;
        const std::uint32_t at = next[s]++;
        to[at] = i;
        was[at] = origin[i];
      }
    } else {
      for (std::uint32_t i = 0; i < total; ++i) {
        const std::uint32_t s = noted[i];
        if (s != kDroppedNode) to[next[s]++] = i;
      }
    }
  }
  // The first eight bytes of each surface as one big-endian number, zero-padded: where
  // two differ they order the surfaces as a byte-wise compare would (a shorter surface
  // that is a prefix of the other pads with zero, below any byte it lacks unless that
  // byte is zero, in which case the numbers are equal), so most surface compares are
  // one integer compare.
  std::vector<std::uint64_t>& head = buffers_.head;
  // Filled run by run, for the runs that are sorted.
  head.resize(total);
  const auto fill_head = [&](std::uint32_t i) {
    const std::string& t = list[i]->surface;
    std::uint64_t h = 0;
    for (std::size_t k = 0; k < 8; ++k) h = (h << 8) | (k < t.size() ? static_cast<unsigned char>(t[k]) : 0u);
    head[i] = h;
  };
  const auto by_key = [&](std::uint32_t x, std::uint32_t y) {
    const LatticeNode& a = *list[x];
    const LatticeNode& b = *list[y];
    if (a.end != b.end) return a.end < b.end;
    if (a.en_space_flag != b.en_space_flag) return !a.en_space_flag;
    if (head[x] != head[y]) return head[x] < head[y];
    // Byte-wise, as util::byte_compare orders (memcmp compares unsigned bytes), inline.
    if (const int c = a.surface.compare(b.surface); c != 0) return c < 0;
    if (a.lid != b.lid) return a.lid < b.lid;
    if (a.rid != b.rid) return a.rid < b.rid;
    return a.cost < b.cost;
  };
  // Each start's run is sorted as positions into its input order. Most runs hold the
  // same nodes in the same order as on the previous key, so the arrangement that build
  // found is tried first: it is taken when it is sorted and keeps equal nodes in input
  // order, which only the stable sort's own answer does; otherwise the run is sorted.
  std::vector<std::uint32_t>& perm = buffers_.perm;
  std::vector<std::uint32_t>& prev_perm = buffers_.prev_perm;
  std::vector<std::uint32_t>& prev_begin = buffers_.prev_run_begin;
  const auto same_key = [](const LatticeNode& a, const LatticeNode& b) {
    return a.start == b.start && a.end == b.end && a.en_space_flag == b.en_space_flag && a.surface == b.surface &&
           a.kind == b.kind && a.lid == b.lid && a.rid == b.rid;
  };
  const std::vector<std::uint32_t>& prev_seq = buffers_.prev_seq;
  const std::size_t prev_len = prev ? prev->size() - 1 : 0;  // without its EOS
  bool matching = prev != nullptr;
  // A node reaching the end of an input that grew or shrank may reach the new end in
  // its place: the run around it stays kept, and only that slot takes the new node.
  // Without this one Latin run typed on or deleted back (an identifier, a phrase after a
  // space) would end the kept front where it starts, and every key would sort and move
  // the rest of the list.
  const std::uint64_t prev_input_len = prev ? prev->back().start : 0;
  const bool end_moved = prev && input_.size() != prev_input_len;
  auto& restate = buffers_.restate;
  restate.clear();
  std::size_t prev_at = 0;  // the previous list's nodes before it matched those of the runs so far
  std::uint64_t first_changed = run_begin.size() - 1;
  // Where each start's run ends in this build's result, and in the previous one's while
  // that list is the one they were noted for.
  std::vector<std::uint32_t>& out_end = buffers_.out_end;
  const std::vector<std::uint32_t>& prev_end = buffers_.prev_out_end;
  out_end.resize(run_begin.size() - 1);
  const bool prev_ends = prev && prev->size() == buffers_.prev_out_size;
  perm.resize(order.size());
  for (std::size_t p = 0; p + 1 < run_begin.size(); ++p) {
    const std::uint32_t b = run_begin[p];
    const std::uint32_t n = run_begin[p + 1] - b;
    if (matching && prev_input && p + 1 < prev_begin.size() && prev_begin[p + 1] - prev_begin[p] == n) {
      const std::uint32_t pb = prev_begin[p];
      const std::uint32_t* const was = order_origin.data() + b;
      bool same = std::equal(was, was + n, prev_seq.data() + pb);
      if (!same && prev_readable) {
        // Nodes made anew may still equal the ones they replace. They come in short
        // stretches (the English ones every key makes anew lead each start's run), so
        // the stretches are compared node by node and what lies between as blocks.
        const std::uint32_t* const prev_was = prev_seq.data() + pb;
        same = true;
        std::uint32_t k = 0;
        while (same && !std::equal(was + k, was + n, prev_was + k)) {
          while (was[k] == prev_was[k]) ++k;
          for (; same && k < n && was[k] != prev_was[k]; ++k) same = *list[dealt[b + k]] == *prev_list[prev_was[k]];
        }
      }
      if (same) {
        std::copy_n(prev_perm.begin() + pb, n, perm.begin() + b);
        const LatticeNode* const old = prev->data();
        const std::size_t e = prev_ends && p < prev_end.size() ? prev_end[p] : 0;
        // The previous list is sorted by start: the run's ends name it whole.
        if (e > prev_at && e <= prev_len && old[prev_at].start == p && old[e - 1].start == p &&
            (e == prev_len || old[e].start != p)) {
          prev_at = e;
        } else {
          while (prev_at < prev_len && old[prev_at].start == p) ++prev_at;
        }
        out_end[p] = static_cast<std::uint32_t>(prev_at);
        continue;
      }
    }
    if (n == 1) {
      perm[b] = 0;
      order[b] = dealt[b];
    }
    if (n > 1) {
      const std::uint32_t* const seq = dealt.data() + b;
      for (std::uint32_t k = 0; k < n; ++k) fill_head(seq[k]);
      std::uint32_t* const rel = perm.data() + b;
      bool reused = false;
      if (p + 1 < prev_begin.size() && prev_begin[p + 1] - prev_begin[p] == n) {
        std::copy_n(prev_perm.begin() + prev_begin[p], n, rel);
        reused = true;
        for (std::uint32_t k = 1; k < n && reused; ++k) {
          const std::uint32_t x = seq[rel[k - 1]];
          const std::uint32_t y = seq[rel[k]];
          reused = !by_key(y, x) && (rel[k - 1] < rel[k] || by_key(x, y));
        }
      }
      if (!reused) {
        for (std::uint32_t k = 0; k < n; ++k) rel[k] = k;
        std::stable_sort(rel, rel + n, [&](std::uint32_t x, std::uint32_t y) { return by_key(seq[x], seq[y]); });
      }
      for (std::uint32_t k = 0; k < n; ++k) order[b + k] = seq[rel[k]];
    }
    if (!matching) continue;
    const LatticeNode* const old = prev->data();
    std::size_t m = prev_at;
    bool same = true;
    const std::size_t restated_before = restate.size();
    const LatticeNode* last = nullptr;
    for (std::uint32_t k = 0; k < n && same; ++k) {
      const LatticeNode& x = *list[order[b + k]];
      if (last && same_key(*last, x)) continue;
      same = m < prev_len;
      if (same && !(old[m] == x)) {
        same = end_moved && x.end == input_.size() && old[m].end == prev_input_len && old[m].start == p;
        if (same) restate.emplace_back(static_cast<std::uint32_t>(m), &x);
      }
      last = &x;
      ++m;
    }
    if (same && m < prev_len && old[m].start == p) same = false;
    if (same) {
      prev_at = m;
      out_end[p] = static_cast<std::uint32_t>(prev_at);
    } else {
      restate.resize(restated_before);
      matching = false;
      first_changed = p;
    }
  }
  prev_perm.swap(perm);
  prev_begin.assign(run_begin.begin(), run_begin.end());
  std::vector<LatticeNode> out;
  if (prev && prev_at > 0) {
    out = std::move(*prev);
    state_->old_tail.assign(std::make_move_iterator(out.begin() + static_cast<std::ptrdiff_t>(prev_at)),
                            std::make_move_iterator(out.end()));
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(prev_at), out.end());
    for (const auto& [slot, node] : restate) {
      state_->restated.emplace_back(slot, std::move(out[slot]));
      out[slot] = *node;
    }
    state_->spliced = true;
    state_->kept = prev_at;
    // A restated node's previous and new ends must lie past the kept positions: the
    // pass moves it from the one to the other.
    const std::uint64_t nearer_end = std::min<std::uint64_t>(prev_input_len, input_.size());
    state_->kept_until = restate.empty() ? first_changed : std::min<std::uint64_t>(first_changed, nearer_end - 1);
  } else {
    out = std::move(buffers_.sorted);
    out.clear();
    if (out.capacity() == 0) out.reserve(kept + 1);
  }
  // Behind a kept front the nodes are copied, so that this build's input list stays
  // whole for the next key; a list built whole takes over the builders' own nodes. The
  // span memo keeps its nodes either way.
  const bool spliced = state_ && state_->spliced;
  const LatticeNode* const own_begin = nodes_.data();
  const LatticeNode* const own_end = nodes_.data() + nodes_.size();
  for (std::size_t p = spliced ? first_changed : 0; p + 1 < run_begin.size(); ++p) {
    for (std::size_t k = run_begin[p]; k < run_begin[p + 1]; ++k) {
      LatticeNode& n = *list[order[k]];
      if (!out.empty() && same_key(out.back(), n)) continue;
      const bool own =
          std::greater_equal<const LatticeNode*>{}(&n, own_begin) && std::less<const LatticeNode*>{}(&n, own_end);
      if (spliced || !own) {
        out.push_back(n);
      } else {
        out.push_back(std::move(n));
      }
    }
    out_end[p] = static_cast<std::uint32_t>(out.size());
  }
  LatticeNode eos;
  eos.start = eos.end = input_.size();
  eos.lid = eos.rid = dict_.pos_bos_eos();
  eos.kind = SpanKind::Eos;
  out.push_back(std::move(eos));
  if (memo_) {
    // The entries not asked for again go only now: the previous input list pointed into
    // them until the runs were compared.
    memo_->entries.swap(memo_->next);
    memo_->next.clear();
    memo_->units.end_build();
  }
  if (state_) {
    nodes_.swap(buffers_.prev_unsorted);
    buffers_.prev_seq.swap(buffers_.next_seq);
    buffers_.prev_list.swap(list);
    buffers_.prev_borrowed.swap(buffers_.borrowed);
    buffers_.prev_list_readable = true;
    buffers_.prev_out_end.swap(out_end);
    buffers_.prev_out_size = out.size();
    buffers_.prev_unsorted_intact = spliced;
    state_->list_avoided = avoids;
  }
  nodes_.clear();
  // The list keeps its length: the next build writes every entry it uses, and resizing
  // from empty would first clear thousands of them.
  buffers_.borrowed.clear();
  return out;
}

// The spans of the previous build stay usable only under the conditions every span of
// a build shares. The conversion's clock is one of them only through the learning bonuses
// of learned words; when the clock moved, just the spans and units whose bonuses it
// changed are built again, so that typing across a second costs no full rebuild.
void LatticeBuilder::begin_memo() {
  JaSpanMemo& m = *memo_;
  if (!(m.valid && m.profile == profile_ && m.hints == options_.profile_hints &&
        m.typo_correction == options_.typo_correction)) {
    if (!m.entries.empty() || !m.units.spans.empty()) buffers_.prev_list_readable = false;
    m.entries.clear();
    m.units.clear();
    m.profile = profile_;
    m.hints = options_.profile_hints;
    m.typo_correction = options_.typo_correction;
    m.valid = true;
  } else if (m.store_now != now_) {
    if (forget_clock_dependent(m, store_, now_)) buffers_.prev_list_readable = false;
  }
  m.store_now = now_;
  m.next.clear();
  m.units.begin_build();
}

// Which of this build's nodes are copies of the previous build's input list, node for
// node: those the span memo handed back from where they sat in that list. Only read
// while that list is intact.
void LatticeBuilder::note_origins() {
  std::vector<std::uint32_t>& origin = buffers_.origin;
  const std::size_t total = buffers_.list.size();
  // Every byte set, which is kNotInList in each entry: filled as bytes, not entries.
  static_assert(kNotInList == ~std::uint32_t{0});
  origin.resize(total);
  if (total > 0) std::memset(origin.data(), 0xFF, total * sizeof(std::uint32_t));
  const std::size_t prev_total = buffers_.prev_list.size();
  const auto note = [&](std::uint64_t at, std::uint64_t from, std::uint32_t count) {
    if (from + count > prev_total || at + count > total) return;
    std::uint32_t* const to = origin.data() + at;
    const auto first = static_cast<std::uint32_t>(from);
    fill_consecutive(to, first, count);
  };
  // The unit memo's copies lie in the builders' own nodes, each between two borrowed
  // runs; what they copied is already named by its position in the previous list.
  ListPositions position(buffers_.borrowed);
  for (const CopiedNodes& c : memo_->units.copies) {
    if (c.count == 0 || c.at + std::size_t{c.count} > nodes_.size()) continue;
    const std::uint64_t at = position(c.at);
    if (position(c.at + c.count - 1) != at + c.count - 1) continue;
    note(at, c.from, c.count);
  }
  for (const CopiedNodes& c : buffers_.span_copies) note(c.at, c.from, c.count);
}

// Lays out the input list: the builders' own nodes and the borrowed runs between them,
// and the memos' positions in it.
void LatticeBuilder::make_list() {
  std::vector<LatticeNode*>& list = buffers_.list;
  std::size_t total = nodes_.size();
  for (const auto& r : buffers_.borrowed) total += r.count;
  list.resize(total);
  LatticeNode** to = list.data();
  LatticeNode* const own = nodes_.data();
  buffers_.span_copies.clear();
  std::size_t f = 0;
  if (memo_) {
    for (const auto& r : buffers_.borrowed) {
      if (f < r.fresh_at) {
        to = fill_consecutive(to, own + f, r.fresh_at - f);
        f = r.fresh_at;
      }
      const auto at = static_cast<std::uint32_t>(to - list.data());
      LatticeNode* kept = nullptr;
      if (r.block != kNotInList) {
        // A block lent by the span builder is always the previous build's.
        UnitMemo::Block& b = memo_->units.next[r.entry].blocks[r.block];
        if (b.at != kNotInList) buffers_.span_copies.push_back({at, b.at, r.count});
        b.at = at;
        b.lent = true;
        kept = b.nodes.data();
      } else {
        JaSpanMemo::Entry& e = memo_->next[r.entry];
        if (r.taken) {
          if (e.at != kNotInList) buffers_.span_copies.push_back({at, e.at, r.count});
          e.at = at;
        }
        kept = e.nodes.data();
      }
      to = fill_consecutive(to, kept, r.count);
    }
    ListPositions entry_position(buffers_.borrowed);
    for (const std::uint32_t k : made_) {
      JaSpanMemo::Entry& e = memo_->next[k];
      e.at = static_cast<std::uint32_t>(entry_position(e.at));
    }
    ListPositions block_position(buffers_.borrowed);
    for (const auto& [span, block] : memo_->units.placed) {
      UnitMemo::Block& b = memo_->units.next[span].blocks[block];
      b.at = static_cast<std::uint32_t>(block_position(b.at));
    }
  }
  if (f < nodes_.size()) fill_consecutive(to, own + f, nodes_.size() - f);
}

// The entry's nodes join the input list where the builders are now, read in place.
void LatticeBuilder::borrow(std::size_t entry, bool taken) {
  const auto count = static_cast<std::uint32_t>(memo_->next[entry].nodes.size());
  if (count == 0) return;
  buffers_.borrowed.push_back(
      {static_cast<std::uint32_t>(nodes_.size()), static_cast<std::uint32_t>(entry), count, taken, kNotInList});
}

void LatticeBuilder::add_ja_memo(std::uint64_t start, std::uint64_t end, bool final, std::string_view left_context) {
  JaSpanMemo& m = *memo_;
  const std::string_view text = input_.substr(start, end - start);
  const auto same = [&](const JaSpanMemo::Entry& e) {
    return e.start == start && e.end == end && e.is_final == final && e.text == text && e.left_context == left_context;
  };
  // A span asked for twice in one build is already in `next`.
  for (std::size_t k = 0; k < m.next.size(); ++k) {
    if (same(m.next[k])) {
      borrow(k, false);
      return;
    }
  }
  for (auto& e : m.entries) {
    if (!e.taken && same(e)) {
      e.taken = true;
      m.next.push_back(std::move(e));
      m.next.back().taken = false;
      borrow(m.next.size() - 1, true);
      return;
    }
  }
  const std::size_t before = nodes_.size();
  const std::size_t first_use = m.units.uses.size();
  add_ja_direct(start, end, final, left_context, false);
  JaSpanMemo::Entry& e = m.next.emplace_back();
  e.learned.assign(m.units.uses.begin() + static_cast<std::ptrdiff_t>(first_use), m.units.uses.end());
  e.start = start;
  e.end = end;
  e.is_final = final;
  e.text = text;
  e.left_context = left_context;
  e.nodes.assign(nodes_.begin() + static_cast<std::ptrdiff_t>(before), nodes_.end());
  e.at = static_cast<std::uint32_t>(before);  // of the builders' own nodes until make_list
  made_.push_back(static_cast<std::uint32_t>(m.next.size() - 1));
}

void LatticeBuilder::add_spaces() {
  for (std::uint64_t i = 0; i < input_.size(); ++i) {
    if (input_[i] != ' ') continue;
    add(" ", "", i, i + 1, kSpaceCost, dict_.pos_bos_eos(), SpanKind::Space);
    if (options_.auto_english) {
      add(" ", "", i, i + 1, kEnSeparatorSpaceCost, dict_.pos_noun_proper(), SpanKind::Space).en_space_flag = true;
    }
  }
}

void LatticeBuilder::add_literal_spans() {
  const std::string_view left = caret_left();
  const bool line_start = left.empty() || left.back() == '\n';
  std::uint32_t flags = 0;
  if (options_.agent_notation) flags |= kScanAgentNotation;
  if (line_start) flags |= kScanLineStart;
  if (options_.code_safe) flags |= kScanCodeSafe;
  for (auto& span : scan_code_and_number_spans_inner(input_, dict_, flags)) {
    if (span.start >= span.end || span.end > input_.size()) continue;
    const std::string_view typed = input_.substr(span.start, span.end - span.start);
    if (options_.auto_english) {
      LatticeNode& n =
          add(std::move(span.surface), util::ascii_lower(typed), span.start, span.end, span.cost, span.lid, span.kind);
      n.rid = span.rid;
    } else if (span.kind == SpanKind::CodeSpan) {
      // Code stays code even when the user turned automatic English off.
      LatticeNode& n = add(std::move(span.surface), std::string(typed), span.start, span.end, span.cost, span.lid,
                           SpanKind::CodeSpan);
      n.rid = span.rid;
    } else {
      continue;
    }
    latin_ends_.insert(span.end);
    latin_starts_.insert(span.start);
  }
}

void LatticeBuilder::build_chunk(std::uint64_t start, std::uint64_t end) {
  const bool chunk_final = end < input_.size() || options_.is_final;
  const std::string_view chunk = input_.substr(start, end - start);

  if (options_.auto_english) {
    add_keyword_nodes(start, end, chunk_final);
    const auto [en_start, en_end] = add_chunk_punctuation(start, end);
    detail::EnChunkRequest req;
    req.input = input_;
    req.start = en_start;
    req.end = en_end;
    req.en_phrase_mode = en_mode_;
    req.chunk_final = chunk_final;
    req.dict = &dict_;
    req.store = &store_;
    req.profile = &profile_;
    req.typo_correction = options_.typo_correction;
    req.memo = en_memo_;
    detail::add_en_nodes_for_chunk(req, latin_ends_, latin_starts_, nodes_);
  }

  // A chunk that is the whole input reads as the input did.
  const RomajiSpan& reading = start == 0 && end == input_.size() ? *whole_ : read_chunk(start, end, chunk_final);
  add_ja(start, end, chunk_final, caret_left());
  add_stray_letters(start, end, chunk_final, reading);

  bool split_made = false;
  if (options_.auto_english) {
    split_made = add_prefix_split(start, end, reading);
    if (!reading.raw_letter_offsets.empty() && all_word_bytes(chunk)) add_words_after_particles(start, end);
  }
  reread_around_english(start, end, chunk_final, reading);
  if (options_.auto_english && all_word_bytes(chunk)) {
    add_whole_chunk_phrase(start, end, chunk_final, reading, split_made);
  }
}

// Profile keywords typed in ASCII ("kiroe"), also when a particle follows ("kiroewo").
void LatticeBuilder::add_keyword_nodes(std::uint64_t start, std::uint64_t end, bool chunk_final) {
  if (!options_.profile_hints || options_.profile_hints->ascii_keywords.empty()) return;
  const auto& keywords = options_.profile_hints->ascii_keywords;
  const std::string key = util::ascii_lower(input_.substr(start, end - start));
  const std::uint16_t pos = dict_.pos_noun_proper();
  if (auto it = keywords.find(key); it != keywords.end()) {
    add(it->second, key, start, end, kAsciiKeywordCost, pos, SpanKind::LatinLiteral);
  }
  for (const auto& [k, surface] : keywords) {
    if (k.size() >= key.size() || !key.starts_with(k)) continue;
    if (!is_strong_ja_particle_or_suffix_tail(std::string_view(key).substr(k.size()))) continue;
    add(surface, k, start, start + k.size(), kAsciiKeywordCost, pos, SpanKind::LatinLiteral);
    add_ja(start + k.size(), end, chunk_final, caret_left());
  }
}

// Returns the English range of the chunk: the chunk without the punctuation split off.
std::pair<std::uint64_t, std::uint64_t> LatticeBuilder::add_chunk_punctuation(std::uint64_t start, std::uint64_t end) {
  const std::string_view chunk = input_.substr(start, end - start);
  const std::uint16_t pos = dict_.pos_noun_sahen();
  if (!en_mode_) {
    if (chunk.size() < 2) return {start, end};
    const char last = chunk.back();
    if (!(last == '!' || last == ',' || last == '.' || last == '?') || !util::is_ascii_alnum(chunk[chunk.size() - 2])) {
      return {start, end};
    }
    const std::string w = util::ascii_lower(chunk.substr(0, chunk.size() - 1));
    const bool english_like =
        !is_clean_romaji_syllables(w) || dict_.lookup_en_exact(w).has_value() || in_list(kShortEnglishWords, w);
    std::int32_t cost = kChunkPunctCost;
    if (util::is_ascii_upper(chunk[0]) || has_space_) {
      cost = kChunkPunctCapitalCost;
    } else if (last == ',' && english_like) {
      cost = kChunkCommaAfterEnglishCost;
    }
    add(std::string(1, last), std::string(1, last), end - 1, end, cost, pos, SpanKind::LatinLiteral);
    latin_starts_.insert(end - 1);
    return {start, end - 1};
  }

  const auto leading = [](char c) { return c == '"' || c == '\'' || c == '(' || c == '[' || c == '{'; };
  const auto trailing = [](char c) { return c != '`' && is_phrase_trailing(c); };
  std::uint64_t b = start;
  while (b < end && leading(input_[b])) {
    add(std::string(1, input_[b]), std::string(1, input_[b]), b, b + 1, kPhrasePunctCost, pos, SpanKind::LatinLiteral);
    ++b;
  }
  std::uint64_t e = end;
  while (e > b && trailing(input_[e - 1])) {
    add(std::string(1, input_[e - 1]), std::string(1, input_[e - 1]), e - 1, e, kPhrasePunctCost, pos,
        SpanKind::LatinLiteral);
    --e;
  }
  if (b == e) {
    b = start;
    e = end;
  }
  const std::string_view core = input_.substr(b, e - b);
  if (std::all_of(core.begin(), core.end(), [](char c) { return c >= 0x20 && c <= 0x7E; })) {
    add(std::string(core), util::ascii_lower(core), b, e, core.size() == 1 ? kPhraseCoreLetterCost : kPhraseCoreCost,
        pos, SpanKind::EnWord);
  }
  return {b, e};
}

// "dockerwo", "xcodenoみ": an English-looking prefix that the romaji reader cannot
// read, followed by a particle or suffix.
bool LatticeBuilder::add_prefix_split(std::uint64_t start, std::uint64_t end, const RomajiSpan& reading) {
  const std::string_view chunk = input_.substr(start, end - start);
  if (!all_word_bytes(chunk) || chunk.size() < 6 || reading.raw_letter_offsets.empty() ||
      util::is_ascii_digit(chunk[0])) {
    return false;
  }
  const std::string lower = util::ascii_lower(chunk);
  const std::uint16_t pos = dict_.pos_noun_sahen();
  bool split_made = false;
  const std::size_t max_len = std::min<std::size_t>(chunk.size() - 2, kMaxSplitHead);
  for (std::size_t l = 3; l <= max_len; ++l) {
    const std::string_view p = std::string_view(lower).substr(0, l);
    // The same first letters are tested again on every key that extends the chunk.
    const bool head =
        en_memo_ ? en_memo_->split_head(p, [&] { return is_split_head(p, dict_); }) : is_split_head(p, dict_);
    if (!head) continue;
    if (util::is_ascii_upper(chunk[l])) continue;
    bool particle_inside = false;
    for (auto it = latin_ends_.upper_bound(start); it != latin_ends_.end() && *it < start + l; ++it) {
      const std::size_t d = *it - start;
      const std::string_view at = std::string_view(lower).substr(d, l - d);
      if ((at.size() >= 2 && in_list(kTwoLetterParticles, at.substr(0, 2))) ||
          (at.size() >= 4 && (at.starts_with("kara") || at.starts_with("made")))) {
        particle_inside = true;
        break;
      }
    }
    if (particle_inside) continue;
    if (!strong_tail_at(start, lower, l)) continue;

    latin_ends_.insert(start + l);
    const std::size_t plen = particle_len_at(std::string_view(lower).substr(l), true);
    if (plen > 0 && l + plen < chunk.size()) {
      latin_ends_.insert(start + l + plen);
      latin_starts_.insert(start + l + plen);
      const std::uint64_t r_start = start + l + plen;
      const std::string_view r = chunk.substr(l + plen);
      const std::string r_lower = util::ascii_lower(r);
      if (r.size() >= 4 && !is_clean_romaji_syllables(r_lower)) {
        if (auto entry = dict_.lookup_en_exact(r_lower)) {
          add(entry->surface, entry->key, r_start, end, kWordAfterParticleCost, pos, SpanKind::EnWord);
        } else if (!has_embedded_en_or_ja_tail(r_lower, dict_)) {
          add(std::string(r), r_lower, r_start, end,
              phrase_length_cost(r.size(), kPhrasePerByte, kPhraseLongOffset) +
                  (util::is_ascii_upper(r[0]) ? kCapitalPhraseBase : kPhraseBase),
              pos, SpanKind::EnPhrase);
        }
      }
    }
    add(std::string(chunk.substr(0, l)), std::string(p), start, start + l,
        phrase_length_cost(l, kPrefixPhrasePerByte, kPrefixPhraseLongOffset) + kPhraseBase, pos, SpanKind::EnPhrase);
    split_made = true;
  }
  return split_made;
}

// A word outside the lexicon typed after a romaji particle ("watashihaxcode").
void LatticeBuilder::add_words_after_particles(std::uint64_t start, std::uint64_t end) {
  const std::string_view chunk = input_.substr(start, end - start);
  const std::string lower = util::ascii_lower(chunk);
  const std::uint16_t pos = dict_.pos_noun_sahen();
  std::vector<std::uint64_t> inside;
  for (auto it = latin_ends_.upper_bound(start); it != latin_ends_.end() && *it < end; ++it) inside.push_back(*it);
  for (const std::uint64_t x : inside) {
    const std::size_t d = x - start;
    const std::size_t plen = particle_len_at(std::string_view(lower).substr(d), true);
    if (plen == 0) continue;
    const std::size_t w = d + plen;
    if (chunk.size() < w + 4) continue;
    for (std::size_t e = w + 4; e <= std::min(w + 14, chunk.size()); ++e) {
      if (!all_alpha(chunk.substr(w, e - w))) break;
      if (e < chunk.size() && util::is_ascii_lower(chunk[e]) && !strong_tail_at(start, lower, e)) {
        continue;
      }
      const std::string_view word = std::string_view(lower).substr(w, e - w);
      if (is_clean_romaji_syllables(word) || dict_.lookup_en_exact(word).has_value() ||
          has_embedded_en_or_ja_tail(word, dict_)) {
        continue;
      }
      for (auto off : {start + w, start + e}) {
        latin_ends_.insert(off);
        latin_starts_.insert(off);
      }
      add(std::string(chunk.substr(w, e - w)), std::string(word), start + w, start + e,
          kUnknownAfterParticlePerByte * static_cast<std::int32_t>(e - w) + kUnknownAfterParticleBase, pos,
          SpanKind::EnPhrase);
    }
  }
}

// One or two consonants hit by mistake after a finished sentence ('kyouhaiitenkidesunw',
// 'ryoukaidesuvb') stay as typed, so the sentence before them still converts instead
// of the whole chunk falling back to Latin. While the chunk is still being typed only
// letters the reader already passed through count ('v' of 'desuvb'); a pending one
// may still become a syllable.
void LatticeBuilder::add_stray_letters(std::uint64_t start, std::uint64_t end, bool chunk_final,
                                       const RomajiSpan& reading) {
  const std::string_view chunk = input_.substr(start, end - start);
  const auto is_vowel = [](char c) {
    c = util::ascii_lower(c);
    return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u';
  };
  // Runs on every key: most chunks end in a vowel and stop here.
  if (chunk.size() < 5 || is_vowel(chunk.back()) || !all_alpha(chunk)) return;
  const std::string lower = util::ascii_lower(chunk);
  for (std::size_t len = 1; len <= 2 && len + 4 <= chunk.size(); ++len) {
    const std::string_view stray = std::string_view(lower).substr(chunk.size() - len);
    if (std::any_of(stray.begin(), stray.end(), is_vowel)) break;
    if (!chunk_final && std::none_of(reading.raw_letter_offsets.begin(), reading.raw_letter_offsets.end(),
                                     [&](std::uint64_t r) { return r >= end - len; })) {
      continue;
    }
    if (is_clean_romaji_syllables(stray) ||
        !is_clean_romaji_syllables(std::string_view(lower).substr(0, chunk.size() - len))) {
      continue;
    }
    const std::uint64_t at = end - len;
    add(std::string(chunk.substr(chunk.size() - len)), std::string(chunk.substr(chunk.size() - len)), at, end,
        kStrayLettersCost, dict_.pos_noun_general(), SpanKind::PendingTail);
    latin_starts_.insert(at);
  }
}

// The chunk's own reading runs across English boundaries ("reactde" reads as れあct...):
// read the Japanese again from each English end and up to each English start.
void LatticeBuilder::reread_around_english(std::uint64_t start, std::uint64_t end, bool chunk_final,
                                           const RomajiSpan& reading) {
  std::vector<std::uint64_t> unit_starts;
  std::vector<std::uint64_t> unit_ends;
  for (const auto& u : reading.units) {
    unit_starts.push_back(u.start);
    unit_ends.push_back(u.end);
  }
  std::sort(unit_starts.begin(), unit_starts.end());
  std::sort(unit_ends.begin(), unit_ends.end());
  const auto has = [](const std::vector<std::uint64_t>& v, std::uint64_t x) {
    return std::binary_search(v.begin(), v.end(), x);
  };

  const std::vector<std::uint64_t> ends(latin_ends_.upper_bound(start), latin_ends_.lower_bound(end));
  for (const std::uint64_t p : ends) {
    if (has(unit_starts, p)) continue;
    auto next = std::upper_bound(unit_starts.begin(), unit_starts.end(), p);
    std::uint64_t span_end = end;
    bool final = chunk_final;
    if (next != unit_starts.end()) {
      // Keep the window on a character boundary so the re-read never cuts a character.
      span_end = std::min<std::uint64_t>(util::floor_char_boundary(input_, *next + kReparseWindow), end);
      if (span_end < end) final = true;
    }
    add_ja(p, span_end, final, {});
  }

  const std::vector<std::uint64_t> starts(latin_starts_.upper_bound(start), latin_starts_.lower_bound(end));
  for (const std::uint64_t q : starts) {
    if (has(unit_ends, q)) continue;
    auto it = std::lower_bound(unit_starts.begin(), unit_starts.end(), q);
    if (it != unit_starts.begin()) {
      const std::uint64_t l = *(it - 1);
      const std::uint64_t from = util::ceil_char_boundary(input_, l >= kReparseWindow ? l - kReparseWindow : 0);
      if (from > start) {
        add_ja(from, q, true, {});
        continue;
      }
    }
    add_ja(start, q, true, caret_left());
  }
}

void LatticeBuilder::add_whole_chunk_phrase(std::uint64_t start, std::uint64_t end, bool chunk_final,
                                            const RomajiSpan& reading, bool split_made) {
  const std::string_view chunk = input_.substr(start, end - start);
  const std::uint16_t pos = dict_.pos_noun_sahen();
  if (has_space_ && chunk.size() == 1 && util::is_ascii_alpha(chunk[0])) {
    add(std::string(chunk), util::ascii_lower(chunk), start, end, letter_phrase_cost_, pos, SpanKind::EnPhrase);
    return;
  }
  if (chunk.size() < 2) return;
  const bool small_kana_start =
      begins_with_small_kana(reading.hiragana) && dict_.lookup_ja_exact(reading.hiragana).empty();
  const bool has_raw = !reading.raw_letter_offsets.empty();
  const bool upper_first = util::is_ascii_upper(chunk[0]);
  const bool wanted = chunk_final ? (small_kana_start || !reading.pending.empty() || has_raw || upper_first)
                                  : (small_kana_start || has_raw || upper_first);
  if (!wanted) return;

  std::int32_t c = 0;
  if (split_made) {
    c = kWholeChunkAfterSplitExtra;
  } else if (latin_ends_.upper_bound(start) != latin_ends_.end() && *latin_ends_.upper_bound(start) < end) {
    const auto piece = [&](const LatticeNode& n) {
      return (n.kind == SpanKind::EnWord || n.kind == SpanKind::LatinLiteral || n.kind == SpanKind::EnPhrase) &&
             n.start == start && n.end < end;
    };
    bool piece_before_end = std::any_of(nodes_.begin(), nodes_.end(), piece);
    for (const auto& r : buffers_.borrowed) {
      if (piece_before_end) break;
      if (r.block != kNotInList) continue;  // Japanese nodes only
      const auto& kept = memo_->next[r.entry].nodes;
      piece_before_end = std::any_of(kept.begin(), kept.end(), piece);
    }
    if (piece_before_end) c = kWholeChunkAfterSplitExtra;
  }
  add(std::string(chunk), util::ascii_lower(chunk), start, end,
      (upper_first ? kCapitalPhraseBase : kPhraseBase) +
          phrase_length_cost(chunk.size(), kPhrasePerByte, kPhraseLongOffset) + c,
      pos, SpanKind::EnPhrase);
}

}  // namespace

std::vector<LatticeNode> build_lattice(std::string_view input, const dict::Dictionary& dict,
                                       const dict::UserStore& store, const ConvertOptions& options,
                                       std::span<const std::uint64_t> boundaries) {
  return LatticeBuilder(input, dict, store, options, conversion_now(options, store), nullptr).build(boundaries);
}

std::vector<LatticeNode> build_lattice_cached(std::string_view input, const dict::Dictionary& dict,
                                              const dict::UserStore& store, const ConvertOptions& options,
                                              std::span<const std::uint64_t> boundaries, std::uint64_t now,
                                              ConversionCache::State* state) {
  return LatticeBuilder(input, dict, store, options, now, state).build(boundaries);
}

}  // namespace kiroe::lattice
