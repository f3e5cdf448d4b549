// The literal scan: cuts the typed buffer into chunks at spaces and runs the detection
// stages on each, ending with the character scan (operators, the ellipsis, language
// names, and the dispatch to the number and word rules). Every span any stage proposes
// is kept, in push order; the lattice search chooses among them.

#include <array>
#include <limits>

#include "kiroe/util/utf8.hpp"
#include "tokenizer/costs.hpp"
#include "tokenizer/scan_stages.hpp"

namespace kiroe::lattice {

namespace tok {

ChunkScan::ChunkScan(std::string_view text, std::size_t begin, std::size_t end, const Dictionary& dict,
                     std::uint32_t flags, std::vector<TokenSpan>& out)
    : text_(text), begin_(begin), chunk_(text.substr(begin, end - begin)), dict_(dict), flags_(flags), out_(out) {
  pos_.sahen = dict.pos_noun_sahen();
  pos_.number = dict.pos_noun_number();
  pos_.proper = dict.pos_noun_proper();
  pos_.period = dict.pos_punct_period();
}

void ChunkScan::push(std::size_t s, std::size_t e, std::int32_t cost, std::uint16_t pos, SpanKind kind) {
  push_surface(std::string(chunk_.substr(s, e - s)), s, e, cost, pos, kind);
}

void ChunkScan::push_surface(std::string surface, std::size_t s, std::size_t e, std::int32_t cost, std::uint16_t pos,
                             SpanKind kind) {
  out_.push_back(TokenSpan{std::move(surface), begin_ + s, begin_ + e, cost, pos, pos, kind});
}

std::int32_t capitalised_word_cost(std::size_t n, bool camel) {
  // Long runs grow by kLongRunPerByte a byte; saturate rather than overflow on absurd lengths.
  auto linear = [](std::size_t len) -> std::int32_t {
    constexpr std::size_t kMaxLen = (std::numeric_limits<std::int32_t>::max() - kLongRunOffset) / kLongRunPerByte;
    if (len >= kMaxLen) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(kLongRunPerByte * len) - kLongRunOffset;
  };
  if (n < 2) return static_cast<std::int32_t>(kCapitalisedBase + kCapitalisedPerByte * n);
  if (camel) return n < kCamelLongFrom ? static_cast<std::int32_t>(kCamelBase + kCamelPerByte * n) : linear(n);
  return n < kCapitalisedLongFrom ? static_cast<std::int32_t>(kCapitalisedBase + kCapitalisedPerByte * n) : linear(n);
}

namespace {

// The operators' first bytes, taken from their list.
constexpr std::array<bool, 128> kOperatorFirstBytes = [] {
  std::array<bool, 128> first{};
  for (std::string_view op : words::kTwoByteOperators) first[static_cast<unsigned char>(op[0])] = true;
  return first;
}();

// Tried at every byte of every chunk, so compare bytes rather than strings; most bytes
// (letters) start no operator at all.
bool is_two_byte_operator(char a, char b) {
  const auto first = static_cast<unsigned char>(a);
  if (first >= kOperatorFirstBytes.size() || !kOperatorFirstBytes[first]) return false;
  for (std::string_view op : words::kTwoByteOperators) {
    if (op[0] == a && op[1] == b) return true;
  }
  return false;
}

// 'C++' (also typed 'c++'), 'C#', 'F#' at a word start.
std::optional<std::size_t> scan_language_name(ChunkScan& c, std::size_t p) {
  std::string_view rest = c.chunk().substr(p);
  if ((rest.starts_with("C++") || rest.starts_with("c++"))) {
    c.push_surface("C++", p, p + 3, kLanguageNameCost, c.pos().sahen, SpanKind::LatinLiteral);
    return p + 3;
  }
  if (rest.starts_with("C#") || rest.starts_with("F#")) {
    c.push(p, p + 2, kLanguageNameCost, c.pos().sahen, SpanKind::LatinLiteral);
    return p + 2;
  }
  return std::nullopt;
}

}  // namespace

void scan_chunk_characters(ChunkScan& c) {
  const std::string_view chunk = c.chunk();
  const std::size_t n = chunk.size();
  std::size_t p = 0;
  while (p < n) {
    const char ch = chunk[p];
    if (static_cast<unsigned char>(ch) >= 0x80) {
      // Step over the whole character; a malformed byte is stepped over alone.
      std::optional<util::DecodedChar> dc = util::decode_utf8(chunk, p);
      p += dc ? dc->len : 1;
      continue;
    }
    if (ch == '#') {
      if (std::optional<std::size_t> next = scan_issue_number(c, p)) {
        p = *next;
        continue;
      }
    } else if (ch == '$' && p + 1 < n) {
      if (std::optional<std::size_t> next = scan_dollar_rules(c, p)) {
        p = *next;
        continue;
      }
    } else if ((ch == 'C' || ch == 'F' || ch == 'c') && c.word_start(p)) {
      if (std::optional<std::size_t> next = scan_language_name(c, p)) {
        p = *next;
        continue;
      }
    }
    if (p + 1 < n && static_cast<unsigned char>(chunk[p + 1]) < 0x80 && is_two_byte_operator(ch, chunk[p + 1])) {
      c.push(p, p + 2, kOperatorPairCost, c.pos().sahen, SpanKind::LatinLiteral);
      p += 2;
      continue;
    }
    if (ch == '*' || ch == '+' || ch == ';' || ch == '=') {
      c.push(p, p + 1, kOperatorCost, c.pos().sahen, SpanKind::LatinLiteral);
      p += 1;
      continue;
    }
    if (ch == '.' && chunk.substr(p, 3) == "...") {
      // The typed dots as an ellipsis first; the dots themselves stay possible.
      c.push_surface("\u2026", p, p + 3, kEllipsisCost, c.pos().period, SpanKind::PunctClose);
      c.push(p, p + 3, kDotsCost, c.pos().sahen, SpanKind::LatinLiteral);
      p += 3;
      continue;
    }
    if (is_ascii_alpha(ch)) {
      scan_letter_rules(c, p);
      p += 1;
      continue;
    }
    if (p == 0 && ch == '-') {
      if (std::optional<std::size_t> next = scan_negative_number(c, p)) {
        p = *next;
        continue;
      }
    } else if (is_ascii_digit(ch)) {
      p = scan_number(c, p);
      continue;
    }
    p += 1;
  }
}

}  // namespace tok

using namespace tok;

std::vector<TokenSpan> scan_code_and_number_spans_inner(std::string_view text, const dict::Dictionary& dict,
                                                        std::uint32_t flags) {
  std::vector<TokenSpan> out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    std::size_t end = text.find(' ', i);
    if (end == std::string_view::npos) end = text.size();
    ChunkScan c(text, i, end, dict, flags, out);
    std::string_view chunk = c.chunk();
    if (is_whole_code_chunk(chunk, dict)) {
      c.push_surface(canonical_dotted_surface(chunk, dict), 0, chunk.size(), kWholeCodeChunkCost, c.pos().sahen,
                     SpanKind::LatinLiteral);
    } else {
      scan_path_url_email_with_tail(c);
      bool slash_pushed = false;
      if (c.agent()) slash_pushed = scan_slash_command_spans(c);
      if (c.agent() && c.line_start_or_code_safe() && !slash_pushed) scan_line_start_command(c);
      if (contains(chunk, '.')) scan_dotted_names(c);
      if (contains(chunk, '-')) scan_hyphenated_en_spans(c);
      scan_chunk_characters(c);
    }
    i = end;
  }
  return out;
}

std::vector<TokenSpan> scan_code_and_number_spans(std::string_view text, const dict::Dictionary& dict) {
  return scan_code_and_number_spans_inner(text, dict, kScanAgentNotation);
}

}  // namespace kiroe::lattice
