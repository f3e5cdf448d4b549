// Decoding and encoding the engine's session replies.
#include "kiroe/frontend/reply_models.hpp"

#include "decode_support.hpp"

namespace kiroe::frontend {

using detail::ObjectReader;
using util::json::Value;

// Turns the engine's JSON replies into model structs and back again. Each decode_value overload
// reads one JSON object through an ObjectReader and takes its verdict from detail::finish, so no
// step in between is checked. EngineResponseModel is the outermost model and holds the others as
// lists or optionals; decode_engine_response starts from its text form. encode_json spells out the
// same keys by hand, so a field added, renamed or made optional has to change on both sides.
std::expected<void, std::string> decode_value(const Value& v, ClauseDisplayModel& m) {
  ObjectReader r(v, "ClauseDisplayModel");
  r.req("start_utf16", m.start_utf16);
  r.req("len_utf16", m.len_utf16);
  r.req("focused", m.focused);
  return detail::finish(r);
}

std::expected<void, std::string> decode_value(const Value& v, CandidateDisplayModel& m) {
  ObjectReader r(v, "CandidateDisplayModel");
  r.req("surface", m.surface);
  r.req("source", m.source);
  r.req("annotation", m.annotation);
  return detail::finish(r);
}

// The key latency_us also occurs in the enclosing reply; the two are separate fields in separate
// objects.
std::expected<void, std::string> decode_value(const Value& v, CommitMetricsModel& m) {
  ObjectReader r(v, "CommitMetricsModel");
  r.req("clause_count", m.clause_count);
  r.req("char_count", m.char_count);
  r.req("has_japanese", m.has_japanese);
  r.req("has_english", m.has_english);
  r.req("used_live_conversion", m.used_live_conversion);
  r.req("candidate_changed", m.candidate_changed);
  r.req("max_selected_rank", m.max_selected_rank);
  r.req("used_typo_correction", m.used_typo_correction);
  r.req("latency_us", m.latency_us);
  return detail::finish(r);
}

std::expected<void, std::string> decode_value(const Value& v, CorrectionNoticeModel& m) {
  ObjectReader r(v, "CorrectionNoticeModel");
  r.req("kind", m.kind);
  r.req("raw_fragment", m.raw_fragment);
  r.req("corrected_surface", m.corrected_surface);
  r.req("original_surface", m.original_surface);
  return detail::finish(r);
}

std::expected<void, std::string> decode_value(const Value& v, EngineResponseModel& m) {
  ObjectReader r(v, "EngineResponseModel");
  r.req("handled", m.handled);
  r.req("preedit", m.preedit);
  r.req("clauses", m.clauses);
  r.req("raw_romaji", m.raw_romaji);
  r.req("committed", m.committed);
  r.req("mode_badge", m.mode_badge);
  r.req("candidates", m.candidates);
  r.req("selected_index", m.selected_index);
  r.req("page", m.page);
  r.req("total_pages", m.total_pages);
  r.req("total_candidates", m.total_candidates);
  r.req("show_panel", m.show_panel);
  r.req("latency_us", m.latency_us);
  // These two are read with opt, since encode_json leaves out the key when the optional is empty.
  r.opt("commit_metrics", m.commit_metrics);
  r.opt("correction_notice", m.correction_notice);
  return detail::finish(r);
}

// One default-constructed reply, built on first use and shared from then on; callers that return a
// response by value copy it.
const EngineResponseModel& EngineResponseModel::unhandled() {
  static const EngineResponseModel value{};
  return value;
}

std::expected<EngineResponseModel, std::string> decode_engine_response(std::string_view json) {
  return detail::decode_text<EngineResponseModel>(json);
}

std::expected<std::string, std::string> encode_json(const EngineResponseModel& m) {
  nlohmann::ordered_json clauses = nlohmann::ordered_json::array();
  for (const auto& c : m.clauses) {
    // nlohmann reads a braced list whose elements are all string-first pairs as an object, so each
    // push adds one object, not nested arrays.
    clauses.push_back({{"start_utf16", c.start_utf16}, {"len_utf16", c.len_utf16}, {"focused", c.focused}});
  }
  nlohmann::ordered_json candidates = nlohmann::ordered_json::array();
  for (const auto& c : m.candidates) {
    candidates.push_back({{"surface", c.surface}, {"source", c.source}, {"annotation", c.annotation}});
  }
  // ordered_json keeps insertion order, so the keys come out in the order listed here. The two
  // arrays are moved in and must not be used afterwards.
  nlohmann::ordered_json j = {
      {"handled", m.handled},
      {"preedit", m.preedit},
      {"clauses", std::move(clauses)},
      {"raw_romaji", m.raw_romaji},
      {"committed", m.committed},
      {"mode_badge", m.mode_badge},
      {"candidates", std::move(candidates)},
      {"selected_index", m.selected_index},
      {"page", m.page},
      {"total_pages", m.total_pages},
      {"total_candidates", m.total_candidates},
      {"show_panel", m.show_panel},
      {"latency_us", m.latency_us},
  };
  // An empty optional adds no key at all instead of a null, and these blocks follow the
  // unconditional keys in the output.
  if (const auto& c = m.commit_metrics) {
    j["commit_metrics"] = {{"clause_count", c->clause_count},
                           {"char_count", c->char_count},
                           {"has_japanese", c->has_japanese},
                           {"has_english", c->has_english},
                           {"used_live_conversion", c->used_live_conversion},
                           {"candidate_changed", c->candidate_changed},
                           {"max_selected_rank", c->max_selected_rank},
                           {"used_typo_correction", c->used_typo_correction},
                           {"latency_us", c->latency_us}};
  }
  if (const auto& n = m.correction_notice) {
    j["correction_notice"] = {{"kind", n->kind},
                              {"raw_fragment", n->raw_fragment},
                              {"corrected_surface", n->corrected_surface},
                              {"original_surface", n->original_surface}};
  }
  // The expected is passed on as it is, so a failed dump reaches the caller as an error string.
  return detail::dump_compact(j);
}

}  // namespace kiroe::frontend
