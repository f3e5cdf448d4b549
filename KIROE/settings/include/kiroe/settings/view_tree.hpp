// The settings window's view tree: a small declarative tree of our own (form, section,
// switches, pickers, fields, buttons, texts, stacks, lists, menus, grids) that the
// sections build from the view model and that the HTML renderer draws. Tests inspect
// it and act on it the way a person would: find a control by its label, then click,
// toggle, type or pick. A control is operable only when neither it nor any ancestor
// is disabled; disabling never changes the value a control shows.
//
// Nodes are plain values; actions are closures over the view model, so a tree must
// not outlive the objects its sections were built on. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiroe::settings {

enum class NodeKind {
  Form,
  Section,
  Toggle,
  Picker,
  SegmentedPicker,
  TextField,
  Button,
  Text,
  VStack,
  HStack,
  Spacer,
  List,
  Menu,
  LabeledContent,
  Grid,
};
enum class FontRole { Body, Caption, Caption2, Headline, System12, System12Medium, Monospaced11 };
enum class ColourRole { Primary, Secondary, Red, Green, Blue, Accent };
enum class ButtonStyle { Default, Borderless, Prominent, Plain };

struct PickOption {
  std::string label;
  std::string tag;
};

struct Node {
  NodeKind kind = NodeKind::VStack;
  // The visible label: a section's title, a switch's or button's text, a text's
  // content, a labelled value's label, a menu's title.
  std::string label;
  std::string value;        // a field's text, a picker's selected tag, a labelled value
  std::string placeholder;  // text fields: the prompt (their label is hidden)
  std::string key;          // identity of a list row (keyed rows)
  bool on = false;          // switches; chosen role chips
  bool disabled = false;    // this node only; see ViewTree::is_disabled
  FontRole font = FontRole::Body;
  ColourRole colour = ColourRole::Primary;
  ButtonStyle style = ButtonStyle::Default;
  double spacing = -1;                 // stacks and grids; -1 is the default spacing
  double height = 0;                   // lists: fixed height in points
  double min_width = 0;                // fields, texts and grid columns
  double width = 0, frame_height = 0;  // the form's fixed frame
  std::vector<PickOption> options;     // pickers and menus (a menu's items)
  std::vector<Node> children;

  std::function<void()> on_click;                     // buttons
  std::function<void(bool)> on_toggle;                // switches
  std::function<void(const std::string&)> on_change;  // fields (text), pickers and menus (tag)

  Node&& disable_if(bool condition) && {
    disabled = disabled || condition;
    return std::move(*this);
  }
};

// --- builders, in the order a section reads ---
Node form(double width, double height, std::vector<Node> sections);
Node section(std::string title, std::vector<Node> children);
Node toggle(std::string label, bool on, std::function<void(bool)> act);
Node picker(std::string label, std::string selected, std::vector<PickOption> options,
            std::function<void(const std::string&)> act);
Node segmented(std::string label, std::string selected, std::vector<PickOption> options,
               std::function<void(const std::string&)> act);
Node text_field(std::string placeholder, std::string text, std::function<void(const std::string&)> act,
                double min_width = 0);
Node button(std::string label, std::function<void()> act, ButtonStyle style = ButtonStyle::Default,
            ColourRole colour = ColourRole::Primary);
Node text(std::string content, FontRole font = FontRole::Body, ColourRole colour = ColourRole::Primary);
// Caption font, secondary colour: the explanatory notes and status lines.
Node note(std::string content);
Node vstack(std::vector<Node> children, double spacing = -1);
Node hstack(std::vector<Node> children, double spacing = -1);
Node spacer();
Node list(double height, std::vector<Node> rows);
Node keyed(std::string key, Node row);
Node menu(std::string title, std::vector<PickOption> items, std::function<void(const std::string&)> act);
Node labeled(std::string label, std::string value);
Node grid(double min_column_width, double spacing, std::vector<Node> cells);

// A tree with its nodes addressed by path ("" is the root, "0.2.1" the second child of
// the third child of the first child) so that a page can post an action back to the
// node it drew.
class ViewTree {
 public:
  ViewTree() = default;
  explicit ViewTree(Node root) : root_(std::move(root)) {}
  const Node& root() const { return root_; }

  // Depth first, in drawing order: nodes whose label (or, for a text field, whose
  // placeholder) equals `label`, with their paths.
  std::vector<std::string> find_all(std::string_view label) const;
  // The first such node; `within` limits the search to the subtree of that path.
  std::optional<std::string> find(std::string_view label, std::string_view within = "") const;
  const Node* at(std::string_view path) const;
  // Disabled itself or below a disabled ancestor.
  bool is_disabled(std::string_view path) const;
  // The section whose title is `title`, as a path.
  std::optional<std::string> section_path(std::string_view title) const;

  // Acting on a node. Each returns false, and does nothing, when the path names no node
  // of the right kind, the node is disabled (inherited), or a pick names no option.
  bool click(std::string_view path) const;
  bool toggle(std::string_view path, bool on) const;
  bool type(std::string_view path, const std::string& text) const;
  // Pickers, segmented pickers and menus, by the option's tag.
  bool pick(std::string_view path, const std::string& tag) const;
  // The same by the option's label.
  bool pick_label(std::string_view path, std::string_view option_label) const;

 private:
  const Node* operable(std::string_view path) const;
  Node root_;
};

}  // namespace kiroe::settings
