// Builders and the path-addressed lookups and actions of the settings view tree.
#include "kiroe/settings/view_tree.hpp"

#include <charconv>

namespace kiroe::settings {

namespace {

// Describes the settings window as a tree of plain Node values with callbacks, and lets a caller
// find and operate its nodes without a real window. The builders fill a Node by way of make().
// Lookups return a path of child indices joined by dots, with the empty path for the root, and
// walk() resolves such a path for the queries and actions. An action checks that the node is
// enabled, of the right kind and has a callback, so false means that nothing was run. Paths are
// positions, so they hold only for the tree they were taken from.
Node make(NodeKind kind, std::string label = {}) {
  Node n;
  n.kind = kind;
  n.label = std::move(label);
  return n;
}

// Walks `path` ("", "3", "3.0.2"); nullptr for a malformed or missing step. Records
// whether any node on the way is disabled.
const Node* walk(const Node& root, std::string_view path, bool* disabled) {
  const Node* n = &root;
  bool off = n->disabled;
  while (!path.empty()) {
    const auto dot = path.find('.');
    const std::string_view step = path.substr(0, dot);
    std::size_t i = 0;
    const auto [end, ec] = std::from_chars(step.data(), step.data() + step.size(), i);
    // from_chars() stops quietly at the first character that is not a digit, so 3x would parse as
    // 3; comparing end with the end of the step rejects it. The index is checked before children
    // is accessed.
    if (ec != std::errc{} || end != step.data() + step.size() || step.empty() || i >= n->children.size())
      return nullptr;
    n = &n->children[i];
    // Once set, this stays set, so a control inside a disabled section counts as disabled even if
    // its own flag is clear.
    off = off || n->disabled;
    // For 3.0.2 the rounds take 3, then 0, then 2; the last step has no dot and leaves an empty
    // path, which ends the loop.
    path = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
  }
  if (disabled) *disabled = off;
  return n;
}

// The root's path is empty and takes no dot: child 3 of the root is 3, and child 0 of that is 3.0.
std::string child_path(const std::string& parent, std::size_t i) {
  return parent.empty() ? std::to_string(i) : parent + "." + std::to_string(i);
}

void collect(const Node& n, const std::string& path, std::string_view label, std::vector<std::string>& out) {
  // Text fields are found by their placeholder, as text_field() leaves the label empty. The
  // emptiness test stops a search for an empty label from matching every unlabelled field.
  const bool hit = n.kind == NodeKind::TextField ? n.placeholder == label || (!n.label.empty() && n.label == label)
                                                 : n.label == label;
  if (hit) out.push_back(path);
  // Parents are recorded before their children and siblings from first to last, so the first hit
  // is the topmost in reading order.
  for (std::size_t i = 0; i < n.children.size(); ++i) collect(n.children[i], child_path(path, i), label, out);
}

}  // namespace

Node form(double width, double height, std::vector<Node> sections) {
  Node n = make(NodeKind::Form);
  n.width = width;
  // A form's height goes to frame_height, whereas list() sets height; the two fields are not
  // interchangeable.
  n.frame_height = height;
  n.children = std::move(sections);
  return n;
}

Node section(std::string title, std::vector<Node> children) {
  Node n = make(NodeKind::Section, std::move(title));
  n.children = std::move(children);
  return n;
}

Node toggle(std::string label, bool on, std::function<void(bool)> act) {
  Node n = make(NodeKind::Toggle, std::move(label));
  n.on = on;
  n.on_toggle = std::move(act);
  return n;
}

Node picker(std::string label, std::string selected, std::vector<PickOption> options,
            std::function<void(const std::string&)> act) {
  Node n = make(NodeKind::Picker, std::move(label));
  n.value = std::move(selected);
  n.options = std::move(options);
  n.on_change = std::move(act);
  return n;
}

Node segmented(std::string label, std::string selected, std::vector<PickOption> options,
               std::function<void(const std::string&)> act) {
  // Built as a picker and then given its own kind, so both hold the same data and pick() treats
  // them alike. hstack() uses vstack() in the same way.
  Node n = picker(std::move(label), std::move(selected), std::move(options), std::move(act));
  n.kind = NodeKind::SegmentedPicker;
  return n;
}

Node text_field(std::string placeholder, std::string text, std::function<void(const std::string&)> act,
                double min_width) {
  Node n = make(NodeKind::TextField);
  n.placeholder = std::move(placeholder);
  n.value = std::move(text);
  n.on_change = std::move(act);
  n.min_width = min_width;
  return n;
}

Node button(std::string label, std::function<void()> act, ButtonStyle style, ColourRole colour) {
  Node n = make(NodeKind::Button, std::move(label));
  n.on_click = std::move(act);
  n.style = style;
  n.colour = colour;
  return n;
}

// The content is stored as the label, so find() can locate a piece of text by its wording.
Node text(std::string content, FontRole font, ColourRole colour) {
  Node n = make(NodeKind::Text, std::move(content));
  n.font = font;
  n.colour = colour;
  return n;
}

Node note(std::string content) { return text(std::move(content), FontRole::Caption, ColourRole::Secondary); }

Node vstack(std::vector<Node> children, double spacing) {
  Node n = make(NodeKind::VStack);
  n.children = std::move(children);
  n.spacing = spacing;
  return n;
}

Node hstack(std::vector<Node> children, double spacing) {
  Node n = vstack(std::move(children), spacing);
  n.kind = NodeKind::HStack;
  return n;
}

Node spacer() { return make(NodeKind::Spacer); }

Node list(double height, std::vector<Node> rows) {
  Node n = make(NodeKind::List);
  n.height = height;
  n.children = std::move(rows);
  return n;
}

// The row is taken by value and handed back with its key set, so it can wrap any builder's result
// in place.
Node keyed(std::string key, Node row) {
  row.key = std::move(key);
  return row;
}

Node menu(std::string title, std::vector<PickOption> items, std::function<void(const std::string&)> act) {
  Node n = make(NodeKind::Menu, std::move(title));
  n.options = std::move(items);
  n.on_change = std::move(act);
  return n;
}

Node labeled(std::string label, std::string value) {
  Node n = make(NodeKind::LabeledContent, std::move(label));
  n.value = std::move(value);
  return n;
}

Node grid(double min_column_width, double spacing, std::vector<Node> cells) {
  Node n = make(NodeKind::Grid);
  // For a grid, min_width holds the smallest column width rather than the width of the node
  // itself.
  n.min_width = min_column_width;
  n.spacing = spacing;
  n.children = std::move(cells);
  return n;
}

std::vector<std::string> ViewTree::find_all(std::string_view label) const {
  std::vector<std::string> out;
  collect(root_, "", label, out);
  return out;
}

std::optional<std::string> ViewTree::find(std::string_view label, std::string_view within) const {
  const Node* base = walk(root_, within, nullptr);
  if (!base) return std::nullopt;
  std::vector<std::string> out;
  // Seeding the search with within makes the results full paths from the root: a hit on the first
  // child below 3 comes back as 3.0. The base node itself can match as well.
  collect(*base, std::string(within), label, out);
  if (out.empty()) return std::nullopt;
  return out.front();
}

const Node* ViewTree::at(std::string_view path) const { return walk(root_, path, nullptr); }

bool ViewTree::is_disabled(std::string_view path) const {
  bool off = false;
  // A path that leads nowhere is reported as disabled, in keeping with operable(), which refuses
  // it too.
  return walk(root_, path, &off) ? off : true;
}

// Looks at direct children of the root only, so a nested section is not found; of two with the
// same title the first is returned.
std::optional<std::string> ViewTree::section_path(std::string_view title) const {
  for (std::size_t i = 0; i < root_.children.size(); ++i)
    if (root_.children[i].kind == NodeKind::Section && root_.children[i].label == title) return std::to_string(i);
  return std::nullopt;
}

// Shared gate of the actions: nullptr for a missing node and also for one that is disabled itself
// or through an ancestor.
const Node* ViewTree::operable(std::string_view path) const {
  bool off = false;
  const Node* n = walk(root_, path, &off);
  return n && !off ? n : nullptr;
}

bool ViewTree::click(std::string_view path) const {
  const Node* n = operable(path);
  if (!n || n->kind != NodeKind::Button || !n->on_click) return false;
  n->on_click();
  return true;
}

bool ViewTree::toggle(std::string_view path, bool on) const {
  const Node* n = operable(path);
  if (!n || n->kind != NodeKind::Toggle || !n->on_toggle) return false;
  n->on_toggle(on);
  return true;
}

bool ViewTree::type(std::string_view path, const std::string& text) const {
  const Node* n = operable(path);
  if (!n || n->kind != NodeKind::TextField || !n->on_change) return false;
  // Passes on the complete new text, not a keystroke. The node's own value is left alone; a
  // changed value shows up when the tree is built again.
  n->on_change(text);
  return true;
}

bool ViewTree::pick(std::string_view path, const std::string& tag) const {
  const Node* n = operable(path);
  if (!n || !n->on_change ||
      (n->kind != NodeKind::Picker && n->kind != NodeKind::SegmentedPicker && n->kind != NodeKind::Menu))
    return false;
  // The tag must belong to one of the node's options, so a caller cannot send the callback a value
  // that the control does not offer.
  for (const auto& o : n->options)
    if (o.tag == tag) {
      n->on_change(tag);
      return true;
    }
  return false;
}

bool ViewTree::pick_label(std::string_view path, std::string_view option_label) const {
  // at() ignores the disabled state, but the choice is still refused on a disabled control,
  // because pick() makes that check. If two options share a label, the first one decides.
  const Node* n = at(path);
  if (!n) return false;
  for (const auto& o : n->options)
    if (o.label == option_label) return pick(path, o.tag);
  return false;
}

}  // namespace kiroe::settings
