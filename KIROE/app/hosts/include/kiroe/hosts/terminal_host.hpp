// The terminal host: a one-line text field in the terminal with the real input
// controller on it, standing in for a focused application. Keys arrive from the
// terminal in raw mode, are decoded into key events with macOS key codes and modifier
// bits, and go through the controller; keys it passes are the field's own (typing,
// Delete, arrows). The screen shows the field with the marked text underlined (the
// focused clause also in reverse video), the candidate window under the line, the
// correction badge above it, and a status line. F12 shows the input method's menu on
// the status line and a digit performs its item; the settings command serves the
// settings page on 127.0.0.1 and puts its address on the status line (the screen is
// never written by anything else). Ctrl+C or Ctrl+D leaves.
//
// TerminalKeyDecoder and render_screen are pure and tested on their own; the host's
// loop runs on the main thread with the platform's run loop for the idle re-rank.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiroe/frontend/candidate_window.hpp"
#include "kiroe/frontend/correction_badge.hpp"
#include "kiroe/platform/key_event.hpp"
#include "kiroe/platform/text_field.hpp"

namespace kiroe::hosts {

// What one decoded terminal input is.
struct TerminalInput {
  enum Kind { Key, Quit } kind = Key;
  platform::KeyEvent event;
};

// Turns the terminal's bytes into key events: printable ASCII, Return, Tab, Delete
// (Backspace), Escape, Ctrl+letter, the arrows with Shift/Option/Control, F6-F10, F12,
// Home, End and forward delete, as xterm-compatible terminals (tmux included) send
// them. An Escape byte alone is the Escape key once `flush` is called with no more
// bytes pending. Unknown sequences are dropped.
class TerminalKeyDecoder {
 public:
  std::vector<TerminalInput> feed(std::string_view bytes);
  // Ends a pending lone Escape (the caller saw no further byte for a moment).
  std::vector<TerminalInput> flush();

 private:
  std::vector<TerminalInput> drain(bool at_rest);
  std::string pending_;
};

struct ScreenState {
  const platform::TextField* field = nullptr;
  const frontend::CandidateWindowController* window = nullptr;
  const frontend::CorrectionBadgeController* badge = nullptr;
  std::string status;
};

// The whole screen as terminal output (cursor home, cleared, then the lines). The
// field line starts with "> ".
std::string render_screen(const ScreenState& state);

struct TerminalHostOptions {
  std::filesystem::path data_directory;
  std::optional<std::filesystem::path> dictionary;
  std::optional<std::filesystem::path> model;
};

// Runs on standard input and output until Ctrl+C or Ctrl+D; then prints the field's
// text on a line of its own. Returns the exit status.
int run_terminal_host(const TerminalHostOptions& options);

}  // namespace kiroe::hosts
