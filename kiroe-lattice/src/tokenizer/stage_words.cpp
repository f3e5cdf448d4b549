// English words written the way programmers write them: hyphenated compounds
// ('open-source', 'Wi-Fi', 'USB-C'), contractions ('don't'), camelCase and PascalCase
// identifiers ('getUserName', 'GitHub'), acronyms ('API') and pairs ('JP/EN'), usually
// glued to the romaji that follows ('USB-Cdesu', 'getUserNamewo'). Spans take the
// dictionary's capitalisation where it knows one and end before the Japanese tail.

#include <vector>

#include "tokenizer/costs.hpp"
#include "tokenizer/scan_stages.hpp"

namespace kiroe::lattice::tok {

namespace {

struct Start {
  std::size_t pos;
  bool capital_segment;
};

// A capital segment start s is worth trying when the word from s to the hyphen is an
// acronym ('USB'), an English word, "Wi" or a single letter.
bool keep_hyphen_segment_start(std::string_view chunk, std::size_t s, std::size_t h, const Dictionary& dict) {
  std::string_view word = chunk.substr(s, h - s);
  if (word.empty() || word.size() > 16 || !is_ascii_upper(word[0])) return false;
  bool acronym = word.size() >= 2 && word.size() <= 6 &&
                 all_of(word, [](char ch) { return is_ascii_upper(ch) || is_ascii_digit(ch); });
  return acronym || is_en_word_typed(dict, word) || word == "Wi" || word.size() == 1;
}

void add_start(std::vector<Start>& starts, std::size_t pos, bool capital) {
  for (const Start& s : starts) {
    if (s.pos == pos) return;
  }
  starts.push_back({pos, capital});
}

void hyphen_at(ChunkScan& c, std::size_t h, std::vector<Start>& starts) {
  std::string_view chunk = c.chunk();
  const std::size_t n = chunk.size();
  const Dictionary& dict = c.dict();
  const std::uint16_t sahen = c.pos().sahen;
  std::size_t m = h;
  while (m > 0 && is_ascii_alnum(chunk[m - 1])) --m;

  starts.clear();
  for (std::size_t i = h; i > m; --i) {
    std::size_t q = i - 1;
    if (!is_ascii_upper(chunk[q])) continue;
    bool run_start = q == m || !is_ascii_upper(chunk[q - 1]);
    // 'HTTPServer': the S that opens "Server" after the run "HTTP".
    bool run_tail = q > m && is_ascii_upper(chunk[q - 1]) && q + 1 < h && is_ascii_lower(chunk[q + 1]);
    if ((run_start || run_tail) && keep_hyphen_segment_start(chunk, q, h, dict)) add_start(starts, q, true);
  }
  std::string_view left_word = chunk.substr(m, h - m);
  if (m == 0 && h >= 1 && h <= 14 &&
      all_of(left_word, [](char ch) { return is_ascii_lower(ch) || is_ascii_digit(ch); })) {
    bool head = h == 2 ? left_word == "my" : h == 1 ? left_word == "e" : is_en_word(dict, left_word);
    if (head) add_start(starts, 0, false);
  }
  // 'korewawi-fi': the English word may start after a romaji lead-in.
  for (std::size_t o = std::max<std::size_t>({h >= 12 ? h - 12 : 0, m, 1}); o < h; ++o) {
    char before = util::ascii_lower(chunk[o - 1]);
    if (is_ascii_alpha(before) && !contains(std::string_view("aeioun"), before)) continue;
    std::string_view word = chunk.substr(o, h - o);
    if (!all_of(word, is_ascii_lower)) continue;
    if ((word.size() >= 3 && is_en_word(dict, word) && !is_clean(word)) || word == "wi") add_start(starts, o, false);
  }

  const std::size_t r_max = n - h - 1;
  for (const Start& st : starts) {
    const std::size_t s = st.pos;
    const bool flag = st.capital_segment;
    std::string_view left_typed = chunk.substr(s, h - s);
    std::string left = lower(left_typed);
    if (is_ascii_digit(chunk[h + 1]) && (flag || !is_clean(left))) {
      std::size_t digits = std::min<std::size_t>(run_len(chunk, h + 1, is_ascii_digit), 4);
      std::size_t end = h + 1 + digits;
      if (is_valid_ja_tail_after_en(chunk.substr(end))) c.push(s, end, kHyphenatedCost, sahen, SpanKind::LatinLiteral);
    }
    bool pushed_right = false;
    if (r_max >= 2) {
      for (std::size_t r = 2; r <= std::min<std::size_t>(r_max, 14); ++r) {
        std::string_view right_typed = chunk.substr(h + 1, r);
        if (!all_of(right_typed, is_ascii_alpha)) break;
        if (!is_valid_ja_tail_after_en(chunk.substr(h + 1 + r))) continue;
        if (left.size() == 1 && flag && !is_ascii_upper(right_typed[0])) continue;
        std::string right = lower(right_typed);
        std::optional<EnEntry> joined = en_entry(dict, left + right);
        bool exempt = joined.has_value() || (flag && r < 7 && all_upper(right_typed)) ||
                      (left_typed == "Wi" && right_typed == "Fi");
        if (!exempt) {
          if (right.size() < 3 || !is_en_word(dict, right)) continue;
          bool plain = !flag && !has_upper(right_typed) && left != "my" && left != "e";
          if (plain && is_clean(left) && is_clean(right)) continue;  // 'kore-desu'
        }
        std::string_view typed = chunk.substr(s, h + 1 + r - s);
        if (joined) {
          bool use_entry = joined->proper_cased() && contains(joined->surface, '-') && any_of(typed, is_ascii_lower);
          c.push_surface(use_entry ? joined->surface : std::string(typed), s, h + 1 + r, kHyphenatedEntryCost, sahen,
                         SpanKind::LatinLiteral);
        } else {
          c.push(s, h + 1 + r, kHyphenatedCost, sahen, SpanKind::LatinLiteral);
        }
        pushed_right = true;
      }
    }
    if (pushed_right) continue;
    const char single = chunk[h + 1];
    const std::size_t after = h + 2;
    if (after < n && is_ascii_upper(chunk[after])) continue;
    if (!is_valid_ja_tail_after_en(chunk.substr(after))) continue;
    bool capital_letter = is_ascii_upper(single) && flag;
    bool small_letter = contains(std::string_view("abcdx"), single) && !flag && left.size() >= 3 &&
                        is_en_word(dict, left) && !is_clean(left);
    // 'USB-Cdesu'
    if (capital_letter || small_letter) c.push(s, after, kHyphenatedCost, sahen, SpanKind::LatinLiteral);
  }
}

// The short words that head a camelCase identifier without being looked up.
bool is_short_english_head(std::string_view w) {
  static constexpr std::string_view kHeads[] = {"on", "is", "to", "do", "my", "use", "get", "set", "has"};
  for (std::string_view h : kHeads) {
    if (h == w) return true;
  }
  return false;
}

void contraction_at(ChunkScan& c, std::size_t p) {
  std::string_view chunk = c.chunk();
  if (p > 0 && is_ascii_alpha(chunk[p - 1])) return;
  std::size_t q = p + run_len(chunk, p, is_ascii_alpha);
  if (q + 1 >= chunk.size() || chunk[q] != '\'' || !is_ascii_alpha(chunk[q + 1])) return;
  std::size_t ending_len = run_len(chunk, q + 1, is_ascii_alpha);
  std::string ending = lower(chunk.substr(q + 1, ending_len));
  if (ending == "re" || ending == "ve" || ending == "ll" || ending == "d" || ending == "m" || ending == "s" ||
      ending == "t") {
    c.push(p, q + 1 + ending_len, kContractionCost, c.pos().sahen, SpanKind::EnWord);  // "don't"
  }
}

// Start of the last run of capitals in w (the run a tail may follow: 'getAPIwo').
std::size_t last_capital_run_start(std::string_view w) {
  std::size_t j = w.size();
  while (j > 0 && !is_ascii_upper(w[j - 1])) --j;
  if (j == 0) return std::string_view::npos;
  --j;
  while (j > 0 && is_ascii_upper(w[j - 1])) --j;
  return j;
}

bool has_english_head(std::string_view w, std::string_view lw, const Dictionary& dict) {
  if (w.starts_with("iP") || w.starts_with("iO") || w.starts_with("iM")) return true;
  std::size_t i = 1;
  while (i < w.size() && !is_ascii_upper(w[i])) ++i;
  if (i >= w.size()) return false;
  std::string_view head = lw.substr(0, i);
  return is_en_word(dict, head) || is_short_english_head(head);
}

// Romaji after the last word of an identifier that reads as Japanese words rather
// than a particle: 'kansuu' in 'getItemkansuu', 'kansuuwokaku' in 'loadConfigkansuuwokaku'.
bool is_ja_word_tail(std::string_view lower_text) { return lower_text.size() >= 4 && is_clean(lower_text); }

struct TailCut {
  std::size_t len;  // bytes of the identifier's last word kept Latin
  bool word_tail;   // a Japanese word follows, not a particle
};

// Where the identifier's last word `t` (lower-cased, from its capital) ends before a
// Japanese tail: after its longest English prefix, or, for a word the dictionary does
// not know ('Config'), after the first letters that romaji would leave over. A
// particle after the cut is better evidence than a word: in 'Configwoyobu' the prefix
// 'con' leaves 'figwoyobu', which reads as romaji too.
std::optional<TailCut> last_word_before_ja_tail(const Dictionary& dict, std::string_view t) {
  std::optional<TailCut> en;
  en_prefixes(dict, t, [&](std::size_t len, const EnEntry&) {
    if (len < 2 || t.size() < len + 2) return;
    std::string_view rest = t.substr(len);
    bool strong = is_strong_tail(rest);
    if (!strong && !is_ja_word_tail(rest)) return;
    const bool same_evidence = en && strong == !en->word_tail;
    if (!en || (strong && en->word_tail) || (same_evidence && len > en->len)) en = TailCut{len, !strong};
  });
  if (en && !en->word_tail) return en;
  std::optional<TailCut> other;
  // Words longer than the longest English key are not looked for.
  for (std::size_t k = 2; k <= 24 && k + 4 <= t.size(); ++k) {
    // The word ends on a letter romaji would leave over ('Config|kansuu'), never on a
    // vowel or n that a syllable could take.
    if (contains(std::string_view("aeioun"), t[k - 1]) || is_clean(t.substr(0, k))) continue;
    if (!is_ja_word_tail(t.substr(k))) continue;
    if (is_strong_tail(t.substr(k))) return TailCut{k, false};
    if (!other) other = TailCut{k, true};
  }
  return en ? en : other;
}

// 'getUserNamewo' -> 'getUserName': cut the identifier before its Japanese tail.
std::optional<TailCut> camel_tail_cut(ChunkScan& c, std::size_t p, std::string_view w, std::string_view lw) {
  if (!has_english_head(w, lw, c.dict())) return std::nullopt;
  std::size_t j = last_capital_run_start(w);
  if (j == std::string_view::npos) return std::nullopt;
  std::size_t k = run_len(w, j, is_ascii_upper);
  std::string_view t = lw.substr(j);
  std::optional<TailCut> cut;
  if (k >= 2 && j + k < w.size() && is_strong_tail(t.substr(k))) {
    cut = TailCut{k, false};
  } else {
    cut = last_word_before_ja_tail(c.dict(), t);
  }
  if (!cut) return std::nullopt;
  c.push(p, p + j + cut->len, kIdentifierCutCost, c.pos().sahen, SpanKind::LatinLiteral);
  cut->len += j;
  return cut;
}

// A Japanese word after the identifier may as well be the end of a longer last word
// ('getHostname' ends in 'name' like 'getItemkansuu' in 'kansuu'): the whole
// identifier stays possible at a cost that grows with the romaji it would swallow.
void push_whole_after_word_cut(ChunkScan& c, std::size_t p, std::size_t w_size, const std::optional<TailCut>& cut) {
  if (!cut || !cut->word_tail) return;
  c.push(p, p + w_size, static_cast<std::int32_t>(kIdentifierCost + kSwallowedRomajiPerByte * (w_size - cut->len)),
         c.pos().sahen, SpanKind::LatinLiteral);
}

void small_letter_rules(ChunkScan& c, std::size_t p) {
  std::string_view chunk = c.chunk();
  const Dictionary& dict = c.dict();
  std::string_view w = chunk.substr(p, run_len(chunk, p, is_ascii_alnum));
  if (!has_upper(w)) return;
  std::string lw = lower(w);
  en_prefixes(dict, std::string_view(lw).substr(0, std::min<std::size_t>(lw.size(), 24)),
              [&](std::size_t len, const EnEntry& e) {
                if (len > 2 && e.proper_cased() && !all_of(w.substr(0, len), is_ascii_lower)) {
                  c.push_surface(e.surface, p, p + len, kProperCasedHeadCost, c.pos().sahen, SpanKind::EnWord);
                }
              });
  if (w.size() >= 25 || !has_english_head(w, lw, dict)) {
    camel_tail_cut(c, p, w, lw);
    return;
  }
  std::size_t j = last_capital_run_start(w);
  std::size_t run = run_len(w, j, is_ascii_upper);
  if (j + run < w.size()) {
    std::string_view from_j = std::string_view(lw).substr(j);
    // A last word the dictionary knows whole stays whole; otherwise a Japanese tail
    // after it ('Namewo', 'Itemkansuu') cuts the identifier.
    if (!is_en_word(dict, from_j) &&
        (run >= 2 || has_slash_ja_tail(w.substr(j), dict) || is_clean(std::string_view(lw).substr(j + run)) ||
         last_word_before_ja_tail(dict, from_j))) {
      push_whole_after_word_cut(c, p, w.size(), camel_tail_cut(c, p, w, lw));
      return;
    }
  }
  c.push(p, p + w.size(), kIdentifierCost, c.pos().sahen, SpanKind::LatinLiteral);  // 'getUserName'
}

// 'JP/EN', 'JP/ENde': a capital pair around a slash.
std::optional<std::size_t> scan_slash_pair_end(ChunkScan& c, std::size_t p) {
  std::string_view chunk = c.chunk();
  const std::size_t n = chunk.size();
  const Dictionary& dict = c.dict();
  std::size_t slash = chunk.find('/', p + 1);
  if (slash == std::string_view::npos || slash - p > 8 || slash + 1 >= n) return std::nullopt;
  std::string_view left = chunk.substr(p, slash - p);
  bool left_ok = (left.size() <= 5 && all_upper(left)) ||
                 (is_ascii_upper(left[0]) && all_of(left, is_ascii_alpha) && is_en_word_typed(dict, left));
  if (!left_ok) return std::nullopt;
  const std::size_t r0 = slash + 1;
  if (!is_ascii_upper(chunk[r0])) return std::nullopt;
  const std::size_t caps = run_len(chunk, r0, is_ascii_upper);
  const std::size_t cap_end = r0 + caps;
  if (caps <= 5) {
    if (cap_end == n) return n;
    if (!is_ascii_alnum(chunk[cap_end])) return cap_end;
    std::string part = lower(chunk.substr(cap_end, run_len(chunk, cap_end, is_ascii_alpha)));
    if (starts_with_strong_ja_particle(part)) return cap_end;
    if (caps == 1 && is_clean(part) && !is_en_word_typed(dict, chunk.substr(r0))) return cap_end;
    if (starts_with_strong_ja_particle(lower(chunk.substr(cap_end)))) return cap_end;
  }
  std::string right = lower(chunk.substr(r0));
  std::string_view rv = right;
  std::optional<std::size_t> best;
  en_prefixes(dict, rv, [&](std::size_t len, const EnEntry&) {
    if (len < 2) return;
    std::string_view rest = rv.substr(len);
    if (rest.empty() || starts_with_strong_ja_particle(rest) || is_clean(rest)) {
      if (!best || r0 + len > *best) best = r0 + len;
    }
  });
  return best;
}

void capital_letter_rules(ChunkScan& c, std::size_t p) {
  std::string_view chunk = c.chunk();
  const Dictionary& dict = c.dict();
  const std::uint16_t sahen = c.pos().sahen;
  if (c.word_start(p)) {
    if (std::optional<std::size_t> end = scan_slash_pair_end(c, p)) {
      c.push(p, *end, kSlashPairCost, sahen, SpanKind::LatinLiteral);
    }
  }
  const std::size_t caps = run_len(chunk, p, is_ascii_upper);
  if (caps >= 2) {
    bool english = is_en_word_typed(dict, chunk.substr(p, caps));
    c.push(p, p + caps, english ? kAcronymWordCost : kCapitalRunCost, sahen,
           english ? SpanKind::EnWord : SpanKind::LatinLiteral);
  }
  // Only the first 24 bytes can match an English key.
  std::string_view word = chunk.substr(p, run_len(chunk, p, is_ascii_alnum));
  std::string lw = lower(word.substr(0, std::min<std::size_t>(word.size(), 24)));
  en_prefixes(dict, lw, [&](std::size_t len, const EnEntry& e) {
    if (len <= 1) return;
    c.push_surface(e.proper_cased() ? e.surface : std::string(word.substr(0, len)), p, p + len, kCapitalPrefixWordCost,
                   sahen, SpanKind::EnWord);
  });

  if (p == 0 || !is_ascii_alpha(chunk[p - 1])) {
    // PascalCase: up to four segments of a capital and its small letters ('GitHubwo').
    std::size_t seg_end[4];
    std::size_t segs = 0;
    std::size_t q = p;
    while (segs < 4 && q < chunk.size() && is_ascii_upper(chunk[q])) {
      q += 1 + run_len(chunk, q + 1, is_ascii_lower);
      seg_end[segs++] = q;
    }
    for (std::size_t k = segs; k >= 1; --k) {
      if (k == 1 && segs > 1) break;
      std::string_view typed = chunk.substr(p, seg_end[k - 1] - p);
      if (std::optional<EnEntry> e = en_entry(dict, lower(typed))) {
        c.push_surface(e->proper_cased() ? e->surface : std::string(typed), p, seg_end[k - 1], kPascalEntryCost,
                       c.pos().proper, SpanKind::EnWord);
      }
      const std::size_t seg_start = k == 1 ? p : seg_end[k - 2];
      std::string seg = lower(chunk.substr(seg_start, seg_end[k - 1] - seg_start));
      std::string_view sv = seg;
      en_prefixes(dict, sv, [&](std::size_t len, const EnEntry&) {
        if (len <= 1 || len >= sv.size()) return;
        std::string_view rest = sv.substr(len);
        if (starts_with_strong_ja_particle(rest) || is_clean(rest)) {
          c.push(p, seg_start + len, kPascalPrefixCost, c.pos().proper, SpanKind::LatinLiteral);
        }
      });
    }
  }

  if (caps == 1) {
    std::size_t letters = run_len(chunk, p, is_ascii_alpha);
    if (letters >= 2) {
      std::string_view run = chunk.substr(p, letters);
      bool camel = false;
      for (std::size_t i = 0; i + 1 < run.size() && !camel; ++i) {
        camel = is_ascii_lower(run[i]) && is_ascii_upper(run[i + 1]);
      }
      c.push(p, p + letters, capitalised_word_cost(letters, camel), sahen, SpanKind::LatinLiteral);
    }
  }
}

}  // namespace

void scan_hyphenated_en_spans(ChunkScan& c) {
  std::string_view chunk = c.chunk();
  std::vector<Start> starts;
  for (std::size_t h = 1; h + 1 < chunk.size(); ++h) {
    if (chunk[h] == '-' && is_ascii_alnum(chunk[h - 1])) hyphen_at(c, h, starts);
  }
}

void scan_letter_rules(ChunkScan& c, std::size_t p) {
  contraction_at(c, p);
  if (c.word_start(p)) scan_letter_digit_code(c, p);
  const bool mixed_case_start = c.word_start(p) || (p > 0 && is_ascii_digit(c.at(p - 1)));
  if (is_ascii_lower(c.at(p))) {
    if (mixed_case_start) small_letter_rules(c, p);
  } else {
    capital_letter_rules(c, p);
  }
}

}  // namespace kiroe::lattice::tok
