// The simulator: replays a script of key events and framework calls against one input
// controller on the real engine, with a driven clock, and prints a JSON trace, one
// object per script line: whether the event was consumed, the marked text with its
// underline runs, what was inserted, the field's text, the candidate window's and the
// badge's state, whether the idle re-rank timer is pending, usage events, service
// calls and log lines of that step.
//
// Script lines (blank lines and "#" comments are skipped):
//   type TEXT            each character as its key-down (a space presses Space)
//   key NAME [MOD...]    one key-down: return, space, tab, delete, escape, arrows,
//                        f6-f10, eisu, kana or a character; MOD shift/control/option/command
//   flags NAME [MOD...]  a modifier change of lcmd, rcmd, shift, control or option with
//                        the modifiers then held
//   wait SECONDS         the clock moves on; due timers (the idle re-rank) run
//   click ROW            a click on the candidate window's row (0 = first)
//   secure on|off        secure input
//   mode roman|japanese|VALUE   the input-mode call
//   activate | deactivate | commit
//   menu INDEX           performs the menu's item (0-4)
//   app BUNDLE|none      the client's bundle identifier
//   config KEY VALUE     sets a configuration key (JSON value) and saves it
// Single-threaded.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>

namespace kiroe::hosts {

struct SimulatorOptions {
  std::filesystem::path data_directory;
  std::optional<std::filesystem::path> dictionary;
  std::optional<std::filesystem::path> model;
  // When set, the last candidate window and badge shown are drawn there as
  // candidate_window.svg and correction_badge.svg.
  std::optional<std::filesystem::path> svg_directory;
};

// 0 on success; 2 (with a message naming the line on `err`) for a script error; 1 when
// the engine set-up fails.
int run_simulator(std::istream& script, std::ostream& out, std::ostream& err, const SimulatorOptions& options);

}  // namespace kiroe::hosts
