// Japanese-tail tests: does the text after (or at the end of) a Latin word read as
// Japanese typed without a space ('configwo', '#12kara', 'agentni/review')? Each test
// has its own strictness; the stricter ones follow dictionary words, whose prefixes
// match far more often than a flag or an issue number does.

#include "tokenizer/common.hpp"

namespace kiroe::lattice {

using namespace tok;

bool starts_with_strong_ja_particle(std::string_view t) {
  if (t.size() < 2) return false;
  for (std::string_view p : words::kStrongParticles) {
    if (t.starts_with(p)) return true;
  }
  return false;
}

bool is_valid_ja_romaji_with_particle(std::string_view t) {
  for (std::string_view p : words::kRomajiParticles) {
    if (!t.starts_with(p)) continue;
    if (t.size() == p.size()) return true;
    std::string_view rest = t.substr(p.size());
    if (is_clean(rest)) return true;
    // 'wok' still counts: the pending 'k' may become a syllable with the next key.
    if (converts_without_raw(rest, false)) return true;
  }
  return false;
}

bool is_valid_ja_tail_after_en(std::string_view t) {
  if (t.empty()) return true;
  static constexpr std::string_view kClosers = "!),./:?]";
  if (contains(kClosers, t[0])) return true;
  if (is_ascii_upper(t[0])) return false;
  std::string w = lower(t);
  if (starts_with_strong_ja_particle(w)) return true;
  std::size_t k = 0;
  while (k < t.size() && !is_ascii_upper(t[k]) && !is_ascii_digit(t[k])) ++k;
  if (k == 0 || t[0] == '-') return false;
  RomajiSpan span = parse_romaji_span(std::string_view(w).substr(0, k), 0, true);
  if (!span.raw_letter_offsets.empty()) return false;
  // 'kakuA' passes; 'kakuky2' does not: a syllable cut off by a capital or a digit.
  return k == t.size() || span.pending.empty();
}

bool is_agent_lhs_with_particle(std::string_view t, const dict::Dictionary& dict) {
  if (t.empty() || !is_ascii_alpha(t.back())) return false;
  // Only a particle ending can make this true; test it on the last four bytes before
  // reading the whole text (the scanner asks this of many prefixes of one chunk).
  {
    std::string end = lower(t.substr(t.size() - std::min<std::size_t>(t.size(), 4)));
    bool particle_end = false;
    for (std::string_view p : words::kStrongParticles) {
      particle_end = particle_end || (t.size() > p.size() && std::string_view(end).ends_with(p));
    }
    if (!particle_end) return false;
  }
  if (contains(t, '/') || contains(t, '@') || contains(t, '~')) return false;
  if (t.front() == '.' || !is_ascii_alpha(t.back())) return false;
  if (t.size() <= 5 && all_upper(t)) return false;  // 'API' before "/" is an acronym
  std::string w = lower(t);
  if (is_en_word(dict, w)) return false;
  std::string_view wv = w;
  for (std::string_view p : words::kStrongParticles) {
    if (wv.size() <= p.size() || !wv.ends_with(p)) continue;
    std::string_view s = wv.substr(0, wv.size() - p.size());
    if (is_clean(s) || is_en_word(dict, s) || is_en_compound_or_plural_word(s, dict)) return true;
    if (s.size() < 3) continue;
    // The scanner asks this of every text before a "/", "." or "$" of a chunk, so the
    // cheap half of each split is tested first: a rest that holds a non-letter is never
    // clean romaji, and the compound test of the head runs only for a usable rest.
    const std::size_t last_non_letter = [&] {
      std::size_t q = s.size();
      while (q > 0 && is_ascii_alpha(s[q - 1])) --q;
      return q;  // rests starting before q contain a non-letter
    }();
    for (std::size_t j = 2; j < s.size(); ++j) {
      std::string_view head = s.substr(0, j);
      std::string_view rest = s.substr(j);
      bool rest_ok = is_en_word(dict, rest) || (j >= last_non_letter && is_clean(rest));
      if (!rest_ok) continue;
      if (is_en_word(dict, head) || (rest.size() > 3 && is_ascii_upper(t.front())) ||
          is_en_compound_or_plural_word(head, dict)) {
        return true;
      }
    }
  }
  return false;
}

bool has_slash_ja_tail(std::string_view t, const dict::Dictionary& dict) {
  if (t.empty() || contains(t, '/')) return false;
  std::string w = lower(t);
  std::string_view wv = w;
  // A long run of pure romaji is Japanese even without a particle.
  if (t.size() > 16 && is_clean(wv) && !is_en_word(dict, wv)) return true;
  std::size_t u = run_len(t, 0, is_ascii_upper);
  if (u >= 1 && u <= 5 && t.size() >= u + 2 && is_strong_tail(wv.substr(u))) return true;  // 'APIwo'
  bool found = false;
  en_prefixes(dict, wv, [&](std::size_t len, const EnEntry&) {
    if (!found && len >= 2 && len < t.size() && is_strong_tail(wv.substr(len))) found = true;
  });
  return found;
}

bool has_handle_ja_tail(std::string_view t, const dict::Dictionary& dict) {
  if (std::size_t u = t.rfind('_'); u != std::string_view::npos && has_slash_ja_tail(t.substr(u + 1), dict)) {
    return true;
  }
  if (t.size() < 6) return false;
  std::string w = lower(t);
  std::string_view wv = w;
  bool found = false;
  en_prefixes(dict, wv, [&](std::size_t len, const EnEntry&) {
    if (!found && len >= 3 && t.size() >= len + 2 && is_strong_tail(wv.substr(len))) found = true;
  });
  return found;
}

bool has_dotfile_or_path_ja_tail(std::string_view t, const dict::Dictionary& dict) {
  if (t.empty() || contains(t, '/')) return false;
  if (find_filename_or_ext_prefix_len(t, dict).has_value()) return true;
  return has_slash_ja_tail(t, dict);
}

bool has_currency_or_issue_ja_tail(std::string_view t) {
  std::optional<std::size_t> k = scan_currency_or_issue_prefix_len(t);
  if (!k || *k == t.size()) return false;
  return is_valid_ja_romaji_with_particle(lower(t.substr(*k)));
}

bool has_upper_letter_plus_ja_tail(std::string_view t) {
  if (t.size() < 3 || !is_ascii_upper(t[0])) return false;
  std::string_view rest = t.substr(1);
  return all_of(rest, is_ascii_lower) && is_clean(rest);
}

bool has_en_prefix_plus_ja_tail(std::string_view w, const dict::Dictionary& dict) {
  bool found = false;
  en_prefixes(dict, w, [&](std::size_t len, const EnEntry& e) {
    if (!found && !e.upper_only() && len >= 2 && w.size() >= len + 2 && is_strong_tail(w.substr(len))) found = true;
  });
  return found;
}

}  // namespace kiroe::lattice
