// TextField: a one-line text field that implements the client protocol faithfully —
// committed text with a caret, marked text shown at the caret, insertion replacing the
// marked text, substrings clipped to the text, line rectangles from a simple geometry
// (one origin rectangle, a fixed width per UTF-16 unit). The terminal host types into
// one; test fakes build on it. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "kiroe/platform/text_input_client.hpp"

namespace kiroe::platform {

class TextField : public TextInputClient {
 public:
  explicit TextField(std::optional<std::string> bundle_id = std::nullopt) : bundle_id_(std::move(bundle_id)) {}

  std::optional<std::string> bundle_identifier() const override { return bundle_id_; }
  TextRange marked_range() const override;
  TextRange selected_range() const override;
  void set_marked_text(const AttributedText& text, TextRange selection, TextRange replacement) override;
  void insert_text(const std::string& text, TextRange replacement) override;
  std::optional<std::string> substring(TextRange range) override;
  Rect line_rectangle(std::int64_t index) override;

  // The committed text, the text shown (committed text with the marked text at the
  // caret), the marked text, and the caret in UTF-16 units of the committed text.
  const std::string& text() const { return text_; }
  std::string displayed() const;
  const AttributedText& marked() const { return marked_; }
  std::int64_t caret() const { return caret_; }

  // Replaces the committed text and puts the caret at `caret` (clamped); drops marked text.
  void set_text(std::string text, std::int64_t caret = kNotFound);
  // Moves the caret by `delta` units, and deletes the unit before it.
  void move_caret(std::int64_t delta);
  void delete_backward();
  // Rectangles: index i of the displayed text at (origin.x + i * unit_width, origin.y).
  void set_geometry(Rect origin, double unit_width) {
    origin_ = origin;
    unit_width_ = unit_width;
  }
  void set_bundle_identifier(std::optional<std::string> id) { bundle_id_ = std::move(id); }

 private:
  std::optional<std::string> bundle_id_;
  std::string text_;
  std::int64_t caret_ = 0;
  AttributedText marked_;
  std::int64_t marked_selection_ = 0;
  Rect origin_;
  double unit_width_ = 0;
};

}  // namespace kiroe::platform
