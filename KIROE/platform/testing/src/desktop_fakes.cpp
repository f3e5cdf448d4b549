// The recording text client and the desktop fakes.
#include "kiroe/platform/testing/desktop_fakes.hpp"

namespace kiroe::platform::testing {
namespace {
// kNotFound prints as "nf", so a hidden range of {kNotFound, 0} appears in the call log as "nf,0".
std::string num(std::int64_t v) { return v == kNotFound ? "nf" : std::to_string(v); }
std::string range_text(TextRange r) { return num(r.location) + "," + num(r.length); }
}  // namespace

TextRange FakeTextClient::marked_range() const {
  if (hide_ranges) return {kNotFound, 0};
  return TextField::marked_range();
}

// hide_ranges is tested before selection_override, so a client that hides its ranges reports
// {kNotFound, 0} even when a test has also set an override.
TextRange FakeTextClient::selected_range() const {
  if (hide_ranges) return {kNotFound, 0};
  if (selection_override) return *selection_override;
  return TextField::selected_range();
}

void FakeTextClient::set_marked_text(const AttributedText& text, TextRange selection, TextRange replacement) {
  // The log entry is added before the text field applies the change and holds the arguments as
  // they were passed.
  calls.push_back("marked " + text.text + " sel=" + range_text(selection) + " repl=" + range_text(replacement));
  TextField::set_marked_text(text, selection, replacement);
}

void FakeTextClient::insert_text(const std::string& text, TextRange replacement) {
  calls.push_back("insert " + text + " repl=" + range_text(replacement));
  TextField::insert_text(text, replacement);
}

std::optional<std::string> FakeTextClient::substring(TextRange range) {
  calls.push_back("substring " + range_text(range));
  // The request is already logged here, so refused ones show up in calls too. A length equal to
  // longest_substring still passes. refuse is tested before it is called because calling an empty
  // std::function throws.
  if (range.length > longest_substring || (refuse && refuse(range))) return std::nullopt;
  return TextField::substring(range);
}

Rect FakeTextClient::line_rectangle(std::int64_t index) {
  calls.push_back("rect " + num(index));
  // An empty rects map means the text field computes the rectangle. Once a test sets one entry, an
  // index without its own entry gets an empty Rect instead of the computed one.
  if (rects.empty()) return TextField::line_rectangle(index);
  const auto it = rects.find(index);
  return it == rects.end() ? Rect{} : it->second;
}

std::optional<MonitorToken> FakeMouse::add_mouse_down_monitor(std::function<void()> handler) {
  if (refuse_monitors) return std::nullopt;
  handlers_[next_] = std::move(handler);
  return next_++;
}

void FakeMouse::remove_monitor(MonitorToken token) { handlers_.erase(token); }

void FakeMouse::click() {
  // Handlers run from a copy because one of them may add or remove a monitor, which would
  // otherwise change the map during the loop. A handler removed during a click therefore still
  // runs in that same click.
  auto copy = handlers_;
  for (auto& [token, h] : copy) h();
}

FakeScreens::FakeScreens() {
  // list and main each get their own copy of this screen, so a test that changes one has to change
  // the other as well.
  const Screen s{{0, 0, 1440, 900}, {0, 0, 1440, 875}};
  list = {s};
  main = s;
}

std::optional<std::string> FakeElement::subrole() {
  ++requests;
  return subrole_value;
}
std::optional<TextRange> FakeElement::selected_text_range() {
  ++requests;
  return range;
}
std::optional<std::int64_t> FakeElement::number_of_characters() {
  ++requests;
  return count;
}
std::optional<std::string> FakeElement::value() {
  ++requests;
  return text;
}
std::optional<std::string> FakeElement::string_for_range(TextRange r) {
  ++requests;
  if (string_for_range_fails || !text) return std::nullopt;
  const std::int64_t n = utf16_length(*text);
  if (r.location < 0 || r.location > n) return std::nullopt;
  // A range running past the end is cut short: for "abc" and {1, 5}, n is 3 and min(5, 3 - 1)
  // gives length 2, so "bc". A location equal to n is accepted and leaves nothing to read.
  return utf16_slice(*text, r.location, std::min(r.length, n - r.location));
}

std::shared_ptr<AccessibleElement> FakeAccessibility::focused_element(Duration timeout) {
  // The count and the timeout are recorded before times_out is looked at, so tests can check them
  // for requests that time out.
  ++focused_requests;
  last_timeout = timeout;
  if (times_out) return nullptr;
  return element;
}

}  // namespace kiroe::platform::testing
