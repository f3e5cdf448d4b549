// Unchecked little-endian loads and stores for the dictionary's records. Callers have
// proven the range (validation or their own buffer sizes); memcpy keeps unaligned
// mapped bytes well-defined.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace kiroe::dict::detail {

static_assert(std::endian::native == std::endian::little, "the dictionary format is little-endian and read in place");

inline std::uint16_t load_u16(const char* p) {
  std::uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline std::int16_t load_i16(const char* p) { return static_cast<std::int16_t>(load_u16(p)); }
inline std::uint32_t load_u32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline std::uint64_t load_u64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store_u16(char* p, std::uint16_t v) { std::memcpy(p, &v, sizeof v); }
inline void store_u32(char* p, std::uint32_t v) { std::memcpy(p, &v, sizeof v); }
inline void store_u64(char* p, std::uint64_t v) { std::memcpy(p, &v, sizeof v); }

}  // namespace kiroe::dict::detail
