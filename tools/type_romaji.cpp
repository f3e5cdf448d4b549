// kiroe-type-romaji: types romaji lines key by key through the C interface, as the
// front end would, and prints what the engine commits for each line.
//
//   kiroe-type-romaji [--candidates] [--dict PATH] [--data-dir DIR] [LINE...]
//
// Without LINE arguments the lines come from standard input. --dict defaults to
// kiroe.dict in the build directory of this executable (or build/kiroe.dict beside
// it) when present, else the built-in mini dictionary. Without --data-dir nothing is
// persisted. --candidates also lists the candidates of every clause before the commit.
#include <unistd.h>

#include <cstdio>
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

std::string type_line(KiroeSessionHandle* s, const std::string& line, bool candidates) {
  // Each line is a text of its own: what the previous line committed is not before it.
  kiroe_session_reset_context(s);
  std::string committed;
  nlohmann::json reply;
  for (char c : line) {
    const char chars[2] = {c, '\0'};
    reply = press(s, c == ' ' ? kKeySpace : kKeyLetter, chars);
    committed += reply.value("committed", "");
  }
  if (candidates && kiroe_session_has_preedit(s)) show_candidates(s, reply);
  reply = press(s, kKeyReturn, "");
  committed += reply.value("committed", "");
  return committed;
}

std::string default_dict(const char* argv0) {
  std::error_code ec;
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec) exe = std::filesystem::absolute(argv0, ec);
  const auto build_dir = exe.parent_path().parent_path();
  for (const auto& p : {build_dir / "kiroe.dict", build_dir.parent_path() / "build" / "kiroe.dict"})
    if (std::filesystem::is_regular_file(p, ec)) return p.string();
  return {};
}

int usage() {
  std::cerr << "usage: kiroe-type-romaji [--candidates] [--dict PATH] [--data-dir DIR] [LINE...]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool candidates = false;
  std::optional<std::string> dict_path;
  std::string data_dir;
  std::vector<std::string> lines;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--candidates") {
      candidates = true;
    } else if (arg == "--dict" || arg == "--data-dir") {
      if (i + 1 >= argc) return usage();
      (arg == "--dict" ? dict_path.emplace() : data_dir) = argv[++i];
    } else if (arg == "--help" || arg == "-h") {
      usage();
      return 0;
    } else if (arg.starts_with("--")) {
      return usage();
    } else {
      lines.push_back(arg);
    }
  }
  const std::string dict = dict_path ? *dict_path : default_dict(argv[0]);
  KiroeEngineHandle* engine = kiroe_engine_new(dict.c_str(), data_dir.c_str());
  if (engine == nullptr) {
    std::cerr << "kiroe-type-romaji: cannot open the dictionary " << (dict.empty() ? "(built-in)" : dict) << '\n';
    return 1;
  }
  KiroeSessionHandle* session = kiroe_session_new(engine);
  if (lines.empty()) {
    for (std::string line; std::getline(std::cin, line);) lines.push_back(line);
  }
  for (const auto& line : lines) std::cout << type_line(session, line, candidates) << '\n';
  kiroe_session_free(session);
  kiroe_engine_free(engine);
  return 0;
}
