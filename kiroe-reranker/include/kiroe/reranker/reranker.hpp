// The neural reranker as the conversion engine sees it: a small llama model read from
// a GGUF file, asked how likely each of a few candidate texts is between a left and a
// right context ("きょうは" + candidate + "です").
//
// Threading and ownership: a NeuralReranker exists only fully loaded and is shared
// (std::shared_ptr) between sessions. `info` is lock-free and never blocks; every
// `score_candidates` call serialises on the reranker's own mutex, which guards the
// model's work buffers and the score cache. Nothing here throws; load failures come
// back as one English message.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiroe::reranker {

// The writing style asked of the model, put in front of every prompt as a tag.
// A class rather than a bare enum so that the setting parser lives beside the values;
// it converts to its enumerator, so `switch` and `==` work as on an enum.
class RerankStyle {
 public:
  enum Value : std::uint8_t { Standard = 0, Hard = 1, Kana = 2, Untagged = 3 };

  constexpr RerankStyle() = default;
  constexpr RerankStyle(Value v) : value_(v) {}  // NOLINT: implicit on purpose
  constexpr operator Value() const { return value_; }

  // The `reranker_style` setting: trimmed, ASCII letters lowered; "hard", "kanji",
  // "formal" -> Hard; "kana", "soft" -> Kana; "none", "raw" -> Untagged; anything
  // else (the empty text and "standard" included) -> Standard.
  static RerankStyle from_config_str(std::string_view setting);

  // The prompt tag ("[表記:標準]" ...), empty for Untagged.
  std::string_view tag() const;

 private:
  Value value_ = Standard;
};

struct RerankerInfo {
  std::string model_name;
  std::string model_path;  // as passed to load_from_path, invalid UTF-8 replaced
  std::string quant_type;  // "F32", "F16", "Q8_0", "Q4_K" or "Q6_K"
  std::uint64_t vocab_size = 0;
  std::uint64_t layers = 0;
  bool ready = false;
};

struct RerankerTestPeer;

class NeuralReranker {
 public:
  // Opens the model file, builds its tokenizer, transformer and work buffers. The
  // error is the message of the first step that failed ("Invalid GGUF magic header",
  // "Missing tokenizer.ggml.tokens in GGUF", ...).
  static std::expected<std::shared_ptr<NeuralReranker>, std::string> load_from_path(const std::filesystem::path& path);

  ~NeuralReranker();
  NeuralReranker(const NeuralReranker&) = delete;
  NeuralReranker& operator=(const NeuralReranker&) = delete;

  RerankerInfo info() const;

  // One length-normalised log-probability per candidate, in the given order (higher is
  // more likely, never above 0; minus infinity for a candidate that could not be
  // scored). Only the last 64 characters of `left` and the first 24 of `right` are
  // used. Nothing is returned for fewer than two candidates, or when an earlier call
  // died while holding the work state. Repeated questions are answered from a cache
  // of 512 entries.
  std::optional<std::vector<float>> score_candidates(std::string_view left, std::string_view right, RerankStyle style,
                                                     std::span<const std::string> candidates) const;

  struct Impl;

 private:
  explicit NeuralReranker(std::unique_ptr<Impl> impl);
  friend struct RerankerTestPeer;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kiroe::reranker
