// Reader of GGUF model files (versions 2 and 3). The whole file is mapped read-only;
// the header, the metadata records and the tensor directory are parsed and every
// tensor's extent is checked against the file before anything can read it, so
// consumers (the tokenizer, the transformer) take tensor bytes straight from the
// mapping without further bounds checks. Counts and lengths read from the file are
// bounded before anything is allocated for them: a damaged or hostile file fails with
// one English message instead of exhausting memory.
//
// A GgufFile is immutable after `open` and may be read from any thread; it owns the
// mapping and unmaps it when destroyed. Move-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace kiroe::reranker {

// Tensor encodings by their GGUF type code; every other code is refused.
enum class GgmlType : std::uint32_t { F32 = 0, F16 = 1, Q8_0 = 8, Q4_K = 12, Q6_K = 14 };

std::optional<GgmlType> ggml_type_from_code(std::uint32_t code);
// Elements per encoded block and bytes per block.
std::size_t block_size(GgmlType t);
std::size_t type_size(GgmlType t);
// "F32", "F16", "Q8_0", "Q4_K", "Q6_K".
std::string_view type_name(GgmlType t);

// Copies the text, replacing every malformed UTF-8 sequence by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

class GgufValue {
 public:
  // An array of an element type we do not keep (nested arrays included): only the
  // fact that an array stood there is recorded.
  struct OtherArray {
    bool operator==(const OtherArray&) const = default;
  };
  using Storage = std::variant<std::uint8_t, std::int8_t, std::uint16_t, std::int16_t, std::uint32_t, std::int32_t,
                               float, bool, std::string, std::vector<std::string>, std::vector<float>,
                               std::vector<std::int32_t>, OtherArray, std::uint64_t, std::int64_t, double>;

  GgufValue() = default;
  explicit GgufValue(Storage v) : value(std::move(v)) {}

  // Unsigned 8/16/32/64-bit values, and signed 32/64-bit ones that are not negative.
  std::optional<std::size_t> as_usize() const;
  // uint32, int32, float32 and float64 values as a 32-bit float.
  std::optional<float> as_f32() const;
  const std::string* as_string() const { return std::get_if<std::string>(&value); }
  const std::vector<std::string>* as_string_array() const { return std::get_if<std::vector<std::string>>(&value); }
  const std::vector<float>* as_f32_array() const { return std::get_if<std::vector<float>>(&value); }
  const std::vector<std::int32_t>* as_i32_array() const { return std::get_if<std::vector<std::int32_t>>(&value); }

  Storage value;
};

struct TensorInfo {
  std::vector<std::uint64_t> dims;  // innermost (row length) first, 1 to 4 entries
  GgmlType type = GgmlType::F32;
  std::uint64_t offset = 0;  // absolute offset in the file
  std::uint64_t size = 0;    // bytes
};

class GgufFile {
 public:
  static std::expected<GgufFile, std::string> open(const std::filesystem::path& path);
  // Parses bytes the caller keeps alive for as long as the result exists; `open` uses
  // it on the mapping, the fuzz target on its input.
  static std::expected<GgufFile, std::string> parse_borrowed(std::span<const std::uint8_t> bytes);

  GgufFile(GgufFile&& other) noexcept;
  GgufFile& operator=(GgufFile&& other) noexcept;
  GgufFile(const GgufFile&) = delete;
  GgufFile& operator=(const GgufFile&) = delete;
  ~GgufFile();

  const GgufValue* find(std::string_view key) const;
  const TensorInfo* tensor(std::string_view name) const;
  bool has_tensor(std::string_view name) const { return tensor(name) != nullptr; }
  // The tensor's bytes inside the mapping; `open` checked that they lie inside it.
  std::span<const std::uint8_t> tensor_bytes(const TensorInfo& t) const {
    return {base_ + t.offset, static_cast<std::size_t>(t.size)};
  }

  const std::unordered_map<std::string, GgufValue>& metadata() const { return metadata_; }
  const std::unordered_map<std::string, TensorInfo>& tensors() const { return tensors_; }
  std::uint64_t data_start() const { return data_start_; }
  std::size_t file_size() const { return size_; }

 private:
  GgufFile() = default;
  void release() noexcept;

  std::unordered_map<std::string, GgufValue> metadata_;
  std::unordered_map<std::string, TensorInfo> tensors_;
  const std::uint8_t* base_ = nullptr;
  std::size_t size_ = 0;
  bool owns_mapping_ = false;
  std::uint64_t data_start_ = 0;
};

}  // namespace kiroe::reranker
