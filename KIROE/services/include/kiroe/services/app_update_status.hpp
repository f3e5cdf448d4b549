// AppUpdateStatus: what the settings window shows about application updates: the
// running version and build, the latest version the last check saw, whether it is
// newer, its release notes and download page, the time of the last check and the line
// the last check left.
//
// Main thread only: the application updater hands every outcome over as one block
// posted to the main queue, so a view never sees half an outcome. Every assignment
// tells the observer the property's name, in the order the outcome assigns them, as a
// view would be told to redraw.
//
// The running version and build are read from the bundle by the rules below, both for
// the initial values and at every check.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kiroe/platform/bundle.hpp"

namespace kiroe::services {

// The download page offered when the manifest names none that may be trusted: the
// maker's site (a reserved ".example" name until a real one is chosen) at "#download".
inline constexpr std::string_view kDefaultAppDownloadPage = "https://kiroe.example/#download";

// A decimal integer: an optional "+" or "-", then ASCII digits only, no overflow.
std::optional<std::int64_t> parse_decimal_int64(std::string_view text);
// "CFBundleShortVersionString" when it is a string, else "0.1.0".
std::string bundle_short_version(const platform::Bundle& bundle);
// "CFBundleVersion" when it is a string that parses as a decimal integer, else 1.
std::int64_t bundle_build_number(const platform::Bundle& bundle);

class AppUpdateStatus {
 public:
  using Observer = std::function<void(std::string_view property)>;

  explicit AppUpdateStatus(const platform::Bundle& bundle);

  bool is_checking() const { return is_checking_; }
  const std::string& current_version() const { return current_version_; }
  std::int64_t current_build() const { return current_build_; }
  const std::string& latest_version() const { return latest_version_; }
  bool update_available() const { return update_available_; }
  const std::string& release_notes() const { return release_notes_; }
  const std::optional<std::string>& download_url() const { return download_url_; }
  const std::string& last_checked_at() const { return last_checked_at_; }
  const std::string& status_message() const { return status_message_; }

  void set_observer(Observer observer) { observer_ = std::move(observer); }

  void set_is_checking(bool v) { assign(is_checking_, v, "isChecking"); }
  void set_current_version(std::string v) { assign(current_version_, std::move(v), "currentVersion"); }
  void set_current_build(std::int64_t v) { assign(current_build_, v, "currentBuild"); }
  void set_latest_version(std::string v) { assign(latest_version_, std::move(v), "latestVersion"); }
  void set_update_available(bool v) { assign(update_available_, v, "updateAvailable"); }
  void set_release_notes(std::string v) { assign(release_notes_, std::move(v), "releaseNotes"); }
  void set_download_url(std::optional<std::string> v) { assign(download_url_, std::move(v), "downloadURL"); }
  void set_last_checked_at(std::string v) { assign(last_checked_at_, std::move(v), "lastCheckedAt"); }
  void set_status_message(std::string v) { assign(status_message_, std::move(v), "statusMessage"); }

 private:
  template <typename T, typename V>
  void assign(T& field, V&& value, std::string_view name) {
    field = std::forward<V>(value);
    if (observer_) observer_(name);
  }

  bool is_checking_ = false;
  std::string current_version_;
  std::int64_t current_build_ = 1;
  std::string latest_version_;
  bool update_available_ = false;
  std::string release_notes_;
  std::optional<std::string> download_url_{std::string(kDefaultAppDownloadPage)};
  std::string last_checked_at_ = "未確認";
  std::string status_message_;
  Observer observer_;
};

}  // namespace kiroe::services
