// A profile of the text around the caret for one conversion: which topics it is about,
// whether the user is writing about code, and which kanji/katakana and Latin words it
// holds. The lattice builds one per conversion (and stores the profile's role bits into
// `profile_topics` right after); the engine's re-rank guard builds its own. Homophone
// choice reads it through ja_surface_bonus.
//
// Analysis looks at most at the last 1000 characters before the caret and the first
// 256 after it, whatever the client sends, so its cost per keystroke is bounded.
// A profile is owned by whoever built it and read-only afterwards; all functions are
// pure and thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <kiroe/util/string_hash.hpp>

namespace kiroe::lattice {

// Topic bits of `topics`; the profile's role bits share the numbering.
inline constexpr std::uint32_t kTopicTechnology = 1;
inline constexpr std::uint32_t kTopicFinance = 2;
inline constexpr std::uint32_t kTopicHumanResources = 4;
inline constexpr std::uint32_t kTopicWeather = 8;
inline constexpr std::uint32_t kTopicResearch = 16;
inline constexpr std::uint32_t kTopicWriting = 32;
inline constexpr std::uint32_t kTopicFood = 64;
inline constexpr std::uint32_t kTopicClothing = 128;
inline constexpr std::uint32_t kTopicForest = 256;

// Term collections that also accept string_view keys, so lookups on the hot path (ja_surface_bonus, English echo surfaces) need no temporary string.
using TermSet = util::StringSet;
using TermMap = util::StringMap<std::string>;

// The largest value ja_surface_bonus returns.
inline constexpr std::int32_t kMaxJaSurfaceBonus = 2400;

// Whether ja_surface_bonus may read the kana after a word with this surface: only its
// rule forms do (精度, 仕様, 表 look at what follows), and every one of them is one or two
// kanji or kana, three or six bytes. The incremental builder keeps other words' nodes
// without looking at what follows them.
constexpr bool ja_surface_rule_may_apply(std::string_view surface) {
  return surface.size() == 3 || surface.size() == 6;
}
// Whether ja_surface_bonus has a rule for this surface, the only words whose bonus may
// depend on the kana after them.
bool ja_surface_has_rule(std::string_view surface);

struct ContextProfile {
  // Runs of 2 to 8 kanji or of 2 to 8 katakana in the context windows (at most 64).
  TermSet cjk_terms;
  // Latin words of the context windows: ASCII-lower-cased key -> the word as written,
  // preferring a form with capitals (at most 48 keys).
  TermMap latin_terms;
  std::uint32_t topics = 0;
  std::uint32_t profile_topics = 0;  // 0 after analysis; the lattice stores role bits
  bool code_context = false;
  bool hr_context = false;

  // `left`/`right`: the text before / after the caret; `buffer`: the typed romaji;
  // `kana`: a kana rendering of the composition. Any of them may be empty.
  static ContextProfile analyze_with_buffer(std::string_view left, std::string_view right, std::string_view buffer,
                                            std::string_view kana);
  static ContextProfile analyze(std::string_view left, std::string_view right);
  static ContextProfile analyze_with_kana(std::string_view left, std::string_view right, std::string_view kana);

  // The written form stored for a lower-case word, if the context held it.
  std::optional<std::string_view> en_echo_surface(std::string_view word) const;

  // Cost bonus (0..kMaxJaSurfaceBonus) for writing a word as `surface`, where the
  // word's reading starts at byte `offset` of `kana` (a character boundary no greater
  // than kana.size(); an offset past the end is treated as the end) and `left` is the
  // text before the caret. Allocates nothing.
  std::int32_t ja_surface_bonus(std::string_view kana, std::size_t offset, std::string_view left,
                                std::string_view surface) const;

  // Every field: a session's conversion cache reuses nodes only under an equal profile.
  bool operator==(const ContextProfile&) const = default;
};

// A session's profile builder: answers exactly as ContextProfile::analyze_with_buffer
// does, but remembers the previous call so that a key press, which changes the typed
// buffer and its kana near their ends and leaves the text around the caret alone, is
// searched only near the change. Owned by one session's conversion cache; not
// thread-safe.
class ContextProfileCache {
 public:
  static constexpr std::size_t kKanaGroups = 5;  // topic groups of kana keywords

  // The profile, valid until the next call.
  const ContextProfile& analyze(std::string_view left, std::string_view right, std::string_view buffer,
                                std::string_view kana);
  // The heap it holds beyond its own size: the kept windows, buffer and kana (the
  // profile's term sets are bounded by their caps and left out).
  std::size_t heap_bytes() const {
    return left_window_.capacity() + right_window_.capacity() + buffer_.capacity() + kana_.capacity();
  }

 private:
  void update_windows(std::string_view left, std::string_view right);
  void update_buffer(std::string_view buffer);
  void update_kana(std::string_view kana);

  ContextProfile profile_;
  // The windows of the text around the caret the topics and terms were found in.
  bool windows_known_ = false;
  std::string left_window_, right_window_;
  std::uint32_t window_bits_ = 0;
  bool window_code_hint_ = false;
  // The previous buffer and kana, with where their first code word and first keyword of
  // each kana group start (npos: none).
  std::string buffer_, kana_;
  std::size_t code_first_ = std::string_view::npos;
  std::array<std::size_t, kKanaGroups> kana_first_ = [] {
    std::array<std::size_t, kKanaGroups> a{};
    a.fill(std::string_view::npos);
    return a;
  }();
};

}  // namespace kiroe::lattice
