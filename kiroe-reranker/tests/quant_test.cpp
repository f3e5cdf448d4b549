#include "kiroe/reranker/quant.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

#include "kiroe/reranker/test_model.hpp"

// Counts heap allocations so that the kernels' promise of none can be checked. GCC
// cannot see that these replacements pair malloc with free and warns wrongly.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<long> g_allocations{0};
}
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace kiroe::reranker {
namespace {

std::uint16_t h(float f) { return f32_to_f16(f); }

void put16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, 2); }

TEST(F16, DecodesExactlyIncludingSubnormalsAndSpecials) {
  const std::vector<std::pair<std::uint16_t, float>> cases = {
      {0x0000, 0.0f},     {0x3C00, 1.0f},     {0xC000, -2.0f},       {0x0001, 0x1p-24f}, {0x03FF, 1023 * 0x1p-24f},
      {0x0400, 0x1p-14f}, {0x7BFF, 65504.0f}, {0x3555, 0x1.554p-2f}, {0x7C00, INFINITY}, {0xFC00, -INFINITY},
  };
  for (const auto& [bits, want] : cases) EXPECT_EQ(f16_to_f32(bits), want) << std::hex << bits;
  EXPECT_TRUE(std::isnan(f16_to_f32(0x7E00)));
  EXPECT_TRUE(std::signbit(f16_to_f32(0x8000)));
}

TEST(QuantizeRow, ScalesRoundsHalvesAwayAndClamps) {
  QuantizedVec q;
  std::vector<float> in(64, 0.0f);
  // Block 0 has largest magnitude 127: scale 1, so inputs map to themselves rounded.
  const float first[] = {127.0f, 0.5f, -0.5f, 1.5f, 2.5f, -2.5f, 0.49999997f, -127.0f, 126.5f, -0.49999997f};
  std::copy(std::begin(first), std::end(first), in.begin());
  // Block 1 is all zero apart from one NaN, which must neither win nor become a value.
  in[40] = NAN;
  quantize_row_q8_0(in, q);
  ASSERT_EQ(q.scales.size(), 2u);
  EXPECT_EQ(q.scales[0], 1.0f);
  const std::int8_t want[] = {127, 1, -1, 2, 3, -3, 0, -127, 127, 0};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(q.qs[i], want[i]) << i;
  EXPECT_EQ(q.scales[1], 0.0f);
  for (int i = 32; i < 64; ++i) EXPECT_EQ(q.qs[i], 0) << i;

  // Largest magnitude m gives scale m / 127 and +-127 for that element (never -128).
  std::vector<float> neg(32, 0.25f);
  neg[7] = -3.0f;
  quantize_row_q8_0(neg, q);
  EXPECT_FLOAT_EQ(q.scales[0], 3.0f / 127.0f);
  EXPECT_EQ(q.qs[7], -127);
  EXPECT_EQ(q.qs[0], 11);  // 0.25 x 127 / 3 = 10.58
}

TEST(QuantizeRow, TrailingPartialBlockIsLeftAlone) {
  QuantizedVec q;
  q.qs.assign(40, 55);
  std::vector<float> in(40, 1.0f);
  quantize_row_q8_0(in, q);
  ASSERT_EQ(q.scales.size(), 1u);
  ASSERT_EQ(q.qs.size(), 40u);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(q.qs[i], 127);
  for (int i = 32; i < 40; ++i) EXPECT_EQ(q.qs[i], 55) << "slot " << i << " was rewritten";

  QuantizedVec fresh;
  quantize_row_q8_0(in, fresh);
  for (int i = 32; i < 40; ++i) EXPECT_EQ(fresh.qs[i], 0);
  std::vector<float> shorter(20, 1.0f);
  quantize_row_q8_0(shorter, fresh);
  EXPECT_TRUE(fresh.scales.empty());
  EXPECT_EQ(fresh.qs.size(), 20u);
}

TEST(Q4K, ScaleAndMinimumUnpacking) {
  std::uint8_t all[12];
  std::memset(all, 0xFF, 12);
  for (int j = 0; j < 8; ++j) {
    EXPECT_EQ(q4k_scale_min(all, j).scale, 63) << j;
    EXPECT_EQ(q4k_scale_min(all, j).min, 63) << j;
  }
  // j = 0 reads the low six bits of bytes 0 and 4; j = 4 puts their top two bits above
  // the nibbles of byte 8.
  std::uint8_t s[12] = {0xC5, 0, 0, 0, 0x87, 0, 0, 0, 0x9A, 0, 0, 0};
  EXPECT_EQ(q4k_scale_min(s, 0).scale, 5);
  EXPECT_EQ(q4k_scale_min(s, 0).min, 7);
  EXPECT_EQ(q4k_scale_min(s, 4).scale, 0x3A);  // 0xA | 3 << 4
  EXPECT_EQ(q4k_scale_min(s, 4).min, 0x29);    // 0x9 | 2 << 4
}

TEST(DequantRow, BlockLayoutsDecodeAtKnownPoints) {
  {  // Q8_0: d x qs
    std::uint8_t b[34] = {};
    put16(b, h(0.5f));
    b[2] = static_cast<std::uint8_t>(-4);
    b[33] = 7;
    float out[32];
    dequant_row({b, 34}, 0, 32, GgmlType::Q8_0, out);
    EXPECT_EQ(out[0], -2.0f);
    EXPECT_EQ(out[31], 3.5f);
  }
  {  // Q4_K with scales and minimums 63: low nibble -> sub-block 0, high -> 1
    std::uint8_t b[144] = {};
    put16(b, h(1.0f));
    put16(b + 2, h(0.5f));
    std::memset(b + 4, 0xFF, 12);
    b[16] = 0x21;            // sub-blocks 0 and 1, element 0
    b[16 + 96 + 31] = 0xF0;  // sub-blocks 6 and 7, element 31
    float out[256];
    dequant_row({b, 144}, 0, 256, GgmlType::Q4_K, out);
    EXPECT_EQ(out[0], 63.0f - 31.5f);
    EXPECT_EQ(out[32], 126.0f - 31.5f);
    EXPECT_EQ(out[1], -31.5f);
    EXPECT_EQ(out[6 * 32 + 31], -31.5f);
    EXPECT_EQ(out[7 * 32 + 31], 15 * 63.0f - 31.5f);
  }
  {  // Q6_K: the offset of 32, the four quarters and the group scales
    std::uint8_t b[210] = {};
    for (int g = 0; g < 16; ++g) b[192 + g] = static_cast<std::uint8_t>(g + 1);
    put16(b + 208, h(2.0f));
    b[0] = 0x5A;          // quarter 0 low 0xA, quarter 2 low 0x5
    b[32] = 0x03;         // quarter 1 low 0x3
    b[128] = 0b11100100;  // high bits 0, 1, 2, 3 for quarters 0..3 of l = 0
    b[64 + 17] = 0x0F;    // second half, l = 17, quarter 0 low 0xF
    float out[256];
    dequant_row({b, 210}, 0, 256, GgmlType::Q6_K, out);
    EXPECT_EQ(out[0], 2.0f * 1 * (0xA - 32));
    EXPECT_EQ(out[32], 2.0f * 3 * ((0x3 | 1 << 4) - 32));
    EXPECT_EQ(out[64], 2.0f * 5 * ((0x5 | 2 << 4) - 32));
    EXPECT_EQ(out[96], 2.0f * 7 * ((0x0 | 3 << 4) - 32));
    EXPECT_EQ(out[1], 2.0f * 1 * -32);                 // low 0 and high 0
    EXPECT_EQ(out[128 + 17], 2.0f * 10 * (0xF - 32));  // group 8 + 17 / 16
  }
  {  // F16 and F32 rows of a two-row tensor
    std::uint16_t f16[4] = {h(1.0f), h(2.0f), h(-3.0f), 0x0001};
    float out[2];
    dequant_row({reinterpret_cast<std::uint8_t*>(f16), 8}, 1, 2, GgmlType::F16, out);
    EXPECT_EQ(out[0], -3.0f);
    EXPECT_EQ(out[1], 0x1p-24f);
    float f32[4] = {1, 2, 3, 4};
    dequant_row({reinterpret_cast<std::uint8_t*>(f32), 16}, 1, 2, GgmlType::F32, out);
    EXPECT_EQ(out[1], 4.0f);
  }
}

// Independent reference: decode each row, multiply in doubles with the input each
// path is meant to use (the float input, or the dequantised quantised input).
struct Product {
  std::vector<double> value, magnitude;
};
Product reference(const std::string& w, std::size_t rows, std::size_t cols, GgmlType t, const std::vector<float>& in,
                  const QuantizedVec& q) {
  Product p{std::vector<double>(rows), std::vector<double>(rows)};
  std::vector<float> row(cols);
  const bool quantised = t != GgmlType::F32 && t != GgmlType::F16;
  for (std::size_t r = 0; r < rows; ++r) {
    dequant_row({reinterpret_cast<const std::uint8_t*>(w.data()), w.size()}, r, cols, t, row.data());
    for (std::size_t i = 0; i < cols; ++i) {
      const double a = quantised ? static_cast<double>(q.scales[i / 32]) * q.qs[i] : in[i];
      p.value[r] += static_cast<double>(row[i]) * a;
      p.magnitude[r] += std::fabs(static_cast<double>(row[i]) * a);
    }
  }
  return p;
}

TEST(Matvec, EveryPathMatchesDoublePrecisionOverDecodedRows) {
  const GgmlType types[] = {GgmlType::F32, GgmlType::F16, GgmlType::Q8_0, GgmlType::Q4_K, GgmlType::Q6_K};
  const std::size_t rows = 9, cols = 768;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-2.0f, 2.0f);
  std::vector<float> in(cols);
  for (auto& x : in) x = u(rng);
  QuantizedVec q;
  quantize_row_q8_0(in, q);
  for (GgmlType t : types) {
    // One byte in, so that no load may assume alignment.
    const std::string w = std::string(1, '\0') + random_tensor_data(t, rows * cols, cols, 99);
    const std::string_view body(w.data() + 1, w.size() - 1);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
    const Product ref = reference(std::string(body), rows, cols, t, in, q);
    std::vector<float> fast(rows), scalar(rows);
    const long before = g_allocations.load();
    matvec(bytes, rows, cols, t, in.data(), q, fast.data());
    EXPECT_EQ(g_allocations.load(), before) << "matvec allocated for " << type_name(t);
    matvec_scalar(bytes, rows, cols, t, in.data(), q, scalar.data());
    for (std::size_t r = 0; r < rows; ++r) {
      // Float sums of 768 terms: a few ulps of the summed magnitudes.
      const double tol = 2e-6 * ref.magnitude[r] + 1e-30;
      EXPECT_NEAR(fast[r], ref.value[r], tol) << type_name(t) << " row " << r;
      EXPECT_NEAR(scalar[r], ref.value[r], tol) << type_name(t) << " row " << r << " (scalar)";
    }
  }
}

TEST(Matvec, ZeroBlocksAndRowsShorterThanABlockGiveZero) {
  const std::size_t cols = 256;
  std::vector<float> in(cols, 1.0f);
  QuantizedVec q;
  quantize_row_q8_0(std::vector<float>(cols, 0.0f), q);  // all-zero activations: scale 0
  for (GgmlType t : {GgmlType::Q8_0, GgmlType::Q4_K, GgmlType::Q6_K}) {
    const std::string w = random_tensor_data(t, 2 * cols, cols, 5);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(w.data()), w.size());
    float out[2] = {1, 1};
    matvec(bytes, 2, cols, t, in.data(), q, out);
    EXPECT_EQ(out[0], 0.0f) << type_name(t);
    float short_row[2] = {1, 1};
    matvec(bytes, 2, 16, t, in.data(), q, short_row);
    EXPECT_EQ(short_row[0], 0.0f) << type_name(t);
    EXPECT_EQ(short_row[1], 0.0f) << type_name(t);
  }
}

}  // namespace
}  // namespace kiroe::reranker
