// AVX2 matrix-vector products. Every function here carries the target attribute so
// that the rest of the library stays runnable on processors without AVX2; the caller
// checks the processor first. The integer dot products use the sign trick
// (|w| x sign(w)a through maddubs), exact because activations are clamped to +-127.
#include "quant_avx2.hpp"

#include <immintrin.h>

#include <cstring>

#include "quant_blocks.hpp"

// Multiplies a matrix, row by row, with one activation vector. matvec_avx2 finds each row's first
// byte and hands it to the kernel for the storage type; the rows share nothing but the read-only
// input. The float kernels read the plain activations, while the block kernels read the quantized
// ones, 32 signed bytes to each scale in sa. A block kernel forms exact integer sums first and
// turns them into floats only to apply the scales. Kernels gather in eight float lanes and fold
// these into one number at the end through hsum.
#define KIROE_AVX2 __attribute__((target("avx2,fma,f16c")))

namespace kiroe::reranker::detail {
namespace {

// Folds 8 lanes to 4, then 2, then 1, adding the upper half to the lower each time.
KIROE_AVX2 inline float hsum(__m256 v) {
  __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  s = _mm_add_ps(s, _mm_movehl_ps(s, s));
  s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
  return _mm_cvtss_f32(s);
}

KIROE_AVX2 inline __m256i load256(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }

// Sum of products of signed bytes in pairs of 4 lanes -> 8 int32.
KIROE_AVX2 inline __m256i dot_i8(__m256i w, __m256i a) {
  // A weight of -128 has no positive signed byte: its negation stays 0x80, which maddubs reads as
  // unsigned 128, the right magnitude. A pair then reaches at most 2 x 128 x 127 = 32512, still
  // inside 16 bits, so the saturating add never clips.
  const __m256i aw = _mm256_sign_epi8(w, w);
  const __m256i sa = _mm256_sign_epi8(a, w);
  return _mm256_madd_epi16(_mm256_maddubs_epi16(aw, sa), _mm256_set1_epi16(1));
}

// Unsigned bytes (below 128) times signed bytes -> 8 int32.
KIROE_AVX2 inline __m256i dot_u8i8(__m256i u, __m256i a) {
  // With u at most 127 a pair stays within 2 x 127 x 127 = 32258, below the 16-bit limit.
  return _mm256_madd_epi16(_mm256_maddubs_epi16(u, a), _mm256_set1_epi16(1));
}

KIROE_AVX2 float row_f32(const std::uint8_t* p, std::size_t n, const float* in) {
  __m256 acc0 = _mm256_setzero_ps(), acc1 = _mm256_setzero_ps();
  std::size_t i = 0;
  // With n = 29 this loop takes 16 elements, the next one 8, and the scalar tail the last 5.
  for (; i + 16 <= n; i += 16) {
    acc0 = _mm256_fmadd_ps(_mm256_loadu_ps(reinterpret_cast<const float*>(p) + i), _mm256_loadu_ps(in + i), acc0);
    acc1 =
        _mm256_fmadd_ps(_mm256_loadu_ps(reinterpret_cast<const float*>(p) + i + 8), _mm256_loadu_ps(in + i + 8), acc1);
  }
  for (; i + 8 <= n; i += 8) {
    acc0 = _mm256_fmadd_ps(_mm256_loadu_ps(reinterpret_cast<const float*>(p) + i), _mm256_loadu_ps(in + i), acc0);
  }
  float sum = hsum(_mm256_add_ps(acc0, acc1));
  for (; i < n; ++i) {
    float w;
    // The row may start at any byte offset, so the weight is copied out instead of read through a
    // float pointer.
    std::memcpy(&w, p + 4 * i, 4);
    sum += w * in[i];
  }
  return sum;
}

KIROE_AVX2 float row_f16(const std::uint8_t* p, std::size_t n, const float* in) {
  __m256 acc = _mm256_setzero_ps();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 w = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i)));
    acc = _mm256_fmadd_ps(w, _mm256_loadu_ps(in + i), acc);
  }
  float sum = hsum(acc);
  for (; i < n; ++i) sum += f16_to_f32(blocks::load_u16(p + 2 * i)) * in[i];
  return sum;
}

KIROE_AVX2 float row_q8_0(const std::uint8_t* p, std::size_t nb, const float* sa, const std::int8_t* qa) {
  // Two accumulators so that consecutive blocks do not wait on one another's FMA.
  __m256 acc0 = _mm256_setzero_ps(), acc1 = _mm256_setzero_ps();
  std::size_t b = 0;
  // p moves along with the blocks while sa and qa are indexed from the row's start by b. After the
  // loop p therefore already stands at the odd last block, if there is one.
  for (; b + 2 <= nb; b += 2, p += 2 * blocks::kQ8Bytes) {
    const __m256i dot0 = dot_i8(load256(p + 2), load256(qa + 32 * b));
    const __m256i dot1 = dot_i8(load256(p + blocks::kQ8Bytes + 2), load256(qa + 32 * b + 32));
    acc0 = _mm256_fmadd_ps(_mm256_cvtepi32_ps(dot0), _mm256_set1_ps(sa[b] * _cvtsh_ss(blocks::load_u16(p))), acc0);
    acc1 = _mm256_fmadd_ps(_mm256_cvtepi32_ps(dot1),
                           _mm256_set1_ps(sa[b + 1] * _cvtsh_ss(blocks::load_u16(p + blocks::kQ8Bytes))), acc1);
  }
  if (b < nb) {
    const __m256i dot = dot_i8(load256(p + 2), load256(qa + 32 * b));
    acc0 = _mm256_fmadd_ps(_mm256_cvtepi32_ps(dot), _mm256_set1_ps(sa[b] * _cvtsh_ss(blocks::load_u16(p))), acc0);
  }
  return hsum(_mm256_add_ps(acc0, acc1));
}

// The twelve scale bytes of a Q4_K block as eight 6-bit scales (bytes 0-7 of the
// result) and eight 6-bit minimums (bytes 8-15), unpacked with 32-bit masks.
inline void q4k_unpack(const std::uint8_t* scales, std::uint32_t out[4]) {
  // Bytes 0-3 hold scales 0-3 in their low six bits and the upper two bits of scales 4-7 on top;
  // bytes 8-11 add the lower four bits. With byte 0 = 0xC5 and byte 8 = 0x2A, scale 0 is 5 and
  // scale 4 is (3 << 4) | 10 = 58. The high nibble of byte 8, 2, goes to minimum 4 in the same
  // way.
  constexpr std::uint32_t low6 = 0x3F3F3F3F, low4 = 0x0F0F0F0F, top2 = 0x03030303;
  std::uint32_t u[3];
  std::memcpy(u, scales, 12);
  out[0] = u[0] & low6;                                         // scales 0-3
  out[1] = (u[2] & low4) | (((u[0] >> 6) & top2) << 4);         // scales 4-7
  out[2] = u[1] & low6;                                         // minimums 0-3
  out[3] = ((u[2] >> 4) & low4) | (((u[1] >> 6) & top2) << 4);  // minimums 4-7
}

KIROE_AVX2 float row_q4_k(const std::uint8_t* p, std::size_t nb, const float* sa, const std::int8_t* qa) {
  const __m256i low4 = _mm256_set1_epi8(0x0F);
  const __m256i ones8 = _mm256_set1_epi8(1);
  // A weight is scale x d x q - minimum x dmin, so a sub-block's product splits into a dot product
  // with q and a plain sum of activations. acc gathers the first part and accm the second; they
  // are subtracted once, at the end.
  __m256 acc[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
  __m256 accm[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
  for (std::size_t k = 0; k < nb; ++k, p += blocks::kQ4kBytes) {
    const float d = _cvtsh_ss(blocks::load_u16(p));
    const float dmin = _cvtsh_ss(blocks::load_u16(p + 2));
    std::uint32_t sm[4];
    q4k_unpack(p + 4, sm);
    // Per sub-block factors, activation scale x (scale x d) and x (minimum x dmin),
    // formed for all eight at once and picked out lane by lane below.
    const __m256 s = _mm256_loadu_ps(sa + 8 * k);
    const __m256 fsc = _mm256_mul_ps(
        s,
        _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(sm)))),
                      _mm256_set1_ps(d)));
    const __m256 fmin = _mm256_mul_ps(
        s, _mm256_mul_ps(
               _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(sm + 2)))),
               _mm256_set1_ps(dmin)));
    const std::uint8_t* qs = p + 16;
    for (int pair = 0; pair < 4; ++pair) {
      const __m256i q = load256(qs + 32 * pair);
      // Each 32 bytes hold two sub-blocks, the even one in the low nibbles and the odd one in the
      // high. There is no byte-wise shift, so the 16-bit shift drags in bits of the neighbouring
      // byte, which the mask clears.
      const __m256i nib[2] = {_mm256_and_si256(q, low4), _mm256_and_si256(_mm256_srli_epi16(q, 4), low4)};
      for (int half = 0; half < 2; ++half) {
        const int j = 2 * pair + half;
        const __m256i lane = _mm256_set1_epi32(j);
        const __m256i a = load256(qa + 256 * k + 32 * j);
        acc[half] =
            _mm256_fmadd_ps(_mm256_cvtepi32_ps(dot_u8i8(nib[half], a)), _mm256_permutevar8x32_ps(fsc, lane), acc[half]);
        accm[half] =
            _mm256_fmadd_ps(_mm256_cvtepi32_ps(dot_u8i8(ones8, a)), _mm256_permutevar8x32_ps(fmin, lane), accm[half]);
      }
    }
  }
  return hsum(_mm256_sub_ps(_mm256_add_ps(acc[0], acc[1]), _mm256_add_ps(accm[0], accm[1])));
}

KIROE_AVX2 float row_q6_k(const std::uint8_t* p, std::size_t nb, const float* sa, const std::int8_t* qa) {
  const __m256i m4 = _mm256_set1_epi8(0x0F);
  const __m256i m2 = _mm256_set1_epi8(3);
  const __m256i off = _mm256_set1_epi8(32);
  __m256 acc[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
  for (std::size_t k = 0; k < nb; ++k, p += blocks::kQ6kBytes) {
    const std::int8_t* scales = reinterpret_cast<const std::int8_t*>(p + 192);
    const float d = _cvtsh_ss(blocks::load_u16(p + 208));
    for (int h = 0; h < 2; ++h) {
      // Half h covers 128 weights: 64 bytes with two low nibbles each, and 32 bytes of qh with
      // four 2-bit tops each. Quarters 0 and 1 take the low nibbles of ql0 and ql1, quarters 2 and
      // 3 their high nibbles, and quarter i takes bits 2i and 2i+1 of qh.
      const __m256i ql0 = load256(p + 64 * h);
      const __m256i ql1 = load256(p + 64 * h + 32);
      const __m256i qh = load256(p + 128 + 32 * h);
      // Values are 0..63 here; the offset of 32 is taken off through the activation sum.
      const __m256i q[4] = {
          _mm256_or_si256(_mm256_and_si256(ql0, m4), _mm256_slli_epi16(_mm256_and_si256(qh, m2), 4)),
          _mm256_or_si256(_mm256_and_si256(ql1, m4),
                          _mm256_slli_epi16(_mm256_and_si256(_mm256_srli_epi16(qh, 2), m2), 4)),
          _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(ql0, 4), m4),
                          _mm256_slli_epi16(_mm256_and_si256(_mm256_srli_epi16(qh, 4), m2), 4)),
          _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(ql1, 4), m4),
                          _mm256_slli_epi16(_mm256_and_si256(_mm256_srli_epi16(qh, 6), m2), 4)),
      };
      for (int quarter = 0; quarter < 4; ++quarter) {
        const std::size_t ab = 8 * k + 4 * h + quarter;
        const __m256i a = load256(qa + 32 * ab);
        // Neither product saturates (at most 2 x 63 x 127 = 16002), and their difference is the
        // pair sum of (q - 32) x a.
        const __m256i prod = _mm256_sub_epi16(_mm256_maddubs_epi16(q[quarter], a), _mm256_maddubs_epi16(off, a));
        const int g = 8 * h + 2 * quarter;
        // A scale covers 16 weights, so each vector needs two, one per 128-bit half. For h = 1 and
        // quarter = 2, g is 12: scales 12 and 13 apply, with activation run 8k + 6.
        const __m256i sc = _mm256_set_m128i(_mm_set1_epi16(scales[g + 1]), _mm_set1_epi16(scales[g]));
        acc[quarter] =
            _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_madd_epi16(prod, sc)), _mm256_set1_ps(d * sa[ab]), acc[quarter]);
      }
    }
  }
  return hsum(_mm256_add_ps(_mm256_add_ps(acc[0], acc[1]), _mm256_add_ps(acc[2], acc[3])));
}

}  // namespace

KIROE_AVX2 void matvec_avx2(std::span<const std::uint8_t> matrix, std::size_t rows, std::size_t cols, GgmlType type,
                            const float* in, const QuantizedVec& qin, float* out) {
  // cols has to be a whole number of blocks, as the division drops a remainder. The float kernels
  // receive this same count as their number of elements.
  const std::size_t nb = cols / block_size(type);
  const std::size_t row_bytes = nb * type_size(type);
  const float* sa = qin.scales.data();
  const std::int8_t* qa = qin.qs.data();
  for (std::size_t r = 0; r < rows; ++r) {
    const std::uint8_t* p = matrix.data() + r * row_bytes;
    switch (type) {
      case GgmlType::F32: out[r] = row_f32(p, nb, in); break;
      case GgmlType::F16: out[r] = row_f16(p, nb, in); break;
      case GgmlType::Q8_0: out[r] = row_q8_0(p, nb, sa, qa); break;
      case GgmlType::Q4_K: out[r] = row_q4_k(p, nb, sa, qa); break;
      case GgmlType::Q6_K: out[r] = row_q6_k(p, nb, sa, qa); break;
    }
  }
}

}  // namespace kiroe::reranker::detail
