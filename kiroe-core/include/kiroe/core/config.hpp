// The engine's user settings and their file "config.json" in the data directory.
//
// The settings window is the only writer: it reads the whole record, edits it and
// sends the whole record back, so reading is a whole replacement in which a key left
// out takes its default. Values are stored exactly as given; nothing here validates
// or trims them. A file that cannot be read as a whole is replaced by the defaults as
// a whole, never key by key.
//
// Plain value type; the free functions are pure apart from the file access of
// `load` and `save`, and are thread-safe.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kiroe::core {

// The terminal applications whose sessions start code-safe.
std::vector<std::string> default_code_safe_bundle_ids();
std::string default_reranker_style();

struct EngineConfig {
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
  std::vector<std::string> code_safe_bundle_ids = default_code_safe_bundle_ids();
  bool learning_paused = false;
  bool show_debug_overlay = false;
  bool neural_reranker_enabled = true;
  std::string reranker_style = default_reranker_style();

  static EngineConfig defaults() { return {}; }

  // Reads a whole configuration: one JSON object with only white space around it;
  // unknown keys are skipped, a repeated key fails with "duplicate field `key`", a
  // value of the wrong type (null included) fails.
  static std::expected<EngineConfig, std::string> from_json(std::string_view text);

  // The configuration in "config.json" of `data_dir`, or the defaults when the file
  // is missing, unreadable, not UTF-8 or fails to read. Never writes the file.
  static EngineConfig load(const std::filesystem::path& data_dir);

  // Writes "config.json" atomically (mode 0600; the directory is created with mode
  // 0700 when missing). false when writing failed; the old file then stays.
  bool save(const std::filesystem::path& data_dir) const;

  // Compact JSON with all nineteen keys in declaration order; "{}" if writing fails.
  std::string to_json() const;
  // The file form: two-space indent, no final line break. Empty if writing fails.
  std::string to_file_json() const;

  bool operator==(const EngineConfig&) const = default;
};

}  // namespace kiroe::core
