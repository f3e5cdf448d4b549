/*
 * Feeds hand-built GGUF bytes to the reader and checks both what it refuses and what it accepts. A
 * chained byte builder writes a header with tensor and metadata counts, then the metadata records,
 * then the tensor records, and finally padding and data; that order must be kept because the
 * reader takes the fields in sequence. Most tests parse the buffer in memory, while two go through
 * real files in a temporary directory. The last test damages a valid model at random and carries
 * the survivors on through the tokenizer, the model loader and one forward step.
 */
#include "kiroe/reranker/gguf.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "kiroe/reranker/model.hpp"
#include "kiroe/reranker/test_model.hpp"
#include "kiroe/reranker/tokenizer.hpp"
#include "test_support.hpp"

namespace kiroe::reranker {
namespace {

using testing::Bytes;
using testing::TempDir;

// Metadata value types and tensor types are numbered separately, so kU8 and kF32 are both 0. The
// first group goes into metadata records, the second into tensor records.
constexpr std::uint32_t kU8 = 0, kI8 = 1, kI32 = 5, kString = 8, kArray = 9;
constexpr std::uint32_t kF32 = 0, kQ8 = 8;

// One F32 tensor "w" of `elems` elements at relative offset `rel`, with `data` bytes
// after the 32-byte-aligned data start.
Bytes one_tensor(std::uint64_t elems, std::uint64_t rel, std::size_t data, std::uint32_t type = kF32) {
  // The header takes 24 bytes and the record 8 + 1 + 4 + 8 + 4 + 8 = 33, so the 57 bytes are
  // padded to 64 and the data starts there.
  Bytes b = Bytes::header(1, 0);
  b.tensor("w", {elems}, type, rel).pad_to(32);
  b.b.append(data, '\x01');
  return b;
}

// The message is a borrowed pointer, so the text it points to must outlive the table.
struct Damaged {
  const char* what;
  std::string bytes;
  const char* message;
};

// Messages are compared in full, so these cases also fix the order of the checks. With both counts
// too large the tensor count is reported, and an oversized string is refused for its length
// although its bytes are absent too. A string of exactly 16777216 passes the limit and then fails
// for lack of data.
TEST(GgufOpen, DamagedFilesFailWithTheirMessage) {
  // Must stay alive and unchanged while cases is in use, since many entries point into it.
  const std::string eof = "Unexpected EOF while parsing GGUF";
  // For the offset cases the data starts at 64. Adding UINT64_MAX wraps at once, while UINT64_MAX
  // - 64 gives exactly UINT64_MAX, and it is the 4 bytes of the tensor that then overflow the end.
  // In the last case four F32 elements need 16 bytes and 15 are present.
  const std::vector<Damaged> cases = {
      {"empty", "", eof.c_str()},
      {"three bytes", "GGU", eof.c_str()},
      {"magic only", "GGUF", eof.c_str()},
      {"bad magic", Bytes().raw("GGML").u32(3).u64(0).u64(0).b, "Invalid GGUF magic header"},
      {"version 1", Bytes::header(0, 0, 1).b, "Unsupported GGUF version: 1"},
      {"version 4", Bytes::header(0, 0, 4).b, "Unsupported GGUF version: 4"},
      {"no kv count", Bytes().raw("GGUF").u32(2).u64(0).b, eof.c_str()},
      {"tensor count", Bytes::header(16385, 0).b, "GGUF tensor count 16385 exceeds limit"},
      {"both counts", Bytes::header(16385, 16385).b, "GGUF tensor count 16385 exceeds limit"},
      {"kv count", Bytes::header(0, 16385).b, "GGUF KV count 16385 exceeds limit"},
      {"missing record", Bytes::header(0, 1).b, eof.c_str()},
      {"value type", Bytes::header(0, 1).str("k").u32(13).b, "Unknown GGUF value type: 13"},
      {"nested type", Bytes::header(0, 1).str("k").u32(kArray).u32(kArray).u64(1).u32(99).u64(1).b,
       "Unknown GGUF value type: 99"},
      {"array element type", Bytes::header(0, 1).str("k").u32(kArray).u32(77).u64(2).b, "Unknown GGUF value type: 77"},
      {"array length", Bytes::header(0, 1).str("k").u32(kArray).u32(kU8).u64(1000001).b,
       "GGUF array length 1000001 exceeds limit"},
      {"nested array length", Bytes::header(0, 1).str("k").u32(kArray).u32(kArray).u64(1).u32(kU8).u64(1000001).b,
       "GGUF array length 1000001 exceeds limit"},
      {"string length", Bytes::header(0, 1).str("k").u32(kString).u64(16777217).b,
       "GGUF string length 16777217 exceeds limit"},
      {"key length", Bytes::header(0, 1).u64(16777217).b, "GGUF string length 16777217 exceeds limit"},
      {"string cut short", Bytes::header(0, 1).str("k").u32(kString).u64(16777216).raw("abc").b, eof.c_str()},
      {"ndims 0", Bytes::header(1, 0).str("w").u32(0).b, "Unsupported ndims 0 for tensor w"},
      {"ndims 5", Bytes::header(1, 0).str("w").u32(5).b, "Unsupported ndims 5 for tensor w"},
      {"element overflow", Bytes::header(1, 0).tensor("w", {1ull << 32, 1ull << 32}, kF32, 0).b,
       "GGUF element count overflow"},
      {"tensor type", Bytes::header(1, 0).tensor("w", {32}, 2, 0).b, "Unsupported GGML tensor type: 2"},
      {"block size", Bytes::header(1, 0).tensor("wq", {48}, kQ8, 0).b,
       "Tensor wq element count 48 is not divisible by block size 32"},
      {"cut in record", Bytes::header(1, 0).str("w").u32(1).u64(4).b, eof.c_str()},
      {"offset overflow", one_tensor(1, UINT64_MAX, 4).b, "Tensor byte offset overflow"},
      {"end overflow", one_tensor(1, UINT64_MAX - 64, 4).b, "Tensor byte end overflow"},
      // 2^62 F32 elements are 2^64 bytes: the size must not wrap to 0 and pass.
      {"byte size overflow", one_tensor(1ull << 62, 0, 4).b, "Tensor byte end overflow"},
      {"one byte past EOF", one_tensor(4, 0, 15).b, "Tensor w extends past EOF"},
  };
  for (const auto& c : cases) {
    Bytes b;
    b.b = c.bytes;
    auto r = GgufFile::parse_borrowed(b.span());
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error(), c.message) << c.what;
  }
}

// The counterpart of the refusals above: counts of 16384, an array of 1000000 and a string of
// 16777216 are the largest values accepted, and one more is an error.
TEST(GgufOpen, AcceptsValuesAtTheirLimits) {
  {  // 16,384 tensor records, all overlapping one 4-byte tensor.
    Bytes b = Bytes::header(16384, 0);
    for (int i = 0; i < 16384; ++i) b.tensor("t" + std::to_string(i), {1}, kF32, 0);
    b.pad_to(32).raw("abcd");
    auto r = GgufFile::parse_borrowed(b.span());
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->tensors().size(), 16384u);
  }
  {  // 16,384 records and an array of a million elements.
    Bytes b = Bytes::header(0, 16384);
    // The keys differ because a repeated key would replace the earlier record and lower the final
    // count. With "big" the loop's 16383 records make 16384.
    for (int i = 0; i < 16383; ++i) b.str("k" + std::to_string(i)).u32(kU8).put<std::uint8_t>(7);
    b.str("big").u32(kArray).u32(kU8).u64(1000000);
    b.b.append(1000000, '\0');
    auto r = GgufFile::parse_borrowed(b.span());
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->metadata().size(), 16384u);
    // A byte array is accepted but ends up in the OtherArray alternative, not among the string,
    // float or int32 arrays.
    EXPECT_TRUE(std::holds_alternative<GgufValue::OtherArray>(r->find("big")->value));
  }
  {  // A string of exactly 16 MiB.
    Bytes b = Bytes::header(0, 1);
    b.str("k").u32(kString).str(std::string(16777216, 'x'));
    auto r = GgufFile::parse_borrowed(b.span());
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->find("k")->as_string()->size(), 16777216u);
  }
  {  // An empty array of an unknown element type reads no element.
    Bytes b = Bytes::header(0, 1);
    // The same element type 77 is refused in the damaged cases, where the count is 2. With a count
    // of 0 the type is never looked up.
    b.str("k").u32(kArray).u32(77).u64(0);
    EXPECT_TRUE(GgufFile::parse_borrowed(b.span()).has_value());
  }
  // Version 2 files (older exporters) read exactly as version 3 ones.
  for (std::uint32_t version : {2u, 3u}) {
    Bytes b = Bytes::header(1, 1, version);
    b.str("general.name").u32(kString).str("v").tensor("w", {4}, kF32, 0).pad_to(32);
    b.b.append(16, '\x02');
    auto r = GgufFile::parse_borrowed(b.span());
    ASSERT_TRUE(r.has_value()) << version << ": " << r.error();
    EXPECT_EQ(*r->find("general.name")->as_string(), "v");
    EXPECT_EQ(r->tensor("w")->offset, 96u) << version;  // 90 header bytes padded
  }
}

// Arrays of arrays are discarded, but still walked: 300,000 levels (3.6 MB of array
// headers) must not overflow the call stack.
TEST(GgufOpen, DeeplyNestedArraysAreWalkedWithoutRecursion) {
  constexpr int kDepth = 300000;
  Bytes b = Bytes::header(0, 2);
  b.str("deep").u32(kArray);
  // Each level is an element type of 4 bytes and a count of 8, and holds exactly one inner array.
  // The innermost holds a single byte.
  for (int i = 0; i < kDepth; ++i) b.u32(kArray).u64(1);
  b.u32(kU8).u64(1).put<std::uint8_t>(9);
  b.str("after").u32(kU8).put<std::uint8_t>(4);
  auto r = GgufFile::parse_borrowed(b.span());
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(std::holds_alternative<GgufValue::OtherArray>(r->find("deep")->value));
  // Reading this record correctly shows that the walk stopped on the exact byte where the nested
  // value ends.
  EXPECT_EQ(r->find("after")->as_usize(), 4u);
}

// The data starts at 64 and takes 16 bytes, so the tensor ends at 80, the file size. This is the
// accepted side of the "one byte past EOF" case.
TEST(GgufOpen, TensorEndingExactlyAtEndOfFileLoadsThroughTheMapping) {
  TempDir dir;
  Bytes b = one_tensor(4, 0, 16);
  auto f = GgufFile::open(dir.write("m.gguf", b.b));
  ASSERT_TRUE(f.has_value()) << f.error();
  const TensorInfo* t = f->tensor("w");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->offset, 64u);  // 60 header bytes padded to 64
  EXPECT_EQ(t->size, 16u);
  auto bytes = f->tensor_bytes(*t);
  EXPECT_EQ(bytes.size(), 16u);
  EXPECT_EQ(bytes[15], 1);
}

TEST(GgufOpen, FileSystemFailuresNameThePath) {
  TempDir dir;
  const auto missing = dir.path() / "none.gguf";
  auto r = GgufFile::open(missing);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Failed to open " + missing.string() + ": No such file or directory");
  // An empty file must give the same message as an empty buffer, not a mapping error.
  auto empty = GgufFile::open(dir.write("empty.gguf", ""));
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error(), "Unexpected EOF while parsing GGUF");
  // A directory can be opened for reading but not mapped, so this reaches the second failure
  // point. The rest of the message is left unchecked.
  auto d = GgufFile::open(dir.path());
  ASSERT_FALSE(d.has_value());
  EXPECT_TRUE(d.error().starts_with("Failed to mmap ")) << d.error();
}

// The data start after an alignment record: header(24) + "general.alignment" record.
std::uint64_t data_start_with_alignment(std::uint32_t type, std::initializer_list<std::uint8_t> value) {
  Bytes b = Bytes::header(1, 1);
  b.str("general.alignment").u32(type);
  for (auto v : value) b.put(v);
  b.tensor("w", {1}, kF32, 0);
  // Enough data for "w" to fit wherever the tested alignments put the data start.
  b.b.append(256, '\0');
  auto r = GgufFile::parse_borrowed(b.span());
  // ASSERT needs a function returning void, so a failed parse is recorded here and 0 is returned,
  // which then fails the caller's comparison as well.
  EXPECT_TRUE(r.has_value()) << r.error();
  return r ? r->data_start() : 0;
}

// A one-byte value makes the header 87 bytes long and a four-byte value 90. The data start is that
// length rounded up to a multiple of the alignment, which is 32 when the record is unusable.
TEST(GgufOpen, AlignmentRules) {
  // 24 + (8 + 17 + 4 + value) + tensor record (8 + 1 + 4 + 8 + 4 + 8).
  EXPECT_EQ(data_start_with_alignment(kU8, {0}), 96u);                        // 0 -> 32 (87 -> 96)
  // If the value were honoured, 87 would round up to 128.
  EXPECT_EQ(data_start_with_alignment(kI8, {64}), 96u);                       // int8 is not an alignment
  // The bytes are little-endian for -64.
  EXPECT_EQ(data_start_with_alignment(kI32, {0xC0, 0xFF, 0xFF, 0xFF}), 96u);  // negative int32
  EXPECT_EQ(data_start_with_alignment(kI32, {64, 0, 0, 0}), 128u);            // 90 -> 128
  EXPECT_EQ(data_start_with_alignment(kU8, {48}), 96u);                       // 87 -> 96, not a power of two
  // A fallback to 32 would give 96, so 100 shows that an alignment that is not a power of two is
  // really applied.
  EXPECT_EQ(data_start_with_alignment(kU8, {50}), 100u);                      // 87 -> 100
}

TEST(GgufOpen, MetadataKindsDuplicatesAndBadUtf8) {
  // The counts cover the records as written, duplicates included: five metadata records under four
  // keys, and two tensors under one name.
  Bytes b = Bytes::header(2, 5);
  b.str("a").u32(kI32).put<std::int32_t>(-1);
  b.str("a").u32(kI32).put<std::int32_t>(5);  // the later record wins
  b.str("names").u32(kArray).u32(kString).u64(2).str("x").str(
      "\xff"
      "y");
  b.str("b\xc3").u32(7).put<std::uint8_t>(2);  // bool: any non-zero byte is true
  b.str("s16").u32(3).put<std::int16_t>(5);
  // Bad bytes are replaced by U+FFFD in names as well, so both records end up under the same
  // repaired name. The second needs 8 bytes, which is the data written below.
  b.tensor("t\xff", {1}, kF32, 0).tensor("t\xff", {2}, kF32, 0);  // later tensor replaces
  b.pad_to(32).raw("12345678");
  auto f = GgufFile::parse_borrowed(b.span());
  ASSERT_TRUE(f.has_value()) << f.error();
  // The first record holds -1, which has no size reading, so 5 can come from the second alone.
  EXPECT_EQ(f->find("a")->as_usize(), 5u);
  EXPECT_EQ(*f->find("names")->as_string_array(), (std::vector<std::string>{"x", "\xEF\xBF\xBDy"}));
  ASSERT_NE(f->find("b\xEF\xBF\xBD"), nullptr);
  EXPECT_EQ(std::get<bool>(f->find("b\xEF\xBF\xBD")->value), true);
  EXPECT_EQ(f->find("s16")->as_usize(), std::nullopt);  // signed 16-bit is never a size
  const TensorInfo* t = f->tensor("t\xEF\xBF\xBD");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->dims, (std::vector<std::uint64_t>{2}));
}

TEST(GgufValue, AsUsizeTakesUnsignedAndNonNegativeWideSignedKinds) {
  using S = GgufValue::Storage;
  // The braces fix the exact integer type, which selects the variant alternative. A plain 3 would
  // not say which kind is meant.
  const std::vector<std::pair<S, std::optional<std::size_t>>> cases = {
      {S(std::uint8_t{3}), 3},
      {S(std::uint16_t{3}), 3},
      {S(std::uint32_t{3}), 3},
      {S(std::uint64_t{3}), 3},
      {S(std::int32_t{3}), 3},
      {S(std::int64_t{3}), 3},
      {S(std::int32_t{-3}), std::nullopt},
      {S(std::int64_t{-3}), std::nullopt},
      {S(std::int8_t{3}), std::nullopt},
      {S(std::int16_t{3}), std::nullopt},
      {S(3.0f), std::nullopt},
      {S(true), std::nullopt},
      {S(std::string("3")), std::nullopt},
  };
  // The index printed on failure tells which alternative was being read.
  for (const auto& [v, want] : cases) EXPECT_EQ(GgufValue(v).as_usize(), want) << v.index();
}

// Seeded random damage to a valid model: every outcome must be a clean success or one
// of the reader's messages, and whatever opens must be safe to load and run.
TEST(GgufOpen, RandomlyDamagedModelsFailCleanly) {
  TestModelSpec spec;
  spec.vocab = 300;
  spec.hidden = 32;
  spec.ffn = 32;
  spec.layers = 1;
  spec.heads = 2;
  spec.kv_heads = 1;
  spec.context = 8;
  spec.weight_type = GgmlType::Q8_0;
  const std::string good = make_test_model(spec).serialize();
  // A fixed seed makes each run produce the same damage, so a failure can be repeated.
  std::mt19937_64 rng(20261221);
  int opened = 0, loaded = 0;
  for (int iter = 0; iter < 1500; ++iter) {
    std::string bytes = good;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = rng() % bytes.size();
      switch (rng() % 4) {
        case 0: bytes[at] = static_cast<char>(rng()); break;
        // Cuts the file at a random point, possibly to nothing.
        case 1: bytes.resize(at); break;
        case 2: {  // a wild 64-bit count or length
          // Half of the values span all 64 bits. The others stay below 70000, so they can fall on
          // either side of the 16384 count limit and get past the first checks.
          const std::uint64_t v = (rng() % 2) ? rng() : rng() % 70000;
          // Skipped when fewer than 8 bytes remain. The copy goes through memcpy because the
          // position need not be aligned.
          if (at + 8 <= bytes.size()) std::memcpy(bytes.data() + at, &v, 8);
          break;
        }
        default: bytes[at] ^= static_cast<char>(1u << (rng() % 8)); break;
      }
      // The next edit would otherwise take a remainder by zero.
      if (bytes.empty()) break;
    }
    Bytes b;
    b.b = bytes;
    auto f = GgufFile::parse_borrowed(b.span());
    if (!f) continue;
    ++opened;
    for (const auto& [name, t] : f->tensors()) {
      // Checks the bounds of whatever opened, since the loader will read tensors through these
      // offsets.
      ASSERT_LE(t.offset + t.size, bytes.size()) << name;
    }
    // The tokenizer must be built first, because the file is moved into the model further down.
    auto tok = UnigramTokenizer::from_gguf(f->metadata());
    if (!tok) continue;
    auto m = LlamaModel::from_gguf(std::move(*f));
    if (!m) continue;
    ++loaded;
    // The start token below is reduced modulo the vocabulary size, since damage may have left a
    // larger id in the metadata. The loader refuses an empty vocabulary, so the divisor is not
    // zero.
    auto s = ScratchAndKv::create(**m);
    (*m)->forward_token(tok->bos_id() % (*m)->vocab_size(), 0, true, s);
  }
  // Without these two checks the test would also pass if the reader or loader refused all 1500
  // inputs, and the later stages would never run.
  EXPECT_GT(opened, 0);
  EXPECT_GT(loaded, 0);
}

}  // namespace
}  // namespace kiroe::reranker
