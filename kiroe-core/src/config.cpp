// Reading and writing EngineConfig. One field table drives both directions, so the
// key order of every text written and the set of keys read cannot drift apart.
#include "kiroe/core/config.hpp"

#include <array>
#include <nlohmann/json.hpp>

#include "kiroe/util/file_io.hpp"
#include "kiroe/util/strict_json.hpp"
#include "kiroe/util/utf8.hpp"

namespace kiroe::core {
namespace {

namespace json = kiroe::util::json;

constexpr const char* kConfigFile = "config.json";

// Calls f(key, member) for every setting in declaration order.
template <class Config, class F>
void for_each_field(Config& c, F&& f) {
  f("live_conversion", c.live_conversion);
  f("auto_english", c.auto_english);
  f("space_continues_english", c.space_continues_english);
  f("typo_correction", c.typo_correction);
  f("show_correction_badge", c.show_correction_badge);
  f("cjk_latin_spacing", c.cjk_latin_spacing);
  f("space_around_digits", c.space_around_digits);
  f("agent_notation", c.agent_notation);
  f("show_candidates_while_composing", c.show_candidates_while_composing);
  f("cmd_tap_switch", c.cmd_tap_switch);
  f("auto_dict_update", c.auto_dict_update);
  f("use_full_field_context", c.use_full_field_context);
  f("use_accessibility_context", c.use_accessibility_context);
  f("excluded_bundle_ids", c.excluded_bundle_ids);
  f("code_safe_bundle_ids", c.code_safe_bundle_ids);
  f("learning_paused", c.learning_paused);
  f("show_debug_overlay", c.show_debug_overlay);
  f("neural_reranker_enabled", c.neural_reranker_enabled);
  f("reranker_style", c.reranker_style);
}

constexpr std::size_t kFieldCount = 19;

std::array<json::FieldSpec, kFieldCount> field_specs() {
  std::array<json::FieldSpec, kFieldCount> specs{};
  std::size_t i = 0;
  EngineConfig probe;
  for_each_field(probe, [&](std::string_view key, auto&) { specs[i++] = {key, false}; });
  return specs;
}

nlohmann::ordered_json to_tree(const EngineConfig& c) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for_each_field(c, [&](const char* key, const auto& value) { out[key] = value; });
  return out;
}

}  // namespace

std::vector<std::string> default_code_safe_bundle_ids() {
  return {"com.apple.Terminal",     "com.googlecode.iterm2", "com.mitchellh.ghostty", "dev.warp.Warp-Stable",
          "com.github.wez.wezterm", "org.alacritty",         "net.kovidgoyal.kitty"};
}

std::string default_reranker_style() { return "standard"; }

std::expected<EngineConfig, std::string> EngineConfig::from_json(std::string_view text) {
  // Keep lets repeated unknown keys through; the record reader refuses repeats of
  // the nineteen it knows.
  auto tree = json::parse(text, json::DuplicateKeys::Keep);
  if (!tree) return std::unexpected(std::move(tree.error()));
  static const auto specs = field_specs();
  auto record = json::RecordReader::read(*tree, "EngineConfig", specs, json::RecordShape::ObjectOnly);
  if (!record) return std::unexpected(std::move(record.error()));

  EngineConfig out;
  std::string error;
  std::size_t i = 0;
  for_each_field(out, [&](std::string_view, auto& member) {
    const std::size_t index = i++;
    if (!error.empty()) return;
    const json::Value* v = record->get(index);
    if (v == nullptr) return;  // absent: the default stays
    using T = std::remove_reference_t<decltype(member)>;
    if constexpr (std::is_same_v<T, bool>) {
      auto r = json::get_bool(*v);
      if (r)
        member = *r;
      else
        error = std::move(r.error());
    } else if constexpr (std::is_same_v<T, std::string>) {
      auto r = json::get_string(*v);
      if (r)
        member = std::string(*r);
      else
        error = std::move(r.error());
    } else {
      auto r = json::get_string_array(*v);
      if (r)
        member = std::move(*r);
      else
        error = std::move(r.error());
    }
  });
  if (!error.empty()) return std::unexpected(std::move(error));
  return out;
}

EngineConfig EngineConfig::load(const std::filesystem::path& data_dir) {
  const auto path = data_dir / kConfigFile;
  auto text = util::read_file(path);
  if (text && util::is_valid_utf8(*text)) {
    if (auto parsed = from_json(*text)) return std::move(*parsed);
  }
  // The engine writes its settings back at every exit, so a file that exists but cannot
  // be used (damaged, unreadable) would be replaced by the defaults: keep it aside
  // first, so the user's settings are never silently lost.
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
    std::filesystem::rename(path, util::free_backup_path(path), ec);
  return defaults();
}

std::string EngineConfig::to_json() const {
  try {
    return to_tree(*this).dump();
  } catch (const std::exception&) {
    return "{}";
  }
}

std::string EngineConfig::to_file_json() const {
  try {
    return to_tree(*this).dump(2);
  } catch (const std::exception&) {
    return {};
  }
}

bool EngineConfig::save(const std::filesystem::path& data_dir) const {
  const std::string text = to_file_json();
  if (text.empty()) return false;
  if (!util::ensure_private_dir(data_dir)) return false;
  return util::write_file_atomic(data_dir / kConfigFile, text, 0600).has_value();
}

}  // namespace kiroe::core
