// Whole-chunk code tests. is_whole_code_chunk is the scanner's only exclusive stage: a
// chunk it accepts becomes one Latin span and nothing else is proposed for it, so every
// rule here refuses code that runs into Japanese ('configwo', '--verbosega'); the later
// stages then propose the code part alone.

#include "tokenizer/common.hpp"
#include "tokenizer/costs.hpp"

namespace kiroe::lattice {

using namespace tok;

namespace {

bool is_ident_byte(char c) { return is_ascii_alnum(c) || c == '_'; }

// Closing punctuation is stripped first, so 'x'), is judged as 'x'; the limits of 2 and 48 bytes
// apply to what remains. At least two bytes must remain, so a lone quote cannot serve as both
// ends. The quoted text itself is only checked for printable ASCII, never for romaji.
bool is_quoted_literal(std::string_view t) {
  std::string_view rem = t;
  while (!rem.empty() && contains(std::string_view(")],:;}"), rem.back())) rem.remove_suffix(1);
  if (rem.size() < 2 || rem.size() > 48 || !all_of(rem, is_printable)) return false;
  return (t[0] == '\'' && rem.back() == '\'') || (t[0] == '"' && rem.back() == '"');
}

// The caller must already have checked the angle brackets and a length of at least 3. One slash is
// dropped at either end, so '</div>' leaves 'div' and '<br/>' leaves 'br', while '</>' leaves
// nothing and fails. A space or '=' fails too, so a tag with attributes is not matched here.
bool is_tag(std::string_view t) {
  std::string_view inner = t.substr(1, t.size() - 2);
  if (inner.starts_with('/')) inner.remove_prefix(1);
  if (inner.ends_with('/')) inner.remove_suffix(1);
  return !inner.empty() && is_ascii_alpha(inner[0]) &&
         all_of(inner, [](char c) { return is_ascii_alnum(c) || c == '-' || c == ':'; });
}

bool is_index_expression(std::string_view t) {
  std::size_t k = t.find('[');
  // An empty text has no '[' and returns here before back() is read.
  if (k == std::string_view::npos || k < 1 || k > 16 || t.back() != ']') return false;
  if (t.size() < k + 3) return false;  // nothing between the brackets: 'a[]'
  // For 'argv[1]' k is 4 and the size 7, so the index is 7 - 4 - 2 = 1 byte long. Nested brackets
  // fail because '[' is no identifier byte.
  std::string_view index = t.substr(k + 1, t.size() - k - 2);
  return all_of(t.substr(0, k), is_ident_byte) && index.size() <= 12 && all_of(index, is_ident_byte);
}

// The text must not be empty, since its last byte is read at once. In 'i++;' the semicolon is left
// out of m, which becomes 3: two bytes of operator and one of name. The upper limit of 18
// therefore allows names of up to 16 bytes.
bool is_increment(std::string_view t) {
  std::size_t m = t.back() == ';' ? t.size() - 1 : t.size();
  if (m < 3 || m > 18) return false;
  std::string_view op = t.substr(m - 2, 2);
  if (op != "++" && op != "--") return false;
  if (!is_ascii_alpha(t[0]) && t[0] != '_') return false;
  return all_of(t.substr(0, m - 2), is_ident_byte);
}

// A percentage that runs into Japanese is no code token: '50%nowaribiki', '30%ijou'.
bool has_percent_ja_tail(std::string_view t) {
  std::size_t i = run_len(t, 0, is_ascii_digit);
  if (i == 0) return false;
  // The dot belongs to the number only when a digit follows: '12.5%no' moves i from 2 to 4, onto
  // the percent sign.
  if (i + 1 < t.size() && t[i] == '.' && is_ascii_digit(t[i + 1])) i += 1 + run_len(t, i + 1, is_ascii_digit);
  if (i + 1 >= t.size() || t[i] != '%') return false;
  std::string rest = lower(t.substr(i + 1));
  // Either kind of tail is enough: a particle, possibly with a syllable still being typed after
  // it, or complete romaji with no particle, such as 'ijou'.
  return is_valid_ja_romaji_with_particle(rest) || is_clean(rest);
}

// Without the separator the whole text comes back. With the separator at the very end the result
// is empty, and the tail tests find nothing in an empty text, so './src/' still counts as a path.
std::string_view after_last(std::string_view t, char c) {
  std::size_t at = t.rfind(c);
  return at == std::string_view::npos ? t : t.substr(at + 1);
}

}  // namespace

// The rules run in order and the first one that accepts wins. Those written as 'return !has_...'
// also settle the refusal: once the shape matches, no later rule is asked. The others merely fall
// through when they fail, so moving a rule can change the answer for chunks that fit two shapes.
bool is_whole_code_chunk(std::string_view t, const dict::Dictionary& dict) {
  const std::size_t n = t.size();
  if (n == 0) return false;
  const char f = t.front();
  const char z = t.back();
  if (t == ".." || words::contains(words::kPreprocessorDirectives, t)) return true;
  if (is_quoted_literal(t)) return true;
  // Only the opening is required, so an unfinished piece such as '{"name":' passes as well.
  if (n >= 2 && n <= 48 && f == '{' && (t[1] == '"' || t[1] == '\'') && all_of(t, is_printable)) return true;
  if (n >= 2 && f == '[' && is_ascii_digit(t[1]) && (z == ',' || z == ']')) return true;
  if (f == '<' && z == '>' && n >= 3 && n <= 48 && contains(t, '.')) return true;  // '<stdio.h>'
  if (n >= 2 && z == ']' && is_ascii_digit(f) &&
      all_of(t.substr(0, n - 1), [](char c) { return is_ascii_digit(c) || c == '.'; })) {
    return true;
  }
  if (z == ':' && n >= 3 && n <= 16 &&
      all_of(t.substr(0, n - 1), [](char c) { return is_ascii_upper(c) || c == '_'; })) {
    return true;  // 'TODO:', 'FIXME:'
  }
  if (f == '+' && n >= 2 && n <= 8 && all_of(t.substr(1), is_ascii_alpha)) return true;
  if (is_method_call_chunk(t)) return true;
  if (f == '<' && z == '>' && n >= 3 && n <= 22 && is_tag(t)) return true;
  if (is_index_expression(t)) return true;
  if (n == 4 && is_ascii_alpha(t[0]) && t[1] == '.' && is_ascii_alpha(t[2]) && t[3] == '.') return true;  // 'e.g.'
  if (is_increment(t)) return true;
  if (f == '.' && n >= 3 && n <= 33) {
    // The text after the dot must not be plain romaji, which keeps '.desu' out. A failure here is
    // not final; the later rules still see the chunk.
    std::string_view r = t.substr(1);
    // '..desu' is the parent folder and Japanese, not a dotfile named '.desu'.
    if (!contains(t, "..") && all_of(r, [](char c) { return is_ascii_alnum(c) || c == '-' || c == '.' || c == '_'; }) &&
        !is_clean_lower(r) && !has_dotfile_or_path_ja_tail(t, dict)) {
      return true;  // '.env', '.gitignore'
    }
  }
  if ((t.starts_with("http://") && n >= 7) || (t.starts_with("https://") && n >= 8)) {
    std::string_view part = t.substr(t.find("://") + 3);
    // Where a second '://' follows, everything from it on is dropped before the last segment is
    // picked.
    if (std::size_t next = part.find("://"); next != std::string_view::npos) part = part.substr(0, next);
    if (!contains(part, '/')) return true;
    // Only the last path segment is tested: 'docswo' is refused when 'docs' is a dictionary key,
    // because the strong particle 'wo' is left over.
    return !has_slash_ja_tail(after_last(part, '/'), dict);
  }
  if (t.starts_with("./") || (t.starts_with("../") && n >= 3) || t.starts_with("~/") || t.starts_with(".\\") ||
      contains(t, "::") || contains(t, "->")) {
    if (!contains(t, '/')) return true;
    return !has_dotfile_or_path_ja_tail(after_last(t, '/'), dict);
  }
  // A second slash is required, so a slash command such as '/review' does not match and moves on
  // to the later rules.
  if (n >= 4 && f == '/' && contains(t.substr(1), '/') &&
      all_of(t.substr(1), [](char c) { return is_ascii_alnum(c) || contains(std::string_view("-./_~"), c); })) {
    return !has_dotfile_or_path_ja_tail(after_last(t, '/'), dict);
  }
  if (is_whole_at_path(t, dict)) return true;
  if (f == '@' && n >= 2 && all_of(t.substr(1), [](char c) { return is_ascii_alnum(c) || c == '-' || c == '_'; })) {
    // In '@my_namewo' the part after the underscore is tested as well, so 'name' followed by 'wo'
    // is enough to refuse the whole handle.
    return !has_handle_ja_tail(t.substr(1), dict);
  }
  if (t == "$?" || t == "$$") return true;
  if ((n >= 3 && t.starts_with("$(") && z == ')') || (n >= 4 && t.starts_with("${") && z == '}')) {
    // The cast matters where char is signed: a byte of 128 or more would be negative there and
    // pass the comparison.
    if (all_of(t, [](char c) { return static_cast<unsigned char>(c) < 128; })) return true;
  }
  if (n >= 4 && all_of(t, [](char c) { return c >= 33 && c <= 126; }) && any_of(t, is_ascii_alpha) &&
      any_of(t, is_ascii_digit) && any_of(t, [](char c) { return contains(std::string_view("!#$%&"), c); })) {
    // A final '!' or '?' is more likely to end a sentence than a token. '#12kara' and
    // '50%nowaribiki' have the right mix of bytes but carry a Japanese tail, so they fall through.
    if (z != '!' && z != '?' && !has_currency_or_issue_ja_tail(t) && !has_percent_ja_tail(t)) return true;
  }
  if ((n == 2 && words::contains(words::kTwoByteOperators, t)) ||
      (n == 1 && words::contains(words::kOneByteOperators, t))) {
    return true;
  }
  // A comma, '?' or '!' does not refuse the chunk at once: the email, drive and flag rules below
  // still get their turn, and only the slash and dotted rules are barred. A chunk with an
  // underscore and none of these marks is decided right here.
  bool punctuation = false;
  if (contains(t, ',') || contains(t, '?')) {
    punctuation = true;
  } else if (contains(t, '_') && !contains(t, '!')) {
    // 'user_namewo' is not code, and neither is a file name after the underscore that
    // Japanese follows ('user_data.jsonwo', 'tests/test_api.pyno').
    return !has_dotfile_or_path_ja_tail(after_last(t, '_'), dict);
  } else {
    punctuation = contains(t, '!');
  }
  if (is_hyphen_code_or_en(t, dict) || is_exact_email_chunk(t)) return true;
  if (n >= 3 && is_ascii_alpha(f) && t[1] == ':' && (t[2] == '/' || t[2] == '\\')) return true;  // 'C:\Users'
  if (n >= 3 && t.starts_with("--") && is_ascii_alnum(t[2]) &&
      all_of(t.substr(2), [](char c) { return is_ascii_alnum(c) || contains(std::string_view("-.=_"), c); })) {
    // A value means that Japanese follows an English word, as in '--verbosega', so the chunk is
    // refused. A flag holding '.', '=' or '_' gives no value, so '--level=3' is accepted.
    return !find_cli_flag_prefix_len(t, dict).has_value();
  }
  if (n >= 2 && n <= 24 && f == '-' && is_ascii_alpha(t[1]) &&
      all_of(t.substr(1), [](char c) { return is_ascii_alnum(c) || c == '-'; })) {
    return !find_cli_flag_prefix_len(t, dict).has_value();
  }
  if (punctuation) return false;
  return is_slash_code_path(t, dict) || is_dotted_code_or_domain(t, dict);
}

// Both spellings of the word are tried as whole chunks first. After that the first mark found, in
// the order '@', '/', '.', leading sign, '_', picks the one test that decides: a token with both a
// slash and a dot is judged only as a slash path. A word with none of these marks is not code.
bool is_clean_code_phrase_token(std::string_view token, std::string_view raw, const dict::Dictionary& dict) {
  if (token.empty()) return false;
  if (is_whole_code_chunk(raw, dict) || is_whole_code_chunk(token, dict)) return true;
  for (std::string_view marker : words::kCodeMarkers) {
    if (contains(token, marker)) return true;
  }
  if (contains(token, '@')) return is_exact_email_chunk(token) || is_whole_at_path(token, dict);
  if (contains(token, '/')) {
    if (token == "./" && raw.size() >= 2 && raw.starts_with("./")) return true;
    return is_slash_code_path(token, dict);
  }
  if (contains(token, '.')) {
    // The raw text is compared because a typed '...' fails the dotted test, which refuses a
    // leading dot.
    return is_method_call_chunk(token) || is_dotted_code_or_domain(token, dict) || raw == "...";
  }
  if (token[0] == '+' || token[0] == '-') {
    if (find_cli_flag_prefix_len(token, dict)) return false;
    return !has_currency_or_issue_ja_tail(token);
  }
  // Tokens with a dot have already returned above, so the file-name test used for whole chunks is
  // not needed here.
  if (contains(token, '_')) return !has_slash_ja_tail(after_last(token, '_'), dict);
  return false;
}

bool is_method_call_chunk(std::string_view t) {
  std::size_t j = t.find('(');
  if (j == std::string_view::npos || j == 0 || t.back() != ')') return false;
  std::string_view name = t.substr(0, j);
  // The dot inside the name is what separates 'list.pop()' from an ordinary word with a bracketed
  // remark.
  if (!contains(name, '.') || name.front() == '.' || name.back() == '.') return false;
  if (!all_of(name, [](char c) { return is_ascii_alnum(c) || c == '.' || c == '_'; })) return false;
  // The '(' and the final ')' are different bytes, so the length cannot go below zero; for
  // 'list.pop()' it is 10 - 8 - 2 = 0, and empty arguments pass.
  std::string_view args = t.substr(j + 1, t.size() - j - 2);
  return all_of(args, [](char c) { return is_ascii_alnum(c) || contains(std::string_view("\"',._"), c); });
}

// Returns the length of the flag when Japanese follows it, counted from the start of t with its
// dashes. No value means either that there is no such tail or that t has no flag shape, so it does
// not prove a valid flag.
std::optional<std::size_t> find_cli_flag_prefix_len(std::string_view t, const dict::Dictionary& dict) {
  std::size_t s = 0;
  if (t.starts_with("--")) {
    if (t.size() < 5) return std::nullopt;
    s = 2;
  } else if (t.starts_with('-')) {
    if (t.size() < 4) return std::nullopt;
    s = 1;
  } else {
    return std::nullopt;
  }
  std::string_view body = t.substr(s);
  if (!all_of(body, [](char c) { return is_ascii_alnum(c) || c == '-'; })) return std::nullopt;
  std::size_t o = s;
  // Only the word after the last inner hyphen is searched: '--dry-runwo' gives o = 6 and the word
  // 'runwo', and with 'run' in the dictionary the result is 6 + 3 = 9, the length of '--dry-run'.
  if (std::size_t h = body.rfind('-'); h != std::string_view::npos) o = s + h + 1;
  std::string_view w = t.substr(o);
  if (w.size() < 4) return std::nullopt;
  std::string lw = lower(w);
  std::string_view lwv = lw;
  std::optional<std::size_t> best;
  en_prefixes(dict, lwv, [&](std::size_t len, const EnEntry& e) {
    if (len >= 3 && !e.upper_only() && lwv.size() >= len + 2 && is_valid_ja_romaji_with_particle(lwv.substr(len))) {
      // The longest head that leaves a valid tail wins. Lower-casing keeps byte positions, so the
      // length also holds in t.
      if (!best || len > *best) best = len;
    }
  });
  if (!best) return std::nullopt;
  return o + *best;
}

std::optional<std::size_t> scan_currency_or_issue_prefix_len(std::string_view t) {
  const std::size_t n = t.size();
  if (n < 2 || (t[0] != '$' && t[0] != '#') || !is_ascii_digit(t[1])) return std::nullopt;
  std::size_t i = 1 + run_len(t, 1, is_ascii_digit);
  // An issue number is digits only; grouping and decimals apply to '$' amounts.
  if (t[0] == '#') return i;
  // A comma counts only before exactly three digits: '$1,234.50' moves i from 2 to 6 and the
  // decimals take it to 9, whereas '$1,2345' stops at 2.
  while (i + 3 < n && t[i] == ',' && is_ascii_digit(t[i + 1]) && is_ascii_digit(t[i + 2]) && is_ascii_digit(t[i + 3]) &&
         (i + 4 == n || !is_ascii_digit(t[i + 4]))) {
    i += 4;
  }
  if (i + 1 < n && t[i] == '.' && is_ascii_digit(t[i + 1])) i += 1 + run_len(t, i + 1, is_ascii_digit);
  return i;
}

bool has_low_cost_ja_entry(std::string_view w, const dict::Dictionary& dict) {
  if (!is_clean(w)) return false;
  RomajiSpan span = parse_romaji_span(w, 0, true);
  if (span.hiragana.empty()) return false;
  std::vector<dict::JaEntry> entries = dict.lookup_ja_exact(span.hiragana);
  // Only the first entry is compared, so the result depends on the order the lookup returns. A
  // cost equal to the limit does not count as low.
  return !entries.empty() && entries.front().cost < kLowCostJaWordBelow;
}

}  // namespace kiroe::lattice
