// Byte layouts of the stored blocks, shared by the scalar and AVX2 kernels.
#pragma once

#include <cstdint>
#include <cstring>

namespace kiroe::reranker::blocks {

constexpr std::size_t kQ8Bytes = 34;
constexpr std::size_t kQ4kBytes = 144;
constexpr std::size_t kQ6kBytes = 210;

struct Q8_0 {
  std::uint16_t d;
  std::int8_t qs[32];
};
struct Q4_K {
  std::uint16_t d;
  std::uint16_t dmin;
  std::uint8_t scales[12];
  std::uint8_t qs[128];
};
struct Q6_K {
  std::uint8_t ql[128];
  std::uint8_t qh[64];
  std::int8_t scales[16];
  std::uint16_t d;
};
static_assert(sizeof(Q8_0) == kQ8Bytes);
static_assert(sizeof(Q4_K) == kQ4kBytes);
static_assert(sizeof(Q6_K) == kQ6kBytes);

// Blocks sit at arbitrary byte offsets in the mapping (a Q8_0 row of 34-byte blocks
// is never aligned), so they are copied out rather than cast in place.
template <typename B>
inline B load(const std::uint8_t* p) {
  B b;
  std::memcpy(&b, p, sizeof(B));
  return b;
}

inline std::uint16_t load_u16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

}  // namespace kiroe::reranker::blocks
