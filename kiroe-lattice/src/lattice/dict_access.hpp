// The few facts the lattice reads from the dictionary's POS tables, in one place so the
// cost and grouping rules read as rules rather than as table arithmetic.
#pragma once

#include <cstdint>
#include <span>

#include <kiroe/dict/dictionary.hpp>
#include <kiroe/dict/format.hpp>

namespace kiroe::lattice::detail {

// The class of a POS id; ids beyond the table are PosClass::Other.
inline dict::PosClass pos_class(const dict::Dictionary& dict, std::uint16_t id) {
  return static_cast<dict::PosClass>(dict.pos_class(id));
}

// The same over the class table, for loops that read it once per conversion.
inline dict::PosClass pos_class(std::span<const std::uint8_t> classes, std::uint16_t id) {
  return id < classes.size() ? static_cast<dict::PosClass>(classes[id]) : dict::PosClass::Other;
}

}  // namespace kiroe::lattice::detail
