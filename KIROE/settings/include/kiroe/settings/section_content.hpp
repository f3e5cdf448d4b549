// The settings form: twelve titled sections built as a view tree from the view model
// and the two update-status objects. Every control calls the view model, one of the
// two update checks, or opens a page; the sections keep no state of their own, so the
// tree is simply built again after every published change.
//
// The status objects are passed as snapshots of their fields, so the form does not
// depend on the services that own them (they sit beside the settings in the layers).
// Main thread only; the tree's actions hold the view model by reference.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "kiroe/platform/workspace.hpp"
#include "kiroe/settings/settings_view_model.hpp"
#include "kiroe/settings/view_tree.hpp"

namespace kiroe::settings {

inline constexpr double kContentWidth = 700;
inline constexpr double kContentHeight = 800;

// What the dictionary update status shows.
struct DictStatusView {
  bool is_checking = false;
  std::string base_version = "bundled";
  std::string overlay_version = "なし";
  std::string overlay_counts_summary = "0 語";
  std::string reranker_status = "未適用（基本辞書で動作）";
  std::string last_checked_at = "未確認";
  std::string status_message;
};

// What the application update status shows.
struct AppStatusView {
  bool is_checking = false;
  std::string current_version;
  std::int64_t current_build = 0;
  bool update_available = false;
  std::optional<std::string> download_url;
  std::string last_checked_at = "未確認";
  std::string status_message;
};

// The calls that leave the view model.
struct ContentActions {
  std::function<void()> check_dictionary;      // a forced dictionary check
  std::function<void()> check_app;             // a forced application check
  platform::Workspace* workspace = nullptr;    // opens the download, privacy and licence pages
  std::string site = "https://kiroe.example";  // the maker's site, for the two pages
};

struct ContentInputs {
  SettingsViewModel& model;
  const DictStatusView& dict;
  const AppStatusView& app;
  const ContentActions& actions;
};

// The whole form, 700 x 800, sections in their fixed order.
Node settings_content(const ContentInputs& in);

// Each section by itself (the form calls them in order).
Node section_conversion(SettingsViewModel& vm);
Node section_spacing(SettingsViewModel& vm);
Node section_keyboard(SettingsViewModel& vm);
Node section_per_app(SettingsViewModel& vm);
Node section_context(SettingsViewModel& vm);
Node section_profile(SettingsViewModel& vm);
Node section_dictionary(SettingsViewModel& vm);
Node section_reranking(SettingsViewModel& vm, const DictStatusView& dict, const ContentActions& actions);
Node section_recent(SettingsViewModel& vm);
Node section_dict_updates(SettingsViewModel& vm, const DictStatusView& dict, const ContentActions& actions);
Node section_app_updates(const AppStatusView& app, const ContentActions& actions);
Node section_privacy(SettingsViewModel& vm, const ContentActions& actions);

// The spacing preset over cjk_latin_spacing and space_around_digits: 0 both on, 1
// letters only, 2 none (also for any value other than 0 and 1 when written).
int spacing_preset(const frontend::EngineConfigModel& config);
// Writes the preset as two separate edits of the configuration, each saved.
void set_spacing_preset(SettingsViewModel& vm, int preset);

}  // namespace kiroe::settings

namespace kiroe::settings {

// Snapshots of the services' status objects (any type with their accessors), so the
// form reads them without linking the services.
template <class DictionaryStatus>
DictStatusView dict_status_view(const DictionaryStatus& s) {
  return DictStatusView{s.is_checking(),     s.base_version(),    s.overlay_version(), s.overlay_counts_summary(),
                        s.reranker_status(), s.last_checked_at(), s.status_message()};
}

template <class AppStatus>
AppStatusView app_status_view(const AppStatus& s) {
  return AppStatusView{s.is_checking(),  s.current_version(), s.current_build(), s.update_available(),
                       s.download_url(), s.last_checked_at(), s.status_message()};
}

}  // namespace kiroe::settings
