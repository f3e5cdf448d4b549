/*
 * Turns recent conversion records into a JSON array of objects, keeping the span's order and the
 * order in which keys are set.
 */
#include "kiroe/core/recent.hpp"

#include <nlohmann/json.hpp>

namespace kiroe::core {

std::string recent_conversions_to_json(std::span<const RecentConversionRecord> records) {
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const auto& r : records) {
    nlohmann::ordered_json row = nlohmann::ordered_json::object();
    row["raw_romaji"] = r.raw_romaji;
    row["committed"] = r.committed;
    row["timestamp_unix"] = r.timestamp_unix;
    row["used_typo_correction"] = r.used_typo_correction;
    row["used_reranker"] = r.used_reranker;
    row["had_english"] = r.had_english;
    rows.push_back(std::move(row));
  }
  // dump throws on text that is not valid UTF-8, so one such record empties the whole list.
  try {
    return rows.dump();
  } catch (const std::exception&) {
    return "[]";
  }
}

}  // namespace kiroe::core
