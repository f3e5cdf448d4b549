// FakeAccessibilityTrust: answers `trusted` and counts the prompts asked for.
#pragma once

#include "kiroe/platform/accessibility_trust.hpp"

namespace kiroe::platform::testing {

class FakeAccessibilityTrust final : public AccessibilityTrust {
 public:
  bool is_trusted(bool prompt) override {
    if (prompt) ++prompts;
    ++asked;
    return trusted;
  }
  bool trusted = false;
  int prompts = 0;
  int asked = 0;
};

}  // namespace kiroe::platform::testing
