// One entry of the in-memory list of recent conversions that the settings window shows
// (never written to disk), and the JSON the C interface hands out for the list.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kiroe::core {

struct RecentConversionRecord {
  std::string raw_romaji;
  std::string committed;
  std::uint64_t timestamp_unix = 0;
  bool used_typo_correction = false;
  bool used_reranker = false;
  bool had_english = false;

  bool operator==(const RecentConversionRecord&) const = default;
};

// A compact JSON array of the records in the given order, each object's keys in
// declaration order; "[]" when writing fails (a text that is not UTF-8).
std::string recent_conversions_to_json(std::span<const RecentConversionRecord> records);

}  // namespace kiroe::core
