// The view model's user dictionary and learning operations. After every successful
// change the affected list is read again from the engine.
#include <algorithm>

#include "kiroe/settings/settings_view_model.hpp"
#include "kiroe/settings/text_rules.hpp"
#include "kiroe/settings/user_dict_export.hpp"
#include "kiroe/settings/user_dict_import.hpp"

namespace kiroe::settings {
namespace {

// Carries out the settings window's actions on the user dictionary and the learning data. An
// action takes its input from state_ or from the row it is given, asks the bridge to make the
// change, and then refreshes the cached list and notifies. Results of both kinds are reported
// through user_dict_feedback. An edit spans several calls: begin_edit_user_entry() opens it, and
// saving, cancelling or removing the entry closes it. The two filters are const and read nothing
// but the cached lists.
std::string pair_text(const std::string& reading, const std::string& surface, const char* tail) {
  return "「" + reading + " → " + surface + "」" + tail;
}

constexpr const char* kMissingFields = "「よみ」と「表記」を入力してください";

}  // namespace

// Filters the cached list without asking the engine and keeps its order. A query of blanks counts
// as none and returns everything; otherwise a match in the reading, the surface or the note is
// enough.
std::vector<frontend::UserDictEntryModel> SettingsViewModel::filtered_user_dict_entries() const {
  const std::string q = trimmed(state_.user_dict_query);
  if (q.empty()) return state_.user_dict_entries;
  std::vector<frontend::UserDictEntryModel> out;
  for (const auto& e : state_.user_dict_entries) {
    if (contains_ignoring_case(e.reading, q) || contains_ignoring_case(e.surface, q) ||
        contains_ignoring_case(e.note, q)) {
      out.push_back(e);
    }
  }
  return out;
}

std::vector<frontend::LearningEntryModel> SettingsViewModel::filtered_learning_entries() const {
  const std::string q = trimmed(state_.learning_query);
  if (q.empty()) return state_.learning_entries;
  std::vector<frontend::LearningEntryModel> out;
  for (const auto& e : state_.learning_entries) {
    // One matching context is enough to keep the entry, even if neither its reading nor its
    // surface holds the query.
    const bool in_context = std::any_of(e.contexts.begin(), e.contexts.end(),
                                        [&](const std::string& c) { return contains_ignoring_case(c, q); });
    if (in_context || contains_ignoring_case(e.reading, q) || contains_ignoring_case(e.surface, q)) {
      out.push_back(e);
    }
  }
  return out;
}

void SettingsViewModel::add_user_entry() {
  const std::string reading = trimmed(state_.new_reading);
  const std::string surface = trimmed(state_.new_surface);
  const std::string note = trimmed(state_.new_note);
  if (reading.empty() || surface.empty()) {
    state_.user_dict_feedback = kMissingFields;
  } else if (!env_.bridge.add_user_dict_entry(reading, surface, note)) {
    state_.user_dict_feedback = "登録に失敗しました";
  } else {
    // The input fields are cleared only after the engine accepted the entry, so a refused one can
    // be corrected and sent again. The feedback is built from the trimmed copies, which outlive
    // the clearing.
    state_.new_reading.clear();
    state_.new_surface.clear();
    state_.new_note.clear();
    state_.user_dict_entries = env_.bridge.list_user_dict();
    state_.user_dict_feedback = pair_text(reading, surface, "を登録しました");
  }
  notify();
}

void SettingsViewModel::begin_edit_user_entry(const frontend::UserDictEntryModel& entry) {
  state_.editing_entry_id = entry.id();
  // The original pair is kept apart from the edit fields: those change as the user types, while
  // update_user_dict_entry() needs the old reading and surface to know which entry to replace.
  state_.editing_old_reading = entry.reading;
  state_.editing_old_surface = entry.surface;
  state_.edit_reading = entry.reading;
  state_.edit_surface = entry.surface;
  state_.edit_note = entry.note;
  notify();
}

void SettingsViewModel::cancel_edit_user_entry() {
  // Clearing the id is what ends the edit. The other edit fields may keep their text, as the next
  // begin_edit_user_entry() overwrites them all.
  state_.editing_entry_id.reset();
  notify();
}

// Missing fields and a refusal by the engine both leave editing_entry_id set, so the edit stays
// open with the typed text. Only an accepted update closes it.
void SettingsViewModel::save_edited_user_entry() {
  const std::string reading = trimmed(state_.edit_reading);
  const std::string surface = trimmed(state_.edit_surface);
  const std::string note = trimmed(state_.edit_note);
  if (reading.empty() || surface.empty()) {
    state_.user_dict_feedback = kMissingFields;
  } else if (!env_.bridge.update_user_dict_entry(state_.editing_old_reading, state_.editing_old_surface, reading,
                                                 surface, note)) {
    state_.user_dict_feedback = "更新に失敗しました";
  } else {
    state_.editing_entry_id.reset();
    state_.user_dict_entries = env_.bridge.list_user_dict();
    state_.user_dict_feedback = pair_text(reading, surface, "を更新しました");
  }
  notify();
}

void SettingsViewModel::remove_user_entry(const frontend::UserDictEntryModel& entry) {
  // An open edit of this entry is dropped, as its old reading and surface would name an entry that
  // is being removed. An edit of a different entry stays open.
  if (state_.editing_entry_id == entry.id()) state_.editing_entry_id.reset();
  if (env_.bridge.remove_user_dict_entry(entry.reading, entry.surface)) {
    state_.user_dict_entries = env_.bridge.list_user_dict();
    state_.user_dict_feedback = pair_text(entry.reading, entry.surface, "を削除しました");
  }
  notify();
}

void SettingsViewModel::reload_user_dict() {
  // The engine has to reload first; listing before that would show the entries it held until now.
  env_.bridge.reload_user_dict();
  state_.user_dict_entries = env_.bridge.list_user_dict();
  notify();
}

// Unlike reload_user_dict(), this only lists again what the engine already holds.
void SettingsViewModel::reload_learning() {
  state_.learning_entries = env_.bridge.list_learning();
  notify();
}

void SettingsViewModel::open_data_folder() { (void)env_.workspace.open_folder(env_.bridge.data_directory()); }

void SettingsViewModel::remove_learning_entry(const frontend::LearningEntryModel& entry) {
  if (env_.bridge.remove_learning_entry(entry.reading, entry.surface)) {
    state_.learning_entries = env_.bridge.list_learning();
    state_.user_dict_feedback = pair_text(entry.reading, entry.surface, "の学習を削除しました");
  } else {
    state_.user_dict_feedback = "学習データの削除に失敗しました";
  }
  notify();
}

void SettingsViewModel::confirm_clear_learning() {
  platform::AlertRequest alert;
  alert.style = platform::AlertStyle::Warning;
  alert.message = "学習データをリセットしますか？";
  alert.informative_text =
      "変換履歴から学習した候補の優先度がすべて消去されます。登録済みのユーザー辞書は保持されます。";
  // The order fixes the indices that run_modal() is compared with below: 0 is the reset button.
  alert.buttons = {"リセット", "キャンセル"};
  // Any answer but the reset button leaves the learning data, the state and the feedback as they
  // are.
  if (env_.alerts.run_modal(alert) != 0) return;
  if (env_.bridge.clear_learning()) {
    state_.learning_entries = env_.bridge.list_learning();
    state_.user_dict_feedback = "学習データをリセットしました";
  } else {
    state_.user_dict_feedback = "リセットに失敗しました";
  }
  notify();
}

// Takes every format named in the panel, not only TSV: import_text_for_file() turns the file into
// text, and the engine's importer receives that text whole.
void SettingsViewModel::import_tsv() {
  using platform::FileType;
  platform::OpenPanelRequest request;
  request.title = "ユーザー辞書をインポート";
  request.message = "TSV / CSV / JSON / Apple ユーザ辞書 (.plist) ファイルを選択してください";
  request.allowed_types = {FileType::TabSeparatedText, FileType::CommaSeparatedText, FileType::PlainText,
                           FileType::Json, FileType::PropertyList};
  const auto chosen = env_.panels.run_open(request);
  // A cancelled panel ends here without a notification, so earlier feedback stays on screen.
  if (!chosen) return;
  const auto text = import_text_for_file(*chosen);
  if (!text) {
    state_.user_dict_feedback = "ファイル読み込みエラー: " + text.error();
    notify();
    return;
  }
  // A negative count means failure; zero is a success that added nothing and is reported as 0
  // entries. The list is read again in both cases.
  const std::int64_t n = env_.bridge.import_user_dict_tsv(*text);
  state_.user_dict_entries = env_.bridge.list_user_dict();
  state_.user_dict_feedback =
      n < 0 ? std::string("インポートに失敗しました") : std::to_string(n) + " 件の単語をインポートしました";
  notify();
}

void SettingsViewModel::export_user_dict() {
  using platform::FileType;
  // Read from the engine rather than from the filtered view, so a query in the search field does
  // not narrow the export.
  const auto entries = env_.bridge.list_user_dict();
  platform::SavePanelRequest request;
  request.title = "ユーザー辞書をエクスポート";
  // Name and types are what apply_export_format_choice() gives for index 0, the first format in
  // the popup, so the panel opens consistent before any change.
  request.initial.file_name = "kiroe-user-dict.tsv";
  request.initial.allowed_types = {FileType::TabSeparatedText, FileType::PlainText};
  request.accessory_label = "形式:";
  // The positions matter: apply_export_format_choice() and export_format_for() both take index 1
  // as CSV and 2 as JSON.
  request.format_items = {"TSV (.tsv)", "CSV (.csv)", "JSON (.json)"};
  request.on_format_changed = [](int index, platform::SavePanelState& s) { apply_export_format_choice(index, s); };
  const auto chosen = env_.panels.run_save(request);
  if (!chosen) return;
  // The final path decides, since the user may have typed another extension after using the popup.
  const ExportFormat format = export_format_for(chosen->path, chosen->selected_format);
  const auto written = write_user_dict_export(chosen->path, export_content(format, entries));
  if (written) {
    state_.user_dict_feedback = std::to_string(entries.size()) + " 件を書き出しました";
  } else {
    state_.user_dict_feedback = "エクスポートエラー: " + written.error();
  }
  notify();
}

}  // namespace kiroe::settings
