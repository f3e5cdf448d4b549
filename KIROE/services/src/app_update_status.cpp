/*
 * Reads the running application's version and build from its bundle, with fallbacks, so that the
 * status holds usable values before the first check. The strict integer parser here also serves
 * the manifest's version comparison.
 */
#include "kiroe/services/app_update_status.hpp"

#include <limits>

namespace kiroe::services {

std::optional<std::int64_t> parse_decimal_int64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulated as a negative number, whose range is one larger, so INT64_MIN parses.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Tests before multiplying, as signed overflow is undefined. With value at
    // -922337203685477580, the digit 8 still fits and reaches INT64_MIN exactly; 9 is refused.
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    // 9223372036854775808 without a minus sign has no positive int64 form, and negating kMin would
    // overflow.
    if (value == kMin) return std::nullopt;
    value = -value;
  }
  return value;
}

std::string bundle_short_version(const platform::Bundle& bundle) {
  return bundle.info_string("CFBundleShortVersionString").value_or("0.1.0");
}

std::int64_t bundle_build_number(const platform::Bundle& bundle) {
  const auto text = bundle.info_string("CFBundleVersion");
  if (!text) return 1;
  return parse_decimal_int64(*text).value_or(1);
}

AppUpdateStatus::AppUpdateStatus(const platform::Bundle& bundle)
    : current_version_(bundle_short_version(bundle)), current_build_(bundle_build_number(bundle)) {}

}  // namespace kiroe::services
