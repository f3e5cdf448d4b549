// kiroe-eval-conversion: measures conversion quality end to end, the way a user gets
// it. Every row of an evaluation file (reading TAB expected text, optionally TAB the
// text before it in its document) is turned into romaji, typed key by key through the
// C interface with that earlier text as left context, and committed with Enter. With a
// model (--model), a second pass pauses before Enter so that the idle re-rank runs, as
// it does when the user stops typing. The committed text is compared with the expected
// text after width normalisation.
//
//   kiroe-eval-conversion --dict PATH [--dict PATH ...] [--model GGUF] [--limit N]
//                         [--show-errors] FILE...
//
// Prints per file and dictionary: sentence accuracy and character error rate with the
// model off (and on), the share of rows whose expected text is among the lattice's N
// best paths (N = 1, 6, 16, 50), and the errors counted by kind:
//   spelling  the expected text is among the 50 best, and the path that won has its
//             words, some spelt with more or less kana (わたし for 私, 起る for 起こる);
//   ranking   the expected text is among the 50 best, another choice of words won;
//   lattice   it is not among the 50 best (a missing word or reading, or costs far off);
//   model     right without the model, wrong with it.
// The character error rate is the edit distance in characters over the expected length,
// summed over the file. --limit N takes the first N rows of each file; --show-errors
// lists every wrong row with its kind.
//
// Each sentence gets a fresh session, learning paused, so rows never influence each
// other except through the left context the file gives. Rows are shared out between
// threads (sessions of one engine may run on different threads).
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kiroe.h"
#include "kiroe/dict/dictionary.hpp"
#include "kiroe/dict/user_store.hpp"
#include "kiroe/lattice/lattice.hpp"
#include "kiroe/lattice/romaji.hpp"
#include "kiroe/util/char_class.hpp"
#include "kiroe/util/utf8.hpp"

namespace {

constexpr std::uint16_t kKeyLetter = 0;  // outside the key table: the characters decide
constexpr std::uint16_t kKeyReturn = 36;

// ---- hiragana to romaji ------------------------------------------------------------

struct KanaRomaji {
  std::string_view kana;
  std::string_view romaji;
};

// The inverse of the romaji reader for what readings hold: the spelling a typist would
// use for each kana, two-character combinations before single kana so that きゃ is "kya"
// rather than "kixya". ん and っ depend on their neighbours and are handled in to_romaji.
// clang-format off
constexpr KanaRomaji kPairs[] = {
    {"きゃ", "kya"}, {"きゅ", "kyu"}, {"きょ", "kyo"}, {"きぇ", "kye"},
    {"ぎゃ", "gya"}, {"ぎゅ", "gyu"}, {"ぎょ", "gyo"}, {"ぎぇ", "gye"},
    {"しゃ", "sha"}, {"しゅ", "shu"}, {"しょ", "sho"}, {"しぇ", "she"},
    {"じゃ", "ja"},  {"じゅ", "ju"},  {"じょ", "jo"},  {"じぇ", "je"},
    {"ちゃ", "cha"}, {"ちゅ", "chu"}, {"ちょ", "cho"}, {"ちぇ", "che"},
    {"ぢゃ", "dya"}, {"ぢゅ", "dyu"}, {"ぢょ", "dyo"},
    {"にゃ", "nya"}, {"にゅ", "nyu"}, {"にょ", "nyo"}, {"にぇ", "nye"},
    {"ひゃ", "hya"}, {"ひゅ", "hyu"}, {"ひょ", "hyo"}, {"ひぇ", "hye"},
    {"びゃ", "bya"}, {"びゅ", "byu"}, {"びょ", "byo"},
    {"ぴゃ", "pya"}, {"ぴゅ", "pyu"}, {"ぴょ", "pyo"},
    {"みゃ", "mya"}, {"みゅ", "myu"}, {"みょ", "myo"},
    {"りゃ", "rya"}, {"りゅ", "ryu"}, {"りょ", "ryo"},
    {"てぃ", "thi"}, {"でぃ", "dhi"}, {"でゅ", "dhu"}, {"とぅ", "twu"}, {"どぅ", "dwu"},
    {"ふぁ", "fa"},  {"ふぃ", "fi"},  {"ふぇ", "fe"},  {"ふぉ", "fo"},
    {"うぃ", "wi"},  {"うぇ", "we"},  {"うぉ", "who"}, {"いぇ", "ye"},
    {"ゔぁ", "va"},  {"ゔぃ", "vi"},  {"ゔぇ", "ve"},  {"ゔぉ", "vo"},
    {"つぁ", "tsa"}, {"つぃ", "tsi"}, {"つぇ", "tse"}, {"つぉ", "tso"},
    {"くぁ", "kwa"}, {"ぐぁ", "gwa"},
};
// clang-format on

// clang-format off
constexpr KanaRomaji kSingles[] = {
    {"あ", "a"},   {"い", "i"},   {"う", "u"},   {"え", "e"},  {"お", "o"},
    {"か", "ka"},  {"き", "ki"},  {"く", "ku"},  {"け", "ke"}, {"こ", "ko"},
    {"が", "ga"},  {"ぎ", "gi"},  {"ぐ", "gu"},  {"げ", "ge"}, {"ご", "go"},
    {"さ", "sa"},  {"し", "shi"}, {"す", "su"},  {"せ", "se"}, {"そ", "so"},
    {"ざ", "za"},  {"じ", "ji"},  {"ず", "zu"},  {"ぜ", "ze"}, {"ぞ", "zo"},
    {"た", "ta"},  {"ち", "chi"}, {"つ", "tsu"}, {"て", "te"}, {"と", "to"},
    {"だ", "da"},  {"ぢ", "di"},  {"づ", "du"},  {"で", "de"}, {"ど", "do"},
    {"な", "na"},  {"に", "ni"},  {"ぬ", "nu"},  {"ね", "ne"}, {"の", "no"},
    {"は", "ha"},  {"ひ", "hi"},  {"ふ", "fu"},  {"へ", "he"}, {"ほ", "ho"},
    {"ば", "ba"},  {"び", "bi"},  {"ぶ", "bu"},  {"べ", "be"}, {"ぼ", "bo"},
    {"ぱ", "pa"},  {"ぴ", "pi"},  {"ぷ", "pu"},  {"ぺ", "pe"}, {"ぽ", "po"},
    {"ま", "ma"},  {"み", "mi"},  {"む", "mu"},  {"め", "me"}, {"も", "mo"},
    {"や", "ya"},  {"ゆ", "yu"},  {"よ", "yo"},
    {"ら", "ra"},  {"り", "ri"},  {"る", "ru"},  {"れ", "re"}, {"ろ", "ro"},
    {"わ", "wa"},  {"を", "wo"},  {"ゔ", "vu"},
    {"ぁ", "xa"},  {"ぃ", "xi"},  {"ぅ", "xu"},  {"ぇ", "xe"}, {"ぉ", "xo"},
    {"ゃ", "xya"}, {"ゅ", "xyu"}, {"ょ", "xyo"}, {"ゎ", "xwa"},
    {"ー", "-"},   {"。", "."},   {"、", ","},   {"・", "/"},
    {"！", "!"},   {"？", "?"},   {"「", "["},   {"」", "]"},
};
// clang-format on

std::optional<std::string_view> match_kana(std::string_view rest, std::size_t& len) {
  for (const auto& p : kPairs)
    if (rest.starts_with(p.kana)) {
      len = p.kana.size();
      return p.romaji;
    }
  for (const auto& s : kSingles)
    if (rest.starts_with(s.kana)) {
      len = s.kana.size();
      return s.romaji;
    }
  return std::nullopt;
}

constexpr std::string_view kN = "ん";
constexpr std::string_view kTsu = "っ";

bool is_vowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

// The romaji for a hiragana reading, or nullopt with `bad` set to the first character
// that has none. ん is "nn" where a lone "n" would join the next letter (before a
// vowel, n or y) and at the end; っ doubles the next consonant ("kakko", "macchi")
// and is "xtu" where there is none to double (before a vowel, n, a mark or the end).
std::optional<std::string> to_romaji(std::string_view reading, std::string& bad) {
  // First spell every piece, then resolve ん and っ from their right neighbour.
  std::vector<std::string> pieces;
  std::size_t i = 0;
  while (i < reading.size()) {
    const std::string_view rest = reading.substr(i);
    if (rest.starts_with(kN)) {
      pieces.emplace_back("\x01");
      i += kN.size();
      continue;
    }
    if (rest.starts_with(kTsu)) {
      pieces.emplace_back("\x02");
      i += kTsu.size();
      continue;
    }
    std::size_t len = 0;
    if (auto r = match_kana(rest, len)) {
      pieces.emplace_back(*r);
      i += len;
      continue;
    }
    const auto d = kiroe::util::decode_utf8(reading, i);
    bad.assign(rest.substr(0, d ? d->len : 1));
    return std::nullopt;
  }
  std::string out;
  for (std::size_t k = pieces.size(); k-- > 0;) {
    // Right to left, so the neighbour is already final.
    const char next = k + 1 < pieces.size() && !pieces[k + 1].empty() ? pieces[k + 1][0] : '\0';
    if (pieces[k] == "\x01") {
      pieces[k] = (next == '\0' || is_vowel(next) || next == 'n' || next == 'y') ? "nn" : "n";
    } else if (pieces[k] == "\x02") {
      const bool doubles = next >= 'a' && next <= 'z' && !is_vowel(next) && next != 'n' && next != 'y';
      pieces[k] = doubles ? std::string(1, next) : "xtu";
    }
  }
  for (const auto& p : pieces) out += p;
  return out;
}

// ---- width normalisation and distance -------------------------------------------

// Full-width ASCII and the ideographic space become their ASCII forms, so "２０２６年"
// and "2026年" count as the same text: the choice of width is a setting, not a
// conversion error.
std::vector<char32_t> normalise(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto d = kiroe::util::decode_utf8(text, i);
    if (!d) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    char32_t c = d->cp;
    if (c >= 0xFF01 && c <= 0xFF5E)
      c -= 0xFEE0;
    else if (c == 0x3000)
      c = U' ';
    out.push_back(c);
    i += d->len;
  }
  return out;
}

std::size_t edit_distance(const std::vector<char32_t>& a, const std::vector<char32_t>& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diag = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

// ---- evaluation files ----------------------------------------------------------------

struct Row {
  std::size_t line = 0;
  std::string reading;
  std::string expected;
  std::string left;  // the text before the sentence in its document, maybe empty
  std::string romaji;
};

struct EvalFile {
  std::string path;
  std::vector<Row> rows;
  std::size_t skipped = 0;  // readings the romaji table cannot spell
};

std::string basename_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (;;) {
    const auto tab = line.find('\t', from);
    out.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
    if (tab == std::string::npos) return out;
    from = tab + 1;
  }
}

bool load_file(const std::string& path, std::size_t limit, EvalFile& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read evaluation file \"" + path + "\"";
    return false;
  }
  out.path = path;
  std::string line;
  std::size_t number = 0;
  while (std::getline(in, line) && out.rows.size() < limit) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const auto fields = split_tabs(line);
    Row row;
    row.line = number;
    if (fields.size() == 2 || fields.size() == 3) {
      row.reading = fields[0];
      row.expected = fields[1];
      if (fields.size() == 3) row.left = fields[2];
    }
    if (row.reading.empty() || row.expected.empty() || !kiroe::util::is_valid_utf8(line)) {
      error = path + ":" + std::to_string(number) + ": expected UTF-8 \"reading<TAB>expected text[<TAB>left context]\"";
      return false;
    }
    std::string bad;
    auto romaji = to_romaji(row.reading, bad);
    // The romaji reader must give the reading back; otherwise we would be measuring
    // our own spelling table instead of the dictionary.
    if (romaji) {
      const auto parsed = kiroe::lattice::parse_romaji_span(*romaji, 0, true);
      if (parsed.hiragana != row.reading || !parsed.pending.empty()) {
        std::cerr << path << ":" << number << ": romaji \"" << *romaji << "\" reads back as \"" << parsed.hiragana
                  << parsed.pending << "\"; row skipped\n";
        romaji.reset();
      }
    } else {
      std::cerr << path << ":" << number << ": no romaji for \"" << bad << "\"; row skipped\n";
    }
    if (!romaji) {
      ++out.skipped;
      continue;
    }
    row.romaji = std::move(*romaji);
    out.rows.push_back(std::move(row));
  }
  if (in.bad()) {
    error = "failed while reading \"" + path + "\"";
    return false;
  }
  return true;
}

// ---- typing through the C interface ------------------------------------------------

std::string committed_of(char* reply) {
  std::string out;
  if (reply) {
    auto j = nlohmann::json::parse(reply, nullptr, false);
    if (j.is_object()) out = j.value("committed", "");
  }
  kiroe_string_free(reply);
  return out;
}

std::string type_and_commit(KiroeEngineHandle* engine, const Row& row, bool idle_rerank) {
  KiroeSessionHandle* s = kiroe_session_new(engine);
  if (!s) return {};
  const char* left = row.left.c_str();
  std::string committed;
  for (char c : row.romaji) {
    const char chars[2] = {c, '\0'};
    committed += committed_of(kiroe_session_process_key(s, kKeyLetter, chars, 0, left, ""));
  }
  if (idle_rerank) committed += committed_of(kiroe_session_apply_idle_rerank(s, left, ""));
  committed += committed_of(kiroe_session_process_key(s, kKeyReturn, "", 0, left, ""));
  kiroe_session_free(s);
  return committed;
}

// ---- the lattice's N best ------------------------------------------------------------

constexpr std::size_t kDepths[] = {1, 6, 16, 50};
constexpr std::size_t kMaxDepth = 50;
constexpr std::size_t kNotFound = SIZE_MAX;

// The lattice's kMaxDepth best paths for the whole typed text, converted as the final
// conversion before Enter is.
std::vector<kiroe::lattice::PathCandidate> nbest_of(const kiroe::dict::Dictionary& dict,
                                                    const kiroe::dict::UserStore& store, const Row& row) {
  kiroe::lattice::ConvertOptions o;
  o.context.left = row.left;
  o.context.right = "";
  o.full_before = row.left;
  o.full_after = "";
  o.is_final = true;
  return kiroe::lattice::convert_nbest(row.romaji, dict, store, o, kMaxDepth);
}

// The 0-based rank of a text among the paths.
std::size_t rank_of(const std::vector<kiroe::lattice::PathCandidate>& paths, std::string_view text) {
  const auto want = normalise(text);
  for (std::size_t k = 0; k < paths.size(); ++k)
    if (normalise(paths[k].surface) == want || normalise(paths[k].plain) == want) return k;
  return kNotFound;
}

// ---- spelling or word choice -------------------------------------------------------

// Whether the kanji of `a` all appear, in order, among the kanji of `b` (so a kana
// spelling is within any other).
bool kanji_within(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  for (;;) {
    char32_t ca = 0;
    while (i < a.size() && !kiroe::util::is_kanji(ca = kiroe::util::next_code_point(a, i))) ca = 0;
    if (ca == 0) return true;
    char32_t cb = 0;
    while (j < b.size() && (cb = kiroe::util::next_code_point(b, j)) != ca) cb = 0;
    if (cb == 0) return false;
  }
}

// Whether two paths have the same words and differ only in how some are spelt: they
// cut the typed text at the same places into Japanese words of the same classes, and
// where two words differ, the kanji of one are within the other's (わたし and 私, 起る
// and 起こる, ムダ and 無駄). A homophone (化学 and 科学) or another cut (して板が for
// していたが) is a choice of words. Words cut apart differently (私達 and 私たち as two)
// count as a choice of words too, so the count of spellings is a lower bound.
bool same_words_respelt(const kiroe::lattice::PathCandidate& a, const kiroe::lattice::PathCandidate& b,
                        const kiroe::dict::Dictionary& dict) {
  if (a.nodes.size() != b.nodes.size()) return false;
  for (std::size_t k = 0; k < a.nodes.size(); ++k) {
    const auto& x = a.nodes[k];
    const auto& y = b.nodes[k];
    if (x.start != y.start || x.end != y.end) return false;
    if (x.surface == y.surface) continue;
    if (!kiroe::lattice::is_ja_kind(x.kind) || !kiroe::lattice::is_ja_kind(y.kind)) return false;
    if (dict.pos_class(x.lid) != dict.pos_class(y.lid)) return false;
    if (!kanji_within(x.surface, y.surface) && !kanji_within(y.surface, x.surface)) return false;
  }
  return true;
}

// ---- scoring ---------------------------------------------------------------------------

enum class Kind { Right, Spelling, Ranking, Lattice, Model };
constexpr std::size_t kKinds = 5;

struct Pass {
  std::size_t exact = 0;
  std::size_t edits = 0;
  std::size_t chars = 0;
  std::vector<std::string> got;
  std::vector<Kind> kinds;  // filled in by classify
};

struct Score {
  std::size_t rows = 0;
  std::vector<std::vector<kiroe::lattice::PathCandidate>> nbest;
  std::vector<std::size_t> ranks;
  Pass off;
  std::optional<Pass> on;
};

template <class F>
void parallel_for(std::size_t n, F&& f) {
  std::atomic<std::size_t> next{0};
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (std::size_t i; (i = next.fetch_add(1)) < n;) f(i);
    });
  for (auto& t : pool) t.join();
}

Pass type_all(KiroeEngineHandle* engine, const EvalFile& file, bool idle_rerank) {
  Pass pass;
  pass.got.resize(file.rows.size());
  parallel_for(file.rows.size(),
               [&](std::size_t i) { pass.got[i] = type_and_commit(engine, file.rows[i], idle_rerank); });
  for (std::size_t i = 0; i < file.rows.size(); ++i) {
    const auto want = normalise(file.rows[i].expected);
    const std::size_t d = edit_distance(want, normalise(pass.got[i]));
    pass.chars += want.size();
    pass.edits += d;
    if (d == 0) ++pass.exact;
  }
  return pass;
}

bool right(const Row& row, const std::string& got) { return normalise(row.expected) == normalise(got); }

// The kind of every row's result; `with_model` for the pass with the idle re-rank,
// whose rows right without it (the pass classified first) count as the model's errors.
void classify(const Score& score, Pass& pass, bool with_model, const EvalFile& file,
              const kiroe::dict::Dictionary& dict) {
  pass.kinds.assign(score.rows, Kind::Right);
  for (std::size_t i = 0; i < score.rows; ++i) {
    if (right(file.rows[i], pass.got[i])) continue;
    Kind& k = pass.kinds[i];
    const std::size_t want = score.ranks[i];
    const auto& paths = score.nbest[i];
    if (with_model && score.off.kinds[i] == Kind::Right)
      k = Kind::Model;
    else if (want == kNotFound)
      k = Kind::Lattice;
    else if (const std::size_t got = rank_of(paths, pass.got[i]);
             got != kNotFound && same_words_respelt(paths[got], paths[want], dict))
      k = Kind::Spelling;
    else
      k = Kind::Ranking;
  }
}

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::Right: return "right";
    case Kind::Spelling: return "spelling";
    case Kind::Ranking: return "ranking";
    case Kind::Lattice: return "lattice";
    case Kind::Model: return "model";
  }
  return "";
}

std::string percent(std::size_t num, std::size_t den) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f%%", den ? 100.0 * static_cast<double>(num) / static_cast<double>(den) : 0.0);
  return buf;
}

std::string pad(std::string s, std::size_t width) {
  // Widths count bytes; the labels are ASCII file names and figures.
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

int usage(const char* why) {
  std::cerr << "kiroe-eval-conversion: " << why << "\n"
            << "usage: kiroe-eval-conversion --dict PATH [--dict PATH ...] [--model GGUF] [--limit N] "
               "[--show-errors] FILE...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> dicts, paths;
  std::optional<std::string> model;
  std::size_t limit = SIZE_MAX;
  bool show_errors = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--dict" || a == "--limit" || a == "--model") {
      if (i + 1 >= argc) return usage((std::string(a) + " needs a value").c_str());
      const std::string v = argv[++i];
      if (a == "--dict") {
        dicts.push_back(v);
        continue;
      }
      if (a == "--model") {
        model = v;
        continue;
      }
      std::size_t used = 0;
      unsigned long long n = 0;
      try {
        n = std::stoull(v, &used);
      } catch (...) {
        used = 0;
      }
      if (used != v.size() || v.empty() || v[0] == '-' || n == 0)
        return usage(("--limit wants a positive whole number, not \"" + v + "\"").c_str());
      limit = static_cast<std::size_t>(n);
    } else if (a == "--show-errors") {
      show_errors = true;
    } else if (a.starts_with("--")) {
      return usage(("unknown option " + std::string(a)).c_str());
    } else {
      paths.emplace_back(a);
    }
  }
  if (dicts.empty()) return usage("no dictionary given (--dict PATH)");
  if (paths.empty()) return usage("no evaluation file given");

  std::vector<EvalFile> files(paths.size());
  for (std::size_t f = 0; f < paths.size(); ++f) {
    std::string error;
    if (!load_file(paths[f], limit, files[f], error)) {
      std::cerr << "kiroe-eval-conversion: " << error << "\n";
      return 2;
    }
  }

  // scores[d][f]
  std::vector<std::vector<Score>> scores(dicts.size());
  for (std::size_t d = 0; d < dicts.size(); ++d) {
    KiroeEngineHandle* engine = kiroe_engine_new(dicts[d].c_str(), nullptr);
    auto dict = kiroe::dict::Dictionary::open(dicts[d]);
    if (!engine || !dict) {
      std::cerr << "kiroe-eval-conversion: cannot open dictionary \"" << dicts[d] << "\"\n";
      kiroe_engine_free(engine);
      return 2;
    }
    // Learning would let one row's commit steer the next; measure the dictionary alone.
    if (!kiroe_engine_update_config(engine, "{\"learning_paused\":true}")) {
      std::cerr << "kiroe-eval-conversion: the engine refused to pause learning\n";
      kiroe_engine_free(engine);
      return 2;
    }
    const kiroe::dict::UserStore store;
    for (const auto& file : files) {
      Score score;
      score.rows = file.rows.size();
      score.nbest.resize(score.rows);
      score.ranks.resize(score.rows);
      parallel_for(score.rows, [&](std::size_t i) {
        score.nbest[i] = nbest_of(*dict, store, file.rows[i]);
        score.ranks[i] = rank_of(score.nbest[i], file.rows[i].expected);
      });
      score.off = type_all(engine, file, false);
      classify(score, score.off, false, file, *dict);
      scores[d].push_back(std::move(score));
    }
    if (model) {
      if (!kiroe_engine_load_reranker(engine, model->c_str())) {
        std::cerr << "kiroe-eval-conversion: cannot load the model \"" << *model << "\"\n";
        kiroe_engine_free(engine);
        return 2;
      }
      for (std::size_t f = 0; f < files.size(); ++f) {
        Score& score = scores[d][f];
        score.on = type_all(engine, files[f], true);
        classify(score, *score.on, true, files[f], *dict);
      }
    }
    kiroe_engine_free(engine);
  }

  // Row labels: the dictionaries' file names, or the whole paths when two share one.
  std::vector<std::string> labels;
  for (const auto& d : dicts) labels.push_back(basename_of(d));
  for (std::size_t a = 0; a < labels.size(); ++a)
    for (std::size_t b = a + 1; b < labels.size(); ++b)
      if (labels[a] == labels[b]) {
        labels = dicts;
        a = labels.size();
        break;
      }

  std::size_t first = 10;
  for (const auto& f : files) first = std::max(first, basename_of(f.path).size() + 9);
  std::size_t second = 6;
  for (const auto& l : labels) second = std::max(second, l.size() + 2);

  std::ostringstream out;
  out << pad("set", first) << pad("dict", second) << pad("model", 7) << pad("exact", 8) << pad("CER", 8) << pad("@1", 7)
      << pad("@6", 7) << pad("@16", 7) << pad("@50", 7) << "errors\n";
  for (std::size_t f = 0; f < files.size(); ++f) {
    const auto name = basename_of(files[f].path) + " (" + std::to_string(files[f].rows.size()) + ")";
    for (std::size_t d = 0; d < dicts.size(); ++d) {
      const Score& sc = scores[d][f];
      std::string coverage;
      for (std::size_t depth : kDepths) {
        const auto n = std::count_if(sc.ranks.begin(), sc.ranks.end(), [&](std::size_t r) { return r < depth; });
        coverage += pad(percent(static_cast<std::size_t>(n), sc.rows), 7);
      }
      for (int on = 0; on < (sc.on ? 2 : 1); ++on) {
        const Pass& p = on ? *sc.on : sc.off;
        std::size_t kinds[kKinds] = {};
        for (Kind k : p.kinds) ++kinds[static_cast<std::size_t>(k)];
        const auto count = [&](Kind k) { return std::to_string(kinds[static_cast<std::size_t>(k)]); };
        std::string errors = "spelling " + count(Kind::Spelling) + ", ranking " + count(Kind::Ranking) + ", lattice " +
                             count(Kind::Lattice);
        if (on) errors += ", model " + count(Kind::Model);
        out << pad(d == 0 && on == 0 ? name : "", first) << pad(on ? "" : labels[d], second)
            << pad(on ? "on" : "off", 7) << pad(percent(p.exact, sc.rows), 8) << pad(percent(p.edits, p.chars), 8)
            << (on ? pad("", 28) : coverage) << errors << "\n";
      }
    }
    if (files[f].skipped) out << pad("", first) << files[f].skipped << " rows skipped (no romaji)\n";
  }
  std::cout << out.str();

  if (show_errors) {
    for (std::size_t d = 0; d < dicts.size(); ++d)
      for (std::size_t f = 0; f < files.size(); ++f)
        for (int on = 0; on < (scores[d][f].on ? 2 : 1); ++on) {
          const Score& sc = scores[d][f];
          const Pass& p = on ? *sc.on : sc.off;
          std::cout << "\n== " << labels[d] << " on " << basename_of(files[f].path) << ", model " << (on ? "on" : "off")
                    << ": " << sc.rows - p.exact << " wrong\n";
          for (std::size_t i = 0; i < sc.rows; ++i) {
            const Row& row = files[f].rows[i];
            const Kind k = p.kinds[i];
            if (k == Kind::Right) continue;
            std::cout << row.line << "\t" << kind_name(k);
            if (k == Kind::Spelling || k == Kind::Ranking) std::cout << " (expected at rank " << sc.ranks[i] + 1 << ")";
            std::cout << "\t" << row.reading << "\n\twant " << row.expected << "\n\tgot  " << p.got[i] << "\n";
          }
        }
  }
  return 0;
}
