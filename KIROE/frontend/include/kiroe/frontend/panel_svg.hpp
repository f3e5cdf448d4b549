// SVG pictures of the two panels' layout models, for a person to look at (docs/ and
// the simulator's --svg option): every frame and text of the layout as drawn, in a
// light appearance. Pure functions of the layout; thread-safe.
#pragma once

#include <string>

#include "kiroe/frontend/candidate_window.hpp"
#include "kiroe/frontend/correction_badge.hpp"

namespace kiroe::frontend {

std::string candidate_window_svg(const CandidateLayout& layout);
std::string correction_badge_svg(const BadgeLayout& layout);

}  // namespace kiroe::frontend
