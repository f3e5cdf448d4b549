// Number rules of the character scan: plain numbers with thousands groups and decimals
// (kind CodeSpan, which the lattice keeps even with automatic English off), numbers
// with a unit ('100ms', '4GB'), times of day, a leading minus, "#" issue numbers, "$"
// amounts, "$?" / "$$", and short letter-digit-letter names ('gpt4o').

#include "tokenizer/costs.hpp"
#include "tokenizer/scan_stages.hpp"

namespace kiroe::lattice::tok {

namespace {

// An amount or issue number may run straight into a particle ('#123wo') but not into
// other letters or digits ('#123abc').
bool amount_tail_ok(std::string_view tail) {
  if (tail.empty() || !is_ascii_alnum(tail[0])) return true;
  return is_valid_ja_romaji_with_particle(lower(tail));
}

std::optional<std::size_t> push_amount(ChunkScan& c, std::size_t p) {
  std::string_view rest = c.chunk().substr(p);
  std::optional<std::size_t> n = scan_currency_or_issue_prefix_len(rest);
  if (!n || !amount_tail_ok(rest.substr(*n))) return std::nullopt;
  c.push(p, p + *n, kAmountCost, c.pos().number, SpanKind::CodeSpan);
  return p + *n;
}

bool is_unit_letter_s_context(std::string_view chunk, std::size_t s_at) {
  // A trailing 's' is seconds ('5s'), one that starts a syllable is not ('5sai').
  if (s_at + 1 >= chunk.size()) return true;
  char next = util::ascii_lower(chunk[s_at + 1]);
  return !contains(std::string_view("aehiouy"), next);
}

// What may follow a date, a percentage or a number with 万: nothing, punctuation, a
// particle ('50%no', '12/24ha') or romaji ('30%ijou', '100manen').
bool number_word_tail_ok(std::string_view tail) {
  if (tail.empty() || !is_ascii_alnum(tail[0])) return true;
  std::string t = lower(tail);
  return is_valid_ja_romaji_with_particle(t) || is_clean(t);
}

std::uint32_t digits_value(std::string_view d) {
  std::uint32_t v = 0;
  for (char ch : d) v = v * 10 + static_cast<std::uint32_t>(ch - '0');
  return v;
}

// '2026/12/26' and '12/24' from the digit run [p, e): the end of the date, if it is one.
std::optional<std::size_t> date_end(std::string_view chunk, std::size_t p, std::size_t e) {
  const std::size_t n = chunk.size();
  std::size_t parts[3][2] = {{p, e}, {0, 0}, {0, 0}};
  std::size_t count = 1;
  std::size_t q = e;
  while (count < 3 && q + 1 < n && chunk[q] == '/' && is_ascii_digit(chunk[q + 1])) {
    const std::size_t d = run_len(chunk, q + 1, is_ascii_digit);
    if (d > 2) return std::nullopt;
    parts[count][0] = q + 1;
    parts[count][1] = q + 1 + d;
    ++count;
    q += 1 + d;
  }
  if (count < 2 || (q < n && (chunk[q] == '/' || is_ascii_digit(chunk[q])))) return std::nullopt;
  auto value = [&](std::size_t i) { return digits_value(chunk.substr(parts[i][0], parts[i][1] - parts[i][0])); };
  const std::size_t year_digits = e - p;
  const std::size_t month = count == 3 ? 1 : 0;
  if (count == 3 ? year_digits != 4 : year_digits > 2) return std::nullopt;
  const std::uint32_t m = value(month), d = value(month + 1);
  if (m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
  return q;
}

}  // namespace

std::optional<std::size_t> scan_issue_number(ChunkScan& c, std::size_t p) {
  if (!c.word_start(p) || p + 1 >= c.size() || !is_ascii_digit(c.at(p + 1))) return std::nullopt;
  return push_amount(c, p);
}

std::optional<std::size_t> scan_dollar_rules(ChunkScan& c, std::size_t p) {
  const bool after_word = p > 0 && is_ascii_alnum(c.at(p - 1));
  // 'korewa$100': only with agent notation and a romaji lead-in ending in a particle.
  if (after_word && !(c.agent() && is_agent_lhs_with_particle(c.chunk().substr(0, p), c.dict()))) {
    return std::nullopt;
  }
  const char next = c.at(p + 1);
  if (next == '?' || next == '$') {
    if (after_word) return std::nullopt;
    c.push(p, p + 2, kShellSpecialCost, c.pos().sahen, SpanKind::LatinLiteral);
    return p + 2;
  }
  if (is_ascii_digit(next)) return push_amount(c, p);
  if ((is_ascii_alpha(next) || next == '_') && c.agent()) scan_dollar_skill_span(c, p);
  return std::nullopt;
}

std::optional<std::size_t> scan_negative_number(ChunkScan& c, std::size_t p) {
  std::string_view chunk = c.chunk();
  if (p + 1 >= chunk.size() || !is_ascii_digit(chunk[p + 1])) return std::nullopt;
  std::size_t e = p + 1 + run_len(chunk, p + 1, is_ascii_digit);
  if (e + 1 < chunk.size() && chunk[e] == '.' && is_ascii_digit(chunk[e + 1])) {
    e += 1 + run_len(chunk, e + 1, is_ascii_digit);
  }
  if (e < chunk.size() && is_ascii_alnum(chunk[e])) return std::nullopt;  // '-3a'
  c.push(p, e, kNegativeNumberCost, c.pos().number, SpanKind::CodeSpan);
  return e;
}

std::size_t scan_number(ChunkScan& c, std::size_t p) {
  std::string_view chunk = c.chunk();
  const std::size_t n = chunk.size();
  std::size_t e = p + run_len(chunk, p, is_ascii_digit);
  const std::size_t digits = e - p;

  if (digits <= 2 && e + 2 < n && chunk[e] == ':' && is_ascii_digit(chunk[e + 1]) && is_ascii_digit(chunk[e + 2]) &&
      (e + 3 == n || !is_ascii_digit(chunk[e + 3]))) {
    int hour = 0;
    for (std::size_t i = p; i < e; ++i) hour = hour * 10 + (chunk[i] - '0');
    int minute = (chunk[e + 1] - '0') * 10 + (chunk[e + 2] - '0');
    if (hour < 24 && minute < 60) {
      c.push(p, e + 3, kTimeCost, c.pos().number, SpanKind::CodeSpan);
      return e + 3;
    }
  }

  while (e + 3 < n && chunk[e] == ',' && is_ascii_digit(chunk[e + 1]) && is_ascii_digit(chunk[e + 2]) &&
         is_ascii_digit(chunk[e + 3]) && (e + 4 == n || !is_ascii_digit(chunk[e + 4]))) {
    e += 4;
  }
  if (std::optional<std::size_t> end = date_end(chunk, p, e); end && number_word_tail_ok(chunk.substr(*end))) {
    c.push(p, *end, kDateCost, c.pos().number, SpanKind::CodeSpan);  // '2026/12/26ni'
    return *end;
  }
  if (e + 1 < n && chunk[e] == '.' && is_ascii_digit(chunk[e + 1])) e += 1 + run_len(chunk, e + 1, is_ascii_digit);
  c.push(p, e, kNumberCost, c.pos().number, SpanKind::CodeSpan);

  if (e < n && chunk[e] == '%' && number_word_tail_ok(chunk.substr(e + 1))) {
    c.push(p, e + 1, kPercentCost, c.pos().number, SpanKind::CodeSpan);  // '50%nowaribiki'
    return e + 1;
  }
  // 万 and 億 typed after the digits ('100manen', '3okuen'): the unit is a syllable
  // boundary of its own, so 'manen' is 万 and 円, not まねん. The unit costs about what
  // the word 万 costs on its own, so '3okuri' can still be 3 and 送り.
  for (auto [romaji, kanji] : {std::pair<std::string_view, std::string_view>{"man", "万"}, {"oku", "億"}}) {
    if (e + romaji.size() > n || lower(chunk.substr(e, romaji.size())) != romaji) continue;
    if (!number_word_tail_ok(chunk.substr(e + romaji.size()))) continue;
    c.push_surface(std::string(chunk.substr(p, e - p)) + std::string(kanji), p, e + romaji.size(), kLargeNumberUnitCost,
                   c.pos().number, SpanKind::CodeSpan);
  }

  if (e < n && is_ascii_alpha(chunk[e])) {
    const std::size_t letters = std::min<std::size_t>(run_len(chunk, e, is_ascii_alpha), 6);
    for (std::size_t len = letters; len >= 1; --len) {
      std::string u = lower(chunk.substr(e, len));
      if (words::contains(words::kNumberUnits, u)) {
        c.push(p, e + len, kNumberUnitCost, c.pos().sahen, SpanKind::LatinLiteral);
        break;
      }
      if (len == 1) {
        const char typed = chunk[e];
        if ((typed == 's' && is_unit_letter_s_context(chunk, e)) || typed == 'A' || typed == 'V' || typed == 'W') {
          c.push(p, e + 1, kNumberUnitCost, c.pos().sahen, SpanKind::LatinLiteral);
        }
        break;
      }
    }
  }
  // The unit's letters are scanned again by the word rules ('4GB' -> "GB").
  return e;
}

void scan_letter_digit_code(ChunkScan& c, std::size_t p) {
  std::string_view chunk = c.chunk();
  const std::size_t n = chunk.size();
  if (p + 1 >= n) return;
  std::size_t letters = std::min<std::size_t>(run_len(chunk, p, is_ascii_alpha), 4);
  std::size_t i = p + letters;
  if (i >= n || !is_ascii_digit(chunk[i])) return;
  std::size_t digits = std::min<std::size_t>(run_len(chunk, i, is_ascii_digit), 3);
  i += digits;
  if (i >= n || !is_ascii_alpha(chunk[i])) return;
  const char last = util::ascii_lower(chunk[i]);
  const std::size_t end = i + 1;
  if (end < n && is_ascii_alnum(chunk[end])) {
    // 'a4sdesu' style: one letter, digits and n/s/y, then Japanese.
    std::string rest = lower(chunk.substr(end));
    bool ja_rest = starts_with_strong_ja_particle(rest) || is_clean(rest);
    if (letters != 1 || !contains(std::string_view("nsy"), last) || !ja_rest) return;
  }
  c.push(p, end, kLetterDigitCodeCost, c.pos().sahen, SpanKind::LatinLiteral);
}

}  // namespace kiroe::lattice::tok
