// Fuzzy English lookup: the English entries one edit away from a typed word ("githb" →
// github), by the symmetric-deletion scheme over the file's deletion index.
//
// The index holds, for every key of 4+ bytes, the hashes of its one-byte deletions. A
// key with one byte inserted shares the typed word's own hash with one of its
// deletions; a replaced byte or an adjacent swap shares a deletion hash; a key that is a
// deletion of the word is found by exact lookup. Hash matches are only candidates:
// damerau_levenshtein_le1 confirms each.
#include <algorithm>

#include "kiroe/dict/dictionary.hpp"
#include "kiroe/util/sorted_table.hpp"

namespace kiroe::dict {

namespace {

constexpr std::size_t kMinWord = 4;
constexpr std::size_t kMaxWord = 25;
// Bounds the walk over one hash that very many keys share.
constexpr std::size_t kMaxRecordsPerProbe = 64;

// The length of the longest prefix of `word` that a key of the sorted table [lo, hi)
// begins with, where every key there begins with its first `len` bytes.
template <class KeyAt>
std::size_t longest_key_prefix(std::uint64_t lo, std::uint64_t hi, std::string_view word, KeyAt&& key_at,
                               std::size_t len = 0) {
  while (len < word.size() && lo < hi) {
    const std::string_view prefix = word.substr(0, len + 1);
    lo = util::lower_bound_index(lo, hi, key_at, prefix);
    hi = util::partition_index(lo, hi, [&](std::uint64_t i) { return key_at(i).starts_with(prefix); });
    if (lo < hi) ++len;
  }
  return len;
}

// The first record of the index whose hash is not below `h`: a binary search within
// the records that share its top bits.
std::uint64_t first_record_of(const BaseDict& b, std::uint64_t h) {
  const IndexRange r = b.symspell_range(h);
  return util::lower_bound_index(r.start, r.end, [&b](std::uint64_t i) { return b.symspell_hash(i); }, h);
}

}  // namespace

bool damerau_levenshtein_le1(std::string_view a, std::string_view b) {
  const std::size_t la = a.size(), lb = b.size();
  if (la > lb + 1 || lb > la + 1) return false;
  if (la != lb) {
    const std::string_view s = la < lb ? a : b;
    const std::string_view l = la < lb ? b : a;
    if (s.empty()) return true;
    std::size_t i = 0;
    int skips = 0;
    for (char c : l) {
      if (s[i] == c) {
        if (++i == s.size()) return true;
      } else if (++skips > 1) {
        return false;
      }
    }
    return i == s.size();
  }
  if (a == b) return true;
  std::size_t diff[2] = {0, 0};
  int n = 0;
  for (std::size_t i = 0; i < la; ++i) {
    if (a[i] != b[i]) {
      if (n == 2) return false;
      diff[n++] = i;
    }
  }
  if (n == 1) return true;
  const std::size_t p = diff[0], q = diff[1];
  return q == p + 1 && a[p] == b[q] && a[q] == b[p];
}

std::vector<EnEntry> Dictionary::symspell_lookup(std::string_view word, std::uint64_t limit) const {
  std::vector<EnEntry> results;
  const std::size_t n = word.size();
  if (n < kMinWord || n > kMaxWord) return results;
  if (std::any_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return results;
  }
  const BaseDict& b = *base_;
  const std::uint64_t index_size = b.symspell_count();
  if (index_size == 0 || limit == 0) return results;

  // A deletion after the first `known` bytes keeps a prefix that no key, base or
  // overlay, begins with: only the deletions within them can be keys.
  // The keys that begin with the word's first byte, or with its first two when some do.
  IndexRange first = b.en_initial_range(static_cast<unsigned char>(word[0]));
  std::size_t first_len = 0;
  if (first.start < first.end) {
    first_len = 1;
    if (const std::optional<IndexRange> two = b.en_two_byte_range(word); two && two->start < two->end) {
      first = *two;
      first_len = 2;
    }
  }
  std::size_t known = longest_key_prefix(
      first.start, first.end, word, [&b](std::uint64_t i) { return b.en_entry_key(i); }, first_len);
  if (overlay_ && !overlay_->en().empty()) {
    const auto& en = overlay_->en();
    known = std::max(
        known, longest_key_prefix(0, en.size(), word, [&en](std::uint64_t i) { return std::string_view(en[i].key); }));
  }

  // Probe hashes: the word itself, then each one-byte deletion, each continuing the
  // hash of the bytes before the deleted one.
  std::uint64_t probes[kMaxWord + 1];
  std::size_t probe_count = 0;
  probes[probe_count++] = fnv1a64(word);
  std::uint64_t before = kFnv1a64Basis;
  std::string deletion;
  for (std::size_t p = 0; p < n; ++p) {
    probes[probe_count++] = fnv1a64(word.substr(p + 1), before);
    before = fnv1a64(word.substr(p, 1), before);

    // Deletion pass: a key that is this deletion (also 3-byte and overlay-only keys,
    // which the index does not hold). "deployy" yields "deploy" twice; keep it once.
    if (p > known) continue;
    deletion.assign(word.substr(0, p));
    deletion.append(word.substr(p + 1));
    std::optional<EnEntry> e = lookup_en_exact(deletion);
    if (!e || e->upper_only() || !damerau_levenshtein_le1(word, e->key)) continue;
    const bool seen = std::any_of(results.begin(), results.end(), [&](const EnEntry& r) { return r.key == e->key; });
    if (!seen) results.push_back(std::move(*e));
  }

  // Index pass, over base entries as stored.
  std::vector<std::uint32_t> taken;
  for (std::size_t k = 0; k < probe_count; ++k) {
    const std::uint64_t h = probes[k];
    std::uint64_t lo = first_record_of(b, h);
    for (std::size_t walked = 0; lo < index_size && walked < kMaxRecordsPerProbe && b.symspell_hash(lo) == h;
         ++lo, ++walked) {
      const std::uint32_t idx = b.symspell_en_idx(lo);
      if (std::find(taken.begin(), taken.end(), idx) != taken.end()) continue;
      taken.push_back(idx);
      const std::string_view key = b.en_entry_key(idx);
      if (key == word || !damerau_levenshtein_le1(word, key)) continue;
      EnEntry e = b.read_en_entry(idx);
      if (e.upper_only()) continue;
      results.push_back(std::move(e));
    }
  }

  std::stable_sort(results.begin(), results.end(), [](const EnEntry& x, const EnEntry& y) {
    if (x.cost != y.cost) return x.cost < y.cost;
    return x.key < y.key;
  });
  if (results.size() > limit) results.resize(static_cast<std::size_t>(limit));
  return results;
}

}  // namespace kiroe::dict
