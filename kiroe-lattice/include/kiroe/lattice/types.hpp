// The data model shared by every stage of the conversion lattice: the node, the options
// of one conversion, the compiled profile hints, and the three kinds of result (a whole
// rendering, a clause, a clause candidate).
//
// Contract: everything here is a plain value. A conversion borrows one ConvertOptions for
// the whole call and never keeps it; the ProfileHints it points at are immutable once
// built and shared between the engine and every conversion holding them, on any thread.
// Positions are byte offsets into the typed romaji, never into kana.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <kiroe/spacing/spacing.hpp>
#include <kiroe/span_kind.hpp>
#include <kiroe/util/string_hash.hpp>

namespace kiroe::lattice {

// Costs: lower is better. A node's own cost fits 32 bits; edges and accumulated path
// costs are 64-bit. kInf marks a forbidden edge or an unreached node; anything at or
// above kUsableBound is treated as missing, so sums of two usable costs never overflow.
inline constexpr std::int64_t kInf = 0x0FFFFFFFFFFFFFFF;
inline constexpr std::int64_t kUsableBound = kInf / 2;
constexpr bool is_usable_cost(std::int64_t c) { return c < kUsableBound; }

// The two correction tags a node can carry. Nodes point at these texts, so a copy of a
// node never copies the tag.
inline constexpr std::string_view kCorrectionKanaTypo = "kana_typo";
inline constexpr std::string_view kCorrectionEnSpell = "en_spell";

// Cost of the copy of a typed space that glues two English or code tokens together.
inline constexpr std::int32_t kEnSeparatorSpaceCost = -2800;

// The source labels a rendering of the whole input can carry.
inline constexpr std::string_view kSourceSequential = "逐次";
inline constexpr std::string_view kSourceAutoEnglish = "自動英字";
inline constexpr std::string_view kSourceMixed = "日英自動";
inline constexpr std::string_view kSourceTypoFixed = "✨ 誤字補正";

// One candidate piece of output over the byte range [start, end) of the typed input.
struct LatticeNode {
  std::string surface;
  std::string reading;
  std::optional<std::string> note;
  std::optional<std::string> raw_fragment;  // only on English spelling corrections
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::optional<std::string_view> correction_kind;  // kCorrectionKanaTypo / kCorrectionEnSpell
  std::int32_t cost = 0;
  std::uint16_t lid = 0;
  std::uint16_t rid = 0;
  bool en_space_flag = false;
  SpanKind kind = SpanKind::JaWord;

  // Every field: the incremental search carries costs over only for equal nodes.
  bool operator==(const LatticeNode&) const = default;
};

// Kinds 7..10 are English or code wherever the lattice asks "is this Latin?".
constexpr bool is_latin_kind(SpanKind k) {
  return k == SpanKind::EnWord || k == SpanKind::LatinLiteral || k == SpanKind::EnPhrase || k == SpanKind::CodeSpan;
}
constexpr bool is_ja_kind(SpanKind k) { return k == SpanKind::JaWord || k == SpanKind::KanaFallback; }

// Maps and sets probed with std::string_view, so per-keystroke lookups in the hints
// never allocate.
using util::StringMap;
using util::StringSet;

// The user profile compiled for conversion. Built by the engine whenever the profile
// changes, immutable afterwards and shared by reference.
struct ProfileHints {
  StringMap<std::vector<std::string>> kana_keywords;  // hiragana reading -> up to 4 surfaces
  StringMap<std::string> ascii_keywords;              // lower-cased key -> surface
  StringSet avoid;                                    // words the user never wants offered
  std::uint32_t role_bits = 0;                        // engineer 1, finance 2, hr 4, academic 16, writer 32
};

// The options of one conversion, built by the engine for every request. The defaults
// are the engine's default settings with a composition that is still being typed.
struct ConvertOptions {
  spacing::SurroundingContext context;
  // The texts the context profile analyses. Present-but-empty means "full-field context
  // is off": the profile then sees nothing, it does not fall back to `context`.
  std::optional<std::string> full_before;
  std::optional<std::string> full_after;
  std::shared_ptr<const ProfileHints> profile_hints;  // null in code-safe sessions
  bool cjk_latin_spacing = true;
  bool space_around_digits = true;
  bool auto_english = true;
  bool typo_correction = true;
  bool live_conversion = true;
  bool is_final = false;
  bool agent_notation = true;
  bool code_safe = false;
  bool pad_right_context = false;
  // Whether the single best path (n = 1) comes with its joined text (surface, plain,
  // spacing_changed). A caller that reads only the path's nodes turns it off and saves
  // formatting the whole input on every key; n-best lists always carry the text, which
  // tells their paths apart.
  bool best_path_text = true;
  // The present time in Unix seconds for every dated rule of the conversion (learning
  // recency on the edges, today's date under きょう). Unset: the user store's clock,
  // read once per call.
  std::optional<std::uint64_t> now_unix;

  // A copy that shares the same hints; every text is copied.
  ConvertOptions clone() const { return *this; }
};

// One ranked rendering of the whole input.
struct PathCandidate {
  std::string surface;             // spaced by the CJK/Latin spacing rules
  std::string plain;               // node surfaces joined as they are
  std::vector<LatticeNode> nodes;  // without BOS and EOS, in input order
  std::string source;
  std::optional<std::string> note;
  std::int64_t cost = 0;
  bool spacing_changed = false;
};

// One clause (bunsetsu) of a chosen path.
struct BunsetsuClause {
  std::vector<LatticeNode> nodes;
  std::string surface;
  std::string plain;
  std::string reading;
  std::optional<std::string> note;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

struct Morpheme {
  std::string surface;
  std::string reading;
  SpanKind kind = SpanKind::JaWord;
};

// One row of a clause's candidate list.
struct ClauseCandidate {
  std::string surface;
  std::string source;
  std::string annotation;
  std::string reading;
  std::vector<Morpheme> morphemes;
  bool is_ja = true;
  SpanKind kind = SpanKind::JaWord;
};

}  // namespace kiroe::lattice
