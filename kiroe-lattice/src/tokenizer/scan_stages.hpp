// The stages of the literal scan of one chunk, exposed to the scanner's own files and
// its tests. A stage reads the chunk through a ChunkScan and appends spans to its list;
// it never removes or reorders what an earlier stage pushed. Positions passed to and
// returned by the rules are byte offsets relative to the chunk; pushed spans carry
// offsets into the whole text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiroe/lattice/tokenizer.hpp"
#include "tokenizer/common.hpp"

namespace kiroe::lattice::tok {

struct PosIds {
  std::uint16_t sahen = 0;
  std::uint16_t number = 0;
  std::uint16_t proper = 0;
  std::uint16_t period = 0;
};

class ChunkScan {
 public:
  ChunkScan(std::string_view text, std::size_t begin, std::size_t end, const Dictionary& dict, std::uint32_t flags,
            std::vector<TokenSpan>& out);

  std::string_view chunk() const { return chunk_; }
  std::size_t size() const { return chunk_.size(); }
  char at(std::size_t i) const { return chunk_[i]; }
  const Dictionary& dict() const { return dict_; }
  const PosIds& pos() const { return pos_; }
  bool agent() const { return (flags_ & kScanAgentNotation) != 0; }
  bool line_start_or_code_safe() const { return (flags_ & (kScanLineStart | kScanCodeSafe)) != 0; }
  bool code_safe() const { return (flags_ & kScanCodeSafe) != 0; }
  // The first byte of the chunk, or a byte after one that is not a letter or digit.
  bool word_start(std::size_t p) const { return p == 0 || !is_ascii_alnum(chunk_[p - 1]); }
  std::size_t pushed() const { return out_.size(); }

  // Span [s, e) of the chunk with the typed bytes as surface.
  void push(std::size_t s, std::size_t e, std::int32_t cost, std::uint16_t pos, SpanKind kind);
  void push_surface(std::string surface, std::size_t s, std::size_t e, std::int32_t cost, std::uint16_t pos,
                    SpanKind kind);

 private:
  std::string_view text_;
  std::size_t begin_;
  std::string_view chunk_;
  const Dictionary& dict_;
  std::uint32_t flags_;
  PosIds pos_;
  std::vector<TokenSpan>& out_;
};

// Stage 1 is is_whole_code_chunk. The others, in the order the scan runs them:
void scan_path_url_email_with_tail(ChunkScan& c);  // stage 2
bool scan_slash_command_spans(ChunkScan& c);       // stage 3; true when it pushed
void scan_line_start_command(ChunkScan& c);        // stage 4
void scan_dotted_names(ChunkScan& c);              // stage 5
void scan_hyphenated_en_spans(ChunkScan& c);       // stage 6
void scan_chunk_characters(ChunkScan& c);          // stage 7

// Rules of the character scan. Those returning a position push and tell where the scan
// continues; nullopt means the rule did not apply and the next rule is tried at p.
std::optional<std::size_t> scan_issue_number(ChunkScan& c, std::size_t p);
std::optional<std::size_t> scan_dollar_rules(ChunkScan& c, std::size_t p);
void scan_dollar_skill_span(ChunkScan& c, std::size_t p);
std::optional<std::size_t> scan_negative_number(ChunkScan& c, std::size_t p);
std::size_t scan_number(ChunkScan& c, std::size_t p);  // always pushes the digit run
void scan_letter_digit_code(ChunkScan& c, std::size_t p);
void scan_letter_rules(ChunkScan& c, std::size_t p);

// Cost of a capitalised letter run of n bytes; `camel` when a small letter is directly
// followed by a capital inside the run.
std::int32_t capitalised_word_cost(std::size_t n, bool camel);

}  // namespace kiroe::lattice::tok
