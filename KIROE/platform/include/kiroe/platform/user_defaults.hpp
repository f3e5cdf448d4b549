// User defaults: named suites of key-value settings, as the registration mode reads the
// system's input-source preferences and the application keeps its own settings (its
// suite is named by its bundle identifier).
//
// Values are JSON values (strings, numbers, booleans, arrays, objects), the shapes a
// property list can hold. The Linux store keeps one JSON file per suite under the
// platform root's preferences folder and re-reads it on every access, so a value
// written by another process is seen at once. Thread-safe.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kiroe::platform {

class UserDefaults {
 public:
  virtual ~UserDefaults() = default;
  // nullopt when the key is not set (or the suite's file cannot be read).
  virtual std::optional<nlohmann::json> value(std::string_view key) const = 0;
  // false when the value could not be stored.
  virtual bool set_value(std::string_view key, const nlohmann::json& value) = 0;
  virtual bool remove_value(std::string_view key) = 0;
};

class UserDefaultsStore {
 public:
  virtual ~UserDefaultsStore() = default;
  // nullptr when the suite cannot be opened (for the file store: a name that is empty,
  // longer than 200 bytes, starts with "." or holds "/" or a NUL byte).
  virtual std::shared_ptr<UserDefaults> suite(std::string_view name) = 0;
};

// One "NAME.json" per suite in `folder`, created when first written. A file that is
// not a JSON object reads as empty and is kept aside as "NAME.json.bak" before the
// next write replaces it.
std::unique_ptr<UserDefaultsStore> make_file_user_defaults(std::filesystem::path folder);

bool is_valid_suite_name(std::string_view name);

}  // namespace kiroe::platform
