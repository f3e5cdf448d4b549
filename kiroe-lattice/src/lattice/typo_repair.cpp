// Word nodes for romaji that was mistyped in one of three common ways and reads as a
// dictionary word once repaired:
//   A  two neighbouring letters swapped, or one letter too many, around a letter the
//      romaji reader had to pass through ("sakrua" for "sakura");
//   B  the vowels of a -you/-ou syllable typed in the wrong order ("kyuo" for "kyou");
//   C  a consonant key struck three or more times ("gakkkou" for "gakkou").
// A repair covers only the window of typed letters it changes, costs more than the
// same word typed correctly, and tells the user what it read.
//
// Work is bounded by the window sizes (at most 14 bytes for A, 16 for B and C) and a
// handful of variants per window.
#include <algorithm>
#include <array>
#include <utility>

#include <kiroe/lattice/romaji.hpp>
#include <kiroe/util/text.hpp>

#include "lattice/builders.hpp"
#include "lattice/costs.hpp"

namespace kiroe::lattice::detail {
namespace {

constexpr std::size_t kEntriesPerVariant = 2;

struct VowelOrderRow {
  std::string_view pattern;
  std::string_view replacement;
  std::int32_t added_cost;
};
constexpr std::array<VowelOrderRow, 11> kVowelOrderRows = {{
    {"kyuo", "kyou", kVowelOrderExtra},
    {"syuo", "syou", kVowelOrderExtra},
    {"shuo", "shou", kVowelOrderExtra},
    {"tyuo", "tyou", kVowelOrderExtra},
    {"chuo", "chou", kVowelOrderExtra},
    {"ryuo", "ryou", kVowelOrderExtra},
    {"nyuo", "nyou", kVowelOrderExtra},
    {"hyuo", "hyou", kVowelOrderExtra},
    {"myuo", "myou", kVowelOrderExtra},
    {"tuo", "tou", kVowelOrderTuExtra},
    {"tsuo", "tsou", kVowelOrderTuExtra},
}};

class Repairer {
 public:
  Repairer(std::string_view input, std::uint64_t span_start, std::uint64_t span_end, bool is_final,
           std::span<const KanaUnit> units, const dict::Dictionary& dict, std::vector<LatticeNode>& nodes,
           RepairReads* reads)
      : input_(input),
        span_start_(span_start),
        span_end_(span_end),
        is_final_(is_final),
        units_(units),
        dict_(dict),
        nodes_(nodes),
        reads_(reads) {}

  void swapped_or_extra_letter(std::span<const std::uint64_t> raw_offsets);
  void vowel_order();
  void repeated_consonant();

 private:
  // Reads the variant proposed for the window [l, r) and adds the words it names.
  void try_variant(const std::string& variant, std::uint64_t l, std::uint64_t r, std::int32_t threshold,
                   std::int32_t added_cost) {
    RepairReads::Read own;
    add_words(variant, resolve(variant, r < span_end_ || is_final_, threshold, own), l, r, added_cost);
  }

  // The words `variant` names below `threshold`, from the reads already made when there
  // are any (`own` holds the answer otherwise). `final` says no typing follows the
  // window: inside the input it is followed by more, so it is complete.
  const RepairReads::Read& resolve(const std::string& variant, bool final, std::int32_t threshold,
                                   RepairReads::Read& own) const {
    // The flag only decides a trailing "n": for any other spelling both readings are
    // one, and the window that stops ending the span as the next key is typed keeps its
    // read.
    final = final || variant.empty() || variant.back() != 'n';
    if (!reads_) {
      look_up(variant, final, threshold, own);
      return own;
    }
    return reads_->read(variant, final, threshold,
                        [&](RepairReads::Read& out) { look_up(variant, final, threshold, out); });
  }

  void add_words(std::string_view variant, const RepairReads::Read& read, std::uint64_t l, std::uint64_t r,
                 std::int32_t added_cost) {
    for (const auto& e : read.entries) {
      LatticeNode& n = append_node(nodes_, e.surface, read.hiragana, l, r, e.cost + added_cost, e.lid, e.rid,
                                   kind_by_lid(dict_, e.lid));
      std::string& note = n.note.emplace("誤打鍵補正: ");
      note += input_.substr(l, r - l);
      note += " → ";
      note += variant;
      n.correction_kind = kCorrectionKanaTypo;
    }
  }

  // The swapped-letter and extra-letter variants of the window [l, r), lower-cased in
  // `f`, whose first unconverted letter is `k` bytes in; `extra` allows the one without
  // that letter. Their reads are kept by window, when there is a memo.
  void window_variants(const std::string& f, std::uint64_t l, std::uint64_t r, std::size_t k, bool extra);

  // The words a variant names: its kana and its first words below `threshold`; none
  // when it does not read as kana throughout.
  void look_up(const std::string& variant, bool final, std::int32_t threshold, RepairReads::Read& out) const {
    std::string hiragana;
    if (!read_clean_romaji(variant, final, hiragana) || hiragana.empty()) return;
    for (const auto& e : dict_.lookup_ja_exact(hiragana)) {
      if (out.entries.size() == kEntriesPerVariant) break;
      if (e.cost < threshold) out.entries.push_back(e);
    }
    if (!out.entries.empty()) out.hiragana = std::move(hiragana);
  }

  std::string lower(std::uint64_t from, std::uint64_t to) const {
    return util::ascii_lower(input_.substr(from, to - from));
  }

  // Left ends within `before` bytes before p (span start first), right ends within
  // `after` bytes after q (span end first).
  std::vector<std::uint64_t> left_ends(std::uint64_t p, std::uint64_t before) const {
    std::vector<std::uint64_t> out;
    if (p - span_start_ <= before) out.push_back(span_start_);
    for (const auto& u : units_) {
      if (u.start <= p && p <= u.start + before) out.push_back(u.start);
    }
    return out;
  }
  std::vector<std::uint64_t> right_ends(std::uint64_t q, std::uint64_t after) const {
    std::vector<std::uint64_t> out;
    if (span_end_ - q <= after) out.push_back(span_end_);
    for (const auto& u : units_) {
      if (q <= u.end && u.end <= q + after) out.push_back(u.end);
    }
    return out;
  }

  std::string_view input_;
  std::uint64_t span_start_;
  std::uint64_t span_end_;
  bool is_final_;
  std::span<const KanaUnit> units_;
  const dict::Dictionary& dict_;
  std::vector<LatticeNode>& nodes_;
  RepairReads* reads_;
};

void Repairer::swapped_or_extra_letter(std::span<const std::uint64_t> raw_offsets) {
  // The parse lists its unconverted letters in order.
  const auto is_raw = [&](std::uint64_t off) {
    return std::binary_search(raw_offsets.begin(), raw_offsets.end(), off);
  };
  // A window gets its variants from the first unconverted letter that yields it.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> tried;  // sorted
  std::vector<std::uint64_t> lefts;
  std::vector<std::uint64_t> rights;
  std::string f;
  for (const std::uint64_t r : raw_offsets) {
    lefts.clear();
    rights.clear();
    for (const auto& u : units_) {
      if (u.start <= r && r <= u.start + 8) lefts.push_back(u.start);
    }
    if (r - span_start_ <= 8) lefts.push_back(span_start_);
    for (const auto& u : units_) {
      if (r + 1 <= u.end && u.end <= r + 10) rights.push_back(u.end);
    }
    if (span_end_ - r <= 10) rights.push_back(span_end_);

    for (const std::uint64_t l : lefts) {
      for (const std::uint64_t rr : rights) {
        if (rr < l + 3 || rr - l > 14) continue;
        const std::pair<std::uint64_t, std::uint64_t> w{l, rr};
        const auto at = std::lower_bound(tried.begin(), tried.end(), w);
        if (at != tried.end() && *at == w) continue;
        tried.insert(at, w);
        const std::string_view window = input_.substr(l, rr - l);
        if (!std::all_of(window.begin(), window.end(), [](char c) { return util::is_ascii_alpha(c); })) continue;
        f.assign(window);
        for (char& c : f) c = util::ascii_lower(c);
        const bool extra = f.size() >= 4 && (rr == span_end_ || !is_raw(rr)) && (l == span_start_ || !is_raw(l - 1));
        window_variants(f, l, rr, r - l, extra);
      }
    }
  }
}

void Repairer::window_variants(const std::string& f, std::uint64_t l, std::uint64_t r, std::size_t k, bool extra) {
  const bool final = r < span_end_ || is_final_;
  const auto each_variant = [&](auto&& take) {
    const std::size_t n = f.size();
    const std::size_t first = k >= 2 ? k - 2 : 0;
    const std::size_t last = std::min(k + 1, n - 2);
    for (std::size_t p = first; p <= last; ++p) {
      if (f[p] == f[p + 1]) continue;
      std::string v = f;
      std::swap(v[p], v[p + 1]);
      take(std::move(v));
    }
    if (extra) {
      std::string v = f;
      v.erase(k, 1);
      take(std::move(v));
    }
  };
  if (!reads_) {
    each_variant([&](std::string v) {
      RepairReads::Read own;
      add_words(v, resolve(v, final, kSwapOrExtraLetterBelow, own), l, r, kSwapOrExtraLetterExtra);
    });
    return;
  }
  // A variant ends in the window's last or second-to-last letter, and only a trailing
  // "n" reads differently when typing may follow: without one the window that stops
  // ending the span as the next key is typed keeps its answer.
  const std::size_t n = f.size();
  const bool final_read = final || (f[n - 1] != 'n' && f[n - 2] != 'n');
  std::string& key = reads_->window_key;
  key.assign(f);
  key.push_back(static_cast<char>(k));
  key.push_back(static_cast<char>((extra ? 1 : 0) | (final_read ? 2 : 0)));
  const auto& hits = remembered(reads_->windows, key, RepairReads::kMaxReads, [&] {
    std::vector<RepairReads::WindowHit> found;
    each_variant([&](std::string v) {
      RepairReads::Read own;
      const RepairReads::Read& read = resolve(v, final, kSwapOrExtraLetterBelow, own);
      if (!read.entries.empty()) found.push_back({std::move(v), read});
    });
    return found;
  });
  for (const auto& h : hits) add_words(h.spelling, h.read, l, r, kSwapOrExtraLetterExtra);
}

void Repairer::vowel_order() {
  const std::string t = lower(span_start_, span_end_);
  for (const auto& row : kVowelOrderRows) {
    for (std::size_t at = t.find(row.pattern); at != std::string::npos; at = t.find(row.pattern, at + 1)) {
      const std::uint64_t m = span_start_ + at;
      const std::uint64_t e = m + row.pattern.size();
      for (const std::uint64_t l : left_ends(m, 8)) {
        for (const std::uint64_t r : right_ends(e, 6)) {
          if (r - l > 16) continue;
          std::string v = lower(l, m);
          v += row.replacement;
          v += lower(e, r);
          try_variant(v, l, r, kVowelOrderBelow, row.added_cost);
        }
      }
    }
  }
}

void Repairer::repeated_consonant() {
  if (span_end_ - span_start_ < 3) return;
  const auto same_letter = [&](std::uint64_t at, char c) { return util::ascii_lower(input_[at]) == c; };
  std::uint64_t p = span_start_;
  while (p + 2 < span_end_) {
    const char c = util::ascii_lower(input_[p]);
    const bool consonant =
        util::is_ascii_alpha(c) && c != 'a' && c != 'e' && c != 'i' && c != 'n' && c != 'o' && c != 'u';
    if (!consonant || !same_letter(p + 1, c) || !same_letter(p + 2, c)) {
      ++p;
      continue;
    }
    const std::uint64_t m = p;
    std::uint64_t q = p + 3;
    while (q < span_end_ && same_letter(q, c)) ++q;
    for (const std::uint64_t l : left_ends(m, 4)) {
      for (const std::uint64_t r : right_ends(q, 10)) {
        if (r - l > 16) continue;
        for (const std::size_t times : {1u, 2u}) {
          std::string v = lower(l, m);
          v.append(times, c);
          v += lower(q, r);
          try_variant(v, l, r, kRepeatedConsonantBelow, kRepeatedConsonantExtra);
        }
      }
    }
    p = q;
  }
}

}  // namespace

void add_layer1_romaji_repairs(std::string_view input, std::uint64_t span_start, std::uint64_t span_end, bool is_final,
                               std::span<const KanaUnit> units, std::span<const std::uint64_t> raw_letter_offsets,
                               const dict::Dictionary& dict, std::vector<LatticeNode>& nodes, RepairReads* reads) {
  if (span_end <= span_start) return;
  Repairer repair(input, span_start, span_end, is_final, units, dict, nodes, reads);
  if (!raw_letter_offsets.empty()) repair.swapped_or_extra_letter(raw_letter_offsets);
  repair.vowel_order();
  repair.repeated_consonant();
}

}  // namespace kiroe::lattice::detail
