// The HTML drawing of the view tree: one element per node, CSS classes for the font
// and colour roles, disabled controls rendered with the disabled attribute (inherited
// from the ancestors, as the tree decides), and a form per control whose submission
// names the node by its path.
#include "kiroe/settings/html_render.hpp"

namespace kiroe::settings {

namespace {

// Turns a ViewTree into one complete HTML page with its style sheet inline. render_html hands the
// tree to a Writer, which walks it depth first and appends markup to a single buffer, then wraps
// the page head around the result. Each node travels with its path, which decides whether it is
// drawn disabled and is posted back by its form, so an action can be matched to the node that was
// drawn. Text taken from nodes goes through html_escape before it joins the markup.
const char* font_class(FontRole f) {
  switch (f) {
    case FontRole::Body: return "f-body";
    case FontRole::Caption: return "f-caption";
    case FontRole::Caption2: return "f-caption2";
    case FontRole::Headline: return "f-headline";
    case FontRole::System12: return "f-s12";
    case FontRole::System12Medium: return "f-s12m";
    case FontRole::Monospaced11: return "f-mono11";
  }
  // Reached only by a value that is no enumerator. Without a default case, compilers can warn when
  // a new role is left out of the switch.
  return "f-body";
}

const char* colour_class(ColourRole c) {
  switch (c) {
    case ColourRole::Primary: return "c-primary";
    case ColourRole::Secondary: return "c-secondary";
    case ColourRole::Red: return "c-red";
    case ColourRole::Green: return "c-green";
    case ColourRole::Blue: return "c-blue";
    case ColourRole::Accent: return "c-accent";
  }
  return "c-primary";
}

const char* style_class(ButtonStyle s) {
  switch (s) {
    case ButtonStyle::Default: return "b-default";
    case ButtonStyle::Borderless: return "b-borderless";
    case ButtonStyle::Prominent: return "b-prominent";
    case ButtonStyle::Plain: return "b-plain";
  }
  return "b-default";
}

// The class names here must match those from the functions above and those written out in
// Writer::node. A role without a rule, such as c-primary or b-default, keeps the inherited or
// general look.
constexpr std::string_view kStyle = R"(
body{margin:0;background:#ececec;font-family:"IPAGothic","IPAPGothic",sans-serif;font-size:13px;color:#1d1d1f}
main{width:700px;min-height:800px;margin:0 auto;padding:12px 16px;box-sizing:border-box}
section{background:#fff;border-radius:8px;margin:0 0 14px;padding:8px 12px}
section>h2{font-size:13px;font-weight:600;margin:0 0 6px;color:#555}
section>*:not(h2){margin:4px 0}
.v{display:flex;flex-direction:column;align-items:flex-start}
.h{display:flex;flex-direction:row;align-items:center;flex-wrap:nowrap;width:100%}
.spacer{flex:1}
.list{overflow-y:auto;border:1px solid #ddd;border-radius:4px;width:100%;box-sizing:border-box;padding:2px 6px}
.grid{display:grid;width:100%}
.labeled{display:flex;width:100%}.labeled>.value{margin-left:auto;color:#555}
form{display:inline;margin:0}
.disabled{opacity:.45}
label.toggle{display:flex;align-items:center;gap:6px}
input[type=text]{border:1px solid #bbb;border-radius:5px;padding:3px 6px;font:inherit}
button{font:inherit;border-radius:5px;border:1px solid #bbb;background:#fafafa;padding:2px 10px;cursor:pointer}
button:disabled{cursor:default}
.b-borderless,.b-plain{border:none;background:none}
.b-prominent{background:#0a64d8;color:#fff;border-color:#0a64d8}
.seg{display:inline-flex;border:1px solid #bbb;border-radius:6px;overflow:hidden}
.seg button{border:none;border-radius:0;border-right:1px solid #bbb}.seg button.sel{background:#0a64d8;color:#fff}
.chip{padding:4px 10px;border-radius:999px;width:100%;text-align:left}
.chip.on{background:rgba(10,100,216,.22)}.chip:not(.on){background:rgba(0,0,0,.06)}
.f-caption{font-size:11px}.f-caption2{font-size:10px;padding:2px 5px;border-radius:4px;background:rgba(128,128,128,.14)}
.f-s12{font-size:12px}.f-s12m{font-size:12px;font-weight:500}.f-mono11{font-family:monospace;font-size:11px}
.c-secondary{color:#6e6e73}.c-red{color:#d70015}.c-green{color:#1a8f2f}.c-blue{color:#0a64d8}.c-accent{color:#0a64d8}
)";

class Writer {
 public:
  // The token is escaped once here because open_form puts it into an attribute of each form. The
  // tree is held by reference and must outlive the Writer.
  Writer(const ViewTree& tree, std::string_view token) : tree_(tree), token_(html_escape(token)) {}

  // `n` must be the node that `path` names in the tree, since the disabled state is looked up by
  // path while everything else is read from `n`.
  void node(const Node& n, const std::string& path) {
    // Includes disabled ancestors, so a button inside a disabled stack gets the disabled attribute
    // itself; n.disabled alone would leave it clickable.
    const bool off = tree_.is_disabled(path);
    switch (n.kind) {
      case NodeKind::Form:
        out_ += "<main>";
        children(n, path);
        out_ += "</main>";
        break;
      case NodeKind::Section:
        // For a section directly under the form, this id is the anchor that open_form builds: the
        // third section is "s2".
        out_ += "<section id=\"s" + path + "\"><h2>" + html_escape(n.label) + "</h2>";
        children(n, path);
        out_ += "</section>";
        break;
      case NodeKind::VStack:
      case NodeKind::HStack:
        out_ += std::string("<div class=\"") + (n.kind == NodeKind::VStack ? "v" : "h") + (off ? " disabled" : "") +
                "\"" + gap(n.spacing) + ">";
        children(n, path);
        out_ += "</div>";
        break;
      case NodeKind::Spacer: out_ += "<div class=\"spacer\"></div>"; break;
      case NodeKind::List:
        out_ += "<div class=\"list\" style=\"height:" + std::to_string(static_cast<int>(n.height)) + "px\">";
        // Rows are looped over here rather than in children() because each needs a wrapper
        // carrying its key. The wrapper adds no path step: row 3 of list "0.1" is still "0.1.3".
        for (std::size_t i = 0; i < n.children.size(); ++i) {
          out_ += "<div class=\"row\" data-key=\"" + html_escape(n.children[i].key) + "\">";
          node(n.children[i], child(path, i));
          out_ += "</div>";
        }
        out_ += "</div>";
        break;
      case NodeKind::Grid:
        // As many equal columns as fit, none narrower than min_width. A negative spacing means the
        // default gap of 8px.
        out_ += "<div class=\"grid" + std::string(off ? " disabled" : "") +
                "\" style=\"grid-template-columns:repeat(auto-fill,minmax(" +
                std::to_string(static_cast<int>(n.min_width)) +
                "px,1fr));gap:" + std::to_string(static_cast<int>(n.spacing < 0 ? 8 : n.spacing)) + "px\">";
        children(n, path);
        out_ += "</div>";
        break;
      case NodeKind::Text:
        out_ += std::string("<span class=\"") + font_class(n.font) + " " + colour_class(n.colour) + "\"" +
                min_width(n.min_width) + ">" + html_escape(n.label) + "</span>";
        break;
      case NodeKind::LabeledContent:
        out_ += "<div class=\"labeled\"><span class=\"label\">" + html_escape(n.label) +
                "</span><span class=\"value\">" + html_escape(n.value) + "</span></div>";
        break;
      case NodeKind::Toggle:
        // Browsers leave an unchecked box out of a submission, so switching on posts value=1 while
        // switching off posts only the path and op.
        open_form(path, "toggle");
        out_ += "<label class=\"toggle" + std::string(off ? " disabled" : "") +
                "\"><input type=\"checkbox\" name=\"value\" value=\"1\" onchange=\"this.form.submit()\"" +
                (n.on ? " checked" : "") + (off ? " disabled" : "") + "><span>" + html_escape(n.label) +
                "</span></label></form>";
        break;
      case NodeKind::Button:
        open_form(path, "click");
        out_ += std::string("<button type=\"submit\" class=\"") + style_class(n.style) + " " + colour_class(n.colour) +
                " " + font_class(n.font) + (n.style == ButtonStyle::Plain ? std::string(" chip") : "") +
                (n.on ? " on" : "") + "\"" + (off ? " disabled" : "") + ">" + html_escape(n.label) + "</button></form>";
        break;
      case NodeKind::TextField:
        // The change event fires when an edit is committed, not on each keystroke, so typing does
        // not reload the page. The placeholder doubles as the accessible name because the field
        // has no visible label.
        open_form(path, "type");
        out_ += "<input type=\"text\" name=\"value\" value=\"" + html_escape(n.value) + "\" placeholder=\"" +
                html_escape(n.placeholder) + "\" aria-label=\"" + html_escape(n.placeholder) +
                "\" onchange=\"this.form.submit()\"" + min_width(n.min_width) + (off ? " disabled" : "") + "></form>";
        break;
      case NodeKind::Picker:
      case NodeKind::Menu:
        open_form(path, "pick");
        out_ += "<label" + std::string(off ? " class=\"disabled\"" : "") + ">";
        if (n.kind == NodeKind::Picker) out_ += "<span>" + html_escape(n.label) + "</span> ";
        out_ += "<select name=\"value\" onchange=\"this.form.submit()\"" + std::string(off ? " disabled" : "") +
                " aria-label=\"" + html_escape(n.label) + "\">";
        // The title is a selected but disabled entry, so picking even the first real item is a
        // change and submits the form. A menu's n.value is not used.
        if (n.kind == NodeKind::Menu)
          out_ += "<option value=\"\" selected disabled>" + html_escape(n.label) + "</option>";
        for (const auto& o : n.options)
          out_ += "<option value=\"" + html_escape(o.tag) + "\"" +
                  (n.kind == NodeKind::Picker && o.tag == n.value ? " selected" : "") + ">" + html_escape(o.label) +
                  "</option>";
        out_ += "</select></label></form>";
        break;
      case NodeKind::SegmentedPicker:
        // Each option is a submit button with the same name, and a browser sends only the one
        // pressed, so the clicked tag arrives as value without any script.
        open_form(path, "pick");
        out_ += "<span class=\"seg\" role=\"radiogroup\" aria-label=\"" + html_escape(n.label) + "\">";
        for (const auto& o : n.options)
          out_ += "<button type=\"submit\" name=\"value\" value=\"" + html_escape(o.tag) + "\"" +
                  (o.tag == n.value ? " class=\"sel\" aria-checked=\"true\"" : "") + (off ? " disabled" : "") + ">" +
                  html_escape(o.label) + "</button>";
        out_ += "</span></form>";
        break;
    }
  }

  // Moves the buffer out, so call it once, after the walk is done.
  std::string take() { return std::move(out_); }

 private:
  // Must build paths the way ViewTree reads them: the root is "", its child 2 is "2" with no
  // leading dot, and that node's first child is "2.0".
  static std::string child(const std::string& path, std::size_t i) {
    return path.empty() ? std::to_string(i) : path + "." + std::to_string(i);
  }
  void children(const Node& n, const std::string& path) {
    for (std::size_t i = 0; i < n.children.size(); ++i) node(n.children[i], child(path, i));
  }
  // Negative asks for the default of 8px, while 0 is a real value and gives no gap. Fractions are
  // cut off: 6.5 becomes 6px.
  static std::string gap(double spacing) {
    return spacing < 0 ? " style=\"gap:8px\"" : " style=\"gap:" + std::to_string(static_cast<int>(spacing)) + "px\"";
  }
  static std::string min_width(double w) {
    return w > 0 ? " style=\"min-width:" + std::to_string(static_cast<int>(w)) + "px\"" : "";
  }
  // Leaves the form open: the caller adds its control and the closing tag. The path goes in
  // unescaped because child() makes it from digits and dots only. For "2.0.1" the anchor is "s2";
  // a path without a dot is used whole, as substr accepts npos as a length.
  void open_form(const std::string& path, const char* op) {
    // The section's anchor brings the reader back to where they acted.
    const std::string anchor = "s" + path.substr(0, path.find('.'));
    out_ += "<form method=\"post\" action=\"/action?t=" + token_ + "#" + anchor +
            "\"><input type=\"hidden\" name=\"path\" value=\"" + path +
            "\"><input type=\"hidden\" name=\"op\" value=\"" + op + "\">";
  }

  const ViewTree& tree_;
  std::string token_;
  std::string out_;
};

}  // namespace

// Fits both element text and quoted attributes, as both kinds of quote are replaced. Working byte
// by byte is sound for UTF-8, whose multibyte characters contain no ASCII bytes. Apply it once per
// text, since a second pass would turn "&lt;" into "&amp;lt;".
std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string render_html(const ViewTree& tree, std::string_view token, std::string_view title) {
  Writer w(tree, token);
  // The walk starts at the empty path, which is how the tree addresses its root.
  w.node(tree.root(), "");
  return "<!DOCTYPE html><html lang=\"ja\"><head><meta charset=\"utf-8\"><title>" + html_escape(title) +
         "</title><style>" + std::string(kStyle) + "</style></head><body>" + w.take() + "</body></html>";
}

}  // namespace kiroe::settings
