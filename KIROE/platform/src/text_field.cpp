// The one-line text field of the terminal host and the test clients.
#include "kiroe/platform/text_field.hpp"

#include <algorithm>

namespace kiroe::platform {

// Marked text is kept apart from text_ and shown at the caret. With the caret at 3 and "ab"
// marked, the range is {3, 2}.
TextRange TextField::marked_range() const {
  if (marked_.text.empty()) return {kNotFound, 0};
  return {caret_, utf16_length(marked_.text)};
}

TextRange TextField::selected_range() const { return {caret_ + (marked_.text.empty() ? 0 : marked_selection_), 0}; }

// The replacement range is ignored, and text_ and caret_ stay as they are until insert_text(). The
// selection start is clamped to the marked text, or is 0 when not found.
void TextField::set_marked_text(const AttributedText& text, TextRange selection, TextRange) {
  marked_ = text;
  marked_selection_ = selection.found() ? std::clamp<std::int64_t>(selection.location, 0, utf16_length(text.text)) : 0;
}

void TextField::insert_text(const std::string& text, TextRange) {
  marked_ = {};
  marked_selection_ = 0;
  const std::int64_t n = utf16_length(text_);
  // Inserting "xy" into "abcd" at caret 2 gives "abxycd" and moves the caret to 4.
  text_ = utf16_slice(text_, 0, caret_) + text + utf16_slice(text_, caret_, n - caret_);
  caret_ += utf16_length(text);
}

std::string TextField::displayed() const {
  const std::int64_t n = utf16_length(text_);
  return utf16_slice(text_, 0, caret_) + marked_.text + utf16_slice(text_, caret_, n - caret_);
}

std::optional<std::string> TextField::substring(TextRange range) {
  const std::string shown = displayed();
  const std::int64_t n = utf16_length(shown);
  if (!range.found() || range.location < 0 || range.length < 0 || range.location > n) return std::nullopt;
  // Ranges count over the displayed text, marked part included. A range past the end is shortened:
  // {3, 10} over 5 units reads 2.
  return utf16_slice(shown, range.location, std::min(range.length, n - range.location));
}

Rect TextField::line_rectangle(std::int64_t index) {
  if (origin_.is_zero() && unit_width_ == 0) return {};
  // The index counts from the caret, not from the start of the line: caret 2, index 3 and width 8
  // give an offset of 40.
  return {origin_.x + static_cast<double>(caret_ + index) * unit_width_, origin_.y, origin_.width, origin_.height};
}

void TextField::set_text(std::string text, std::int64_t caret) {
  text_ = std::move(text);
  // Clamped against the new text, so text_ must be assigned first.
  caret_ = std::clamp<std::int64_t>(caret, 0, utf16_length(text_));
  marked_ = {};
}

void TextField::move_caret(std::int64_t delta) {
  caret_ = std::clamp<std::int64_t>(caret_ + delta, 0, utf16_length(text_));
}

void TextField::delete_backward() {
  if (caret_ == 0) return;
  const std::int64_t n = utf16_length(text_);
  std::int64_t back = 1;
  // Step over a surrogate pair as one character.
  if (utf16_slice(text_, caret_ - 1, 1).empty()) back = 2;
  text_ = utf16_slice(text_, 0, caret_ - back) + utf16_slice(text_, caret_, n - caret_);
  caret_ -= back;
}

}  // namespace kiroe::platform
