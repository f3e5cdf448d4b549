// The base-dictionary builder: reads dictionary source files (POS definitions, a
// single-column connection matrix, word files, reading corrections, English word
// lists and the developer glossary), derives the POS classes and special POS ids,
// adds the built-in punctuation words and writes the image with the dictionary
// writer. Run ahead of time by the kiroe-build-dict tool; nothing in the running input
// method calls it. It writes no file itself and runs on the caller's thread.
//
// Source layout, in one directory:
//   id.def                         "ID FEATURE" per line (features comma-separated)
//   connection_single_column.txt   pos_size, then pos_size^2 costs, row-major
//   dictionary00.txt .. 09.txt     reading TAB lid TAB rid TAB cost TAB surface (optional)
//   reading_correction.tsv         surface TAB wrong TAB right (optional)
//   context_pairs.tsv              noun TAB particle TAB word TAB bonus (optional; bonus
//                                  1..32767; a malformed line fails the build)
// and, elsewhere: en_35.txt / en_50.txt / en_60.txt (optional word lists, one word a
// line), the glossary (key TAB surface TAB unused TAB kind) and the curated
// corrections (wrong TAB right TAB surface TAB reason), both required.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kiroe/dict/writer.hpp"

namespace kiroe::dict {

// The format allows at most this many POS ids; a larger id.def id or pos_size header
// is refused before anything is allocated for it.
inline constexpr std::uint32_t kMaxBuilderPosSize = 16384;

// Builds and validates the image: the bytes are returned only when they open as a
// dictionary, so a build never reports success for a file the engine would refuse.
std::expected<BuiltDict, std::string> build_dict_from_files(const std::filesystem::path& source_dir,
                                                            const std::filesystem::path& wordlist_dir,
                                                            const std::filesystem::path& glossary_file,
                                                            const std::filesystem::path& corrections_file);

// Every line of the file, trimmed, empty lines included; empty when the file cannot be
// read or is not UTF-8.
std::vector<std::string> read_optional_wordlist(const std::filesystem::path& path);

// Appends the corrections of a reading_correction.tsv text, skipping any whose
// (wrong reading, surface) pair the list already holds. They are weak corrections.
void parse_mozc_reading_corrections(std::string_view text, std::vector<RawJaCorrection>& corrections);

// Appends the pairs of a context_pairs.tsv text. Empty lines and lines starting with
// "#" are skipped; any other line must have exactly four tab-separated fields, none
// empty, the last a decimal bonus 1..32767. The first bad line fails with a message
// naming `path` and the line number.
std::expected<void, std::string> parse_context_pairs(std::string_view text, const std::filesystem::path& path,
                                                     std::vector<RawContextPair>& pairs);

// A path as file messages show it: in double quotes, with a double quote, a backslash
// or a control character escaped with a backslash.
std::string quote_path(const std::filesystem::path& path);

}  // namespace kiroe::dict
