// Kernels over stored tensor encodings (F32, F16, Q8_0, Q4_K, Q6_K): decoding one row,
// quantising an activation vector into 8-bit blocks of 32, and the matrix-vector
// product the transformer runs for every projection of every token.
//
// The weights are read block by block from the mapped model file; nothing is decoded
// ahead of use and `matvec` never allocates. `matvec` picks an AVX2 path at run time
// when the processor has it; `matvec_scalar` is the plain reference the fast path is
// tested against. Stateless and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kiroe/reranker/gguf.hpp"

namespace kiroe::reranker {

// An activation vector in blocks of 32: one 32-bit scale per whole block, one signed
// byte per element. Reused across calls; its lists only grow.
struct QuantizedVec {
  std::vector<float> scales;
  std::vector<std::int8_t> qs;
};

// IEEE half to single precision, exact (subnormals, infinities and NaN included).
float f16_to_f32(std::uint16_t h);

// Decodes row `row` of a tensor with rows of `row_len` elements into the first
// (row_len / block size) x block size slots of `out`.
void dequant_row(std::span<const std::uint8_t> tensor, std::size_t row, std::size_t row_len, GgmlType type, float* out);

// Quantises every whole block of 32 inputs; a trailing partial block is left as it was
// (new slots are 0).
void quantize_row_q8_0(std::span<const float> in, QuantizedVec& out);

// out[r] = row r . input for r < rows. F32 and F16 rows use `in`, the quantised types
// use `qin` (the same input quantised with quantize_row_q8_0).
void matvec(std::span<const std::uint8_t> matrix, std::size_t rows, std::size_t cols, GgmlType type, const float* in,
            const QuantizedVec& qin, float* out);
void matvec_scalar(std::span<const std::uint8_t> matrix, std::size_t rows, std::size_t cols, GgmlType type,
                   const float* in, const QuantizedVec& qin, float* out);

// Whether `matvec` runs the AVX2 path on this machine.
bool matvec_uses_simd();

// Sub-block scale and minimum of a Q4_K block, j in 0..7.
struct Q4kScaleMin {
  std::uint8_t scale;
  std::uint8_t min;
};
Q4kScaleMin q4k_scale_min(const std::uint8_t* scales12, int j);

}  // namespace kiroe::reranker
