// Decoding of terminal input into key events.
#include "kiroe/hosts/mac_keys.hpp"
#include "kiroe/hosts/terminal_host.hpp"

#include <cstdlib>

namespace kiroe::hosts {
namespace {

using namespace platform::modifier_flag;

// With chars left empty the event takes its text from characters_for_key, so callers that know
// only a key code need not supply any.
TerminalInput key(std::uint16_t code, platform::ModifierFlags mods = 0, std::string chars = {}) {
  TerminalInput in;
  in.event.type = platform::KeyEventType::KeyDown;
  in.event.key_code = code;
  in.event.modifier_flags = mods;
  in.event.characters = chars.empty() ? characters_for_key(code) : std::move(chars);
  return in;
}

// xterm's modifier parameter: 1 + (Shift 1, Alt 2, Control 4, Meta 8).
platform::ModifierFlags modifiers_of(int param) {
  // The parameter is one more than the bit sum, so 0 and 1 both mean no modifier. For example 6
  // gives bits 5, which is Shift plus Control.
  const int bits = param > 1 ? param - 1 : 0;
  platform::ModifierFlags m = 0;
  if (bits & 1) m |= kShift;
  if (bits & 2) m |= kOption;
  if (bits & 4) m |= kControl;
  if (bits & 8) m |= kCommand;
  return m;
}

// Home and End each answer to two numbers because terminals differ in which they send. An unknown
// number gives nullopt, and drain then produces no key.
std::optional<std::uint16_t> tilde_key(int n) {
  switch (n) {
    case 1:
    case 7: return mac_key::kHome;
    case 4:
    case 8: return mac_key::kEnd;
    case 3: return mac_key::kForwardDelete;
    case 17: return mac_key::kF6;
    case 18: return mac_key::kF7;
    case 19: return mac_key::kF8;
    case 20: return mac_key::kF9;
    case 21: return mac_key::kF10;
    case 24: return mac_key::kF12;
    default: return std::nullopt;
  }
}

std::optional<std::uint16_t> letter_key(char final) {
  switch (final) {
    case 'A': return mac_key::kUp;
    case 'B': return mac_key::kDown;
    case 'C': return mac_key::kRight;
    case 'D': return mac_key::kLeft;
    case 'H': return mac_key::kHome;
    case 'F': return mac_key::kEnd;
    default: return std::nullopt;
  }
}

}  // namespace

// Bytes left unfinished by one read wait in pending_ for the next. If ESC [ 1 arrives first and
// ;5C later, the second call yields a single Right with Control.
std::vector<TerminalInput> TerminalKeyDecoder::feed(std::string_view bytes) {
  pending_.append(bytes);
  return drain(false);
}

// The host calls this when its 20 ms poll brings no input; that pause is what tells a lone Escape
// press from the start of a sequence.
std::vector<TerminalInput> TerminalKeyDecoder::flush() { return drain(true); }

// Here i marks the end of what has been decoded. A break on an incomplete sequence leaves i at its
// ESC, so the final erase keeps exactly those bytes. With at_rest true nothing is kept.
std::vector<TerminalInput> TerminalKeyDecoder::drain(bool at_rest) {
  std::vector<TerminalInput> out;
  std::size_t i = 0;
  const std::string& p = pending_;
  while (i < p.size()) {
    const auto b = static_cast<unsigned char>(p[i]);
    if (b == 0x1b) {
      if (i + 1 >= p.size()) {
        if (!at_rest) break;  // maybe the start of a sequence
        out.push_back(key(mac_key::kEscape));
        ++i;
        continue;
      }
      const char kind = p[i + 1];
      // Only the ESC is consumed here and the following byte is decoded on the next round, so ESC
      // a becomes Escape and then a.
      if (kind != '[' && kind != 'O') {
        out.push_back(key(mac_key::kEscape));
        ++i;
        continue;
      }
      // CSI or SS3: parameters, then one final byte in 0x40-0x7E.
      std::size_t j = i + 2;
      while (j < p.size() && !(p[j] >= 0x40 && p[j] <= 0x7E)) ++j;
      if (j >= p.size()) {
        if (!at_rest) break;
        i = p.size();  // a cut-off sequence: dropped
        continue;
      }
      const std::string params = p.substr(i + 2, j - i - 2);
      const char final = p[j];
      // Moving past the sequence before the lookup means an unrecognised one vanishes whole
      // instead of its parameters being typed as text.
      i = j + 1;
      // A second of 1 stands for no modifiers when the sequence names none: ESC [ 17 ~ leaves
      // first 17 and second 1, giving plain F6.
      int first = 0, second = 1;
      if (const auto semi = params.find(';'); semi != std::string::npos) {
        first = std::atoi(params.substr(0, semi).c_str());
        second = std::atoi(params.substr(semi + 1).c_str());
      } else if (!params.empty()) {
        first = std::atoi(params.c_str());
      }
      std::optional<std::uint16_t> code = final == '~' ? tilde_key(first) : letter_key(final);
      // SS3 P-S are F1-F4; xterm sends F6-F10 only as CSI sequences.
      if (code) out.push_back(key(*code, modifiers_of(final == '~' ? second : (params.empty() ? 1 : second))));
      continue;
    }
    ++i;
    if (b == 0x03 || b == 0x04) {
      out.push_back({TerminalInput::Quit, {}});
    } else if (b == '\r' || b == '\n') {
      out.push_back(key(mac_key::kReturn));
    } else if (b == '\t') {
      out.push_back(key(mac_key::kTab));
    } else if (b == 0x7f || b == 0x08) {
      out.push_back(key(mac_key::kDelete));
    } else if (b >= 0x01 && b <= 0x1a) {
      // Byte 0x0b, for instance, is 11, and 'a' + 11 - 1 is 'k'.
      const char letter = static_cast<char>('a' + b - 1);
      TerminalInput in;
      in.event = character_event(letter, kControl);
      in.event.characters = std::string(1, static_cast<char>(b));
      out.push_back(in);
    } else if (b >= 0x20 && b < 0x7f) {
      TerminalInput in;
      in.event = character_event(static_cast<char>(b));
      out.push_back(in);
    }
    // Other bytes (non-ASCII text) have no key on the layout: dropped.
  }
  pending_.erase(0, i);
  return out;
}

}  // namespace kiroe::hosts
