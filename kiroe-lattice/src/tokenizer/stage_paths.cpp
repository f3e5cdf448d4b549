// Paths, URLs, e-mail addresses, flags, file names and dotted names in a chunk, and
// above all where such a literal stops when romaji follows without a space
// ('src/main.rsno' is the path and の, 'abc.comdesu' the domain and です).

#include <array>

#include "tokenizer/costs.hpp"
#include "tokenizer/scan_stages.hpp"

namespace kiroe::lattice::tok {

namespace {

// The longest English prefix of `word` of at least `min_len` bytes that leaves a strong
// tail of two bytes or more.
std::optional<std::size_t> longest_en_prefix_before_strong_tail(const Dictionary& dict, std::string_view word,
                                                                std::size_t min_len) {
  std::optional<std::size_t> best;
  en_prefixes(dict, word, [&](std::size_t len, const EnEntry&) {
    if (len < min_len || word.size() < len + 2 || !is_strong_tail(word.substr(len))) return;
    if (!best || len > *best) best = len;
  });
  return best;
}

bool qualifies_for_file_path(std::string_view c, std::size_t j) {
  if (c.starts_with("http://")) return j >= 6;
  if (c.starts_with("https://")) return j >= 7;
  if (c.starts_with("~/") || c.starts_with("./")) return j >= 1;
  if (c.starts_with("../") || c.starts_with("/")) return j >= 2;
  return false;
}

// Folders without a leading './' ('docs/index.mdwo', 'app/models/user.rbwo'): the
// folders must be plain path segments and the romaji lead-in of an agent command
// ('korewa/review') is not one.
bool is_relative_folder_prefix(std::string_view c, std::size_t j, const Dictionary& dict) {
  std::string_view dirs = c.substr(0, j);
  if (dirs.empty() || !(is_ascii_alnum(dirs[0]) || dirs[0] == '_' || dirs[0] == '.') || contains(dirs, "//") ||
      contains(dirs, "..")) {
    return false;
  }
  if (!all_of(dirs, [](char ch) { return is_ascii_alnum(ch) || ch == '-' || ch == '.' || ch == '/' || ch == '_'; })) {
    return false;
  }
  return !is_agent_lhs_with_particle(dirs.substr(0, dirs.find('/')), dict);
}

// A command and a particle before a flag ('lsno' of 'lsno-lawo', 'makeno'): the word
// before the particle is no romaji, or is English. Japanese such as 'watasino' does
// not qualify, so 'watasinono-to' stays ノート.
bool is_command_lead_in(std::string_view lead, const Dictionary& dict) {
  if (lead.size() > 16 || !all_of(lead, is_ascii_alpha)) return false;
  std::string w = lower(lead);
  std::string_view wv = w;
  for (std::string_view p : words::kStrongParticles) {
    if (wv.size() <= p.size() || !wv.ends_with(p)) continue;
    std::string_view stem = wv.substr(0, wv.size() - p.size());
    if (!is_clean(stem) || is_en_word(dict, stem)) return true;
  }
  return false;
}

// Flags after a command and a particle: 'lsno-lawotukau' (-la), 'grepno-rwo' (-r),
// 'gitno--forceha' (--force). A short flag is one to three letters that a particle
// follows; a longer one ends in an English word, as at the start of a chunk.
void scan_flags_after_command(ChunkScan& c) {
  std::string_view chunk = c.chunk();
  const std::size_t a = chunk.find('-');
  if (a == std::string_view::npos || a == 0 || !is_ascii_alpha(chunk[a - 1])) return;
  if (!is_command_lead_in(chunk.substr(0, a), c.dict())) return;
  std::string_view flag = chunk.substr(a);
  const std::uint16_t sahen = c.pos().sahen;
  if (std::optional<std::size_t> k = find_cli_flag_prefix_len(flag, c.dict())) {
    c.push(a, a + *k, kFlagCost, sahen, SpanKind::LatinLiteral);
    return;
  }
  const std::size_t letters = run_len(flag, 1, is_ascii_alpha);
  for (std::size_t k = 1; k <= std::min<std::size_t>(letters, 3); ++k) {
    std::string_view rest = flag.substr(1 + k);
    if (!rest.empty() && is_valid_ja_romaji_with_particle(lower(rest))) {
      c.push(a, a + 1 + k, kFlagCost, sahen, SpanKind::LatinLiteral);
    }
  }
}

}  // namespace

void scan_path_url_email_with_tail(ChunkScan& c) {
  std::string_view chunk = c.chunk();
  const std::size_t n = chunk.size();
  const Dictionary& dict = c.dict();
  const std::uint16_t sahen = c.pos().sahen;
  const bool has_slash = contains(chunk, '/');

  if (chunk.starts_with('@')) {
    if (std::optional<std::size_t> k = find_at_path_prefix_len(chunk, dict)) {
      c.push(0, *k, kAtPathCost, sahen, SpanKind::LatinLiteral);  // '@src/main.rswo'
      return;
    }
  }
  if (std::optional<std::size_t> k = find_cli_flag_prefix_len(chunk, dict)) {
    c.push(0, *k, kFlagCost, sahen, SpanKind::LatinLiteral);  // '--verbosewo'
    return;
  }
  scan_flags_after_command(c);
  if (has_slash) {
    std::size_t j = chunk.rfind('/');
    if (j + 1 < n && (qualifies_for_file_path(chunk, j) || is_relative_folder_prefix(chunk, j, dict))) {
      if (std::optional<std::size_t> k = find_filename_or_ext_prefix_len(chunk.substr(j + 1), dict)) {
        // Without a leading './' only a file name with its extension makes a path;
        // 'lib/utilsno' may be anything.
        if (qualifies_for_file_path(chunk, j) || contains(chunk.substr(j + 1, *k), '.')) {
          c.push(0, j + 1 + *k, kPathCost, sahen, SpanKind::LatinLiteral);  // '~/notes/plan.mdwo'
          return;
        }
      }
    }
  } else if (chunk.starts_with('.')) {
    if (std::optional<std::size_t> k = find_filename_or_ext_prefix_len(chunk, dict)) {
      c.push(0, *k, kDotFileCost, sahen, SpanKind::LatinLiteral);  // '.envno'
      return;
    }
    // The current or the parent folder before a particle: '.hagenzaino', '..demodoru'.
    // A lone "." as a literal would be the full stop, which may not open the input;
    // as a word it is the folder.
    const std::size_t dots = run_len(chunk, 0, [](char ch) { return ch == '.'; });
    if (dots <= 2 && dots + 2 <= n && is_strong_tail(lower(chunk.substr(dots)))) {
      c.push(0, dots, kDotFolderCost, sahen, dots == 1 ? SpanKind::EnWord : SpanKind::LatinLiteral);
      return;
    }
  } else if (contains(chunk, '.')) {
    // A bare file name ('main.gowo', 'util.hno', 'data.jsonwo'). The dotted-name stage
    // knows only a few extensions and takes the first that fits ('js' of 'jsonwo');
    // here the longest extension wins, and a particle must follow it, because after a
    // full stop romaji is a sentence more often than a file ('arigatou.gozaimasu').
    // Host names ('kore.ioni', 'nihongo.comde') are the dotted-name stage's to judge.
    if (std::optional<std::size_t> k = find_filename_or_ext_prefix_len(chunk, dict)) {
      const std::size_t dot = chunk.rfind('.', *k);
      std::string_view name = chunk.substr(0, dot);
      const std::string ext = lower(chunk.substr(dot + 1, *k - dot - 1));
      const bool host = words::contains(words::kDomainSuffixes, ext) || ext == "co" || ext == "local";
      if (!host && !name.empty() &&
          all_of(name, [](char ch) { return is_ascii_alnum(ch) || ch == '-' || ch == '_'; }) &&
          is_strong_tail(lower(chunk.substr(*k)))) {
        c.push(0, *k, kFileNameCost, sahen, SpanKind::LatinLiteral);
        return;
      }
    }
  }

  if (!has_slash && !chunk.starts_with('@')) {
    std::size_t u = chunk.rfind('_');
    if (u != std::string_view::npos && u > 0 && u + 2 < n) {
      std::string tail = lower(chunk.substr(u + 1));
      if (std::optional<std::size_t> m = longest_en_prefix_before_strong_tail(dict, tail, 2)) {
        c.push(0, u + 1 + *m, kSnakeNameCost, sahen, SpanKind::LatinLiteral);  // 'user_namewo'
      }
    }
  }
  if (chunk.starts_with('@') && has_handle_ja_tail(chunk.substr(1), dict)) {
    std::size_t u = chunk.rfind('_');
    if (u != std::string_view::npos && u > 0) {
      std::string tail = lower(chunk.substr(u + 1));
      if (std::optional<std::size_t> m = longest_en_prefix_before_strong_tail(dict, tail, 2)) {
        c.push(0, u + 1 + *m, kSnakeNameCost, sahen, SpanKind::LatinLiteral);
      }
    } else {
      std::string handle = lower(chunk.substr(1));
      if (std::optional<std::size_t> m = longest_en_prefix_before_strong_tail(dict, handle, 3)) {
        c.push(0, 1 + *m, kHandleCost, sahen, SpanKind::LatinLiteral);
      }
    }
  }

  std::size_t a = chunk.find('@');
  if (a == std::string_view::npos || a == 0 || a + 2 >= n) return;
  std::string_view local = chunk.substr(0, a);
  bool local_ok =
      all_of(local, [](char ch) { return is_ascii_alnum(ch) || ch == '+' || ch == '-' || ch == '.' || ch == '_'; });
  if (local_ok && a + 3 < n) {
    if (std::optional<std::size_t> e = find_domain_or_ext_end(chunk, a + 1, n)) {
      c.push(0, *e, kEmailCost, sahen, SpanKind::LatinLiteral);
      return;
    }
  }
  if (c.agent() && is_agent_lhs_with_particle(local, dict)) {
    // 'korewa@src/main.rs': the reference after a romaji lead-in.
    std::string_view ref = chunk.substr(a);
    if (is_whole_at_path(ref, dict)) {
      c.push(a, n, kAtPathCost, sahen, SpanKind::LatinLiteral);
    } else if (std::optional<std::size_t> k = find_at_path_prefix_len(ref, dict)) {
      c.push(a, a + *k, kAtPathCost, sahen, SpanKind::LatinLiteral);
    }
  }
}

namespace {

struct Label {
  std::size_t start;
  std::size_t end;
};

constexpr std::array<std::string_view, 21> kDirectoryWords = {
    "bin", "etc", "usr",  "var",  "tmp",  "opt",  "dev",  "env",  "log",   "lib",     "sys",
    "mnt", "srv", "sbin", "home", "root", "proc", "boot", "conf", "hosts", "libexec",
};

// Which list entries may end a dotted name that Japanese follows ('abc.comdesu').
bool suffix_counts(std::string_view x, std::size_t labels, bool first_is_clean) {
  static constexpr std::string_view k4[] = {"json", "toml", "yaml", "html"};
  static constexpr std::string_view k2[] = {"md", "rs", "ts", "js", "py", "sh", "jp", "io", "ai", "gg"};
  static constexpr std::string_view k3[] = {"tsx", "jsx", "yml", "txt", "csv", "tsv", "zsh", "css",
                                            "xml", "app", "com", "org", "net", "dev", "edu", "gov"};
  auto in = [&](auto& list) {
    for (std::string_view e : list) {
      if (e == x) return true;
    }
    return false;
  };
  bool by_length = (x.size() == 2 && in(k2)) || (x.size() == 3 && in(k3)) || (x.size() == 4 && in(k4)) ||
                   (x.size() > 4 && x == "localhost");
  if (!by_length) return false;
  if (labels >= 3) return true;
  // 'kore.ioni' is a romaji word and a stray dot far more often than a host name.
  if (x == "io" || x == "ai" || x == "app") return !first_is_clean;
  return true;
}

// Collects up to 8 labels from s; fewer than 2, or a label starting or ending with
// "-", gives none.
std::size_t collect_labels(std::string_view chunk, std::size_t s, std::array<Label, 8>& labels) {
  auto label_byte = [](char ch) { return is_ascii_alnum(ch) || ch == '-'; };
  std::size_t count = 0;
  std::size_t p = s;
  while (count < 8) {
    std::size_t e = p;
    while (e < chunk.size() && e - p < 32 && label_byte(chunk[e])) ++e;
    if (e == p || chunk[p] == '-' || chunk[e - 1] == '-') return 0;
    labels[count++] = {p, e};
    if (e + 1 < chunk.size() && chunk[e] == '.' && is_ascii_alnum(chunk[e + 1])) {
      p = e + 1;
      continue;
    }
    break;
  }
  return count >= 2 ? count : 0;
}

bool is_version_label(std::string_view label) {
  if (label.starts_with('v')) label.remove_prefix(1);
  return all_digits(label);
}

void scan_embedded_domains(ChunkScan& c, std::size_t s, std::size_t e) {
  std::string_view chunk = c.chunk();
  const std::size_t n = chunk.size();
  const Dictionary& dict = c.dict();
  const std::uint16_t proper = c.pos().proper;
  if (e + 1 >= n || chunk[e] != '/' || !is_ascii_alnum(chunk[e + 1])) return;
  auto path_byte = [](char ch) { return is_ascii_alnum(ch) || contains(std::string_view("%-./_~"), ch); };
  std::string_view path = chunk.substr(e + 1, run_len(chunk, e + 1, path_byte));
  const std::size_t path_end = e + 1 + path.size();
  if (!has_slash_ja_tail(path, dict)) c.push(s, path_end, kDomainPathCost, proper, SpanKind::LatinLiteral);
  if (contains(path, '/')) return;
  std::string lpath = lower(path);
  std::string_view lp = lpath;
  bool collected = false;
  en_prefixes(dict, lp, [&](std::size_t len, const EnEntry&) {
    if (len <= 1 || len >= lp.size()) return;
    std::string_view rest = lp.substr(len);
    if (is_clean(rest) || starts_with_strong_ja_particle(rest)) {
      c.push(s, e + 1 + len, kDomainPathCost, proper, SpanKind::LatinLiteral);  // 'abc.com/docswo'
      collected = true;
    }
  });
  if (collected || is_en_word(dict, lp) || lp.size() < 6) return;
  for (std::size_t k = 2; k <= 14 && k + 4 <= lp.size(); ++k) {
    if (is_strong_tail(lp.substr(k))) {
      c.push(s, e + 1 + k, kDomainPathCutCost, proper, SpanKind::LatinLiteral);
      return;
    }
  }
}

}  // namespace

void scan_dotted_names(ChunkScan& c) {
  std::string_view chunk = c.chunk();
  const Dictionary& dict = c.dict();
  std::array<Label, 8> labels{};
  for (std::size_t s = 0; s < chunk.size(); ++s) {
    if (!is_ascii_alnum(chunk[s])) continue;
    // Labels first: they are bounded, while the lead-in test reads the chunk before s.
    std::size_t count = collect_labels(chunk, s, labels);
    if (count == 0) continue;
    if (s > 0 && (is_ascii_alnum(chunk[s - 1]) || chunk[s - 1] == '-') &&
        !is_agent_lhs_with_particle(chunk.substr(0, s), dict)) {
      continue;
    }
    std::string_view first_typed = chunk.substr(labels[0].start, labels[0].end - labels[0].start);
    const Label last = labels[count - 1];
    std::string_view last_typed = chunk.substr(last.start, last.end - last.start);
    std::string first = lower(first_typed);
    std::string tail_label = lower(last_typed);
    const std::size_t f = first.size();
    const bool first_clean = is_clean(first);

    if (f >= 10 && first_clean && !is_en_word(dict, first)) continue;
    if (f >= 4) {
      // 'korehagithub.com': a later s starts after the Japanese lead-in.
      bool lead_in = false;
      for (std::size_t k = 3; k < f && !lead_in; ++k) {
        std::string_view rest = std::string_view(first).substr(k);
        lead_in = is_agent_lhs_with_particle(first_typed.substr(0, k), dict) &&
                  (is_en_word(dict, rest) || words::contains(kDirectoryWords, rest));
      }
      if (lead_in) continue;
    }
    if (count == 2 && is_ascii_upper(last_typed[0]) && is_ascii_lower(first_typed[0]) && first_clean) continue;

    std::optional<std::size_t> e;
    bool version = count >= 3 && is_ascii_digit(last_typed[0]);
    for (std::size_t i = 0; version && i + 1 < count; ++i) {
      version = is_version_label(chunk.substr(labels[i].start, labels[i].end - labels[i].start));
    }
    if (version) {
      std::size_t digits = run_len(last_typed, 0, is_ascii_digit);
      std::string_view rest = std::string_view(tail_label).substr(digits);
      if (!rest.empty() && !starts_with_strong_ja_particle(rest) && !is_clean(rest)) continue;
      e = last.start + digits;  // '2.0.1desu'
    } else if (words::contains(words::kDomainSuffixes, tail_label)) {
      e = last.end;
    } else {
      auto try_entry = [&](std::string_view x) {
        if (e || x.size() >= tail_label.size() || !std::string_view(tail_label).starts_with(x)) return;
        if (!suffix_counts(x, count, first_clean)) return;
        std::size_t tail_at = last.start + x.size();
        std::size_t letters = run_len(chunk, tail_at, is_ascii_alpha);
        if (letters == 0) return;
        std::string tail = lower(chunk.substr(tail_at, letters));
        if (converts_without_raw(tail, true) || starts_with_strong_ja_particle(tail)) e = tail_at;
      };
      for (std::string_view x : words::kDomainSuffixes) try_entry(x);
      for (std::string_view x : words::kFileExtensions) try_entry(x);
      if (!e) continue;
    }
    c.push_surface(canonical_dotted_surface(chunk.substr(s, *e - s), dict), s, *e, kDottedNameCost, c.pos().sahen,
                   SpanKind::LatinLiteral);
    scan_embedded_domains(c, s, *e);
  }
}

}  // namespace kiroe::lattice::tok
