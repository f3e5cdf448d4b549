// The user profile ("profile.json"): up to three roles, keywords that conversion
// should offer (a reading with its written form) and words to avoid, and its compiled
// form, the ProfileHints that every conversion consults while the profile is enabled.
//
// A profile is used only after `sanitize_or_err` accepted it; the engine never puts a
// profile in force that it could not also write. Plain value types; the functions are
// pure apart from the file access of `load_from_dir` and `save_to_dir`.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kiroe/lattice/types.hpp>

namespace kiroe::core {

struct ProfileKeyword {
  std::string reading;  // empty, hiragana (2..10 characters) or ASCII (2..32 bytes)
  std::string surface;
  bool operator==(const ProfileKeyword&) const = default;
};

struct UserProfile {
  static constexpr std::size_t kMaxRoles = 3;
  static constexpr std::size_t kMaxKeywords = 200;
  static constexpr std::size_t kMaxAvoid = 100;

  std::uint32_t version = 1;
  bool enabled = false;
  std::vector<std::string> roles;
  std::vector<ProfileKeyword> keywords;
  std::vector<std::string> avoid;

  // Reads a profile from one JSON object; the message is the reader's (missing or
  // duplicate field, wrong type). Does not validate the values.
  static std::expected<UserProfile, std::string> from_json(std::string_view text);

  // Validates and normalises in place (trimming, lowering roles, dropping blanks and
  // repeats); the message names the first rule broken. After a failure the profile
  // is partly normalised and must be discarded.
  std::expected<void, std::string> sanitize_or_err();

  // The validated profile in "profile.json", or the default one; never writes.
  static UserProfile load_from_dir(const std::filesystem::path& data_dir);
  // Writes "profile.json" atomically with a two-space indent.
  std::expected<void, std::string> save_to_dir(const std::filesystem::path& data_dir) const;

  // Compact JSON in declaration order; nullopt when writing fails.
  std::optional<std::string> to_json() const;

  // The hints of a sanitised profile; empty tables for a disabled one.
  lattice::ProfileHints compile() const;

  bool operator==(const UserProfile&) const = default;
};

// Whether a text may appear in a profile: no control, bidirectional, zero-width,
// combining, variation-selector or private-use characters, and no URL scheme.
bool is_safe_profile_text(std::string_view text);

}  // namespace kiroe::core
