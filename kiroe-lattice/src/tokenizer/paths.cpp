// Tests for the Latin forms that name a file or a place: "@" file references of coding
// agents ('@src/main.rs'), relative code paths, e-mail addresses, host names, file
// names and dotfiles. The find_* tests return where such a name stops when Japanese was
// typed straight after it ('@README.mdwo', 'main.rsga', '.bashrcno'), so the scanner can
// propose the Latin part alone; the is_* tests refuse a text whose end is Japanese.

#include "tokenizer/common.hpp"

namespace kiroe::lattice {

using namespace tok;

namespace {

bool is_path_byte(char c) { return is_ascii_alnum(c) || c == '-' || c == '.' || c == '/' || c == '_' || c == '~'; }

bool is_url_path_byte(char c) {
  return is_ascii_alnum(c) || c == '#' || c == '%' || c == '&' || c == '-' || c == '.' || c == '/' || c == '=' ||
         c == '_' || c == '~';
}

bool has_file_extension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && words::contains(words::kFileExtensions, lower(name.substr(dot + 1)));
}

// No upper-case letter, clean romaji and a cheap reading: 'kore', 'sore'.
bool is_common_ja_word(std::string_view g, const Dictionary& dict) {
  if (has_upper(g) || !is_clean(g)) return false;
  return has_low_cost_ja_entry(lower(g), dict);
}

bool is_code_like_segment(std::string_view g, const Dictionary& dict) {
  if (contains(g, '_') || has_digit(g)) return true;
  if (has_upper(g) && !has_upper_letter_plus_ja_tail(g)) return true;
  std::string w = lower(g);
  if (!is_clean(w) && is_en_word(dict, w)) return true;
  return g.size() > 3 && !is_common_ja_word(g, dict) && is_en_word(dict, w);
}

// Digits and then romaji that starts with a particle: the day of '2026/12/26nisyukka'.
bool has_number_ja_tail(std::string_view g) {
  std::size_t d = run_len(g, 0, is_ascii_digit);
  return d > 0 && d < g.size() && is_valid_ja_romaji_with_particle(lower(g.substr(d)));
}

// Text after a file extension: a strong particle, or at least four bytes of romaji.
bool is_extension_tail(std::string_view x) {
  return starts_with_strong_ja_particle(x) || (x.size() >= 4 && is_clean(x));
}

}  // namespace

bool is_whole_at_path(std::string_view t, const dict::Dictionary& dict) {
  if (t.size() < 2 || t[0] != '@') return false;
  std::string_view r = t.substr(1);
  if (contains(r, "..") || t.back() == '.' || t.back() == '/') return false;
  if (!contains(r, '/') && !contains(r, '.')) return false;
  if (!all_of(r, is_path_byte)) return false;
  if (std::size_t q = r.rfind('/'); q != std::string_view::npos) {
    std::string_view s = r.substr(q + 1);
    if (s.empty()) return false;
    if (q > 0) {
      std::string_view dirs = r.substr(0, q);
      if (dirs.front() == '/' || dirs.back() == '/' || contains(dirs, "//")) return false;
    }
    if (has_dotfile_or_path_ja_tail(s, dict)) return false;
    return contains(s, '.') && has_file_extension(s);
  }
  std::size_t d = r.rfind('.');
  if (d == 0) return false;  // '@.env'
  if (!has_file_extension(r)) return false;
  return !has_dotfile_or_path_ja_tail(r, dict);
}

std::optional<std::size_t> find_at_path_prefix_len(std::string_view t, const dict::Dictionary& dict) {
  if (t.size() < 2 || t[0] != '@') return std::nullopt;
  std::string_view r = t.substr(1);
  if (contains(r, "..") || !all_of(r, is_path_byte)) return std::nullopt;
  if (std::size_t q = r.rfind('/'); q != std::string_view::npos) {
    if (std::optional<std::size_t> k = find_filename_or_ext_prefix_len(r.substr(q + 1), dict)) return q + 2 + *k;
    return std::nullopt;
  }
  if (!contains(r, '.')) return std::nullopt;
  if (std::optional<std::size_t> k = find_filename_or_ext_prefix_len(r, dict)) return *k + 1;
  return std::nullopt;
}

bool is_slash_code_path(std::string_view t, const dict::Dictionary& dict) {
  std::size_t s = t.find('/');
  if (s == std::string_view::npos || s == 0 || s + 1 == t.size()) return false;
  if (!is_ascii_alnum(t[s - 1]) || !is_ascii_alnum(t[s + 1])) return false;
  std::string_view head = t.substr(0, s);
  std::string_view rest = t.substr(s + 1);
  if (is_dotted_code_or_domain(head, dict) && all_of(rest, is_url_path_byte)) return !has_slash_ja_tail(rest, dict);
  if (is_agent_lhs_with_particle(head, dict)) return false;  // 'korewa/review'
  // A path whose last segment runs into Japanese is not code as a whole, however many
  // folders lead to it: 'docs/index.mdwohiraku', '2026/12/26nisyukka'.
  if (std::string_view last = t.substr(t.rfind('/') + 1);
      has_dotfile_or_path_ja_tail(last, dict) || has_number_ja_tail(last)) {
    return false;
  }
  if (contains(rest, '/')) return true;
  if (contains(t, '.') && has_file_extension(t)) return true;
  if (is_common_ja_word(head, dict) && is_common_ja_word(rest, dict)) return false;
  auto plain = [](char c) { return is_ascii_alnum(c) || c == '-' || c == '.' || c == '_'; };
  if (!all_of(head, plain) || !all_of(rest, plain)) return false;
  if (!is_code_like_segment(head, dict) && !is_code_like_segment(rest, dict)) return false;
  return !has_slash_ja_tail(rest, dict) && !has_upper_letter_plus_ja_tail(rest);
}

bool is_exact_email_chunk(std::string_view t) {
  std::size_t i = t.find('@');
  if (i == std::string_view::npos || i == 0) return false;
  if (!all_of(t.substr(0, i),
              [](char c) { return is_ascii_alnum(c) || c == '+' || c == '-' || c == '.' || c == '_'; })) {
    return false;
  }
  std::string_view d = t.substr(i + 1);
  if (!contains(d, '.') || d.front() == '.' || t.back() == '.') return false;
  std::string_view last;
  std::size_t from = 0;
  while (from <= d.size()) {
    std::size_t dot = d.find('.', from);
    std::string_view label = d.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from);
    if (label.empty() || !all_of(label, [](char c) { return is_ascii_alnum(c) || c == '-'; })) return false;
    last = label;
    if (dot == std::string_view::npos) break;
    from = dot + 1;
  }
  return words::contains(words::kDomainSuffixes, lower(last));
}

std::optional<std::size_t> find_domain_or_ext_end(std::string_view t, std::size_t start, std::size_t limit) {
  limit = std::min(limit, t.size());
  if (start >= limit) return std::nullopt;
  auto label_byte = [](char c) { return is_ascii_alnum(c) || c == '-'; };
  std::size_t labels = 0;
  std::size_t a = start;
  std::size_t b = start;
  std::size_t p = start;
  while (true) {
    std::size_t e = p;
    while (e < limit && e - p < 32 && label_byte(t[e])) ++e;
    if (e == p || t[p] == '-' || t[e - 1] == '-') return std::nullopt;
    ++labels;
    a = p;
    b = e;
    if (labels < 8 && e + 1 < limit && t[e] == '.' && is_ascii_alnum(t[e + 1])) {
      p = e + 1;
      continue;
    }
    break;
  }
  if (labels < 2) return std::nullopt;
  std::string last = lower(t.substr(a, b - a));
  if (words::contains(words::kDomainSuffixes, last) && (b == limit || !is_ascii_alpha(t[b]))) return b;
  for (std::string_view d : words::kDomainSuffixes) {
    if (d.size() >= last.size() || !std::string_view(last).starts_with(d)) continue;
    std::string_view x = std::string_view(last).substr(d.size());
    // 'example.comwo': the host ends after "com" and the rest reads as Japanese.
    if (converts_without_raw(x, true) || starts_with_strong_ja_particle(x)) return a + d.size();
  }
  return std::nullopt;
}

std::optional<std::size_t> find_filename_or_ext_prefix_len(std::string_view t, const dict::Dictionary& dict) {
  const std::size_t n = t.size();
  if (n == 0 || contains(t, '/')) return std::nullopt;
  std::string w = lower(t);
  std::string_view wv = w;

  std::size_t d = t.rfind('.');
  // The dot of an extension follows a name: in '..haoya' the second dot is part of
  // "..", and 'h' is no extension there.
  const bool after_name = d != std::string_view::npos && !all_of(t.substr(0, d), [](char ch) { return ch == '.'; });
  if (after_name && d + 1 < n) {
    std::string_view x = wv.substr(d + 1);
    if (words::contains(words::kFileExtensions, x)) return std::nullopt;  // a complete file name
    std::optional<std::size_t> best;
    for (std::string_view e : words::kFileExtensions) {
      if (e.size() >= x.size() || !x.starts_with(e)) continue;
      // 'index.htmlno' is html + no, never h + tmlno.
      bool longer_matches = false;
      for (std::string_view other : words::kFileExtensions) {
        if (other.size() > e.size() && other.starts_with(e) && x.starts_with(other)) {
          longer_matches = true;
          break;
        }
      }
      if (longer_matches || !is_extension_tail(x.substr(e.size()))) continue;
      std::size_t cand = d + 1 + e.size();
      if (!best || cand > *best) best = cand;
    }
    if (best) return best;
  }

  if (t[0] == '.' && n >= 4) {
    for (std::size_t k = n - 1; k >= 4; --k) {
      // The tail test is the cheap filter, so it runs first.
      if (!is_strong_tail(wv.substr(k))) continue;
      std::string_view name = wv.substr(1, k - 1);
      if (!all_of(name, [](char c) { return is_ascii_alnum(c) || c == '_'; })) continue;
      bool qualifies = (name.size() >= 4 && name.ends_with("rc") && !is_clean(name)) ||
                       (name.ends_with("profile") && name.size() >= 7) ||
                       (name.ends_with("ignore") && name.size() >= 6) || (is_en_word(dict, name) && !is_clean(name));
      if (qualifies) return k;
    }
  }

  std::optional<std::size_t> best;
  auto offer = [&](std::size_t len) {
    if (!best || len > *best) best = len;
  };
  for (std::string_view dir : words::kSystemDirectories) {
    if (wv.starts_with(dir) && n >= dir.size() + 2 && is_strong_tail(wv.substr(dir.size()))) offer(dir.size());
  }
  en_prefixes(dict, wv, [&](std::size_t len, const EnEntry& e) {
    if (len >= 3 && !e.upper_only() && n >= len + 2 && is_strong_tail(wv.substr(len))) offer(len);
  });
  return best;
}

std::string canonical_dotted_surface(std::string_view t, const dict::Dictionary& dict) {
  if (!contains(t, '.') || has_upper(t)) return std::string(t);
  if (std::optional<EnEntry> e = en_entry(dict, t); e && e->proper_cased()) return e->surface;
  return std::string(t);
}

}  // namespace kiroe::lattice
