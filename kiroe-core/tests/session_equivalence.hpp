// Equivalence of the incremental key path with a conversion from scratch. Two engines
// on the same dictionary and configuration run in lock step: one session reuses the
// previous key's work, the other converts its whole buffer again on every key. Every
// row of the evaluation files is typed key by key with Backspaces, selection, clause
// moves and resizes, candidate choices, commits and clock steps mixed in from a seeded
// script, and after every key the reply and the session's whole visible state (preedit, clauses
// and their candidate lists, badge, notices) must be byte-identical in both.
//
// Used by session_equivalence_test (a seeded sample) and session_bench (every row).
// Header-only so that the benchmark can include it; single-threaded.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "kiroe/core/engine.hpp"
#include "kiroe/core/session.hpp"
#include "kiroe/dict/mini_dict.hpp"
#include "kiroe/lattice/romaji.hpp"
#include "kiroe/util/utf8.hpp"

namespace kiroe::core::equivalence {

// ---- evaluation rows as romaji ---------------------------------------------------

struct Row {
  std::string where;   // file:line
  std::string romaji;  // what a typist enters for the row's reading
};

// A typist's spelling of each kana; two-character combinations come first so that
// きゃ is "kya". ん and っ depend on their right neighbour and are resolved afterwards.
inline std::optional<std::string> to_romaji(std::string_view reading) {
  struct KanaRomaji {
    std::string_view kana, romaji;
  };
  static constexpr KanaRomaji kTable[] = {
      {"きゃ", "kya"}, {"きゅ", "kyu"}, {"きょ", "kyo"}, {"ぎゃ", "gya"}, {"ぎゅ", "gyu"}, {"ぎょ", "gyo"},
      {"しゃ", "sha"}, {"しゅ", "shu"}, {"しょ", "sho"}, {"しぇ", "she"}, {"じゃ", "ja"},  {"じゅ", "ju"},
      {"じょ", "jo"},  {"じぇ", "je"},  {"ちゃ", "cha"}, {"ちゅ", "chu"}, {"ちょ", "cho"}, {"ちぇ", "che"},
      {"にゃ", "nya"}, {"にゅ", "nyu"}, {"にょ", "nyo"}, {"ひゃ", "hya"}, {"ひゅ", "hyu"}, {"ひょ", "hyo"},
      {"びゃ", "bya"}, {"びゅ", "byu"}, {"びょ", "byo"}, {"ぴゃ", "pya"}, {"ぴゅ", "pyu"}, {"ぴょ", "pyo"},
      {"みゃ", "mya"}, {"みゅ", "myu"}, {"みょ", "myo"}, {"りゃ", "rya"}, {"りゅ", "ryu"}, {"りょ", "ryo"},
      {"ふぁ", "fa"},  {"ふぃ", "fi"},  {"ふぇ", "fe"},  {"ふぉ", "fo"},  {"てぃ", "thi"}, {"でぃ", "dhi"},
      {"うぃ", "wi"},  {"うぇ", "we"},  {"ヴぁ", "va"},  {"あ", "a"},     {"い", "i"},     {"う", "u"},
      {"え", "e"},     {"お", "o"},     {"か", "ka"},    {"き", "ki"},    {"く", "ku"},    {"け", "ke"},
      {"こ", "ko"},    {"が", "ga"},    {"ぎ", "gi"},    {"ぐ", "gu"},    {"げ", "ge"},    {"ご", "go"},
      {"さ", "sa"},    {"し", "shi"},   {"す", "su"},    {"せ", "se"},    {"そ", "so"},    {"ざ", "za"},
      {"じ", "ji"},    {"ず", "zu"},    {"ぜ", "ze"},    {"ぞ", "zo"},    {"た", "ta"},    {"ち", "chi"},
      {"つ", "tsu"},   {"て", "te"},    {"と", "to"},    {"だ", "da"},    {"ぢ", "di"},    {"づ", "du"},
      {"で", "de"},    {"ど", "do"},    {"な", "na"},    {"に", "ni"},    {"ぬ", "nu"},    {"ね", "ne"},
      {"の", "no"},    {"は", "ha"},    {"ひ", "hi"},    {"ふ", "fu"},    {"へ", "he"},    {"ほ", "ho"},
      {"ば", "ba"},    {"び", "bi"},    {"ぶ", "bu"},    {"べ", "be"},    {"ぼ", "bo"},    {"ぱ", "pa"},
      {"ぴ", "pi"},    {"ぷ", "pu"},    {"ぺ", "pe"},    {"ぽ", "po"},    {"ま", "ma"},    {"み", "mi"},
      {"む", "mu"},    {"め", "me"},    {"も", "mo"},    {"や", "ya"},    {"ゆ", "yu"},    {"よ", "yo"},
      {"ら", "ra"},    {"り", "ri"},    {"る", "ru"},    {"れ", "re"},    {"ろ", "ro"},    {"わ", "wa"},
      {"を", "wo"},    {"ゔ", "vu"},    {"ぁ", "xa"},    {"ぃ", "xi"},    {"ぅ", "xu"},    {"ぇ", "xe"},
      {"ぉ", "xo"},    {"ゃ", "xya"},   {"ゅ", "xyu"},   {"ょ", "xyo"},   {"ゎ", "xwa"},   {"ー", "-"},
      {"。", "."},     {"、", ","},     {"・", "/"},     {"！", "!"},     {"？", "?"},     {"「", "["},
      {"」", "]"},
  };
  constexpr std::string_view kN = "ん";
  constexpr std::string_view kTsu = "っ";
  std::vector<std::string> pieces;
  for (std::size_t i = 0; i < reading.size();) {
    const std::string_view rest = reading.substr(i);
    if (rest.starts_with(kN) || rest.starts_with(kTsu)) {
      pieces.emplace_back(rest.starts_with(kN) ? "\x01" : "\x02");
      i += 3;
      continue;
    }
    if (static_cast<unsigned char>(rest[0]) < 0x80) {  // ASCII in a reading is typed as is
      pieces.emplace_back(1, rest[0]);
      ++i;
      continue;
    }
    bool found = false;
    for (const auto& k : kTable) {
      if (rest.starts_with(k.kana)) {
        pieces.emplace_back(k.romaji);
        i += k.kana.size();
        found = true;
        break;
      }
    }
    if (!found) return std::nullopt;
  }
  const auto vowel = [](char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; };
  for (std::size_t k = pieces.size(); k-- > 0;) {
    const char next = k + 1 < pieces.size() && !pieces[k + 1].empty() ? pieces[k + 1][0] : '\0';
    if (pieces[k] == "\x01") {
      pieces[k] = (next == '\0' || vowel(next) || next == 'n' || next == 'y') ? "nn" : "n";
    } else if (pieces[k] == "\x02") {
      const bool doubles = next >= 'a' && next <= 'z' && !vowel(next) && next != 'n' && next != 'y';
      pieces[k] = doubles ? std::string(1, next) : "xtu";
    }
  }
  std::string out;
  for (const auto& p : pieces) out += p;
  return out;
}

// The rows of an evaluation file (reading TAB expected), as romaji; comment lines,
// blank lines and readings the table cannot spell are skipped. A missing file gives
// no rows, so a set another branch has not added yet simply does not count.
inline std::vector<Row> load_rows(const std::filesystem::path& file) {
  std::vector<Row> rows;
  std::ifstream in(file);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line.starts_with('#')) continue;
    const auto tab = line.find('\t');
    auto romaji = to_romaji(std::string_view(line).substr(0, tab));
    if (!romaji || romaji->empty()) continue;
    rows.push_back({file.filename().string() + ":" + std::to_string(number), std::move(*romaji)});
  }
  return rows;
}

inline std::vector<Row> load_eval_rows(const std::filesystem::path& source_dir) {
  std::vector<Row> all;
  for (const char* name : {"everyday.tsv", "heldout.tsv", "developer.tsv"}) {
    auto rows = load_rows(source_dir / "data" / "eval" / name);
    all.insert(all.end(), rows.begin(), rows.end());
  }
  return all;
}

// Consecutive rows typed as one composition, `k` at a time from every `stride`-th row:
// sentences a few times longer than one row, where most of the lattice is carried over
// from key to key.
inline std::vector<Row> joined_rows(const std::vector<Row>& rows, std::size_t k, std::size_t stride) {
  std::vector<Row> out;
  for (std::size_t i = 0; i + k <= rows.size(); i += stride) {
    Row r{rows[i].where + "+" + std::to_string(k - 1), {}};
    for (std::size_t j = i; j < i + k; ++j) r.romaji += rows[j].romaji;
    out.push_back(std::move(r));
  }
  return out;
}

// ---- key scripts -----------------------------------------------------------------

// Something that happens to the engine between two keys, to both engines alike.
enum class Event : std::uint8_t {
  None,
  LearnWord,     // a user-dictionary word for kana already typed (another session's edit)
  FlipSettings,  // candidates while composing, typo correction and automatic English
  ReloadDict,    // the same dictionary file loaded again: a new dictionary object
  TickClock,     // the store's clock moves on: a second as while typing, or a day
};

struct Step {
  LogicalKey key;
  std::uint32_t modifiers = 0;
  Event event = Event::None;
  std::uint32_t seconds = 0;  // how far TickClock moves the clock
};

// Types `romaji` letter by letter and mixes in, from `seed`: Backspaces (retyping what
// they removed), selection with Space and Tab, candidate steps, focus moves and clause
// resizes, a digit choice, Escape back to composing, typing on while selecting
// (which commits), and engine events between keys (a learned word, flipped settings,
// with `reloads` a dictionary reload, and the clock moving on, which changes what
// learned words are worth). Ends with Enter. The same seed gives the same script.
inline std::vector<Step> make_script(std::string_view romaji, std::uint64_t seed, bool reloads = false) {
  std::mt19937_64 rng(seed);
  // The clock's steps draw from their own stream, so the rest of a seed's script stays
  // what it was before the clock moved in them.
  std::mt19937_64 clock_rng(seed ^ 0xc10c);
  const auto chance = [&](unsigned per_mille) { return rng() % 1000 < per_mille; };
  std::vector<Step> out;
  const auto ch = [](char c) { return c == ' ' ? Step{LogicalKey::Space} : Step{LogicalKey::character(c)}; };
  for (std::size_t i = 0; i < romaji.size(); ++i) {
    out.push_back(ch(romaji[i]));
    if (clock_rng() % 1000 < 150) {
      const std::uint32_t seconds = clock_rng() % 8 == 0 ? 86'400 + clock_rng() % 86'400 : 1;
      out.push_back({LogicalKey::Unknown, 0, Event::TickClock, seconds});
    }
    if (chance(25)) out.push_back({LogicalKey::Unknown, 0, Event::LearnWord});
    if (chance(15)) out.push_back({LogicalKey::Unknown, 0, Event::FlipSettings});
    if (reloads && chance(5)) out.push_back({LogicalKey::Unknown, 0, Event::ReloadDict});
    if (chance(90)) {
      const std::size_t n = 1 + rng() % 3;
      const std::size_t back = std::min(n, i + 1);
      for (std::size_t k = 0; k < back; ++k) out.push_back({LogicalKey::Backspace});
      for (std::size_t k = i + 1 - back; k <= i; ++k) out.push_back(ch(romaji[k]));
    }
    if (chance(45)) {
      out.push_back({chance(700) ? LogicalKey::Space : LogicalKey::Tab});
      const std::size_t moves = rng() % 4;
      for (std::size_t k = 0; k < moves; ++k) {
        switch (rng() % 6) {
          case 0: out.push_back({LogicalKey::Left}); break;
          case 1: out.push_back({LogicalKey::Right}); break;
          case 2: out.push_back({LogicalKey::Left, kModShift}); break;
          case 3: out.push_back({LogicalKey::Right, kModShift}); break;
          case 4: out.push_back({LogicalKey::Space}); break;
          default: out.push_back({LogicalKey::Up}); break;
        }
      }
      switch (rng() % 4) {
        case 0: out.push_back({LogicalKey::Backspace}); break;  // back to composing
        case 1: out.push_back({LogicalKey::Escape}); break;
        case 2: out.push_back({LogicalKey::character(static_cast<char>('1' + rng() % 3))}); break;
        default: break;  // the next letter commits the selection
      }
    }
  }
  out.push_back({LogicalKey::Enter});
  return out;
}

// ---- what must be identical --------------------------------------------------------

// The reply without its timings, and every field of the session a later key or the
// front end can see.
inline std::string describe(const KiroeSession& s, EngineResponse reply) {
  reply.latency_us = 0;
  if (reply.commit_metrics) reply.commit_metrics->latency_us = 0;
  std::string out = reply.to_json();
  out += "\nraw=" + s.raw() + " state=" + std::to_string(static_cast<int>(s.state())) +
         " focused=" + std::to_string(s.focused()) + " final=" + std::to_string(s.converted_as_final()) +
         " reranked=" + std::to_string(s.used_reranker()) + " boundaries=";
  for (auto b : s.user_boundaries()) out += std::to_string(b) + ",";
  if (const auto& n = s.pending_correction()) {
    out += " notice=" + n->kind + "|" + n->raw_fragment + "|" + n->corrected_surface + "|" + n->original_surface;
  }
  for (const auto& c : s.clauses()) {
    out += "\nclause " + std::to_string(c.start) + "-" + std::to_string(c.end) + " sel=" + std::to_string(c.selected) +
           " chose=" + std::to_string(c.user_chose) + " loaded=" + std::to_string(c.candidates_loaded) +
           " kinds=" + std::to_string(static_cast<int>(c.first_kind)) + "," +
           std::to_string(static_cast<int>(c.last_kind)) + " note=" + c.correction.value_or("-");
    for (const auto& cand : c.candidates) {
      out += "\n  " + cand.surface + "|" + cand.source + "|" + cand.annotation + "|" + cand.reading + "|" +
             std::to_string(cand.is_ja) + "|" + std::to_string(static_cast<int>(cand.kind)) + "|";
      for (const auto& m : cand.morphemes) {
        out += m.surface + "/" + m.reading + "/" + std::to_string(static_cast<int>(m.kind)) + " ";
      }
    }
  }
  return out;
}

// ---- the lock-step run ---------------------------------------------------------------

inline std::shared_ptr<KiroeEngine> make_engine(
    const std::filesystem::path& dict_path,
    std::shared_ptr<std::atomic<std::uint64_t>> clock = std::make_shared<std::atomic<std::uint64_t>>(1'800'000'000)) {
  auto dict = dict_path.empty() ? dict::Dictionary::from_bytes(dict::build_mini_test_dict())
                                : dict::Dictionary::open(dict_path);
  if (!dict) return nullptr;
  EngineOptions options;
  options.start_persist_thread = false;
  auto engine = KiroeEngine::create(std::move(*dict), std::nullopt, options);
  // Both engines learn the same commits; one clock that only the script moves gives
  // them the same timestamps.
  engine->user_store().write([&](dict::UserStore& store) { store.set_clock([clock] { return clock->load(); }); });
  return engine;
}

// The configuration variants rows rotate through: settings the conversion reads as a
// whole-buffer fact.
inline void apply_variant(KiroeEngine& engine, std::size_t variant) {
  auto cfg = engine.get_config();
  switch (variant % 5) {
    case 1: cfg.show_candidates_while_composing = true; break;
    case 2: cfg.live_conversion = false; break;
    case 3: cfg.typo_correction = false; break;
    case 4: cfg.auto_english = false; break;
    default: break;
  }
  engine.update_config_json(cfg.to_json());
}

struct Mismatch {
  std::string where;
  std::size_t key_index = 0;
  std::string keys;  // the script up to the failing key, readable
  std::string incremental;
  std::string rebuilt;
};

struct Report {
  std::size_t rows = 0;
  std::size_t keys = 0;
  std::vector<Mismatch> mismatches;
};

class LockStep {
 public:
  // An empty path uses the built-in mini dictionary.
  explicit LockStep(const std::filesystem::path& dict_path)
      : dict_path_(dict_path),
        clock_(std::make_shared<std::atomic<std::uint64_t>>(1'800'000'000)),
        fast_engine_(make_engine(dict_path, clock_)),
        full_engine_(make_engine(dict_path, clock_)) {}

  bool ok() const { return fast_engine_ && full_engine_; }

  // Types one row with its script; the first mismatch, if any, goes into `report`.
  void run_row(const Row& row, std::uint64_t seed, std::size_t variant, Report& report) {
    apply_variant(*fast_engine_, variant);
    apply_variant(*full_engine_, variant);
    KiroeSession fast(fast_engine_);
    KiroeSession full(full_engine_);
    full.set_incremental(false);
    SurroundingContext ctx;
    switch (variant % 3) {
      case 1: ctx.left = std::string("see the "); break;  // English before the caret
      case 2:
        ctx.left = std::string("今日は");
        ctx.right = std::string("です。");
        break;
      default: break;
    }
    const auto script = make_script(row.romaji, seed, reloads_ && !dict_path_.empty());
    ++report.rows;
    std::string keys;
    for (std::size_t k = 0; k < script.size(); ++k) {
      const Step& step = script[k];
      keys += name(step) + " ";
      if (step.event == Event::TickClock) {
        *clock_ += step.seconds;
        continue;
      }
      if (step.event != Event::None) {
        apply_event(step.event, *fast_engine_, fast);
        apply_event(step.event, *full_engine_, full);
        continue;
      }
      const auto a = fast.process_logical_key(step.key, step.modifiers, ctx);
      const auto b = full.process_logical_key(step.key, step.modifiers, ctx);
      ++report.keys;
      std::string da = describe(fast, a);
      std::string db = describe(full, b);
      if (da != db) {
        report.mismatches.push_back({row.where, k, std::move(keys), std::move(da), std::move(db)});
        return;
      }
    }
  }

  // Lets the script reload the dictionary (slow on the full one).
  void allow_reloads(bool on) { reloads_ = on; }

 private:
  void apply_event(Event e, KiroeEngine& engine, const KiroeSession& session) {
    switch (e) {
      case Event::LearnWord: {
        // The second and third clauses' reading as one new user word (another
        // session's edit): a word cheap enough to win, inside the part of the lattice
        // the previous key built and the next key would carry over.
        const auto& clauses = session.clauses();
        if (clauses.size() < 4 || clauses[1].candidates.empty() || clauses[2].candidates.empty()) break;
        const std::string reading = clauses[1].candidates.front().reading + clauses[2].candidates.front().reading;
        if (!reading.empty() && static_cast<unsigned char>(reading[0]) >= 0x80) {
          engine.add_user_dict_entry(reading, "検証語", std::nullopt);
        }
        break;
      }
      case Event::FlipSettings: {
        auto cfg = engine.get_config();
        cfg.show_candidates_while_composing = !cfg.show_candidates_while_composing;
        cfg.typo_correction = !cfg.typo_correction;
        cfg.auto_english = !cfg.auto_english;
        engine.update_config_json(cfg.to_json());
        break;
      }
      case Event::ReloadDict: engine.reload_base_dict(dict_path_, std::nullopt); break;
      case Event::TickClock:
      case Event::None: break;
    }
  }

  static std::string name(const Step& s) {
    switch (s.event) {
      case Event::LearnWord: return "{learn}";
      case Event::FlipSettings: return "{settings}";
      case Event::ReloadDict: return "{reload}";
      case Event::TickClock: return "{+" + std::to_string(s.seconds) + "s}";
      case Event::None: break;
    }
    if (s.key.is_char()) return std::string(1, s.key.as_char());
    std::string n;
    switch (s.key.value()) {
      case LogicalKey::Enter: n = "<Enter>"; break;
      case LogicalKey::Space: n = "<Space>"; break;
      case LogicalKey::Backspace: n = "<BS>"; break;
      case LogicalKey::Escape: n = "<Esc>"; break;
      case LogicalKey::Tab: n = "<Tab>"; break;
      case LogicalKey::Up: n = "<Up>"; break;
      case LogicalKey::Left: n = "<Left>"; break;
      case LogicalKey::Right: n = "<Right>"; break;
      default: n = "<?>"; break;
    }
    return (s.modifiers & kModShift) ? "S-" + n : n;
  }

  std::filesystem::path dict_path_;
  std::shared_ptr<std::atomic<std::uint64_t>> clock_;
  std::shared_ptr<KiroeEngine> fast_engine_;
  std::shared_ptr<KiroeEngine> full_engine_;
  bool reloads_ = false;
};

// The rows beyond the evaluation sets: lines that exercise the whole-buffer facts the
// Japanese sentences do not (English and code, spaces, literal spans, a trailing "n",
// and a line long enough to commit its first clause while typing).
inline std::vector<Row> extra_rows() {
  std::vector<Row> rows;
  for (const char* r :
       {"git pushshitekaraPRwotsukuttekudasai", "see the README.md fileyomimashita", "reactdekaitahounnga ii",
        "https://example.com/a?b=1 wominaide", "konnnichiha", "kinyoubinihonnwoyomu", "x += 1 no imi ha?",
        "src/main.cppwo 3kai kaeta", "watashihaxcodewotsukau", "kyouha10ji30punnnikaigi"}) {
    rows.push_back({"extra", r});
  }
  std::string long_line;
  while (long_line.size() < 175) long_line += "kyouhaamegafutteimasukedoashitahahareruyoteidesu";
  rows.push_back({"extra-long", long_line});
  return rows;
}

}  // namespace kiroe::core::equivalence
