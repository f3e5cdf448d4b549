// kiroe-build-dict: builds a base dictionary file from source files and replaces the
// output atomically, so an interrupted build never leaves a half-written kiroe.dict.
//
//   kiroe-build-dict SOURCE_DIR WORDLIST_DIR GLOSSARY CORRECTIONS OUTPUT
//
// Prints the build statistics on success; exits 1 with the builder's message on
// failure (the output is then left as it was).
#include <cstdio>
#include <string>

#include "kiroe/dict/builder.hpp"
#include "kiroe/util/file_io.hpp"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s SOURCE_DIR WORDLIST_DIR GLOSSARY CORRECTIONS OUTPUT\n",
                 argc > 0 ? argv[0] : "kiroe-build-dict");
    return 2;
  }
  auto built = kiroe::dict::build_dict_from_files(argv[1], argv[2], argv[3], argv[4]);
  if (!built) {
    std::fprintf(stderr, "kiroe-build-dict: %s\n", built.error().c_str());
    return 1;
  }
  // The dictionary ships inside the application bundle and is read by every user, so
  // it gets the ordinary 0644 rather than the engine's private 0600.
  auto written = kiroe::util::write_file_atomic(argv[5], built->bytes, 0644);
  if (!written) {
    std::fprintf(stderr, "kiroe-build-dict: %s\n", written.error().c_str());
    return 1;
  }
  const kiroe::dict::DictBuildStats& s = built->stats;
  std::printf("build_time_ms %llu\n", static_cast<unsigned long long>(s.build_time_ms));
  std::printf("pos_size %u\n", s.pos_size);
  std::printf("readings %llu\n", static_cast<unsigned long long>(s.readings));
  std::printf("ja_entries %llu\n", static_cast<unsigned long long>(s.ja_entries));
  std::printf("corrections %llu\n", static_cast<unsigned long long>(s.corrections));
  std::printf("en_entries %llu\n", static_cast<unsigned long long>(s.en_entries));
  std::printf("index_records %llu\n", static_cast<unsigned long long>(s.index_records));
  std::printf("context_pairs %llu\n", static_cast<unsigned long long>(s.context_pairs));
  std::printf("total_bytes %llu\n", static_cast<unsigned long long>(s.total_bytes));
  return 0;
}
