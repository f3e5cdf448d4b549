// kiroe-eval-mixed: measures how well Latin text typed inside Japanese survives
// conversion. Every row of an evaluation file (typed keys TAB expected text) is typed
// key by key through the C interface exactly as written, committed with Enter, and
// compared with the expected text.
//
//   kiroe-eval-mixed --dict PATH [--show-errors] FILE...
//
// The typed column is what a developer types, romaji and Latin together
// ('docs/index.mdwohiraku'), so unlike kiroe-eval-conversion nothing is spelled from
// kana. Two shares are printed per file:
//   Latin kept  every run of ASCII characters of the expected text ("docs/index.md",
//               "-la", "50%") appears in the committed text, in order, unchanged;
//   exact       the committed text equals the expected one.
// Both comparisons first fold full-width ASCII to ASCII and drop a space standing
// between a Japanese character and a Latin one: that space is the spacing setting's
// choice, not a conversion error.
//
// Each row gets a fresh session on an engine with learning paused, so rows never
// influence each other.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "kiroe.h"
#include "kiroe/util/utf8.hpp"

namespace {

constexpr std::uint16_t kKeyLetter = 0;  // outside the key table: the characters decide
constexpr std::uint16_t kKeySpace = 49;
constexpr std::uint16_t kKeyReturn = 36;

bool is_ascii_visible(char32_t c) { return c > 0x20 && c < 0x7F; }

bool is_japanese(char32_t c) {
  return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF);
}

// Full-width ASCII folded to ASCII; a space between a Japanese and a Latin character
// dropped.
std::u32string normalise(std::string_view text) {
  std::u32string cps;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = kiroe::util::next_code_point(text, i);
    if (c >= 0xFF01 && c <= 0xFF5E)
      c -= 0xFEE0;
    else if (c == 0x3000)
      c = U' ';
    cps.push_back(c);
  }
  std::u32string out;
  for (std::size_t i = 0; i < cps.size(); ++i) {
    if (cps[i] == U' ' && !out.empty() && i + 1 < cps.size()) {
      const char32_t a = out.back(), b = cps[i + 1];
      if ((is_japanese(a) && is_ascii_visible(b)) || (is_ascii_visible(a) && is_japanese(b))) continue;
    }
    out.push_back(cps[i]);
  }
  return out;
}

// The runs of visible ASCII in the expected text, each to be found in the committed
// text after the previous one.
bool latin_kept(const std::u32string& want, const std::u32string& got) {
  std::size_t from = 0;
  for (std::size_t i = 0; i < want.size();) {
    if (!is_ascii_visible(want[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < want.size() && is_ascii_visible(want[j])) ++j;
    const std::u32string run = want.substr(i, j - i);
    const std::size_t at = got.find(run, from);
    if (at == std::u32string::npos) return false;
    // Runs are maximal in the expected text, so one glued to more ASCII in the
    // committed text ("ls" inside "lsno") was not kept.
    const std::size_t end = at + run.size();
    if ((at > 0 && is_ascii_visible(got[at - 1])) || (end < got.size() && is_ascii_visible(got[end]))) return false;
    from = end;
    i = j;
  }
  return true;
}

std::string committed_of(char* reply) {
  std::string out;
  if (reply) {
    auto j = nlohmann::json::parse(reply, nullptr, false);
    if (j.is_object()) out = j.value("committed", "");
  }
  kiroe_string_free(reply);
  return out;
}

std::string type_and_commit(KiroeEngineHandle* engine, const std::string& typed) {
  KiroeSessionHandle* s = kiroe_session_new(engine);
  if (!s) return {};
  std::string committed;
  for (char c : typed) {
    const char chars[2] = {c, '\0'};
    committed += committed_of(kiroe_session_process_key(s, c == ' ' ? kKeySpace : kKeyLetter, chars, 0, "", ""));
  }
  committed += committed_of(kiroe_session_process_key(s, kKeyReturn, "", 0, "", ""));
  kiroe_session_free(s);
  return committed;
}

struct Row {
  std::size_t line = 0;
  std::string typed;
  std::string expected;
};

bool load(const std::string& path, std::vector<Row>& rows, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read evaluation file \"" + path + "\"";
    return false;
  }
  std::string line;
  for (std::size_t number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const auto tab = line.find('\t');
    if (tab == std::string::npos || tab == 0 || tab + 1 == line.size() ||
        line.find('\t', tab + 1) != std::string::npos || !kiroe::util::is_valid_utf8(line)) {
      error = path + ":" + std::to_string(number) + ": expected UTF-8 \"typed<TAB>expected text\"";
      return false;
    }
    rows.push_back(Row{number, line.substr(0, tab), line.substr(tab + 1)});
  }
  return true;
}

std::string percent(std::size_t num, std::size_t den) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f%%", den ? 100.0 * static_cast<double>(num) / static_cast<double>(den) : 0.0);
  return buf;
}

int usage(const std::string& why) {
  std::cerr << "kiroe-eval-mixed: " << why << "\nusage: kiroe-eval-mixed --dict PATH [--show-errors] FILE...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dict;
  bool show_errors = false;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--dict") {
      if (i + 1 >= argc) return usage("--dict needs a value");
      dict = argv[++i];
    } else if (a == "--show-errors") {
      show_errors = true;
    } else if (a.starts_with("--")) {
      return usage("unknown option " + std::string(a));
    } else {
      paths.emplace_back(a);
    }
  }
  if (dict.empty()) return usage("no dictionary given (--dict PATH)");
  if (paths.empty()) return usage("no evaluation file given");

  KiroeEngineHandle* engine = kiroe_engine_new(dict.c_str(), nullptr);
  if (!engine) {
    std::cerr << "kiroe-eval-mixed: cannot open dictionary \"" << dict << "\"\n";
    return 2;
  }
  if (!kiroe_engine_update_config(engine, "{\"learning_paused\":true}")) {
    std::cerr << "kiroe-eval-mixed: the engine refused to pause learning\n";
    kiroe_engine_free(engine);
    return 2;
  }
  int status = 0;
  for (const auto& path : paths) {
    std::vector<Row> rows;
    std::string error;
    if (!load(path, rows, error)) {
      std::cerr << "kiroe-eval-mixed: " << error << "\n";
      status = 2;
      continue;
    }
    std::size_t kept = 0, exact = 0;
    std::string errors;
    for (const auto& row : rows) {
      const std::string got = type_and_commit(engine, row.typed);
      const auto want = normalise(row.expected);
      const auto have = normalise(got);
      const bool k = latin_kept(want, have);
      const bool e = want == have;
      kept += k;
      exact += e;
      if (!e) {
        errors += std::to_string(row.line) + "\t" + row.typed + (k ? "" : "\t(Latin lost)") + "\n\twant " +
                  row.expected + "\n\tgot  " + got + "\n";
      }
    }
    std::cout << path << " (" << rows.size() << ")  " << percent(kept, rows.size()) << " Latin kept  "
              << percent(exact, rows.size()) << " exact\n";
    if (show_errors && !errors.empty()) std::cout << errors;
  }
  kiroe_engine_free(engine);
  return status;
}
