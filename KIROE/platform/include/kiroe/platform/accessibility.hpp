// The accessibility stand-in: whether this process may read other applications' text
// fields, and the focused element with the attributes the surrounding-text capture
// reads (subrole, selected range, character count, value, string for a range). Each
// request is bounded by the messaging time-out given when the element is fetched;
// nullopt means the attribute is missing, failed or timed out. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kiroe/platform/clock.hpp"
#include "kiroe/platform/text_input_client.hpp"

namespace kiroe::platform {

class AccessibleElement {
 public:
  virtual ~AccessibleElement() = default;
  virtual std::optional<std::string> subrole() = 0;
  virtual std::optional<TextRange> selected_text_range() = 0;
  virtual std::optional<std::int64_t> number_of_characters() = 0;
  virtual std::optional<std::string> value() = 0;
  virtual std::optional<std::string> string_for_range(TextRange range) = 0;
};

class Accessibility {
 public:
  virtual ~Accessibility() = default;
  // Asked without prompting the user.
  virtual bool is_process_trusted() const = 0;
  // The system-wide focused element with `timeout` set on the system-wide element and on
  // the element itself; nullptr when there is none or the request failed.
  virtual std::shared_ptr<AccessibleElement> focused_element(Duration timeout) = 0;
};

// Linux has no accessibility bridge to other programs' fields: never trusted.
Accessibility& system_accessibility();

}  // namespace kiroe::platform
