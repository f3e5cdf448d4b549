// The few facts the lattice reads from the dictionary's POS tables, in one place so the
// cost and grouping rules read as rules rather than as table arithmetic.
#pragma once

#include <cstdint>

#include <kiroe/dict/dictionary.hpp>
#include <kiroe/dict/format.hpp>

namespace kiroe::lattice::detail {

// The class byte of a POS id; ids beyond the table are class 0 ("other").
inline std::uint8_t pos_class(const dict::Dictionary& dict, std::uint16_t id) {
  return dict.pos_class(id);
}

}  // namespace kiroe::lattice::detail
