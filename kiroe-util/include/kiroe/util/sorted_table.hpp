// Binary search over tables addressed by index rather than by iterator: the sorted
// sections of a mapped dictionary, where an entry's key is decoded on demand. Header
// only; pure and thread-safe.
#pragma once

#include <cstdint>

namespace kiroe::util {

// The first index in [lo, hi) for which below(i) is false, given that below is true on
// a prefix of the range and false after it; hi when it is true everywhere.
template <class Below>
std::uint64_t partition_index(std::uint64_t lo, std::uint64_t hi, Below&& below) {
  while (lo < hi) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    if (below(mid)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// The first index in [lo, hi) whose key_at(i) is not below `key`, for a range sorted by
// key_at (std::lower_bound on indices).
template <class KeyAt, class Key>
std::uint64_t lower_bound_index(std::uint64_t lo, std::uint64_t hi, KeyAt&& key_at, const Key& key) {
  return partition_index(lo, hi, [&](std::uint64_t i) { return key_at(i) < key; });
}

}  // namespace kiroe::util
