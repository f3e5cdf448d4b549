// Hyphenated and dotted chunks: 'x86-64', 'well-known', 'Wi-Fi', 'v1.2.3', 'main.rs'
// and 'node.js' stay Latin, while 'kore-sore' and 'desu.Sorede' are Japanese typed with
// punctuation. The English dictionary, the extension table and the romaji reader tell
// the two apart.

#include <vector>

#include "tokenizer/common.hpp"

namespace kiroe::lattice {

using namespace tok;

namespace {

// Empty parts are kept, so 'a--b' gives three parts and the result always has at least one. The
// parts are views into t and must not outlive it. Both callers refuse empty parts before anything
// reads a first byte.
std::vector<std::string_view> split(std::string_view t, char sep) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  while (true) {
    std::size_t at = t.find(sep, from);
    if (at == std::string_view::npos) {
      parts.push_back(t.substr(from));
      return parts;
    }
    parts.push_back(t.substr(from, at - from));
    from = at + 1;
  }
}

// Hyphenated chunks with a digit in some part ('x86-64', '10-20kara').
bool hyphen_digit_rules(const std::vector<std::string_view>& parts, const Dictionary& dict) {
  // This first pass only looks for Japanese and can only refuse; the second pass then demands a
  // reason to accept each part.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    std::string l = lower(part);
    bool upper_after_first = has_upper(part.substr(1));
    bool camel = has_upper(part) && any_of(part, is_ascii_lower) && upper_after_first;
    if (camel && has_en_prefix_plus_ja_tail(l, dict)) return false;
    if (is_ascii_digit(part[0])) {
      std::size_t digits = run_len(part, 0, is_ascii_digit);
      if (digits < part.size()) {
        std::string_view x = std::string_view(l).substr(digits);
        if (is_clean(x)) {
          // Before another part, romaji behind the digits is not enough: '3ko-kore' is refused
          // because the next part is also romaji and no English word. In the last part a strong
          // particle has to open the romaji.
          if (i + 1 < parts.size()) {
            std::string next = lower(parts[i + 1]);
            if (is_clean(next) && !is_en_word(dict, next)) return false;
          } else if (starts_with_strong_ja_particle(x)) {
            return false;  // '10-20kara'
          }
        }
      }
    }
  }
  for (std::string_view part : parts) {
    std::string l = lower(part);
    // One reason is enough for each part: a digit ('x86'), an English word, up to six capitals, or
    // a short word that neither reads as romaji nor ends in a Japanese tail.
    bool passes = has_digit(part) || is_en_word(dict, l) || (all_upper(part) && part.size() <= 6) ||
                  (part.size() <= 10 && !is_clean(l) && !has_en_prefix_plus_ja_tail(l, dict));
    if (!passes) return false;
  }
  return true;
}

bool hyphen_word_rules(const std::vector<std::string_view>& parts, const Dictionary& dict) {
  // These two need their own rule: a two-letter part that is not all capitals passes below only as
  // an English word that is not clean romaji.
  if (parts.size() == 2 && parts[0] == "Wi" && parts[1] == "Fi") return true;
  const bool two_parts = parts.size() == 2;
  bool any_english = false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    std::string l = lower(part);
    const bool capital = all_upper(part);
    if (!capital && has_upper(part.substr(1))) return false;
    // This comes before the whole-word test, so a part that splits into an English word and a
    // strong tail is refused even if it is a dictionary word itself.
    if (has_en_prefix_plus_ja_tail(l, dict)) return false;
    if (is_en_word(dict, l)) {
      any_english = true;
      // Short English words are easily romaji too, so under three letters more is asked: a leading
      // 'e' as in 'e-mail', a leading single capital as in 'X-ray', all capitals, or two letters
      // that are not clean romaji in a two-part chunk.
      if (part.size() >= 3) continue;
      if (part.size() == 1 && i == 0 && (l == "e" || is_ascii_upper(part[0]))) continue;
      if (capital) continue;
      if (two_parts && part.size() == 2 && !is_clean(l)) continue;
      return false;
    }
    if (!capital) {
      if (part.size() >= 3 && part.size() <= 10 && !is_clean(l)) continue;
      return false;
    }
    if (part.size() == 1) {
      // A single capital the dictionary lacks may follow another part, as in 'USB-C'. At the start
      // it needs exactly one more part, opened by a capital.
      if (i >= 1) continue;
      if (two_parts && is_ascii_upper(parts[1][0])) continue;
      return false;
    }
    // Up to six capitals pass even when they would read as romaji; from seven to ten they must
    // not.
    if (part.size() <= 6) continue;
    if (part.size() <= 10 && !is_clean(l)) continue;
    return false;
  }
  // Two lowercase parts can both be English and romaji at once, such as 'sore' and 'same', and
  // would have passed the loop.
  if (two_parts && !has_upper(parts[0]) && !has_upper(parts[1])) {
    std::string first = lower(parts[0]);
    std::string second = lower(parts[1]);
    if (is_clean(first) && is_clean(second) && first != "my" && first != "e") {
      // 'kore-sore': two romaji words only count when joined they are one English word.
      if (!is_en_word(dict, first + second)) return false;
    }
  }
  // With no English part, only runs of up to six capitals are accepted, so lowercase parts that
  // merely failed to read as romaji do not make a chunk Latin by themselves.
  if (any_english) return true;
  bool longer_part = false;
  for (std::string_view part : parts) {
    if (part.size() > 6 || !all_upper(part)) return false;
    if (part.size() >= 2) longer_part = true;
  }
  return two_parts || longer_part;
}

bool is_version_tail_part(std::string_view part) {
  if (all_digits(part)) return true;
  std::size_t d = run_len(part, 0, is_ascii_digit);
  // In '0-rc1' d is 1 and 'rc1' follows the hyphen. A bare '0-' or a second hyphen fails.
  if (d == 0 || d + 1 >= part.size() || part[d] != '-') return false;
  return all_of(part.substr(d + 1), is_ascii_alnum);
}

}  // namespace

bool is_hyphen_code_or_en(std::string_view t, const dict::Dictionary& dict) {
  if (!contains(t, '-') || t.size() < 3 || t.front() == '-' || t.back() == '-') return false;
  if (!all_of(t, [](char c) { return is_ascii_alnum(c) || c == '-'; })) return false;
  std::vector<std::string_view> parts = split(t, '-');
  for (std::string_view part : parts) {
    // Refusing empty parts here lets both rule sets read the first byte and call substr(1) freely.
    if (part.empty() || part.size() > 16) return false;
  }
  bool any_digit = false;
  for (std::string_view part : parts) any_digit = any_digit || has_digit(part);
  // One digit anywhere moves all the parts to the digit rules: '10-20kara' and 'gpt4-turbo' never
  // reach the word rules.
  return any_digit ? hyphen_digit_rules(parts, dict) : hyphen_word_rules(parts, dict);
}

bool is_dotted_code_or_domain(std::string_view t, const dict::Dictionary& dict) {
  if (t.empty() || t.size() > 40 || t.front() == '.' || t.back() == '.' || !contains(t, '.')) return false;
  if (!all_of(t, [](char c) { return is_ascii_alnum(c) || c == '-' || c == '.' || c == '_'; })) return false;
  std::vector<std::string_view> parts = split(t, '.');
  for (std::string_view part : parts) {
    if (part.empty()) return false;
  }
  std::string_view first = parts.front();
  // A lone 'v' leaves an empty number, which is not all digits, so 'v.py' goes on to the extension
  // rule.
  std::string_view number = first.starts_with('v') ? first.substr(1) : first;
  if (all_digits(number)) {
    bool version = true;
    for (std::size_t i = 1; i < parts.size() && version; ++i) version = is_version_tail_part(parts[i]);
    if (version) return true;  // 'v1.2.3', '2.0.0-rc1'
  }
  std::string first_l = lower(first);
  // Long romaji before the first dot is refused ahead of the extension table, so a known ending
  // cannot rescue it.
  if (first.size() > 9 && is_clean(first_l) && !is_en_word(dict, first_l)) return false;
  if (parts.size() == 2 && is_ascii_upper(parts[1][0]) && is_ascii_lower(first[0]) && is_clean(first_l)) {
    return false;  // 'desu.Sorede': a sentence end and a capitalised word
  }
  std::string last_l = lower(parts.back());
  // The last dot must lie within the first 25 bytes; in 'main.rs' it is at 4. The other parts are
  // not tested further once the ending is known.
  if (t.rfind('.') < 25 && words::contains(words::kFileExtensions, last_l)) return true;
  // Without a known ending every part has to be an English word of two bytes or more that does not
  // also read as romaji.
  for (std::string_view part : parts) {
    std::string l = lower(part);
    if (part.size() < 2 || is_clean(l) || !is_en_word(dict, l)) return false;
  }
  return true;
}

// The word must already be lower-cased. 'tokens' passes through 'token', and 'database' splits at
// i = 4 into 'data' and 'base'. Both halves need at least three letters, which is why the loop
// starts at 3 and needs six in all.
bool is_en_compound_or_plural_word(std::string_view w, const dict::Dictionary& dict) {
  if (w.size() >= 5 && w.back() == 's' && is_en_word(dict, w.substr(0, w.size() - 1))) return true;
  if (w.size() >= 6) {
    for (std::size_t i = 3; i + 3 <= w.size(); ++i) {
      if (is_en_word(dict, w.substr(0, i)) && is_en_word(dict, w.substr(i))) return true;
    }
  }
  return false;
}

}  // namespace kiroe::lattice
