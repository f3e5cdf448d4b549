// The worker of the kill -9 durability test (ffi_durability_test.cpp): it opens an
// engine on a data directory through kiroe.h and types, converts and commits in a loop
// with learning on, adding and removing user-dictionary words in between, until the
// parent kills it. Every finished step is reported on stdout, one line each, after the
// call returned, so the parent knows what the engine had accepted at the moment of the
// kill:
//   R                       engine created
//   C <reading> <mono_ns>   a commit that learned (か -> カ style, plain key)
//   u+ / u- <reading> <surface>   a user-dictionary edit begins
//   U+ / U- <reading> <surface>   ... and returned true
//   k / K <0|1>             a configuration update with that typo_correction begins /
//                           ... returned true
// Usage: kiroe_ffi_durability_child DATA_DIR SEED PAUSES(0|1)
// With PAUSES 1 the child sometimes stops for longer than the save's quiet time, as a
// user does, so that the timed saves happen; with 0 it types without pause and only the
// maximum delay brings the saves.
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "kiroe.h"

namespace {

constexpr std::uint16_t kLetterKey = 0, kReturn = 36, kF7 = 98;

std::uint64_t mono_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

void report(const std::string& line) {
  std::string out = line + "\n";
  // One write per line: a line is either in the pipe whole or not at all.
  (void)!::write(STDOUT_FILENO, out.data(), out.size());
}

void key(KiroeSessionHandle* s, std::uint16_t code, const char* chars) {
  // Empty contexts keep the learning to the plain and context-free keys.
  kiroe_string_free(kiroe_session_process_key(s, code, chars, 0, "", ""));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  std::mt19937 rng(static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)));
  const bool pauses = argv[3][0] == '1';
  KiroeEngineHandle* engine = kiroe_engine_new(nullptr, argv[1]);
  if (engine == nullptr) return 3;
  KiroeSessionHandle* session = kiroe_session_new(engine);
  report("R");

  // Typed as romaji, turned to katakana by F7 and committed: each learns its reading.
  const std::vector<std::pair<std::string, std::string>> words = {
      {"ka", "か"}, {"ki", "き"}, {"ku", "く"}, {"ke", "け"}, {"ko", "こ"}};
  std::vector<int> added;
  for (unsigned n = 0;; ++n) {
    const auto& [romaji, reading] = words[rng() % words.size()];
    for (char c : romaji) {
      const char chars[2] = {c, '\0'};
      key(session, kLetterKey, chars);
    }
    key(session, kF7, "");
    key(session, kReturn, "\r");
    report("C " + reading + " " + std::to_string(mono_ns()));

    if (rng() % 5 == 0) {
      const bool remove = !added.empty() && rng() % 3 == 0;
      const int id = remove ? added[rng() % added.size()] : static_cast<int>(n);
      const std::string r = "てすと" + std::to_string(id), s = "試験" + std::to_string(id);
      const char* sign = remove ? "-" : "+";
      report(std::string("u") + sign + " " + r + " " + s);
      const bool ok = remove ? kiroe_engine_remove_user_dict_entry(engine, r.c_str(), s.c_str())
                             : kiroe_engine_add_user_dict_entry(engine, r.c_str(), s.c_str(), "durability");
      if (ok) {
        report(std::string("U") + sign + " " + r + " " + s);
        if (remove)
          std::erase(added, id);
        else
          added.push_back(id);
      }
    }
    if (rng() % 10 == 0) {
      const bool typo = rng() % 2;
      report(std::string("k ") + (typo ? "1" : "0"));
      if (kiroe_engine_update_config(engine, typo ? R"({"typo_correction":true})" : R"({"typo_correction":false})"))
        report(std::string("K ") + (typo ? "1" : "0"));
    }
    if (pauses && rng() % 6 == 0) {
      const timespec pause{0, static_cast<long>(360'000'000 + rng() % 140'000'000)};
      ::nanosleep(&pause, nullptr);
    }
  }
}
