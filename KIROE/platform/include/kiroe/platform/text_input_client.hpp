// The client text field's side of text input, as the input controller sees it: marked
// text with underline runs, inserted text, the marked and selected ranges, substrings
// by range, the line rectangle at a character and the application's bundle
// identifier. Ranges count UTF-16 units; kNotFound is the not-found location.
//
// A controller holds its client through std::shared_ptr (a null pointer is a client
// that does not implement this protocol) and remembers it only through weak_ptr.
// Called on the main thread only.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "kiroe/platform/geometry.hpp"

namespace kiroe::platform {

inline constexpr std::int64_t kNotFound = std::numeric_limits<std::int64_t>::max();

struct TextRange {
  std::int64_t location = kNotFound;
  std::int64_t length = 0;
  bool found() const { return location != kNotFound; }
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

inline constexpr TextRange kNoRange{kNotFound, kNotFound};

enum class UnderlineStyle : std::uint8_t { None = 0, Single = 1, Thick = 2 };

// One underline attribute applied to (start, length); later runs override earlier ones
// where they overlap.
struct UnderlineRun {
  std::int64_t start = 0;
  std::int64_t length = 0;
  UnderlineStyle style = UnderlineStyle::Single;
  friend bool operator==(const UnderlineRun&, const UnderlineRun&) = default;
};

struct AttributedText {
  std::string text;  // UTF-8
  std::vector<UnderlineRun> underlines;
  friend bool operator==(const AttributedText&, const AttributedText&) = default;
};

class TextInputClient {
 public:
  virtual ~TextInputClient() = default;

  virtual std::optional<std::string> bundle_identifier() const = 0;
  virtual TextRange marked_range() const = 0;
  virtual TextRange selected_range() const = 0;
  virtual void set_marked_text(const AttributedText& text, TextRange selection, TextRange replacement) = 0;
  virtual void insert_text(const std::string& text, TextRange replacement) = 0;
  // The plain text of the range, or nullopt when the client refuses it.
  virtual std::optional<std::string> substring(TextRange range) = 0;
  // The screen rectangle of the line at the character; all zeros when unknown.
  virtual Rect line_rectangle(std::int64_t index) = 0;
};

// UTF-16 length and slicing of UTF-8 text (invalid bytes count as one unit each).
std::int64_t utf16_length(const std::string& text);
std::string utf16_slice(const std::string& text, std::int64_t start, std::int64_t length);
// User-perceived characters, approximated by code points that are not combining marks
// or variation selectors and do not follow a zero-width joiner.
std::int64_t perceived_length(const std::string& text);

}  // namespace kiroe::platform
