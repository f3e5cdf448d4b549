// Agent notation: slash commands ('/review', '/add-dir') and "$" names ('$skill',
// '$HOME') typed into Japanese, often with no space before the romaji that follows
// ('/reviewkara'). Only runs with the agent-notation flag. A known command followed by
// a syllable still being typed is proposed far below zero so it wins while the user
// finishes the tail.

#include "tokenizer/costs.hpp"
#include "tokenizer/scan_stages.hpp"

namespace kiroe::lattice::tok {

namespace {

// Capitals and '/' are not command bytes, so a run measured with this test stops at either.
bool is_command_byte(char c) { return is_ascii_lower(c) || is_ascii_digit(c) || c == '-' || c == ':' || c == '_'; }
bool ends_with_separator(std::string_view w) { return w.ends_with('-') || w.ends_with(':') || w.ends_with('_'); }

// The bytes after a name may be a particle still being typed: '/reviewk' (kara),
// '/reviewn' (no, ni, nado, ...).
bool is_particle_being_typed(std::string_view tail) {
  static constexpr std::string_view kLong[] = {"kara", "made", "desu", "nado", "deha", "toha", "nimo", "demo", "tte"};
  static constexpr std::string_view kShort[] = {"de", "wo", "ni", "ha", "wa", "ga", "no", "to", "mo", "ka"};
  // The tail has to be the start of a particle, not merely contain one: 'k' passes through "kara",
  // while 'r' begins no entry and fails.
  if (tail.empty() || tail.size() > 3) return false;
  for (std::string_view p : kLong) {
    if (p.starts_with(tail)) return true;
  }
  // A three-byte tail is longer than every entry of kShort, so only kLong can match it.
  if (tail.size() <= 2) {
    for (std::string_view p : kShort) {
      if (p.starts_with(tail)) return true;
    }
  }
  return false;
}

bool has_vowel(std::string_view w) {
  // 'y' counts as a vowel here, so a word like 'try' does not pass as a vowelless abbreviation.
  return any_of(w, [](char c) { return contains(std::string_view("aeiouy"), c); });
}

// '/gh-pr': parts of letters and digits only.
bool hyphen_parts_alnum(std::string_view w, std::string& joined) {
  // The caller's buffer is reused between candidates, so it is emptied first; its content is
  // meaningful only when the result is true. 'gh-pr' gives "ghpr".
  joined.clear();
  std::size_t from = 0;
  while (true) {
    std::size_t h = w.find('-', from);
    std::string_view part = w.substr(from, h == std::string_view::npos ? std::string_view::npos : h - from);
    // An empty part means a leading, trailing or doubled hyphen, and rejects the word.
    if (part.empty() || !all_of(part, is_ascii_alnum)) return false;
    joined.append(part);
    if (h == std::string_view::npos) return true;
    from = h + 1;
  }
}

// The part after the last hyphen hides a Japanese tail ('/fix-bagude').
bool has_hyphen_ja_tail(std::string_view word, const Dictionary& dict) {
  std::size_t h = word.rfind('-');
  if (h == std::string_view::npos) return false;
  std::string_view part = word.substr(h + 1);
  if (part.size() < 2 || is_en_word(dict, part) || !is_clean(part)) return false;
  // Starting at 1 keeps at least one byte of the part in front of the supposed tail.
  for (std::size_t k = 1; k < part.size(); ++k) {
    if (is_valid_ja_romaji_with_particle(part.substr(k))) return true;
  }
  return false;
}

// Returns true when a known command was pushed at s.
bool known_command_at(ChunkScan& c, std::size_t s, std::size_t run) {
  std::string_view chunk = c.chunk();
  // Longest name first, so a command that extends a shorter one wins when both are listed. The
  // caller guarantees a run of at least 2.
  for (std::size_t len = run; len >= 2; --len) {
    std::string_view name = chunk.substr(s + 1, len);
    if (ends_with_separator(name)) continue;
    if (!words::contains(words::kAgentCommands, name)) continue;
    std::string_view tail = chunk.substr(s + 1 + len);
    std::string ltail = lower(tail);
    // A tail is acceptable when it is empty, starts with something other than an ASCII letter,
    // digit or '/', or reads as romaji led by a particle.
    bool tail_ok =
        tail.empty() || !(is_ascii_alnum(tail[0]) || tail[0] == '/') || is_valid_ja_romaji_with_particle(ltail);
    std::size_t end = chunk.size();
    if (tail_ok) {
      // With a tail of four bytes or more, or a clean one, the span stops after the command:
      // '/reviewkara' has len 6 and tail "kara", so end is s + 7. A shorter unclean tail stays
      // inside the span, which then reaches the end of the chunk.
      if (tail.size() >= 4 || is_clean(ltail)) end = s + 1 + len;
    } else {
      bool typing_particle =
          tail.size() <= 3 && all_of(tail, is_ascii_lower) && !is_clean(ltail) && is_particle_being_typed(tail);
      // An unfinished particle keeps end at the chunk's end, so '/reviewk' is covered whole, 'k'
      // included.
      if (!typing_particle) continue;
    }
    std::int32_t cost = kCommandCost;
    if (!tail.empty()) {
      // A tail whose romaji parse leaves letters pending gets the typing cost; a finished tail
      // gets the other one.
      cost = parse_romaji_span(ltail, 0, false).pending.empty() ? kCommandBeforeTailCost : kCommandTypingTailCost;
    }
    c.push(s, end, cost, c.pos().sahen, SpanKind::LatinLiteral);
    return true;
  }
  return false;
}

bool other_word_at(ChunkScan& c, std::size_t s, std::size_t run) {
  std::string_view chunk = c.chunk();
  const Dictionary& dict = c.dict();
  std::string joined;
  for (std::size_t len = run; len >= 2; --len) {
    std::string_view word = chunk.substr(s + 1, len);
    if (ends_with_separator(word)) continue;
    std::size_t after = s + 1 + len;
    // The word may stop in the middle of a run only where the remainder reads as a particle tail;
    // otherwise a shorter length is tried.
    if (after < chunk.size() && (is_ascii_alnum(chunk[after]) || chunk[after] == '/') &&
        !is_valid_ja_romaji_with_particle(lower(chunk.substr(after)))) {
      continue;
    }
    if (contains(word, '-') && word[0] != '-') {
      // The parts are joined before the dictionary lookup so that hyphenated Japanese romaji is
      // not taken for a command. A word failing here still goes through the tests below.
      if (hyphen_parts_alnum(word, joined) && !has_low_cost_ja_entry(joined, dict) && !has_hyphen_ja_tail(word, dict)) {
        c.push(s, after, kHyphenatedCommandCost, c.pos().sahen, SpanKind::LatinLiteral);
        return true;
      }
    }
    if (has_low_cost_ja_entry(word, dict)) continue;
    bool english = is_en_word(dict, word);
    if (is_clean(word)) {
      // Clean romaji could equally be Japanese, so it needs to be an English word of at least four
      // bytes.
      if (word.size() < 4 || !english) continue;
      c.push(s, after, kOtherCommandCost, c.pos().sahen, SpanKind::LatinLiteral);
      return true;
    }
    bool push = (word.size() >= 4 && english) || contains(word, '_') || contains(word, ':') ||
                (word.size() <= 4 && !has_vowel(word));
    // For four-byte words with a vowel the dictionary alone decides, overriding even '_' or ':':
    // 'a_bc' is pushed only if it is an English word.
    if (word.size() == 4 && has_vowel(word)) push = english;
    if (!push) continue;
    c.push(s, after, kOtherCommandCost, c.pos().sahen, SpanKind::LatinLiteral);
    return true;
  }
  return false;
}

}  // namespace

bool scan_slash_command_spans(ChunkScan& c) {
  std::string_view chunk = c.chunk();
  if (!contains(chunk, '/')) return false;
  bool emitted = false;
  bool any = false;
  for (std::size_t s = 0; s + 1 < chunk.size(); ++s) {
    if (chunk[s] != '/') continue;
    if (!is_ascii_lower(chunk[s + 1])) continue;
    if (s > 0 && !is_agent_lhs_with_particle(chunk.substr(0, s), c.dict())) continue;  // 'korewa/review'
    std::size_t run = std::min<std::size_t>(run_len(chunk, s + 1, is_command_byte), 32);
    if (s + 1 + run < chunk.size() && chunk[s + 1 + run] == '/') continue;  // a path segment: '/usr/bin'
    if (run < 2) continue;
    if (known_command_at(c, s, run)) {
      emitted = any = true;
      continue;
    }
    // After one push, later slashes in the chunk are matched against the known commands only.
    if (emitted) continue;
    if (other_word_at(c, s, run)) emitted = any = true;
  }
  return any;
}

void scan_line_start_command(ChunkScan& c) {
  std::string_view chunk = c.chunk();
  // 33 is the slash plus a name of 32 bytes, the same cap the slash scan puts on its run.
  if (chunk.size() < 2 || chunk.size() > 33 || chunk[0] != '/') return;
  std::string_view name = chunk.substr(1);
  if (contains(name, '/') || !is_ascii_lower(name[0]) || !all_of(name, is_command_byte)) return;
  bool prefix_of_command = false;
  for (std::string_view cmd : words::kAgentCommands) {
    if (cmd.starts_with(name)) {
      prefix_of_command = true;
      break;
    }
  }
  // The name is offered whole, with no tail split off. A plain romaji name needs the code-safe
  // flag or three bytes that begin a known command, as 'rev' does if "review" is listed.
  bool push = contains(name, '_') || contains(name, '-') || contains(name, ':') || has_digit(name) ||
              (name.size() > 1 && !parse_romaji_span(name, 0, false).raw_letter_offsets.empty()) || c.code_safe() ||
              (name.size() >= 3 && prefix_of_command);
  if (push) c.push(0, chunk.size(), kLineStartCommandCost, c.pos().sahen, SpanKind::LatinLiteral);
}

void scan_dollar_skill_span(ChunkScan& c, std::size_t p) {
  std::string_view chunk = c.chunk();
  const Dictionary& dict = c.dict();
  auto name_byte = [](char ch) { return is_ascii_alnum(ch) || ch == '_' || ch == '-'; };
  std::string_view name = chunk.substr(p + 1, std::min<std::size_t>(run_len(chunk, p + 1, name_byte), 40));
  while (name.ends_with('-')) name.remove_suffix(1);
  if (name.empty()) return;
  // Lowering ASCII keeps the length, so offsets found in lname also hold in name.
  std::string lname = lower(name);
  std::string_view lv = lname;

  std::optional<std::size_t> len;  // bytes of the name inside the span
  std::int32_t cost = kDollarNameCost;

  // '$HOMEwa': a capital prefix followed by a particle.
  std::size_t k = 0;
  while (k < name.size() && (is_ascii_upper(name[k]) || name[k] == '_')) ++k;
  // The prefix must end in a capital, not '_': '$HOMEwa' gives k = 4, but '$HOME_wa' is left to
  // the rules below.
  if (k >= 2 && k < name.size() && is_ascii_upper(name[k - 1]) && is_valid_ja_romaji_with_particle(lv.substr(k))) {
    len = k;
  }
  // The longest English prefix after which at least two bytes of particle tail remain.
  auto longest_prefix = [&](std::string_view word, std::size_t min_len, bool skip_upper_only) {
    std::optional<std::size_t> best;
    en_prefixes(dict, word, [&](std::size_t l, const EnEntry& e) {
      if (l < min_len || (skip_upper_only && e.upper_only()) || word.size() < l + 2) return;
      if (!is_valid_ja_romaji_with_particle(word.substr(l))) return;
      if (!best || l > *best) best = l;
    });
    return best;
  };
  if (!len) {
    std::size_t sep = lv.find_last_of("-_");
    if (sep != std::string_view::npos && sep + 1 < lv.size()) {
      // Only the part after the last separator is searched, then the offset is added back: for
      // 'fix-bugwo' with "bug" in the dictionary, 3 + 1 + 3 = 7 keeps 'fix-bug'.
      if (std::optional<std::size_t> m = longest_prefix(lv.substr(sep + 1), 2, false)) len = sep + 1 + *m;
    }
  }
  if (!len) {
    if (std::optional<std::size_t> m = longest_prefix(lv, 3, true)) len = *m;
  }
  if (!len && lv.size() >= 6) {
    // Each head is five bytes long, which the fixed 5 below relies on; a head of another length
    // would cut the name in the wrong place.
    for (std::string_view head : {"skill", "learn", "swarm", "boost"}) {
      if (lv.starts_with(head) && is_valid_ja_romaji_with_particle(lv.substr(5))) {
        len = 5;
        break;
      }
    }
  }
  if (!len) {
    // With no tail recognised the whole name is proposed at its own cost, without the trailing
    // hyphens trimmed above.
    len = name.size();
    cost = kDollarWholeNameCost;
  }
  c.push(p, p + 1 + *len, cost, c.pos().sahen, SpanKind::LatinLiteral);
}

}  // namespace kiroe::lattice::tok
