#include "kiroe/spacing/spacing.hpp"

namespace kiroe::spacing {

FormattedText format_tokens(std::span<const RenderedToken> tokens, const SurroundingContext&,
                            bool, bool, bool) {
  FormattedText out;
  for (const auto& t : tokens) out.plain += t.text;
  out.spaced = out.plain;
  return out;
}
bool needs_space_chars(char32_t, char32_t, bool) { return false; }
bool is_cjk_text(char32_t) { return false; }
bool token_has_latin(std::string_view) { return false; }
std::string format_inline_cjk_spacing(std::string_view text, bool, bool) { return std::string(text); }

}  // namespace kiroe::spacing
