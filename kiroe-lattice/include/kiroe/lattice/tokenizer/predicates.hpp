// Text tests of the literal-span detector: is a space-free word code as a whole, a
// path, a host name or a flag, and where does a Latin literal stop when Japanese romaji
// was typed straight after it ('README.mdno', '--verbosega', 'agentni/review').
//
// Every test is a pure function of its ASCII text and the read-only dictionary, and
// may run on any thread. Texts come from the typed buffer (printable ASCII); bytes of
// 128 and above are treated as neither letters, digits nor listed punctuation. Results
// are true/false or an optional byte length; nothing reports an error. Lower-casing is
// ASCII-only and always works on a copy. The tests call each other in a cycle (a path
// test asks for a Japanese tail, which asks for a file name, ...), so they are all
// declared in this one header.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kiroe::dict {
class Dictionary;
}

namespace kiroe::lattice {

// --- Whole code chunks and the small scanners shared by the stages ---------------

// The whole chunk is code ('argv[1]', '<div>', './run.sh', 'TODO:'). Code that runs
// into a Japanese particle ('configwo') is never code as a whole.
bool is_whole_code_chunk(std::string_view t, const dict::Dictionary& dict);
// A word of a code or English phrase: `token` as the lattice trimmed it, `raw` as typed.
bool is_clean_code_phrase_token(std::string_view token, std::string_view raw, const dict::Dictionary& dict);
// A dotted name with a simple argument list: 'obj.run()', 'a.b(x, "y")'.
bool is_method_call_chunk(std::string_view t);
// Length of the flag in a command-line flag that runs into Japanese ('--verbosewo' -> 9).
std::optional<std::size_t> find_cli_flag_prefix_len(std::string_view t, const dict::Dictionary& dict);
// Length of a leading "$" amount ('$1,000.50') or "#" issue number ('#42').
std::optional<std::size_t> scan_currency_or_issue_prefix_len(std::string_view t);
// The romaji reads as a common Japanese word (first entry of its reading below 5500).
bool has_low_cost_ja_entry(std::string_view w, const dict::Dictionary& dict);

// --- Paths, URLs, e-mail addresses, domains ----------------------------------------

bool is_whole_at_path(std::string_view t, const dict::Dictionary& dict);
std::optional<std::size_t> find_at_path_prefix_len(std::string_view t, const dict::Dictionary& dict);
bool is_slash_code_path(std::string_view t, const dict::Dictionary& dict);
bool is_exact_email_chunk(std::string_view t);
// End (an offset into t) of a dotted host name that starts at `start`, not reading past
// `limit` (start < limit <= t.size()).
std::optional<std::size_t> find_domain_or_ext_end(std::string_view t, std::size_t start, std::size_t limit);
std::optional<std::size_t> find_filename_or_ext_prefix_len(std::string_view t, const dict::Dictionary& dict);
// The text to show for a dotted chunk: the dictionary's capitalisation of a known
// dotted name typed in small letters ('node.js' -> "Node.js"), else the text as typed.
std::string canonical_dotted_surface(std::string_view t, const dict::Dictionary& dict);

// --- Japanese tails ----------------------------------------------------------------

// Case-sensitive: callers lower-case first.
bool starts_with_strong_ja_particle(std::string_view t);
// The particle tail test; t is lower-cased by the caller.
bool is_valid_ja_romaji_with_particle(std::string_view t);
bool is_valid_ja_tail_after_en(std::string_view t);
bool is_agent_lhs_with_particle(std::string_view t, const dict::Dictionary& dict);
bool has_slash_ja_tail(std::string_view t, const dict::Dictionary& dict);
bool has_handle_ja_tail(std::string_view t, const dict::Dictionary& dict);
bool has_dotfile_or_path_ja_tail(std::string_view t, const dict::Dictionary& dict);
bool has_currency_or_issue_ja_tail(std::string_view t);
bool has_upper_letter_plus_ja_tail(std::string_view t);
// w is lower-cased by the caller.
bool has_en_prefix_plus_ja_tail(std::string_view w, const dict::Dictionary& dict);

// --- Hyphenated and dotted words -----------------------------------------------------

bool is_hyphen_code_or_en(std::string_view t, const dict::Dictionary& dict);
bool is_dotted_code_or_domain(std::string_view t, const dict::Dictionary& dict);
// w is lower-cased by the caller.
bool is_en_compound_or_plural_word(std::string_view w, const dict::Dictionary& dict);

}  // namespace kiroe::lattice
