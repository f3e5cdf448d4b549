// kiroe-type-romaji: types romaji lines key by key through the C interface, as the
// front end would, and prints what the engine commits for each line. Run by hand,
// by scripts/setup.sh and by the README's commands; kiroe-type-romaji --help lists
// the options and their defaults.
//
// The defaults follow a build tree: the tool looks for its dictionary and data
// directory in the build directory it was built in, so that the commands of the
// README work without paths; where it falls back to less than that (the mini
// dictionary, no data directory, no model for --pause) it says so on standard error.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "kiroe.h"

namespace {

constexpr std::uint16_t kKeyLetter = 0;  // any code outside the key table: the characters decide
constexpr std::uint16_t kKeyReturn = 36;
constexpr std::uint16_t kKeySpace = 49;
constexpr std::uint16_t kKeyLeft = 123;
constexpr std::uint16_t kKeyRight = 124;

nlohmann::json call(char* text) {
  nlohmann::json j = nlohmann::json::parse(text ? text : "{}", nullptr, false);
  kiroe_string_free(text);
  return j;
}

nlohmann::json press(KiroeSessionHandle* s, std::uint16_t code, const char* chars) {
  return call(kiroe_session_process_key(s, code, chars, 0, nullptr, nullptr));
}

std::optional<std::size_t> focused_clause(const nlohmann::json& reply) {
  const auto& clauses = reply.value("clauses", nlohmann::json::array());
  for (std::size_t i = 0; i < clauses.size(); ++i)
    if (clauses[i].value("focused", false)) return i;
  return std::nullopt;
}

void print_candidates(const nlohmann::json& reply, std::size_t index) {
  std::string line = "  [" + std::to_string(index) + "]";
  const auto& cands = reply.value("candidates", nlohmann::json::array());
  for (std::size_t k = 0; k < cands.size(); ++k) {
    line += k == 0 ? " " : " / ";
    line += cands[k].value("surface", "");
  }
  const auto total = reply.value("total_candidates", 0u);
  if (total > cands.size()) line += " (" + std::to_string(total) + " in all)";
  std::cout << line << '\n';
}

// Walks the clauses from the first to the last with the arrow keys, which enter
// selection without changing what any clause shows.
void show_candidates(KiroeSessionHandle* s, nlohmann::json reply) {
  for (int guard = 0; guard < 512; ++guard) {
    reply = press(s, kKeyLeft, "");
    const auto f = focused_clause(reply);
    if (!f || *f == 0) break;
  }
  const std::size_t n = reply.value("clauses", nlohmann::json::array()).size();
  for (std::size_t i = 0; i < n; ++i) {
    print_candidates(reply, i);
    if (i + 1 < n) reply = press(s, kKeyRight, "");
  }
}

struct Options {
  bool candidates = false;
  bool pause = false;
  std::optional<std::string> dict;
  std::optional<std::string> data_dir;
  std::vector<std::string> lines;
};

std::string type_line(KiroeSessionHandle* s, const std::string& line, const Options& opt) {
  // Each line is a text of its own: what the previous line committed is not before it.
  kiroe_session_reset_context(s);
  std::string committed;
  nlohmann::json reply;
  for (char c : line) {
    const char chars[2] = {c, '\0'};
    reply = press(s, c == ' ' ? kKeySpace : kKeyLetter, chars);
    committed += reply.value("committed", "");
  }
  if (opt.pause) {
    // The front end's timer runs this when the typist stops before Enter; an
    // unhandled reply means there was nothing to re-rank and the composition stands.
    nlohmann::json idle = call(kiroe_session_apply_idle_rerank(s, nullptr, nullptr));
    if (idle.value("handled", false)) reply = std::move(idle);
  }
  if (opt.candidates && kiroe_session_has_preedit(s)) show_candidates(s, reply);
  reply = press(s, kKeyReturn, "");
  committed += reply.value("committed", "");
  return committed;
}

// The build directory this executable was built in (the parent of its tools/
// folder), when it is one; a copy of the tool elsewhere has none.
std::optional<std::filesystem::path> own_build_dir(const char* argv0) {
  std::error_code ec;
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec) exe = std::filesystem::absolute(argv0, ec);
  auto dir = exe.parent_path().parent_path();
  if (ec || !std::filesystem::is_regular_file(dir / "CMakeCache.txt", ec)) return std::nullopt;
  return dir;
}

// kiroe.dict of the own build directory, else of build/ beside it (a sanitizer
// build next to the main one shares its dictionary).
std::optional<std::string> default_dict(const std::optional<std::filesystem::path>& build_dir) {
  if (!build_dir) return std::nullopt;
  std::error_code ec;
  for (const auto& p : {*build_dir / "kiroe.dict", build_dir->parent_path() / "build" / "kiroe.dict"})
    if (std::filesystem::is_regular_file(p, ec)) return p.string();
  return std::nullopt;
}

std::optional<std::string> default_data_dir(const std::optional<std::filesystem::path>& build_dir) {
  const char* env = std::getenv("KIROE_DATA_DIR");
  if (env != nullptr && *env != '\0') return std::string(env);
  if (build_dir) return (*build_dir / "data").string();
  return std::nullopt;
}

// The engine trims its paths; the checks made here must see the same path.
std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\n\r\f\v") - first + 1);
}

void warn(const std::string& message) { std::cerr << "kiroe-type-romaji: " << message << '\n'; }

// The keys typed are those of a US keyboard without modifiers; anything else in a
// line would be dropped by the key map and the line converted as if it were not there.
std::optional<std::string> not_romaji(const std::string& line) {
  for (unsigned char c : line) {
    if (c >= 0x80) return "holds non-ASCII text";
    if (c < 0x20 || c == 0x7f) {
      char code[8];
      std::snprintf(code, sizeof code, "%02X", c);
      return std::string("holds a control character (0x") + code + ")";
    }
  }
  return std::nullopt;
}

constexpr const char* kUsage = "usage: kiroe-type-romaji [OPTIONS] [LINE...]\n";

constexpr const char* kHelp =
    "Types each LINE (without LINE arguments, each line of standard input) key by key\n"
    "through the engine's C interface, presses Enter at its end and prints what was\n"
    "committed, one line of output per line of input.\n"
    "\n"
    "Lines are romaji: printable ASCII only. A space in a line is pressed as the Space\n"
    "key, as a typist would press it, not typed as a space: with live conversion the\n"
    "clause already shows its first candidate, so Space steps to the next one (\"kaigi \"\n"
    "commits the second candidate of かいぎ, not 会議 and a space), and a choice made\n"
    "this way is learned like any other. Each line is typed as a text of its own,\n"
    "with nothing before it.\n"
    "\n"
    "Options:\n"
    "  --dict PATH      the base dictionary file. Default: kiroe.dict in the build\n"
    "                   directory this tool was built in (build/kiroe.dict for\n"
    "                   build/tools/kiroe-type-romaji), else build/kiroe.dict beside\n"
    "                   it; when there is none, or PATH is empty, the engine's\n"
    "                   built-in mini dictionary of a few words is used, with a\n"
    "                   warning on standard error.\n"
    "  --data-dir DIR   the data directory: user dictionary, learning, settings and\n"
    "                   the re-ranking model models/active_reranker.gguf. Created when\n"
    "                   missing. Default: $KIROE_DATA_DIR, else data in the build\n"
    "                   directory this tool was built in (build/data). An empty DIR\n"
    "                   runs on default settings, without a model, and saves nothing.\n"
    "  --pause          before Enter, let the idle re-rank run, as it does when the\n"
    "                   typist pauses before committing: the model re-ranks the close\n"
    "                   alternatives. Default: off; Enter follows the last key at once,\n"
    "                   as for a typist who does not pause, and the model only orders\n"
    "                   the candidate lists.\n"
    "  --candidates     before Enter, print the candidates of every clause, one line\n"
    "                   per clause: [N] first / second / ...\n"
    "  -h, --help       print this help and exit.\n"
    "\n"
    "Exit status: 0 when every line was typed, 1 when the dictionary cannot be opened,\n"
    "the data directory cannot be used or a line is not romaji (then nothing is\n"
    "typed), 2 for a wrong command line.\n";

int usage_error(const std::string& message) {
  warn(message);
  std::cerr << kUsage << "Run kiroe-type-romaji --help for the options.\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--candidates") {
      opt.candidates = true;
    } else if (arg == "--pause") {
      opt.pause = true;
    } else if (arg == "--dict" || arg == "--data-dir") {
      if (i + 1 >= argc) return usage_error(arg + " needs a value");
      (arg == "--dict" ? opt.dict : opt.data_dir) = argv[++i];
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage << '\n' << kHelp;
      return 0;
    } else if (arg.starts_with("--")) {
      return usage_error("unknown option " + arg);
    } else {
      opt.lines.push_back(arg);
    }
  }
  if (opt.lines.empty()) {
    for (std::string line; std::getline(std::cin, line);) opt.lines.push_back(line);
  }
  // Every line is checked before the first is typed, so that a refused input
  // leaves nothing learned.
  for (std::size_t n = 0; n < opt.lines.size(); ++n) {
    if (const auto why = not_romaji(opt.lines[n])) {
      warn("line " + std::to_string(n + 1) + " is not romaji: it " + *why +
           "; the keys typed are printable ASCII (letters, digits, punctuation, spaces)");
      return 1;
    }
  }

  const auto build_dir = own_build_dir(argv[0]);
  std::string dict;
  if (opt.dict) {
    dict = trimmed(*opt.dict);
    if (dict.empty()) warn("--dict is empty: converting on the built-in mini dictionary");
  } else if (const auto found = default_dict(build_dir)) {
    dict = *found;
  } else {
    warn(build_dir ? "no dictionary at " + (*build_dir / "kiroe.dict").string() +
                         " (made by scripts/build-dict.sh): converting on the built-in mini dictionary"
                   : std::string("not run from a build directory and no --dict given: "
                                 "converting on the built-in mini dictionary"));
  }

  const std::string data_dir = trimmed(opt.data_dir ? *opt.data_dir : default_data_dir(build_dir).value_or(""));
  if (data_dir.empty()) {
    if (!opt.data_dir)
      warn(
          "no data directory (pass --data-dir DIR or set KIROE_DATA_DIR): nothing is learned or saved "
          "and no re-ranking model is loaded");
  } else {
    std::error_code ec;
    if (std::filesystem::exists(data_dir, ec) && !std::filesystem::is_directory(data_dir, ec)) {
      warn("the data directory " + data_dir + " exists and is not a directory");
      return 1;
    }
  }

  KiroeEngineHandle* engine = kiroe_engine_new(dict.c_str(), data_dir.c_str());
  if (engine == nullptr) {
    warn("cannot open the dictionary " + dict);
    return 1;
  }
  if (!data_dir.empty()) {
    std::error_code ec;
    if (!std::filesystem::is_directory(data_dir, ec)) {
      kiroe_engine_free(engine);
      warn("cannot create the data directory " + data_dir);
      return 1;
    }
  }
  if (opt.pause) {
    const auto info = call(kiroe_engine_get_reranker_info(engine));
    const auto config = call(kiroe_engine_get_config(engine));
    if (!info.value("ready", false))
      warn("--pause: no re-ranking model loaded" +
           (data_dir.empty() ? std::string()
                             : " (" + (std::filesystem::path(data_dir) / "models" / "active_reranker.gguf").string() +
                                   " is missing or cannot be loaded; scripts/install-model.sh installs one)") +
           ": the idle re-rank changes nothing");
    else if (!config.value("neural_reranker_enabled", true))
      warn(
          "--pause: re-ranking is switched off in the data directory's config.json: "
          "the idle re-rank changes nothing");
  }

  KiroeSessionHandle* session = kiroe_session_new(engine);
  for (const auto& line : opt.lines) std::cout << type_line(session, line, opt) << '\n';
  kiroe_session_free(session);
  kiroe_engine_free(engine);
  return 0;
}
