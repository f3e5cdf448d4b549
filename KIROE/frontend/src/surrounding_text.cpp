// The surrounding-text read: the client's ranges, the failure counter and the
// accessibility fallback with its cache.
#include "kiroe/frontend/surrounding_text.hpp"

#include <algorithm>
#include <chrono>
#include <span>

namespace kiroe::frontend {
namespace {

using platform::TextRange;

// Reads the text around the caret, first from the text client and, when the configuration allows
// it, through accessibility as a fallback. extract() locates the caret, tries the left windows
// from wide to narrow, reads the right side, and records success or failure per bundle id; an app
// that keeps failing is not asked for its text for a while. accessibility_read() wraps
// read_focused_element() in a short-lived cache. fail_state_ and cache_ have no lock here, so
// calls on one reader must not overlap.
constexpr std::int64_t kFullLeftWindows[] = {512, 64};
constexpr std::int64_t kShortWindow = 16;
constexpr std::int64_t kFullRightWindow = 64;
constexpr std::int64_t kShortLeftCharacters = 15;
constexpr std::int64_t kAxLeftWindow = 512;
constexpr std::int64_t kAxRightWindow = 64;
constexpr auto kAxTimeout = std::chrono::milliseconds(50);

}  // namespace

double SurroundingTextReader::now_seconds() const {
  return std::chrono::duration<double>(clock_.now().time_since_epoch()).count();
}

// blocked_until stays 0 until the count reaches kFailuresBeforeBlock. The count survives an
// expired block, so a single further failure starts the next one at once; only a successful left
// read resets it.
void SurroundingTextReader::count_failure(const std::string& bundle_id, double t0) {
  FailState& s = fail_state_[bundle_id];
  s.count += 1;
  s.blocked_until = s.count < kFailuresBeforeBlock ? 0 : t0 + kBlockSeconds;
}

SurroundingContext SurroundingTextReader::extract(platform::TextInputClient* client, const EngineConfigModel& config) {
  if (secure_input_.is_enabled() || client == nullptr) return {};
  const std::optional<std::string> bundle_id = client->bundle_identifier();
  const double t0 = now_seconds();
  const bool full_field = config.use_full_field_context;
  const bool ax_allowed = full_field && config.use_accessibility_context;

  if (bundle_id) {
    const auto it = fail_state_.find(*bundle_id);
    if (it != fail_state_.end() && t0 < it->second.blocked_until) {
      return ax_allowed ? accessibility_read(bundle_id) : SurroundingContext{};
    }
  }

  // A marked range takes precedence over the selection, so the left text ends where the marked
  // text begins (p) and the right text starts after it (q).
  TextRange caret = client->marked_range();
  if (!caret.found()) caret = client->selected_range();
  if (!caret.found()) {
    if (bundle_id) count_failure(*bundle_id, t0);
    return ax_allowed ? accessibility_read(bundle_id) : SurroundingContext{};
  }
  const std::int64_t p = caret.location;
  const std::int64_t q = p + caret.length;

  SurroundingContext result;
  // At the very start the left text is known to be empty, which counts as success and not as a
  // failed read.
  if (p == 0) {
    result.left = std::string();
  } else {
    const std::span<const std::int64_t> windows =
        full_field ? std::span<const std::int64_t>(kFullLeftWindows) : std::span<const std::int64_t>(&kShortWindow, 1);
    for (const std::int64_t w : windows) {
      const std::int64_t s = std::max<std::int64_t>(0, p - w);
      if (auto text = client->substring({s, p - s})) {
        result.left = std::move(*text);
        break;
      }
    }
  }
  if (auto text = client->substring({q, full_field ? kFullRightWindow : kShortWindow})) result.right = std::move(*text);

  if (bundle_id) {
    if (result.left) {
      fail_state_.erase(*bundle_id);
    } else {
      count_failure(*bundle_id, t0);
    }
  }

  // Few characters far into the field suggest the client gave only part of the text: 3 characters
  // at p = 200 try accessibility, 3 at p = 10 do not.
  const bool wants_ax =
      ax_allowed && (!result.left || (platform::perceived_length(*result.left) <= kShortLeftCharacters && p > 16));
  if (!wants_ax) return result;
  SurroundingContext ax = accessibility_read(bundle_id);
  if (!ax.left) return result;
  if (!result.left || platform::perceived_length(*result.left) < platform::perceived_length(*ax.left)) {
    result.left = std::move(ax.left);
  }
  if (!result.right) result.right = std::move(ax.right);
  return result;
}

SurroundingContext SurroundingTextReader::accessibility_read(const std::optional<std::string>& bundle_id) {
  // Checked before the cache, so stored text isn't returned once secure input is on.
  if (!accessibility_.is_process_trusted() || secure_input_.is_enabled()) return {};
  const double t1 = now_seconds();
  if (cache_ && cache_->bundle_id == bundle_id && t1 - cache_->timestamp <= kCacheSeconds) {
    return {cache_->left, cache_->right};
  }
  SurroundingContext texts = read_focused_element(bundle_id, t1);
  // Empty results are cached too, so a failing element isn't asked again for the same bundle id
  // until the entry is older than kCacheSeconds.
  cache_ = CachedContext{t1, bundle_id, texts.left, texts.right};
  return texts;
}

SurroundingContext SurroundingTextReader::read_focused_element(const std::optional<std::string>&, double) {
  const auto element = accessibility_.focused_element(kAxTimeout);
  if (!element) return {};
  if (element->subrole() == "AXSecureTextField") return {};
  const std::optional<TextRange> range = element->selected_text_range();
  if (!range || !range->found() || range->location < 0) return {};
  std::int64_t a = range->location;
  std::int64_t e = a + std::max<std::int64_t>(0, range->length);
  const std::optional<std::int64_t> count = element->number_of_characters();
  if (count) {
    // Clamps a range that runs past the text: count 100, location 90, length 30 gives a = 90, e =
    // 100.
    a = std::min(a, *count);
    e = std::min(e, *count);
  }

  const std::int64_t s = std::max<std::int64_t>(0, a - kAxLeftWindow);
  std::optional<std::string> left;
  if (a == s) {
    left = std::string();
  } else {
    left = element->string_for_range({s, a - s});
  }
  if (left) {
    std::string right;
    if (!(count && *count - e < 1)) {
      const std::int64_t k = count ? std::min<std::int64_t>(*count - e, kAxRightWindow) : kAxRightWindow;
      right = element->string_for_range({e, k}).value_or(std::string());
    }
    return {std::move(left), std::move(right)};
  }

  // A field whose range requests fail: read its value whole when it is not too large.
  if (count && *count > kLargestWholeValue) return {};
  const std::optional<std::string> value = element->value();
  if (!value || value->empty()) return {};
  const std::int64_t length = platform::utf16_length(*value);
  // Clamps again to the value's real length: length 600 with a = e = 550 gives from = 38, so 512
  // units left and 50 right.
  const std::int64_t m = std::min(length, a);
  const std::int64_t from = std::max<std::int64_t>(0, m - kAxLeftWindow);
  const std::int64_t f = std::min(length, e);
  return {platform::utf16_slice(*value, from, m - from),
          platform::utf16_slice(*value, f, std::min<std::int64_t>(length - f, kAxRightWindow))};
}

}  // namespace kiroe::frontend
