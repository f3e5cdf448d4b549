// Decoding and encoding the engine's settings and data objects.
#include "kiroe/frontend/data_models.hpp"

#include "decode_support.hpp"

namespace kiroe::frontend {

using detail::ObjectReader;
using util::json::Value;

// Converts the engine's settings and data objects between JSON text and typed models. On the way
// in, a public decode function picks the model type, and that type's decode_value() overload lists
// which keys fill which fields; finish() then turns the reader's outcome into success or an error
// string. On the way out, encode_json() writes the same key names, so a renamed or added field has
// to be changed in both directions. The shared default objects are built on first use and live
// until the program ends, so the references handed out stay valid.
const EngineConfigModel& EngineConfigModel::fallback() {
  static const EngineConfigModel value{};
  return value;
}
// A single shared, default-constructed profile; callers get a const reference and must copy it to
// edit it.
const UserProfileModel& UserProfileModel::empty() {
  static const UserProfileModel value{};
  return value;
}
const DictInfoModel& DictInfoModel::empty() {
  static const DictInfoModel value{};
  return value;
}
// The default-constructed state stands for a reranker that is not loaded.
const RerankerInfoModel& RerankerInfoModel::unloaded() {
  static const RerankerInfoModel value{};
  return value;
}

// Joins the three values with hyphens: timestamp 100, romaji "kana" and text "かな" give
// "100-kana-かな". Two records that agree in all three share an id, so it is not unique for
// identical conversions within one timestamp.
std::string RecentConversionModel::id() const {
  return std::to_string(timestamp_unix) + "-" + raw_romaji + "-" + committed;
}

// Precondition: m holds the defaults on entry, because a key that is absent leaves its field as it
// was. That lets settings text without some of the keys still decode. A new setting needs a line
// here and one in encode_json(), or it will not survive a round trip.
std::expected<void, std::string> decode_value(const Value& v, EngineConfigModel& m) {
  // Starts from the fallback (m is default-constructed); each key present replaces it.
  ObjectReader r(v, "EngineConfigModel");
  r.opt_keep("live_conversion", m.live_conversion);
  r.opt_keep("auto_english", m.auto_english);
  r.opt_keep("space_continues_english", m.space_continues_english);
  r.opt_keep("typo_correction", m.typo_correction);
  r.opt_keep("show_correction_badge", m.show_correction_badge);
  r.opt_keep("cjk_latin_spacing", m.cjk_latin_spacing);
  r.opt_keep("space_around_digits", m.space_around_digits);
  r.opt_keep("agent_notation", m.agent_notation);
  r.opt_keep("show_candidates_while_composing", m.show_candidates_while_composing);
  r.opt_keep("cmd_tap_switch", m.cmd_tap_switch);
  r.opt_keep("auto_dict_update", m.auto_dict_update);
  r.opt_keep("use_full_field_context", m.use_full_field_context);
  r.opt_keep("use_accessibility_context", m.use_accessibility_context);
  r.opt_keep("excluded_bundle_ids", m.excluded_bundle_ids);
  r.opt_keep("code_safe_bundle_ids", m.code_safe_bundle_ids);
  r.opt_keep("learning_paused", m.learning_paused);
  r.opt_keep("show_debug_overlay", m.show_debug_overlay);
  r.opt_keep("neural_reranker_enabled", m.neural_reranker_enabled);
  r.opt_keep("reranker_style", m.reranker_style);
  // The single reads above return nothing that is checked, so this is where a failed read
  // surfaces. Fields may already have been written by then; use m only when the result is a
  // success.
  return detail::finish(r);
}

// These are the two keys that encode_json() writes for each element of a profile's keywords array.
std::expected<void, std::string> decode_value(const Value& v, ProfileKeywordModel& m) {
  ObjectReader r(v, "ProfileKeywordModel");
  r.req("reading", m.reading);
  r.req("surface", m.surface);
  return detail::finish(r);
}

// Unlike the settings, no field here uses opt_keep: the keys read are exactly those that
// encode_json() writes unconditionally.
std::expected<void, std::string> decode_value(const Value& v, UserProfileModel& m) {
  ObjectReader r(v, "UserProfileModel");
  r.req("version", m.version);
  r.req("enabled", m.enabled);
  r.req("roles", m.roles);
  r.req("keywords", m.keywords);
  r.req("avoid", m.avoid);
  return detail::finish(r);
}

std::expected<void, std::string> decode_value(const Value& v, DictInfoModel& m) {
  ObjectReader r(v, "DictInfoModel");
  r.req("base_version", m.base_version);
  // The one optional field of this model. It is read with opt to match the encoder, which leaves
  // the key out when there is no value.
  r.opt("overlay_version", m.overlay_version);
  r.req("overlay_ja_count", m.overlay_ja_count);
  r.req("overlay_en_count", m.overlay_en_count);
  r.req("overlay_correction_count", m.overlay_correction_count);
  r.req("ja_entry_count", m.ja_entry_count);
  r.req("en_entry_count", m.en_entry_count);
  return detail::finish(r);
}

// Name, path and quantisation type are optional, while the readiness flag and the two sizes go
// through req even for a reranker that is not ready.
std::expected<void, std::string> decode_value(const Value& v, RerankerInfoModel& m) {
  ObjectReader r(v, "RerankerInfoModel");
  r.req("ready", m.ready);
  r.opt("model_name", m.model_name);
  r.opt("model_path", m.model_path);
  r.opt("quant_type", m.quant_type);
  r.req("vocab_size", m.vocab_size);
  r.req("layers", m.layers);
  return detail::finish(r);
}

std::expected<void, std::string> decode_value(const Value& v, UserDictEntryModel& m) {
  ObjectReader r(v, "UserDictEntryModel");
  r.req("reading", m.reading);
  r.req("surface", m.surface);
  r.req("note", m.note);
  return detail::finish(r);
}

std::expected<void, std::string> decode_value(const Value& v, LearningEntryModel& m) {
  ObjectReader r(v, "LearningEntryModel");
  r.req("reading", m.reading);
  r.req("surface", m.surface);
  r.req("contexts", m.contexts);
  r.req("frequency", m.frequency);
  r.req("last_ts", m.last_ts);
  return detail::finish(r);
}

// There is no key for id(), which is computed from the first three fields whenever it is asked
// for.
std::expected<void, std::string> decode_value(const Value& v, RecentConversionModel& m) {
  ObjectReader r(v, "RecentConversionModel");
  r.req("raw_romaji", m.raw_romaji);
  r.req("committed", m.committed);
  r.req("timestamp_unix", m.timestamp_unix);
  r.req("used_typo_correction", m.used_typo_correction);
  r.req("used_reranker", m.used_reranker);
  r.req("had_english", m.had_english);
  return detail::finish(r);
}

// The public decoders report failure through the expected's error string, so callers must test the
// result before using the value.
std::expected<EngineConfigModel, std::string> decode_engine_config(std::string_view json) {
  return detail::decode_text<EngineConfigModel>(json);
}
std::expected<UserProfileModel, std::string> decode_user_profile(std::string_view json) {
  return detail::decode_text<UserProfileModel>(json);
}
std::expected<DictInfoModel, std::string> decode_dict_info(std::string_view json) {
  return detail::decode_text<DictInfoModel>(json);
}
std::expected<RerankerInfoModel, std::string> decode_reranker_info(std::string_view json) {
  return detail::decode_text<RerankerInfoModel>(json);
}
// The list decoders take a whole list of entries as one text and give one result for it: either
// the complete vector or an error, not a partial list beside an error.
std::expected<std::vector<UserDictEntryModel>, std::string> decode_user_dict_list(std::string_view json) {
  return detail::decode_list_text<UserDictEntryModel>(json);
}
std::expected<std::vector<LearningEntryModel>, std::string> decode_learning_list(std::string_view json) {
  return detail::decode_list_text<LearningEntryModel>(json);
}
std::expected<std::vector<RecentConversionModel>, std::string> decode_recent_conversions(std::string_view json) {
  return detail::decode_list_text<RecentConversionModel>(json);
}

// Writes every setting, including those still at their defaults, so the text does not depend on
// the reader's fallback values. ordered_json keeps insertion order, so the keys appear in the
// order written here rather than sorted by name.
std::expected<std::string, std::string> encode_json(const EngineConfigModel& m) {
  nlohmann::ordered_json j = {
      {"live_conversion", m.live_conversion},
      {"auto_english", m.auto_english},
      {"space_continues_english", m.space_continues_english},
      {"typo_correction", m.typo_correction},
      {"show_correction_badge", m.show_correction_badge},
      {"cjk_latin_spacing", m.cjk_latin_spacing},
      {"space_around_digits", m.space_around_digits},
      {"agent_notation", m.agent_notation},
      {"show_candidates_while_composing", m.show_candidates_while_composing},
      {"cmd_tap_switch", m.cmd_tap_switch},
      {"auto_dict_update", m.auto_dict_update},
      {"use_full_field_context", m.use_full_field_context},
      {"use_accessibility_context", m.use_accessibility_context},
      {"excluded_bundle_ids", m.excluded_bundle_ids},
      {"code_safe_bundle_ids", m.code_safe_bundle_ids},
      {"learning_paused", m.learning_paused},
      {"show_debug_overlay", m.show_debug_overlay},
      {"neural_reranker_enabled", m.neural_reranker_enabled},
      {"reranker_style", m.reranker_style},
  };
  return detail::dump_compact(j);
}

std::expected<std::string, std::string> encode_json(const UserProfileModel& m) {
  // Created explicitly as an array, since a default-constructed JSON value is null and a profile
  // without keywords would otherwise be written with null instead of [].
  nlohmann::ordered_json keywords = nlohmann::ordered_json::array();
  // The nested braces form one object per keyword, because each inner pair starts with a string
  // key.
  for (const auto& k : m.keywords) keywords.push_back({{"reading", k.reading}, {"surface", k.surface}});
  nlohmann::ordered_json j = {{"version", m.version},
                              {"enabled", m.enabled},
                              {"roles", m.roles},
                              {"keywords", std::move(keywords)},
                              {"avoid", m.avoid}};
  return detail::dump_compact(j);
}

// Built step by step rather than in one initialiser so that the optional key can be skipped while
// keeping its place: with no overlay version, overlay_ja_count follows base_version directly.
std::expected<std::string, std::string> encode_json(const DictInfoModel& m) {
  nlohmann::ordered_json j = {{"base_version", m.base_version}};
  if (m.overlay_version) j["overlay_version"] = *m.overlay_version;
  j["overlay_ja_count"] = m.overlay_ja_count;
  j["overlay_en_count"] = m.overlay_en_count;
  j["overlay_correction_count"] = m.overlay_correction_count;
  j["ja_entry_count"] = m.ja_entry_count;
  j["en_entry_count"] = m.en_entry_count;
  return detail::dump_compact(j);
}

std::expected<std::string, std::string> encode_json(const RerankerInfoModel& m) {
  nlohmann::ordered_json j = {{"ready", m.ready}};
  // An absent optional is left out, not written as null. With none of the three set, the object
  // holds only ready, vocab_size and layers.
  if (m.model_name) j["model_name"] = *m.model_name;
  if (m.model_path) j["model_path"] = *m.model_path;
  if (m.quant_type) j["quant_type"] = *m.quant_type;
  j["vocab_size"] = m.vocab_size;
  j["layers"] = m.layers;
  return detail::dump_compact(j);
}

std::expected<std::string, std::string> encode_json(const UserDictEntryModel& m) {
  return detail::dump_compact({{"reading", m.reading}, {"surface", m.surface}, {"note", m.note}});
}

std::expected<std::string, std::string> encode_json(const LearningEntryModel& m) {
  return detail::dump_compact({{"reading", m.reading},
                               {"surface", m.surface},
                               {"contexts", m.contexts},
                               {"frequency", m.frequency},
                               {"last_ts", m.last_ts}});
}

// Writes the stored fields only; id() can be rebuilt from the timestamp, romaji and committed text
// after decoding.
std::expected<std::string, std::string> encode_json(const RecentConversionModel& m) {
  return detail::dump_compact({{"raw_romaji", m.raw_romaji},
                               {"committed", m.committed},
                               {"timestamp_unix", m.timestamp_unix},
                               {"used_typo_correction", m.used_typo_correction},
                               {"used_reranker", m.used_reranker},
                               {"had_english", m.had_english}});
}

}  // namespace kiroe::frontend
