// AVX2 (with FMA and F16C) kernels; only called after a run-time processor check.
#pragma once

#include "kiroe/reranker/quant.hpp"

namespace kiroe::reranker::detail {

void matvec_avx2(std::span<const std::uint8_t> matrix, std::size_t rows, std::size_t cols, GgmlType type,
                 const float* in, const QuantizedVec& qin, float* out);

}  // namespace kiroe::reranker::detail
