// Builds a base dictionary image from source files (see builder.hpp for the layout).
// Called by the kiroe-build-dict tool, ahead of time and on one thread; it keeps no
// state and writes nothing. Malformed lines of the third-party sources are skipped
// silently, since they are large and not ours to mend; unreadable files, a broken POS
// table or connection matrix, and a malformed line of the context pairs (our own
// corpus counts, where a bad line means a broken export) end the build.
//
// The finished image is opened once before it is returned: the writer checks only
// table lengths, so an id.def that lacks, say, the 名詞,数 feature would otherwise give a
// file whose special POS id is out of range and that the engine refuses at start-up.
#include "kiroe/dict/builder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kiroe/dict/dictionary.hpp"
#include "kiroe/util/text.hpp"
#include "kiroe/util/utf8.hpp"

namespace kiroe::dict {

namespace {

using kiroe::util::trim;

// ---- reading files ----------------------------------------------------------------

// The whole file as UTF-8 text, or the system's reason it could not be had.
std::expected<std::string, std::string> read_text(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return std::unexpected(std::string(std::strerror(err)));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!kiroe::util::is_valid_utf8(out)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return out;
}

bool metadata_readable(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string read_failure(const std::filesystem::path& path, const std::string& why) {
  return "failed to read " + quote_path(path) + ": " + why;
}

// ---- lines and fields -------------------------------------------------------------

// Calls fn for every line; a carriage return before the line feed is dropped, and a
// final line feed does not start another (empty) line.
template <class Fn>
void for_each_line(std::string_view text, Fn fn) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(pos, nl - pos);
    if (nl < text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    fn(line);
    pos = nl + 1;
  }
}

// Trimmed lines that are neither empty nor "#" comments.
template <class Fn>
void for_each_content_line(std::string_view text, Fn fn) {
  for_each_line(text, [&](std::string_view line) {
    line = trim(line);
    if (line.empty() || line.front() == '#') return;
    fn(line);
  });
}

// Up to max_fields tab-separated fields; the last one ends at the next tab, and the
// rest of the line is ignored. Returns how many fields were found.
std::size_t split_tabs(std::string_view line, std::string_view* fields, std::size_t max_fields) {
  std::size_t n = 0;
  std::size_t pos = 0;
  while (n < max_fields) {
    const std::size_t tab = line.find('\t', pos);
    if (tab == std::string_view::npos) {
      fields[n++] = line.substr(pos);
      break;
    }
    fields[n++] = line.substr(pos, tab - pos);
    pos = tab + 1;
  }
  return n;
}

template <class T>
std::optional<T> parse_unsigned(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '-' || s.front() == '+') return std::nullopt;
  T v{};
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<std::int32_t> parse_signed32(std::string_view s) {
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  std::int32_t v{};
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::int16_t clamp16(std::int32_t v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); }

// ---- POS definitions --------------------------------------------------------------

// The commas-separated field n (1-based) of a feature; empty when missing.
std::string_view feature_field(std::string_view feature, std::size_t n) {
  std::size_t start = 0;
  for (std::size_t i = 1; i < n; ++i) {
    const std::size_t comma = feature.find(',', start);
    if (comma == std::string_view::npos) return {};
    start = comma + 1;
  }
  const std::size_t end = feature.find(',', start);
  return feature.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

std::uint8_t pos_class_of(std::string_view feature) {
  const std::string_view f1 = feature_field(feature, 1);
  const std::string_view f2 = feature_field(feature, 2);
  const std::string_view f3 = feature_field(feature, 3);
  if (f1 == "名詞") {
    if (f2 == "接尾" && f3 == "助数詞") return 9;
    if (f2 == "接尾") return 4;
    if (f2 == "特殊" || f2 == "非自立") return 5;
    if (f2 == "固有名詞" && f3 == "人名") return 8;
    return 1;
  }
  if (f1 == "動詞") {
    if (f2 == "接尾") return 4;
    if (f2 == "非自立") return 5;
    if (feature_field(feature, 5).find("サ変・スル") != std::string_view::npos) return 3;
    return 1;
  }
  if (f1 == "形容詞") {
    if (f2 == "接尾") return 4;
    if (f2 == "非自立") return 5;
    return 1;
  }
  if (f1 == "助詞") return f2.find("終助詞") != std::string_view::npos ? 6 : 7;
  if (f1 == "接頭詞") return 2;
  if (f1 == "副詞" || f1 == "連体詞" || f1 == "接続詞" || f1 == "感動詞") return 1;
  return 0;
}

constexpr SpecialPosIds kDefaultSpecialPos{
    .pos_bos_eos = 0,
    .pos_noun_sahen = 1841,
    .pos_noun_general = 1851,
    .pos_noun_proper = 1920,
    .pos_noun_number = 2043,
    .pos_punct_open = 2656,
    .pos_punct_close = 2655,
    .pos_punct_period = 2652,
    .pos_punct_comma = 2658,
};

struct PosTable {
  std::vector<std::uint8_t> classes;  // largest id + 1 bytes
  SpecialPosIds special = kDefaultSpecialPos;
  std::uint16_t noted = 0;  // bits of the special ids already taken from id.def
};

// The first id with a feature names it: a frequent word given a connection class of
// its own repeats its class's feature under a later id, and must not take the class's
// place as, say, the id of unknown nouns.
void note_special(PosTable& table, std::string_view feature, std::uint16_t id) {
  auto take = [&](std::uint16_t& slot, int bit) {
    if (table.noted & (1u << bit)) return;
    table.noted = static_cast<std::uint16_t>(table.noted | (1u << bit));
    slot = id;
  };
  SpecialPosIds& pos = table.special;
  if (feature.starts_with("BOS/EOS")) take(pos.pos_bos_eos, 0);
  if (feature == "名詞,サ変接続,*,*,*,*,*")
    take(pos.pos_noun_sahen, 1);
  else if (feature == "名詞,一般,*,*,*,*,*")
    take(pos.pos_noun_general, 2);
  else if (feature == "名詞,固有名詞,一般,*,*,*,*")
    take(pos.pos_noun_proper, 3);
  else if (feature == "名詞,数,*,*,*,*,*")
    take(pos.pos_noun_number, 4);
  if (feature.starts_with("記号,括弧開"))
    take(pos.pos_punct_open, 5);
  else if (feature.starts_with("記号,括弧閉"))
    take(pos.pos_punct_close, 6);
  if (feature == "記号,句点,*,*,*,*,。")
    take(pos.pos_punct_period, 7);
  else if (feature == "記号,読点,*,*,*,*,、")
    take(pos.pos_punct_comma, 8);
}

std::expected<PosTable, std::string> parse_id_def(std::string_view text) {
  std::vector<std::pair<std::uint32_t, std::uint8_t>> ids;
  PosTable table;
  std::uint64_t largest = 0;
  for_each_line(text, [&](std::string_view raw) {
    const std::string_view line = trim(raw);
    const std::size_t space = line.find(' ');
    if (line.empty() || space == std::string_view::npos) return;
    const auto id = parse_unsigned<std::uint64_t>(line.substr(0, space));
    if (!id) return;
    const std::string_view feature = line.substr(space + 1);
    largest = std::max(largest, *id);
    if (*id > kMaxBuilderPosSize) return;  // refused below, before the table is sized
    ids.emplace_back(static_cast<std::uint32_t>(*id), pos_class_of(feature));
    note_special(table, feature, static_cast<std::uint16_t>(*id));
  });
  // One table byte per id up to the largest: an id far beyond the format's POS limit
  // would ask for that much memory, so it is refused before the table is sized.
  if (largest > kMaxBuilderPosSize)
    return std::unexpected("id.def id " + std::to_string(largest) + " exceeds the limit of " +
                           std::to_string(kMaxBuilderPosSize));
  table.classes.assign(static_cast<std::size_t>(largest) + 1, 0);
  for (const auto& [id, cls] : ids) table.classes[id] = cls;
  return table;
}

// ---- connection matrix ------------------------------------------------------------

struct Matrix {
  std::uint32_t pos_size = 0;
  std::vector<std::int16_t> costs;
};

std::expected<Matrix, std::string> parse_connection(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string("empty connection_single_column.txt"));
  std::size_t nl = text.find('\n');
  std::string_view first = text.substr(0, nl);
  if (nl != std::string_view::npos && !first.empty() && first.back() == '\r') first.remove_suffix(1);
  const auto pos_size = parse_unsigned<std::uint32_t>(trim(first));
  if (!pos_size) return std::unexpected("invalid pos_size header: " + std::string(first));
  // pos_size² cells are reserved at once; a header beyond the format's limit would
  // ask for gigabytes before a single cost is read.
  if (*pos_size > kMaxBuilderPosSize)
    return std::unexpected("pos_size " + std::to_string(*pos_size) + " exceeds the limit of " +
                           std::to_string(kMaxBuilderPosSize));
  Matrix m;
  m.pos_size = *pos_size;
  const std::uint64_t cells = std::uint64_t{m.pos_size} * m.pos_size;
  m.costs.reserve(static_cast<std::size_t>(cells));
  std::string bad;
  if (nl != std::string_view::npos) {
    for_each_line(text.substr(nl + 1), [&](std::string_view raw) {
      if (!bad.empty()) return;
      const std::string_view line = trim(raw);
      if (line.empty()) return;
      const auto cost = parse_signed32(line);
      if (!cost) {
        bad = line;
        return;
      }
      m.costs.push_back(clamp16(*cost));
    });
  }
  if (!bad.empty()) return std::unexpected("invalid connection cost '" + bad + "'");
  if (m.costs.size() != cells)
    return std::unexpected("connection matrix size mismatch: got " + std::to_string(m.costs.size()) + ", expected " +
                           std::to_string(cells));
  return m;
}

// ---- words and corrections --------------------------------------------------------

void parse_word_file(std::string_view text, std::uint32_t pos_size, std::vector<RawJaEntry>& out) {
  for_each_content_line(text, [&](std::string_view line) {
    std::array<std::string_view, 5> f;
    if (split_tabs(line, f.data(), f.size()) < 5) return;
    const auto lid = parse_unsigned<std::uint32_t>(f[1]);
    const auto rid = parse_unsigned<std::uint32_t>(f[2]);
    const auto cost = parse_signed32(f[3]);
    if (!lid || !rid || !cost || f[0].empty() || f[4].empty()) return;
    if (*lid >= pos_size || *rid >= pos_size) return;
    out.push_back(RawJaEntry{std::string(f[0]), std::string(f[4]), static_cast<std::uint16_t>(*lid),
                             static_cast<std::uint16_t>(*rid), clamp16(*cost)});
  });
}

void add_builtin_punctuation(const SpecialPosIds& pos, std::vector<RawJaEntry>& entries) {
  struct Word {
    std::string_view text;
    std::uint16_t id;
    std::int16_t cost;
  };
  const std::array<Word, 8> words{{
      {"。", pos.pos_punct_period, 1200},
      {"、", pos.pos_punct_comma, 1200},
      {"？", pos.pos_punct_period, 1200},
      {"！", pos.pos_punct_period, 1200},
      {"「", pos.pos_punct_open, 1400},
      {"」", pos.pos_punct_close, 1400},
      {"・", pos.pos_punct_comma, 2200},
      {"ー", pos.pos_noun_general, 3000},
  }};
  for (const Word& w : words) {
    // A word file that lists 。 with its own POS and cost keeps its entry.
    const bool listed = std::any_of(entries.begin(), entries.end(),
                                    [&](const RawJaEntry& e) { return e.reading == w.text && e.surface == w.text; });
    if (!listed) entries.push_back(RawJaEntry{std::string(w.text), std::string(w.text), w.id, w.id, w.cost});
  }
}

void parse_curated_corrections(std::string_view text, std::vector<RawJaCorrection>& out) {
  for_each_content_line(text, [&](std::string_view line) {
    std::array<std::string_view, 4> f{};
    const std::size_t n = split_tabs(line, f.data(), f.size());
    if (n < 2) return;
    for (auto& field : f) field = trim(field);
    if (f[0].empty() || f[1].empty() || f[0] == f[1] || f[3].empty()) return;
    out.push_back(RawJaCorrection{std::string(f[0]), std::string(f[1]), std::string(f[2]), std::string(f[3]), true});
  });
}

}  // namespace

std::string quote_path(const std::filesystem::path& path) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : path.native()) {
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (b < 0x20 || b == 0x7F) {
          out += "\\u{";
          if (b >= 0x10) out.push_back(kHex[b >> 4]);
          out.push_back(kHex[b & 0xF]);
          out += "}";
        } else {
          out.push_back(c);
        }
    }
  }
  out += "\"";
  return out;
}

std::vector<std::string> read_optional_wordlist(const std::filesystem::path& path) {
  std::vector<std::string> words;
  auto text = read_text(path);
  if (!text) return words;
  for_each_line(*text, [&](std::string_view line) { words.emplace_back(trim(line)); });
  return words;
}

void parse_mozc_reading_corrections(std::string_view text, std::vector<RawJaCorrection>& corrections) {
  // (wrong reading, surface) pairs already listed; a NUL cannot occur in either text
  // of a line, so it separates them in one key.
  std::unordered_set<std::string> seen;
  seen.reserve(corrections.size() * 2 + 64);
  auto key_of = [](std::string_view wrong, std::string_view surface) {
    std::string k;
    k.reserve(wrong.size() + surface.size() + 1);
    k.append(wrong).push_back('\0');
    k.append(surface);
    return k;
  };
  for (const RawJaCorrection& c : corrections) seen.insert(key_of(c.wrong, c.surface));
  for_each_content_line(text, [&](std::string_view line) {
    std::array<std::string_view, 3> f;
    if (split_tabs(line, f.data(), f.size()) < 3) return;
    for (auto& field : f) field = trim(field);
    const std::string_view surface = f[0], wrong = f[1], right = f[2];
    if (surface.empty() || wrong.empty() || right.empty() || wrong == right) return;
    if (!seen.insert(key_of(wrong, surface)).second) return;
    std::string reason = "読み訂正: ";
    reason.append(wrong).append(" → ").append(right);
    corrections.push_back(
        RawJaCorrection{std::string(wrong), std::string(right), std::string(surface), std::move(reason), false});
  });
}

std::expected<void, std::string> parse_context_pairs(std::string_view text, const std::filesystem::path& path,
                                                     std::vector<RawContextPair>& pairs) {
  std::size_t line_no = 0;
  std::string error;
  for_each_line(text, [&](std::string_view raw) {
    ++line_no;
    if (!error.empty()) return;
    const std::string_view line = trim(raw);
    if (line.empty() || line.front() == '#') return;
    auto fail = [&](std::string_view why) {
      error = quote_path(path) + " line " + std::to_string(line_no) + ": " + std::string(why);
    };
    // One field more than a line may have, so that a fifth field is seen and refused.
    std::array<std::string_view, 5> f;
    const std::size_t n = split_tabs(line, f.data(), f.size());
    if (n != 4) {
      fail("expected 4 tab-separated fields (noun, particle, word, bonus), got " + std::to_string(n));
      return;
    }
    static constexpr const char* kNames[] = {"noun", "particle", "word", "bonus"};
    for (std::size_t i = 0; i < 4; ++i) {
      if (f[i].empty()) {
        fail(std::string("empty ") + kNames[i]);
        return;
      }
    }
    const bool digits = std::all_of(f[3].begin(), f[3].end(), [](char c) { return c >= '0' && c <= '9'; });
    const auto bonus = digits ? parse_unsigned<std::uint32_t>(f[3]) : std::nullopt;
    if (!bonus || *bonus < 1 || *bonus > 32767) {
      fail("bonus '" + std::string(f[3]) + "' is not a whole number from 1 to 32767");
      return;
    }
    pairs.push_back(
        RawContextPair{std::string(f[0]), std::string(f[1]), std::string(f[2]), static_cast<std::int16_t>(*bonus)});
  });
  if (!error.empty()) return std::unexpected(std::move(error));
  return {};
}

std::expected<BuiltDict, std::string> build_dict_from_files(const std::filesystem::path& source_dir,
                                                            const std::filesystem::path& wordlist_dir,
                                                            const std::filesystem::path& glossary_file,
                                                            const std::filesystem::path& corrections_file) {
  const auto started = std::chrono::steady_clock::now();

  auto id_def = read_text(source_dir / "id.def");
  if (!id_def) return std::unexpected("failed to read id.def: " + id_def.error());
  auto pos = parse_id_def(*id_def);
  if (!pos) return std::unexpected(std::move(pos.error()));
  id_def->clear();

  auto conn_text = read_text(source_dir / "connection_single_column.txt");
  if (!conn_text) return std::unexpected("failed to read connection_single_column.txt: " + conn_text.error());
  auto matrix = parse_connection(*conn_text);
  if (!matrix) return std::unexpected(std::move(matrix.error()));
  std::string().swap(*conn_text);

  const std::uint32_t pos_size = matrix->pos_size;
  if (pos->classes.size() < pos_size)
    return std::unexpected("id.def entries (" + std::to_string(pos->classes.size()) + ") < pos_size (" +
                           std::to_string(pos_size) + ")");
  pos->classes.resize(pos_size);

  std::vector<RawJaEntry> entries;
  entries.reserve(700'000);
  for (int n = 0; n <= 9; ++n) {
    const std::filesystem::path file = source_dir / ("dictionary0" + std::to_string(n) + ".txt");
    if (!metadata_readable(file)) continue;
    auto text = read_text(file);
    if (!text) return std::unexpected(read_failure(file, text.error()));
    parse_word_file(*text, pos_size, entries);
  }
  add_builtin_punctuation(pos->special, entries);

  std::vector<RawJaCorrection> corrections;
  auto curated = read_text(corrections_file);
  if (!curated) return std::unexpected(read_failure(corrections_file, curated.error()));
  parse_curated_corrections(*curated, corrections);

  const std::filesystem::path mozc_corrections = source_dir / "reading_correction.tsv";
  if (metadata_readable(mozc_corrections)) {
    auto text = read_text(mozc_corrections);
    if (!text) return std::unexpected(read_failure(mozc_corrections, text.error()));
    parse_mozc_reading_corrections(*text, corrections);
  }

  const auto tier35 = read_optional_wordlist(wordlist_dir / "en_35.txt");
  const auto tier50 = read_optional_wordlist(wordlist_dir / "en_50.txt");
  const auto tier60 = read_optional_wordlist(wordlist_dir / "en_60.txt");
  auto glossary = read_text(glossary_file);
  if (!glossary) return std::unexpected(read_failure(glossary_file, glossary.error()));
  auto en = build_en_lexicon(tier35, tier50, tier60, *glossary);

  std::vector<RawContextPair> pairs;
  const std::filesystem::path pairs_file = source_dir / "context_pairs.tsv";
  if (metadata_readable(pairs_file)) {
    auto text = read_text(pairs_file);
    if (!text) return std::unexpected(read_failure(pairs_file, text.error()));
    if (auto parsed = parse_context_pairs(*text, pairs_file, pairs); !parsed) {
      return std::unexpected(std::move(parsed.error()));
    }
  }

  auto built = build_dict_from_parts(pos_size, pos->special, pos->classes, matrix->costs, std::move(entries),
                                     std::move(corrections), std::move(en), std::move(pairs));
  if (!built) return std::unexpected(std::move(built.error()));

  // Open what was written, so that a special POS id out of range (or any other
  // inconsistency the writer does not check) fails here with the reader's message.
  auto opened = Dictionary::from_bytes(built->bytes);
  if (!opened) return std::unexpected(std::move(opened.error()));

  const auto elapsed = std::chrono::steady_clock::now() - started;
  built->stats.build_time_ms =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  return built;
}

}  // namespace kiroe::dict
