// SurroundingTextReader: the input controller's read of the text before and after the
// caret, sent to the engine as its left and right context before every consumed key,
// candidate click and idle re-rank. It asks the client field first (512 then 64 units
// to the left and 64 to the right with full-field context, 16 each side without),
// counts clients that give no caret range and leaves an application alone for 30 s
// after three failures in a row, and with both context settings on falls back to the
// accessibility read of the focused element (0.05 s time-out per request, the answer
// reused for 0.25 s, the whole value read only up to 50,000 characters).
//
// An absent side means nothing is known; an empty one that the caret is at that edge.
// Owned by one controller; main thread only.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "kiroe/frontend/data_models.hpp"
#include "kiroe/frontend/session_client.hpp"
#include "kiroe/platform/accessibility.hpp"
#include "kiroe/platform/clock.hpp"
#include "kiroe/platform/secure_input.hpp"
#include "kiroe/platform/text_input_client.hpp"

namespace kiroe::frontend {

struct SurroundingContext {
  ContextText left;
  ContextText right;
  friend bool operator==(const SurroundingContext&, const SurroundingContext&) = default;
};

class SurroundingTextReader {
 public:
  SurroundingTextReader(platform::Clock& clock, platform::SecureInput& secure_input,
                        platform::Accessibility& accessibility)
      : clock_(clock), secure_input_(secure_input), accessibility_(accessibility) {}

  SurroundingContext extract(platform::TextInputClient* client, const EngineConfigModel& config);
  // Drops the accessibility cache (activation, deactivation, commit requests, secure input).
  void forget_cache() { cache_.reset(); }

  struct FailState {
    int count = 0;
    double blocked_until = 0;  // seconds on the clock; 0 when not blocked
  };
  const std::map<std::string, FailState, std::less<>>& fail_state() const { return fail_state_; }

  static constexpr int kFailuresBeforeBlock = 3;
  static constexpr double kBlockSeconds = 30;
  static constexpr double kCacheSeconds = 0.25;
  static constexpr std::int64_t kLargestWholeValue = 50000;

 private:
  struct CachedContext {
    double timestamp = 0;
    std::optional<std::string> bundle_id;
    ContextText left;
    ContextText right;
  };
  double now_seconds() const;
  void count_failure(const std::string& bundle_id, double t0);
  SurroundingContext accessibility_read(const std::optional<std::string>& bundle_id);
  SurroundingContext read_focused_element(const std::optional<std::string>& bundle_id, double t1);

  platform::Clock& clock_;
  platform::SecureInput& secure_input_;
  platform::Accessibility& accessibility_;
  std::map<std::string, FailState, std::less<>> fail_state_;
  std::optional<CachedContext> cache_;
};

}  // namespace kiroe::frontend
