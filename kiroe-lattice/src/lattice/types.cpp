// The two small text predicates of the data model, shared by the English-node builder,
// the lattice construction and the transition cost.
#include <kiroe/lattice/types.hpp>

#include <kiroe/util/text.hpp>

#include "lattice/stages.hpp"

namespace kiroe::lattice {

bool is_ascii_contraction(std::string_view text) {
  const auto apos = text.find('\'');
  if (apos == std::string_view::npos || apos == 0) return false;
  for (std::size_t i = 0; i < apos; ++i) {
    if (!util::is_ascii_alpha(text[i])) return false;
  }
  const std::string tail = util::ascii_lower(text.substr(apos + 1));
  return tail == "d" || tail == "m" || tail == "s" || tail == "t" || tail == "re" || tail == "ve" || tail == "ll";
}

bool is_ascii_en_punct_surface(std::string_view surface) {
  if (surface.size() != 1) return false;
  switch (surface[0]) {
    case '!':
    case '"':
    case '\'':
    case '(':
    case ')':
    case ',':
    case '.':
    case ':':
    case ';':
    case '?':
    case '[':
    case ']':
    case '{':
    case '}': return true;
    default: return false;
  }
}

}  // namespace kiroe::lattice
