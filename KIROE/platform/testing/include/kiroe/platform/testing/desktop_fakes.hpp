// Fakes of the desktop facilities and the client protocol for tests: a text field that
// records every protocol call and can refuse ranges, hide its caret range or answer
// chosen rectangles; a mouse with settable position and buttons whose monitor the test
// fires; chosen screens; a workspace that records URLs; accessibility with a scripted
// focused element that counts its requests and can time out or fail; and FakeDesktop
// holding one of each. Main thread only, like what they stand in for.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kiroe/platform/desktop.hpp"
#include "kiroe/platform/text_field.hpp"

namespace kiroe::platform::testing {

class FakeTextClient final : public TextField {
 public:
  explicit FakeTextClient(std::optional<std::string> bundle_id = "com.example.editor")
      : TextField(std::move(bundle_id)) {}

  TextRange marked_range() const override;
  TextRange selected_range() const override;
  void set_marked_text(const AttributedText& text, TextRange selection, TextRange replacement) override;
  void insert_text(const std::string& text, TextRange replacement) override;
  std::optional<std::string> substring(TextRange range) override;
  Rect line_rectangle(std::int64_t index) override;

  // "marked TEXT sel=L,N repl=L,N", "insert TEXT repl=L,N", "substring L,N", "rect I"
  // (NotFound written as "nf").
  std::vector<std::string> calls;
  // Substring requests longer than this are refused; a range request is refused too
  // when `refuse` says so.
  std::int64_t longest_substring = kNotFound;
  std::function<bool(TextRange)> refuse;
  bool hide_ranges = false;  // both ranges answer NotFound
  // Rectangles by index; indexes not listed answer all zeros once this is not empty.
  std::map<std::int64_t, Rect> rects;
  // When set, the selected range answered (as a client with a selection would).
  std::optional<TextRange> selection_override;
};

class FakeMouse final : public Mouse {
 public:
  Point location() const override { return position; }
  std::uint32_t pressed_buttons() const override { return buttons; }
  std::optional<MonitorToken> add_mouse_down_monitor(std::function<void()> handler) override;
  void remove_monitor(MonitorToken token) override;
  // A button press anywhere: every monitor's handler runs.
  void click();
  std::size_t monitor_count() const { return handlers_.size(); }

  Point position{500, 500};
  std::uint32_t buttons = 0;
  bool refuse_monitors = false;

 private:
  std::map<MonitorToken, std::function<void()>> handlers_;
  MonitorToken next_ = 1;
};

class FakeScreens final : public Screens {
 public:
  std::vector<Screen> screens() const override { return list; }
  std::optional<Screen> main_screen() const override { return main; }
  // One 1440 by 900 screen whose visible frame leaves 25 points for the menu bar.
  FakeScreens();
  std::vector<Screen> list;
  std::optional<Screen> main;
};

class FakeWorkspace final : public UrlOpener {
 public:
  bool open_url(const std::string& url) override {
    opened.push_back(url);
    return true;
  }
  std::vector<std::string> opened;
};

class FakeElement final : public AccessibleElement {
 public:
  std::optional<std::string> subrole() override;
  std::optional<TextRange> selected_text_range() override;
  std::optional<std::int64_t> number_of_characters() override;
  std::optional<std::string> value() override;
  std::optional<std::string> string_for_range(TextRange range) override;

  std::optional<std::string> subrole_value;
  std::optional<TextRange> range;
  std::optional<std::int64_t> count;
  std::optional<std::string> text;  // the whole value
  bool string_for_range_fails = false;
  int requests = 0;  // every attribute request
};

class FakeAccessibility final : public Accessibility {
 public:
  bool is_process_trusted() const override { return trusted; }
  std::shared_ptr<AccessibleElement> focused_element(Duration timeout) override;

  bool trusted = true;
  bool times_out = false;  // the focused-element request fails as after its time-out
  std::shared_ptr<FakeElement> element = std::make_shared<FakeElement>();
  int focused_requests = 0;
  Duration last_timeout{};
};

struct FakeDesktop {
  FakeMouse mouse;
  FakeScreens screens;
  ApproximateTextMeasurer measurer;
  FakeWorkspace workspace;
  FakeAccessibility accessibility;
  Desktop desktop{mouse, screens, measurer, workspace, accessibility};
};

}  // namespace kiroe::platform::testing
