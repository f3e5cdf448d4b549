// Spacing between Japanese script and Latin text. format_tokens runs for every rendered
// path and clause of every keystroke, so it makes one pass over the tokens into one
// buffer, looks only at the first and last character of each token, and allocates a
// second buffer only for a Japanese word that needs inline digit spacing ("第3章").
//
// Punctuation, spaces and the unconverted romaji tail block spacing between tokens:
// "日本、API" must not become "日本、 API", and "かk" must not gain a space while the
// user is still typing the syllable.
#include "kiroe/spacing/spacing.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kiroe/util/char_class.hpp"
#include "kiroe/util/text.hpp"
#include "kiroe/util/utf8.hpp"

namespace kiroe::spacing {
namespace {

constexpr bool is_latin_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
constexpr bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Kinds across which no space is inserted between tokens.
constexpr bool blocks_between(SpanKind k) {
  return k == SpanKind::PendingTail || k == SpanKind::PunctOpen || k == SpanKind::PunctClose || k == SpanKind::Space;
}
// Kinds that never take a space against the caret's context.
constexpr bool blocks_context(SpanKind k) {
  return k == SpanKind::PunctOpen || k == SpanKind::PunctClose || k == SpanKind::Space;
}

char32_t first_cp(std::string_view s) { return util::first_char(s).value_or(U'\0'); }
char32_t last_cp(std::string_view s) { return util::last_char(s).value_or(U'\0'); }

// A Latin literal with letters ("/usr/bin", "README.md") spaces against Japanese even
// when its edge character is not a letter.
bool is_lettered_literal(const RenderedToken& t) { return t.kind == SpanKind::LatinLiteral && token_has_latin(t.text); }

bool space_between(const RenderedToken& p, const RenderedToken& t, bool digits) {
  if (blocks_between(p.kind) || blocks_between(t.kind)) return false;
  // Every rule below but the lettered literal's needs an ASCII letter or digit at one of
  // the two edges: most pairs of a Japanese sentence stop here without decoding them.
  if (static_cast<unsigned char>(p.text.back()) >= 0x80 && static_cast<unsigned char>(t.text.front()) >= 0x80 &&
      p.kind != SpanKind::LatinLiteral && t.kind != SpanKind::LatinLiteral) {
    return false;
  }
  const char32_t a = last_cp(p.text);
  const char32_t b = first_cp(t.text);
  if (util::is_white_space(a) || util::is_white_space(b)) return false;
  if (needs_space_chars(a, b, digits)) return true;
  if (is_lettered_literal(p) && is_cjk_text(b)) return true;
  if (is_cjk_text(a) && is_lettered_literal(t)) return true;
  // "Hello" "World" as two English words; a literal next to a word stays as typed.
  return p.kind == SpanKind::EnWord && t.kind == SpanKind::EnWord && (is_latin_letter(a) || is_digit(a)) &&
         (is_latin_letter(b) || is_digit(b));
}

// Whether an ASCII digit occurs in `text`. Every Japanese word of every clause is asked
// on every key, and almost none has a digit, so the bytes are tested eight at a time: a
// byte's top bit ends up set exactly when it is below 0x80, at least '0' and at most '9'
// (the sums of the 7-bit parts never carry into the next byte).
bool has_ascii_digit(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x80 * kOnes;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t x;
    std::memcpy(&x, text.data() + i, 8);
    const std::uint64_t low = x & ~kHigh;
    const std::uint64_t at_least_0 = low + (0x80 - '0') * kOnes;
    const std::uint64_t above_9 = low + (0x80 - '9' - 1) * kOnes;
    if (at_least_0 & ~above_9 & ~x & kHigh) return true;
  }
  for (; i < text.size(); ++i)
    if (util::is_ascii_digit(text[i])) return true;
  return false;
}

bool needs_inline_digit_spacing(std::string_view text) {
  if (!has_ascii_digit(text)) return false;
  for (std::size_t pos = 0; pos < text.size();)
    if (is_cjk_text(util::next_code_point(text, pos))) return true;
  return false;
}

}  // namespace

bool is_cjk_text(char32_t c) { return util::is_japanese_char(c); }

bool token_has_latin(std::string_view text) {
  for (char c : text)
    if (util::is_ascii_alpha(c)) return true;
  return false;
}

bool needs_space_chars(char32_t a, char32_t b, bool space_around_digits) {
  if (util::is_white_space(a) || util::is_white_space(b)) return false;
  if (is_cjk_text(a)) return is_latin_letter(b) || (space_around_digits && is_digit(b));
  if (is_latin_letter(a) || (space_around_digits && is_digit(a))) return is_cjk_text(b);
  return false;
}

std::string format_inline_cjk_spacing(std::string_view text, bool enabled, bool space_around_digits) {
  std::string out;
  if (!enabled) {
    out.assign(text);
    return out;
  }
  out.reserve(text.size() + 8);
  std::size_t pos = 0;
  char32_t prev = 0;
  bool have_prev = false;
  while (pos < text.size()) {
    const std::size_t from = pos;
    const char32_t cp = util::next_code_point(text, pos);
    if (have_prev && needs_space_chars(prev, cp, space_around_digits)) out += ' ';
    out.append(text.substr(from, pos - from));
    prev = cp;
    have_prev = true;
  }
  return out;
}

void append_spaced_token(std::string& out, const RenderedToken& token, char32_t before, bool cjk_latin_spacing,
                         bool space_around_digits) {
  if (!cjk_latin_spacing || token.text.empty()) {
    out += token.text;
    return;
  }
  // A NUL before is no character of any class: no space, as for empty context.
  if (before != U'\0' && !blocks_context(token.kind)) {
    const char32_t b = first_cp(token.text);
    if (!util::is_white_space(before) && !util::is_white_space(b) &&
        (needs_space_chars(before, b, space_around_digits) || (is_cjk_text(before) && is_lettered_literal(token))))
      out += ' ';
  }
  if (space_around_digits && token.kind == SpanKind::JaWord && needs_inline_digit_spacing(token.text)) {
    out += format_inline_cjk_spacing(token.text, true, true);
  } else {
    out += token.text;
  }
}

FormattedText format_tokens(std::span<const RenderedToken> tokens, const SurroundingContext& ctx,
                            bool cjk_latin_spacing, bool space_around_digits, bool pad_right_context) {
  FormattedText result;
  std::size_t plain_len = 0;
  for (const auto& t : tokens) plain_len += t.text.size();
  const auto join_plain = [&] {
    result.plain.reserve(plain_len);
    for (const auto& t : tokens) result.plain += t.text;
  };

  const RenderedToken* first = nullptr;
  const RenderedToken* last = nullptr;
  if (cjk_latin_spacing) {
    for (const auto& t : tokens) {
      if (t.text.empty()) continue;
      if (!first) first = &t;
      last = &t;
    }
  }
  // No spacing, or only empty tokens: nothing to space, and no space against the context.
  if (!first) {
    join_plain();
    result.spaced = result.plain;
    return result;
  }

  // The spaced text first: it is the plain one with spaces put in, so when none went
  // in, the plain text is a copy of it rather than a second join of every token.
  std::string& out = result.spaced;
  out.reserve(plain_len + 8);
  std::size_t inserted = 0;

  // Leading space against the text before the caret: "今日は" + "API" typed next.
  if (ctx.left && !ctx.left->empty() && !blocks_context(first->kind)) {
    const char32_t a = last_cp(*ctx.left);
    const char32_t b = first_cp(first->text);
    if (!util::is_white_space(a) && !util::is_white_space(b) &&
        (needs_space_chars(a, b, space_around_digits) || (is_cjk_text(a) && is_lettered_literal(*first)))) {
      out += ' ';
      ++inserted;
    }
  }

  const RenderedToken* prev = nullptr;
  for (const auto& t : tokens) {
    if (t.text.empty()) continue;
    if (prev && space_between(*prev, t, space_around_digits)) {
      out += ' ';
      ++inserted;
    }
    if (space_around_digits && t.kind == SpanKind::JaWord && needs_inline_digit_spacing(t.text)) {
      const std::size_t before = out.size();
      out += format_inline_cjk_spacing(t.text, true, true);
      inserted += out.size() - before - t.text.size();
    } else {
      out += t.text;
    }
    prev = &t;
  }

  // The right side only when the caller asks: the engine usually leaves the text after
  // the caret alone.
  if (pad_right_context && ctx.right && !ctx.right->empty() && !blocks_context(last->kind)) {
    const char32_t a = last_cp(out);
    const char32_t b = first_cp(*ctx.right);
    if (!util::is_white_space(a) && !util::is_white_space(b) &&
        (needs_space_chars(a, b, space_around_digits) || (is_lettered_literal(*last) && is_cjk_text(b)))) {
      out += ' ';
      ++inserted;
    }
  }

  result.spacing_changed = inserted != 0;
  if (result.spacing_changed) {
    join_plain();
  } else {
    result.plain = out;
  }
  return result;
}

}  // namespace kiroe::spacing
