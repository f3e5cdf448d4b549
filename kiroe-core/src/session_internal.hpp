// Helpers shared by the session's source files; not part of the public header.
#pragma once

#include <vector>

#include "kiroe/lattice/types.hpp"

namespace kiroe::core {

// Puts `current` (what the clause showed before its full list was built) at the top
// of `list`: inserted when missing, moved up unless the clause carries a correction
// note.
void keep_shown_surface_first(std::vector<lattice::ClauseCandidate>& list, const lattice::ClauseCandidate& current,
                              bool has_note);

}  // namespace kiroe::core
