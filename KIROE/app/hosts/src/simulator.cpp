// The simulator's script interpreter and trace.
#include "kiroe/hosts/simulator.hpp"

#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>

#include "kiroe/frontend/input_controller.hpp"
#include "kiroe/frontend/panel_svg.hpp"
#include "kiroe/hosts/host_support.hpp"
#include "kiroe/hosts/mac_keys.hpp"
#include "kiroe/platform/testing/desktop_fakes.hpp"
#include "kiroe/platform/testing/fake_platform.hpp"

namespace kiroe::hosts {
namespace {

using nlohmann::ordered_json;

// Runs of whitespace separate words and yield no empty ones. Commands whose argument may contain
// spaces go back to the raw line instead.
std::vector<std::string> words_of(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

const char* style_name(platform::UnderlineStyle s) {
  switch (s) {
    case platform::UnderlineStyle::Single: return "single";
    case platform::UnderlineStyle::Thick: return "thick";
    case platform::UnderlineStyle::None: break;
  }
  return "none";
}

// Tenths of a point are enough to read a placement and keep the trace stable.
double tenths(double v) { return std::round(v * 10) / 10; }
ordered_json rect_json(const platform::Rect& r) {
  return ordered_json::array({tenths(r.x), tenths(r.y), tenths(r.width), tenths(r.height)});
}

// Owns the fake platform, desktop, panels, field and controller for one replay. step() performs a
// line and returns its trace; write_pictures() is for the end, once the steps have recorded what
// was shown.
class Simulation {
 public:
  Simulation(const SimulatorOptions& options, frontend::KiroeSharedEngine& bridge)
      : options_(options),
        bridge_(bridge),
        candidates_(desktop_.desktop, bridge),
        badge_(desktop_.desktop),
        controller_(frontend::ControllerEnvironment{fake_.platform(), desktop_.desktop, bridge, candidates_, badge_,
                                                    &services_, &services_, &services_.dictionary, &services_.app}) {
    field_->set_geometry({100, 400, 1, 18}, 8);
  }

  // Lets run_simulator put the engine's set-up messages into the log before the first step.
  platform::testing::FakePlatform& fake() { return fake_; }

  // Runs one script line; throws std::invalid_argument for a bad one.
  ordered_json step(const std::string& line) {
    const std::vector<std::string> w = words_of(line);
    ordered_json consumed = nullptr;
    // at(0) relies on the caller having skipped blank lines.
    const std::string& cmd = w.at(0);
    // The count includes the command word, so need(2) asks for one argument.
    auto need = [&](std::size_t n) {
      if (w.size() < n) throw std::invalid_argument("\"" + cmd + "\" needs an argument");
    };
    if (cmd == "type") {
      need(2);
      bool any = false;
      // The text starts one separator after "type" and is taken from the raw line, so inner and
      // trailing spaces are typed: "type a b" sends a, Space, b.
      for (char c : line.substr(line.find("type") + 5)) {
        const platform::KeyEvent e = character_event(c);
        // handle() stands left of || so that every character reaches the controller even after one
        // was consumed.
        any = controller_.handle(&e, field_) || any;
      }
      consumed = any;
    } else if (cmd == "key" || cmd == "flags") {
      need(2);
      const auto code = key_code_named(w[1]);
      if (!code) throw std::invalid_argument("unknown key \"" + w[1] + "\"");
      platform::KeyEvent e;
      e.key_code = *code;
      for (std::size_t i = 2; i < w.size(); ++i) {
        const auto m = modifier_named(w[i]);
        if (!m) throw std::invalid_argument("unknown modifier \"" + w[i] + "\"");
        e.modifier_flags |= *m;
      }
      // Event time comes from the driven clock: after a single "wait 0.5" it is 0.5, however long
      // the replay really takes.
      e.timestamp = seconds_since_start();
      if (cmd == "flags") {
        e.type = platform::KeyEventType::FlagsChanged;
      } else {
        // A one-character name is its own text; a longer name gets the text of its key, so
        // "return" carries "\r". Shift comes only from the MOD words, not from an uppercase
        // letter.
        e.characters = w[1].size() == 1 ? w[1] : characters_for_key(*code);
      }
      consumed = controller_.handle(&e, field_);
    } else if (cmd == "wait") {
      need(2);
      const double s = std::stod(w[1]);
      // Written as a negated comparison so that NaN, which std::stod accepts, is refused along
      // with negative values.
      if (!(s >= 0)) throw std::invalid_argument("a wait needs a duration of 0 or more seconds");
      // The clock has to move before the loop runs, or timers that fall due within the wait would
      // not fire in this step.
      fake_.clock.advance(std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(s)));
      fake_.main_loop.run_pending();
    } else if (cmd == "click") {
      need(2);
      candidates_.click_row(std::stoll(w[1]));
    } else if (cmd == "secure") {
      need(2);
      fake_.secure_input.set(w[1] == "on");
    } else if (cmd == "mode") {
      need(2);
      const std::string value = w[1] == "roman"      ? frontend::kRomanModeId
                                : w[1] == "japanese" ? frontend::kJapaneseModeId
                                                     : w[1];
      controller_.set_value(value, 0, field_);
    } else if (cmd == "activate") {
      controller_.activate_server(field_);
    } else if (cmd == "deactivate") {
      controller_.deactivate_server(field_);
    } else if (cmd == "commit") {
      controller_.commit_composition(field_);
    } else if (cmd == "menu") {
      need(2);
      const platform::Menu menu = controller_.menu();
      const std::size_t i = std::stoul(w[1]);
      // std::stoul turns "-1" into a huge value, so this one check refuses negative indexes as
      // well.
      if (i >= menu.items.size()) throw std::invalid_argument("no menu item " + w[1]);
      menu.items[i].perform();
    } else if (cmd == "app") {
      need(2);
      field_->set_bundle_identifier(w[1] == "none" ? std::nullopt : std::optional<std::string>(w[1]));
    } else if (cmd == "config") {
      need(3);
      // The setting is changed in a JSON copy of the whole current configuration. Only keys
      // already present there are accepted, which catches misspelt names.
      auto json = nlohmann::json::parse(*frontend::encode_json(bridge_.get_cached_config()));
      if (!json.contains(w[1])) throw std::invalid_argument("unknown setting \"" + w[1] + "\"");
      // The value is the rest of the raw line after the key, so JSON with spaces such as [1, 2]
      // stays in one piece.
      json[w[1]] = nlohmann::json::parse(line.substr(line.find(w[1]) + w[1].size() + 1));
      const auto config = frontend::decode_engine_config(json.dump());
      // A value that does not decode stops here, before update_config, and leaves the bridge's
      // configuration as it was.
      if (!config) throw std::invalid_argument("bad value for \"" + w[1] + "\"");
      bridge_.update_config(*config);
    } else {
      throw std::invalid_argument("unknown command \"" + cmd + "\"");
    }
    // Work that the command queued on the main loop runs now, so its effects appear in this line's
    // trace and not in the next one's.
    fake_.main_loop.run_pending();
    return trace(line, consumed);
  }

  // Draws the last panels recorded by trace(), which may be hidden by now. A panel that was not
  // shown in any trace gets no file.
  void write_pictures() const {
    if (!options_.svg_directory) return;
    std::filesystem::create_directories(*options_.svg_directory);
    if (last_window_) std::ofstream(*options_.svg_directory / "candidate_window.svg") << *last_window_;
    if (last_badge_) std::ofstream(*options_.svg_directory / "correction_badge.svg") << *last_badge_;
  }

 private:
  double seconds_since_start() const { return std::chrono::duration<double>(fake_.clock.now() - start_).count(); }

  // Takes a snapshot of the visible state and empties the recorded lists (insertions, usage
  // events, services, log), so each trace reports only what happened since the one before.
  // `consumed` stays null for commands that send no key event.
  ordered_json trace(const std::string& line, const ordered_json& consumed) {
    ordered_json t;
    t["step"] = ++steps_;
    t["line"] = line;
    t["consumed"] = consumed;
    ordered_json underlines = ordered_json::array();
    for (const auto& u : field_->marked().underlines)
      underlines.push_back({{"start", u.start}, {"length", u.length}, {"style", style_name(u.style)}});
    t["marked"] = {{"text", field_->marked().text}, {"underlines", underlines}};
    t["inserted"] = field_->inserted;
    field_->inserted.clear();
    t["text"] = field_->text();
    ordered_json window = {{"visible", candidates_.panel().is_visible()}};
    // A hidden window is reported as {"visible": false} alone, so its old rows do not show up as
    // current.
    if (candidates_.panel().is_visible()) {
      const auto& m = candidates_.view_model();
      ordered_json rows = ordered_json::array();
      for (const auto& c : m.candidates) rows.push_back(c.surface);
      window["frame"] = rect_json(candidates_.panel().frame());
      window["mode_badge"] = m.mode_badge;
      window["page"] = frontend::page_indicator(m.page, m.total_pages);
      window["selected"] = m.selected_index;
      window["rows"] = rows;
      // Rendered while the panel is visible, because its state at the end of the script may be
      // hidden.
      if (options_.svg_directory) last_window_ = frontend::candidate_window_svg(candidates_.layout());
    }
    t["candidate_window"] = window;
    ordered_json badge = {{"visible", badge_.panel().is_visible()}};
    if (badge_.panel().is_visible()) {
      badge["frame"] = rect_json(badge_.panel().frame());
      badge["text"] = frontend::badge_message(badge_.model());
      if (options_.svg_directory) last_badge_ = frontend::correction_badge_svg(badge_.layout());
    }
    t["badge"] = badge;
    t["idle_rerank_pending"] = controller_.idle_rerank_timer_pending();
    t["usage_events"] = services_.events;
    services_.events.clear();
    t["services"] = services_.services;
    services_.services.clear();
    const auto lines = fake_.log.lines();
    t["log"] = lines;
    fake_.log.clear();
    return t;
  }

  // Both references must outlive the simulation; run_simulator keeps the options and the bridge
  // alive around it.
  const SimulatorOptions& options_;
  frontend::KiroeSharedEngine& bridge_;
  platform::testing::FakePlatform fake_;
  platform::testing::FakeDesktop desktop_;
  HostServices services_;
  frontend::CandidateWindowController candidates_;
  frontend::CorrectionBadgeController badge_;
  std::shared_ptr<RecordingField> field_ = std::make_shared<RecordingField>("com.example.editor");
  // Declared after the fakes, services, panels and field, because members are built in this order
  // and the controller's environment refers to several of them. It is also destroyed before them.
  frontend::KiroeInputController controller_;
  platform::MonotonicTime start_ = fake_.clock.now();
  int steps_ = 0;
  std::optional<std::string> last_window_;
  std::optional<std::string> last_badge_;
};

}  // namespace

int run_simulator(std::istream& script, std::ostream& out, std::ostream& err, const SimulatorOptions& options) {
  // The engine opens before the simulation and its fake log exist, so set-up messages are
  // collected here. Declared before the bridge, this log also outlives it.
  platform::testing::CapturingLog setup_log;
  std::string error;
  auto bridge = open_engine({options.data_directory, options.dictionary, options.model, &setup_log}, error);
  if (!bridge) {
    err << "kiroe-sim: " << error << "\n";
    return 1;
  }
  Simulation sim(options, *bridge);
  // The set-up messages are copied over and come out in the "log" of the first trace.
  for (const std::string& l : setup_log.lines()) sim.fake().log.write(l);
  std::string line;
  int number = 0;
  while (std::getline(script, line)) {
    // Skipped lines count too, so an error names the line as an editor shows it, while the trace's
    // "step" counts executed lines only.
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    line = line.substr(first);
    try {
      out << sim.step(line).dump() << "\n";
    } catch (const std::exception& e) {
      err << "kiroe-sim: line " << number << ": " << e.what() << "\n";
      return 2;
    }
  }
  sim.write_pictures();
  out.flush();
  return 0;
}

}  // namespace kiroe::hosts
