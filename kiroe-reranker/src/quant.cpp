// Scalar kernels: the reference every fast path is tested against, and the path taken
// on processors without AVX2. Block formulas are spelled out exactly as the formats
// define them; the fast path may only reorder float additions.
#include "kiroe/reranker/quant.hpp"

#if defined(__clang__)
#include <cpuid.h>
#endif

#include <cmath>
#include <cstring>

#include "quant_avx2.hpp"
#include "quant_blocks.hpp"

namespace kiroe::reranker {

// Decodes stored weights and multiplies matrices by vectors. dequant_row expands one row to
// floats, while matvec leaves the matrix packed and works on an input that quantize_row_q8_0 has
// reduced to signed bytes with one scale per 32 values. matvec picks the AVX2 or the scalar
// kernel; the scalar one shares its bit-unpacking helpers with dequant_row, so a change to a
// helper alters both. No tensor bounds are checked here: callers must pass valid rows and whole
// blocks.
float f16_to_f32(std::uint16_t h) {
  const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000u) << 16;
  const std::uint32_t exp = (h >> 10) & 0x1Fu;
  const std::uint32_t mant = h & 0x3FFu;
  std::uint32_t bits;
  if (exp == 0) {
    // Zero and subnormals: mant x 2^-24 is exact in single precision.
    float v = static_cast<float>(mant) * 0x1p-24f;
    std::memcpy(&bits, &v, 4);
    bits |= sign;
  } else if (exp == 31) {
    // A zero mantissa gives infinity; otherwise the mantissa bits are kept, so a NaN stays a NaN.
    bits = sign | 0x7F800000u | (mant << 13);
  } else {
    // 112 is the difference between the exponent biases, 127 - 15, and the shift by 13 widens a
    // 10-bit mantissa to 23 bits. 0x3C00 has exponent 15, which becomes 127, giving 1.0.
    bits = sign | ((exp + 112u) << 23) | (mant << 13);
  }
  float out;
  std::memcpy(&out, &bits, 4);
  return out;
}

// Unpacks the 6-bit scale and min of sub-block j (0 to 7) from 12 bytes. The first four pairs sit
// in the low 6 bits of bytes 0 to 7; the last four take their low 4 bits from bytes 8 to 11 and
// their top 2 bits from the spare bits of bytes 0 to 7. For j = 5 with s[9] = 0xA3, s[1] = 0x80
// and s[5] = 0x40, scale is 3 + 32 = 35 and min is 10 + 16 = 26.
Q4kScaleMin q4k_scale_min(const std::uint8_t* s, int j) {
  if (j < 4) return {static_cast<std::uint8_t>(s[j] & 63), static_cast<std::uint8_t>(s[j + 4] & 63)};
  return {static_cast<std::uint8_t>((s[j + 4] & 0x0F) | ((s[j - 4] >> 6) << 4)),
          static_cast<std::uint8_t>((s[j + 4] >> 4) | ((s[j] >> 6) << 4))};
}

namespace {

// The signed 6-bit value i (0..255) of a Q6_K block, minus its offset of 32.
inline int q6k_value(const blocks::Q6_K& b, int i) {
  // For i = 200, h is 1, r is 72, quarter is 2 and l is 8: the low bits are the upper nibble of
  // b.ql[72] and the high bits are bits 4 and 5 of b.qh[40]. Low 5 and high 2 make 37, so the
  // value is 5.
  const int h = i / 128, r = i % 128, quarter = r / 32, l = r % 32;
  const std::uint8_t* ql = b.ql + 64 * h;
  const std::uint8_t qh = b.qh[32 * h + l];
  int low;
  switch (quarter) {
    case 0: low = ql[l] & 0xF; break;
    case 1: low = ql[l + 32] & 0xF; break;
    case 2: low = ql[l] >> 4; break;
    default: low = ql[l + 32] >> 4; break;
  }
  const int high = (qh >> (2 * quarter)) & 3;
  return (low | (high << 4)) - 32;
}

// Group (16 values) of value i within its half is l / 16 + 2 x quarter, so the scale
// index is 8h + that; this equals i / 16 for every i.
inline int q6k_scale_index(int i) { return i / 16; }

// Sub-blocks j and j + 1 (j even) share 32 bytes, the even one in the low nibbles. Value 5 of
// sub-block 3 is the high nibble of byte 37.
inline int q4k_nibble(const blocks::Q4_K& b, int j, int l) {
  const std::uint8_t byte = b.qs[32 * (j / 2) + l];
  return (j % 2 == 0) ? (byte & 0xF) : (byte >> 4);
}

}  // namespace

void dequant_row(std::span<const std::uint8_t> tensor, std::size_t row, std::size_t row_len, GgmlType type,
                 float* out) {
  // Counts blocks, not values; row_len must be a multiple of the block size, or the tail of out is
  // left unwritten.
  const std::size_t nb = row_len / block_size(type);
  const std::uint8_t* p = tensor.data() + row * nb * type_size(type);
  switch (type) {
    case GgmlType::F32: std::memcpy(out, p, nb * 4); return;
    case GgmlType::F16:
      for (std::size_t i = 0; i < nb; ++i) out[i] = f16_to_f32(blocks::load_u16(p + 2 * i));
      return;
    case GgmlType::Q8_0:
      for (std::size_t b = 0; b < nb; ++b, p += blocks::kQ8Bytes) {
        const auto blk = blocks::load<blocks::Q8_0>(p);
        const float d = f16_to_f32(blk.d);
        for (int i = 0; i < 32; ++i) *out++ = d * static_cast<float>(blk.qs[i]);
      }
      return;
    case GgmlType::Q4_K:
      for (std::size_t b = 0; b < nb; ++b, p += blocks::kQ4kBytes) {
        const auto blk = blocks::load<blocks::Q4_K>(p);
        const float d = f16_to_f32(blk.d), dmin = f16_to_f32(blk.dmin);
        for (int j = 0; j < 8; ++j) {
          const auto sm = q4k_scale_min(blk.scales, j);
          const float scale = d * static_cast<float>(sm.scale);
          const float min = dmin * static_cast<float>(sm.min);
          // The nibble is unsigned, 0 to 15; subtracting min is what allows negative weights.
          for (int l = 0; l < 32; ++l) *out++ = scale * static_cast<float>(q4k_nibble(blk, j, l)) - min;
        }
      }
      return;
    case GgmlType::Q6_K:
      for (std::size_t b = 0; b < nb; ++b, p += blocks::kQ6kBytes) {
        const auto blk = blocks::load<blocks::Q6_K>(p);
        const float d = f16_to_f32(blk.d);
        for (int i = 0; i < 256; ++i) {
          *out++ = d * static_cast<float>(blk.scales[q6k_scale_index(i)]) * static_cast<float>(q6k_value(blk, i));
        }
      }
      return;
  }
}

// Each block of 32 is scaled so that its largest magnitude maps to 127. With a maximum of 254,
// scale is 2 and an input of -5 becomes -2.5, rounded to -3. Inputs beyond the last full block are
// not quantised, so only kernels for formats with whole 32-value blocks may read qs.
void quantize_row_q8_0(std::span<const float> in, QuantizedVec& out) {
  const std::size_t n = in.size();
  const std::size_t nb = n / 32;
  out.scales.resize(nb);
  out.qs.resize(n);
  for (std::size_t b = 0; b < nb; ++b) {
    const float* x = in.data() + 32 * b;
    float amax = 0.0f;
    for (int i = 0; i < 32; ++i) {
      const float a = std::fabs(x[i]);
      if (a > amax) amax = a;  // NaN compares false and never wins
    }
    const float scale = amax / 127.0f;
    // An all-zero block has scale 0; an inverse of 0 turns its values into plain zeros without
    // dividing by zero.
    const float inv = scale > 0.0f ? 1.0f / scale : 0.0f;
    out.scales[b] = scale;
    for (int i = 0; i < 32; ++i) {
      // Casting NaN or an out-of-range float to an integer is undefined: saturate first.
      float v = x[i] * inv;
      v = v == v ? v : 0.0f;
      v = v > 127.0f ? 127.0f : (v < -127.0f ? -127.0f : v);
      // Halves away from zero. Adding 0.5 before truncating would round 0.49999997 up.
      const float t = std::trunc(v);
      const float frac = v - t;  // exact for |v| <= 127
      const float r = frac >= 0.5f ? t + 1.0f : (frac <= -0.5f ? t - 1.0f : t);
      out.qs[32 * b + i] = static_cast<std::int8_t>(r);
    }
  }
}

void matvec_scalar(std::span<const std::uint8_t> matrix, std::size_t rows, std::size_t cols, GgmlType type,
                   const float* in, const QuantizedVec& qin, float* out) {
  const std::size_t nb = cols / block_size(type);
  const std::size_t row_bytes = nb * type_size(type);
  const float* sa = qin.scales.data();
  const std::int8_t* qa = qin.qs.data();
  for (std::size_t r = 0; r < rows; ++r) {
    const std::uint8_t* p = matrix.data() + r * row_bytes;
    float sum = 0.0f;
    switch (type) {
      case GgmlType::F32:
        for (std::size_t i = 0; i < nb; ++i) {
          float w;
          std::memcpy(&w, p + 4 * i, 4);
          sum += w * in[i];
        }
        break;
      case GgmlType::F16:
        for (std::size_t i = 0; i < nb; ++i) sum += f16_to_f32(blocks::load_u16(p + 2 * i)) * in[i];
        break;
      case GgmlType::Q8_0:
        for (std::size_t b = 0; b < nb; ++b, p += blocks::kQ8Bytes) {
          const auto blk = blocks::load<blocks::Q8_0>(p);
          std::int32_t dot = 0;
          for (int i = 0; i < 32; ++i) dot += static_cast<std::int32_t>(blk.qs[i]) * qa[32 * b + i];
          // The dot product is exact in 32-bit integers, as 32 products of signed bytes stay far
          // below the limit. Rounding starts with the float products, so their grouping affects
          // the result.
          sum += (sa[b] * f16_to_f32(blk.d)) * static_cast<float>(dot);
        }
        break;
      case GgmlType::Q4_K:
        for (std::size_t k = 0; k < nb; ++k, p += blocks::kQ4kBytes) {
          const auto blk = blocks::load<blocks::Q4_K>(p);
          const float d = f16_to_f32(blk.d), dmin = f16_to_f32(blk.dmin);
          for (int j = 0; j < 8; ++j) {
            const auto sm = q4k_scale_min(blk.scales, j);
            const std::int8_t* a = qa + 256 * k + 32 * j;
            std::int32_t dot = 0, asum = 0;
            for (int l = 0; l < 32; ++l) {
              dot += q4k_nibble(blk, j, l) * a[l];
              asum += a[l];
            }
            // Each weight is scale * q - min, so its sum with the inputs splits into scale * dot -
            // min * asum, which keeps the inner loop in integers. One 256-value block spans eight
            // input blocks, hence the input scale at 8k + j.
            sum += sa[8 * k + j] * ((static_cast<float>(sm.scale) * d) * static_cast<float>(dot) -
                                    (static_cast<float>(sm.min) * dmin) * static_cast<float>(asum));
          }
        }
        break;
      case GgmlType::Q6_K:
        for (std::size_t k = 0; k < nb; ++k, p += blocks::kQ6kBytes) {
          const auto blk = blocks::load<blocks::Q6_K>(p);
          float total = 0.0f;
          for (int g = 0; g < 16; ++g) {
            const std::int8_t* a = qa + 256 * k + 16 * g;
            std::int32_t dot = 0;
            for (int l = 0; l < 16; ++l) dot += q6k_value(blk, 16 * g + l) * a[l];
            // Weight scales cover 16 values but input scales cover 32, so two groups share one:
            // group 5 holds values 80 to 95, which lie in input block 2.
            total += static_cast<float>(dot) * static_cast<float>(blk.scales[g]) * sa[8 * k + g / 2];
          }
          sum += total * f16_to_f32(blk.d);
        }
        break;
    }
    out[r] = sum;
  }
}

bool matvec_uses_simd() {
  // Evaluated once, on the first call, and thread-safe as a function-local static, so the choice
  // of kernel cannot change while the process runs.
  static const bool ok = [] {
    __builtin_cpu_init();
#if defined(__clang__)
    // clang's __builtin_cpu_supports knows no "f16c"; CPUID leaf 1 tells it directly.
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    const bool f16c = __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_F16C) != 0;
#else
    const bool f16c = __builtin_cpu_supports("f16c");
#endif
    // All three features are required together; a processor lacking any one of them takes the
    // scalar path.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && f16c;
  }();
  return ok;
}

// Both in and qin must describe the same vector, because the matrix type decides which of them is
// read.
void matvec(std::span<const std::uint8_t> matrix, std::size_t rows, std::size_t cols, GgmlType type, const float* in,
            const QuantizedVec& qin, float* out) {
  if (matvec_uses_simd()) {
    detail::matvec_avx2(matrix, rows, cols, type, in, qin, out);
  } else {
    matvec_scalar(matrix, rows, cols, type, in, qin, out);
  }
}

}  // namespace kiroe::reranker
