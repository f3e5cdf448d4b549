// Draws a settings view tree as one HTML page. Every control is a small form that
// posts its action to "/action" with the node's path, the kind of action and the
// value; the page server applies it to the tree it drew and answers with the page
// again. Every text from the tree is escaped, so a word, a bundle id or a status line
// can never become markup. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

#include "kiroe/settings/view_tree.hpp"

namespace kiroe::settings {

// & < > " ' as character references; everything else unchanged (UTF-8 passes through).
std::string html_escape(std::string_view text);

// The whole document. `token` is appended to every address the page posts to.
std::string render_html(const ViewTree& tree, std::string_view token, std::string_view title = "KIROE 設定");

}  // namespace kiroe::settings
