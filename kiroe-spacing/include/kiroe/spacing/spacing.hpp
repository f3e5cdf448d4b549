// Spaces between Japanese script and Latin letters (and, when the user wants it,
// digits), which the user never types. format_tokens joins the rendered tokens of a
// path or clause into display text; the lattice keeps both the spaced and the plain
// form, and the session shows and commits the spaced one.
//
// Pure functions: thread-safe, never fail. Texts are UTF-8; malformed bytes are
// treated as characters of no class and copied unchanged.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kiroe/span_kind.hpp"

namespace kiroe::spacing {

using kiroe::SpanKind;

// Text before and after the caret. Absent and empty differ as values, but spacing
// treats both alike: no space against that side.
struct SurroundingContext {
  std::optional<std::string> left;
  std::optional<std::string> right;
};

// A token borrows its text: the nodes and clauses being rendered outlive the call, and
// copying every surface into a token once more on each key press is pure overhead.
struct RenderedToken {
  std::string_view text;
  SpanKind kind = SpanKind::JaWord;
};

struct FormattedText {
  std::string spaced;            // with the inserted spaces
  std::string plain;             // the token texts joined with nothing between them
  bool spacing_changed = false;  // spaced != plain
};

// Joins `tokens`, inserting single spaces between Japanese and Latin tokens, against
// the context's last/first characters (the right side only with pad_right_context),
// and inside Japanese words with digits ("第3章" -> "第 3 章" with space_around_digits).
// The context texts never appear in the result.
FormattedText format_tokens(std::span<const RenderedToken> tokens, const SurroundingContext& ctx,
                            bool cjk_latin_spacing, bool space_around_digits, bool pad_right_context);

// Appends `token` to `out` as format_tokens renders it alone, without right padding,
// after text whose last character is `before` (U'\0': nothing before). For callers that
// build one text out of many single tokens without a buffer per token.
void append_spaced_token(std::string& out, const RenderedToken& token, char32_t before, bool cjk_latin_spacing,
                         bool space_around_digits);

// Whether a space belongs between neighbouring characters a and b.
bool needs_space_chars(char32_t a, char32_t b, bool space_around_digits);

// Kana, ー, 々〆〇 and CJK ideographs; not CJK punctuation, ・ or width forms.
bool is_cjk_text(char32_t c);

// The text contains an ASCII letter.
bool token_has_latin(std::string_view text);

// Copies `text`, inserting a space between each pair of neighbouring characters that
// needs_space_chars separates; with `enabled` off the copy is unchanged.
std::string format_inline_cjk_spacing(std::string_view text, bool enabled, bool space_around_digits);

}  // namespace kiroe::spacing
