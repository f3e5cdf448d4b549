// The front end's mirrors of the engine's settings and data: the configuration, the
// user profile, the dictionary and model facts, and the rows the settings window
// lists. Members are named exactly as the JSON keys.
//
// Decoding follows the reply models' strict rule (required keys present and of their
// JSON type, null as absent, unknown keys ignored, one bad row fails a whole list),
// except EngineConfigModel, where every key is optional and an absent or null one
// takes the fallback's value, while a wrongly typed one still fails the whole object.
// A default-constructed model is its neutral value (fallback, empty, unloaded). Plain
// values; the decoders and encoders are pure and thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiroe::frontend {

struct EngineConfigModel {
  bool live_conversion = true;
  bool auto_english = true;
  bool space_continues_english = true;
  bool typo_correction = true;
  bool show_correction_badge = true;
  bool cjk_latin_spacing = true;
  bool space_around_digits = true;
  bool agent_notation = true;
  bool show_candidates_while_composing = false;
  bool cmd_tap_switch = false;
  bool auto_dict_update = true;
  bool use_full_field_context = true;
  bool use_accessibility_context = false;
  std::vector<std::string> excluded_bundle_ids;
  std::vector<std::string> code_safe_bundle_ids;
  bool learning_paused = false;
  bool show_debug_overlay = false;
  bool neural_reranker_enabled = true;
  std::string reranker_style = "standard";

  // The engine's defaults, except that the code-safe list is empty.
  static const EngineConfigModel& fallback();
  friend bool operator==(const EngineConfigModel&, const EngineConfigModel&) = default;
};

struct ProfileKeywordModel {
  std::string reading;
  std::string surface;
  std::string id() const { return reading + "\t" + surface; }
  friend bool operator==(const ProfileKeywordModel&, const ProfileKeywordModel&) = default;
};

struct UserProfileModel {
  std::int64_t version = 1;
  bool enabled = false;
  std::vector<std::string> roles;
  std::vector<ProfileKeywordModel> keywords;
  std::vector<std::string> avoid;

  static const UserProfileModel& empty();
  friend bool operator==(const UserProfileModel&, const UserProfileModel&) = default;
};

struct DictInfoModel {
  std::string base_version = "bundled";
  std::optional<std::string> overlay_version;
  std::int64_t overlay_ja_count = 0;
  std::int64_t overlay_en_count = 0;
  std::int64_t overlay_correction_count = 0;
  std::uint64_t ja_entry_count = 0;
  std::uint64_t en_entry_count = 0;

  static const DictInfoModel& empty();
};

struct RerankerInfoModel {
  bool ready = false;
  std::optional<std::string> model_name;
  std::optional<std::string> model_path;
  std::optional<std::string> quant_type;
  std::int64_t vocab_size = 0;
  std::int64_t layers = 0;

  static const RerankerInfoModel& unloaded();
};

struct UserDictEntryModel {
  std::string reading;
  std::string surface;
  std::string note;
  std::string id() const { return reading + "\t" + surface; }
  friend bool operator==(const UserDictEntryModel&, const UserDictEntryModel&) = default;
};

struct LearningEntryModel {
  std::string reading;
  std::string surface;
  std::vector<std::string> contexts;
  std::int64_t frequency = 0;
  std::uint64_t last_ts = 0;  // Unix seconds of the last use
  std::string id() const { return reading + "\t" + surface; }
  friend bool operator==(const LearningEntryModel&, const LearningEntryModel&) = default;
};

struct RecentConversionModel {
  std::string raw_romaji;
  std::string committed;
  std::uint64_t timestamp_unix = 0;
  bool used_typo_correction = false;
  bool used_reranker = false;
  bool had_english = false;
  // Decimal timestamp "-" raw romaji "-" committed text.
  std::string id() const;
  friend bool operator==(const RecentConversionModel&, const RecentConversionModel&) = default;
};

std::expected<EngineConfigModel, std::string> decode_engine_config(std::string_view json);
std::expected<UserProfileModel, std::string> decode_user_profile(std::string_view json);
std::expected<DictInfoModel, std::string> decode_dict_info(std::string_view json);
std::expected<RerankerInfoModel, std::string> decode_reranker_info(std::string_view json);
std::expected<std::vector<UserDictEntryModel>, std::string> decode_user_dict_list(std::string_view json);
std::expected<std::vector<LearningEntryModel>, std::string> decode_learning_list(std::string_view json);
std::expected<std::vector<RecentConversionModel>, std::string> decode_recent_conversions(std::string_view json);

// Compact JSON under the models' keys. The configuration always carries all 19 keys
// and the profile all five, so the engine never fills in a default for them. Fails
// only for text that is not valid UTF-8.
std::expected<std::string, std::string> encode_json(const EngineConfigModel& m);
std::expected<std::string, std::string> encode_json(const UserProfileModel& m);
std::expected<std::string, std::string> encode_json(const DictInfoModel& m);
std::expected<std::string, std::string> encode_json(const RerankerInfoModel& m);
std::expected<std::string, std::string> encode_json(const UserDictEntryModel& m);
std::expected<std::string, std::string> encode_json(const LearningEntryModel& m);
std::expected<std::string, std::string> encode_json(const RecentConversionModel& m);

}  // namespace kiroe::frontend
