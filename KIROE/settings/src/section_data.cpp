// Sections 7 to 12 of the settings form: user dictionary and learning data, AI
// re-ranking, recent conversions with the improvement request, dictionary updates,
// application updates and privacy; and the form that holds all twelve sections.
#include "kiroe/settings/section_content.hpp"
#include "kiroe/settings/text_rules.hpp"
#include "section_fields.hpp"

namespace kiroe::settings {

namespace {

using frontend::EngineConfigModel;

// Row deletions use the borderless default, while the learning reset passes ButtonStyle::Default
// to look like a full button. The red role is fixed here, so callers can change the shape but not
// the colour.
Node red_button(std::string label, std::function<void()> act, ButtonStyle style = ButtonStyle::Borderless) {
  return button(std::move(label), std::move(act), style, ColourRole::Red);
}

// An entry is drawn in one of two shapes: input fields with save and cancel, or plain text with
// edit and delete. Both shapes are keyed by e.id(), so the row keeps its identity when it switches
// between them.
Node user_dict_row(SettingsViewModel& vm, const frontend::UserDictEntryModel& e) {
  const auto& s = vm.state();
  // The state holds a single editing id and a single set of edit_ fields, so the fields are shared
  // by whichever row is open. Beginning an edit on another row therefore has to replace their
  // contents.
  if (s.editing_entry_id == e.id())
    return keyed(e.id(), hstack({bound_field(vm, "よみ", &SettingsState::edit_reading, 90),
                                 bound_field(vm, "表記", &SettingsState::edit_surface, 110),
                                 bound_field(vm, "メモ", &SettingsState::edit_note, 80),
                                 button(
                                     "保存", [&vm] { vm.save_edited_user_entry(); }, ButtonStyle::Prominent),
                                 button(
                                     "キャンセル", [&vm] { vm.cancel_edit_user_entry(); }, ButtonStyle::Borderless)},
                                6));
  Node reading = text(e.reading, FontRole::System12);
  reading.min_width = 95;
  std::vector<Node> row{std::move(reading), text(e.surface, FontRole::System12Medium), spacer()};
  if (!e.note.empty()) row.push_back(note(e.note));
  // The handlers keep their own copy of the entry. The vector that e refers to is local to
  // user_dict_tab and is gone long before a click arrives.
  row.push_back(button(
      "編集", [&vm, e] { vm.begin_edit_user_entry(e); }, ButtonStyle::Borderless));
  row.push_back(red_button("削除", [&vm, e] { vm.remove_user_entry(e); }));
  return keyed(e.id(), hstack(std::move(row)));
}

// From top to bottom: the registration fields, the search field, the filtered rows or a message,
// and the file actions. The new_ fields used for registering are separate from the edit_ fields of
// an open row, so half-typed input in one does not disturb the other.
Node user_dict_tab(SettingsViewModel& vm) {
  const auto& s = vm.state();
  std::vector<Node> parts{hstack({bound_field(vm, "よみ（ひらがな）", &SettingsState::new_reading, 110),
                                  bound_field(vm, "表記（単語・定型文）", &SettingsState::new_surface, 130),
                                  bound_field(vm, "メモ（任意）", &SettingsState::new_note, 100),
                                  button("登録", [&vm] { vm.add_user_entry(); })},
                                 8),
                          bound_field(vm, "よみ・表記・メモで検索", &SettingsState::user_dict_query)};
  // Filtering happens again on each build. Typing in the search field publishes a change, and the
  // next build picks up the new query from the state.
  const auto rows = vm.filtered_user_dict_entries();
  if (!rows.empty()) {
    std::vector<Node> items;
    for (const auto& e : rows) items.push_back(user_dict_row(vm, e));
    parts.push_back(list(165, std::move(items)));
  } else {
    // The choice of message looks at the unfiltered list. With 3 stored entries and a query that
    // matches none, the text says that nothing matches the search; with 0 stored entries it says
    // that nothing is registered.
    parts.push_back(note(s.user_dict_entries.empty() ? "登録済みのユーザー辞書単語はありません"
                                                     : "検索条件に一致する単語はありません"));
  }
  parts.push_back(hstack({button("辞書をインポート…", [&vm] { vm.import_tsv(); }),
                          button("エクスポート…", [&vm] { vm.export_user_dict(); }),
                          button("フォルダを開く", [&vm] { vm.open_data_folder(); }),
                          button("再読込", [&vm] { vm.reload_user_dict(); }), spacer()}));
  return vstack(std::move(parts), 8);
}

// Entries here can be removed but not edited, so there is one row shape and no editing id. Pausing
// goes through the configuration, while the rows come from the learning data.
Node learning_tab(SettingsViewModel& vm) {
  const auto& s = vm.state();
  std::vector<Node> parts{toggle("変換学習を一時停止する", s.config.learning_paused,
                                 [&vm](bool on) {
                                   // The configuration is copied from the model when the switch is
                                   // used, not when the tree was built. Changes made to other
                                   // fields in between are kept, and set_config receives one
                                   // complete value.
                                   EngineConfigModel c = vm.state().config;
                                   c.learning_paused = on;
                                   vm.set_config(std::move(c));
                                 }),
                          bound_field(vm, "よみ・表記で検索", &SettingsState::learning_query)};
  const auto rows = vm.filtered_learning_entries();
  if (!rows.empty()) {
    std::vector<Node> items;
    for (const auto& e : rows) {
      Node reading = text(e.reading, FontRole::System12);
      reading.min_width = 85;
      std::vector<Node> row{std::move(reading), text("→", FontRole::Caption, ColourRole::Secondary),
                            text(e.surface, FontRole::System12Medium), spacer()};
      // An entry may have no contexts or several. Each becomes its own small text between the
      // spacer and the count, so the reading and surface stay at the left edge.
      for (const auto& ctx : e.contexts) row.push_back(text(ctx, FontRole::Caption2, ColourRole::Secondary));
      row.push_back(text(std::to_string(e.frequency) + "回", FontRole::Caption, ColourRole::Secondary));
      // The entry is captured by value because rows and e end with this function, while the
      // handler lives as long as the tree.
      row.push_back(red_button("削除", [&vm, e] { vm.remove_learning_entry(e); }));
      items.push_back(keyed(e.id(), hstack(std::move(row), 6)));
    }
    parts.push_back(list(175, std::move(items)));
  } else {
    // As in the user dictionary tab, an empty store and a search without matches get different
    // messages.
    parts.push_back(note(s.learning_entries.empty() ? "記録された変換学習履歴はありません"
                                                    : "検索条件に一致する学習履歴はありません"));
  }
  parts.push_back(hstack({note("誤って確定した変換は行ごとに「削除」できます"), spacer(),
                          button("再読込", [&vm] { vm.reload_learning(); }),
                          red_button(
                              "学習リセット…", [&vm] { vm.confirm_clear_learning(); }, ButtonStyle::Default)}));
  return vstack(std::move(parts), 8);
}

// Does nothing when there is no workspace or when is_openable_url rejects the address. The
// download page and both privacy links go through here, so a new link should too if it is to get
// the same check.
void open_page(const ContentActions& actions, const std::string& url) {
  if (actions.workspace && platform::is_openable_url(url)) actions.workspace->open_url(url);
}

}  // namespace

// Only the selected tab is built. The counts in the two labels come from the full lists, so they
// do not shrink while a search is narrowing the rows below.
Node section_dictionary(SettingsViewModel& vm) {
  const auto& s = vm.state();
  const bool learning = s.selected_dict_tab == DictManagementTab::Learning;
  std::vector<Node> parts{segmented("表示タブ", learning ? "learning" : "userDict",
                                    {{"ユーザー辞書 (" + std::to_string(s.user_dict_entries.size()) + ")", "userDict"},
                                     {"変換学習履歴 (" + std::to_string(s.learning_entries.size()) + ")", "learning"}},
                                    [&vm](const std::string& tag) {
                                      // The tab is plain view state and is written directly
                                      // instead of through set_config, so notify has to follow or
                                      // the other tab would not be drawn. A tag other than
                                      // "learning" selects the user dictionary.
                                      vm.state().selected_dict_tab =
                                          tag == "learning" ? DictManagementTab::Learning : DictManagementTab::UserDict;
                                      vm.notify();
                                    }),
                          learning ? learning_tab(vm) : user_dict_tab(vm)};
  // The message sits outside the tabs, so it stays visible when the user switches from one to the
  // other.
  if (!s.user_dict_feedback.empty()) parts.push_back(note(s.user_dict_feedback));
  return section("ユーザー辞書・学習データ管理", std::move(parts));
}

// The style picker is usable only while re-ranking is on. Switching it off changes just the flag
// in the handler, which leaves reranker_style as it was for the next time.
Node section_reranking(SettingsViewModel& vm, const DictStatusView& dict, const ContentActions& actions) {
  const auto& c = vm.state().config;
  return section("AI 文脈リランキング（Tenoru / Apache-2.0・100% ローカル）",
                 {toggle("同音異義語・文脈の AI 文脈リランキングを有効にする", c.neural_reranker_enabled,
                         [&vm](bool on) {
                           EngineConfigModel n = vm.state().config;
                           n.neural_reranker_enabled = on;
                           vm.set_config(std::move(n));
                         }),
                  picker("表記スタイル", c.reranker_style,
                         {{"標準（バランス）", "standard"},
                          {"硬め（漢字多め）", "formal"},
                          {"やわらかめ（かな多め）", "kana"},
                          {"指定なし", "none"}},
                         [&vm](const std::string& tag) {
                           EngineConfigModel n = vm.state().config;
                           // The tag is stored as it stands, so the four option values above are
                           // also the values written to the configuration. Renaming one would
                           // leave configurations saved earlier with a style that has no option
                           // here.
                           n.reranker_style = tag;
                           vm.set_config(std::move(n));
                         })
                      .disable_if(!c.neural_reranker_enabled),
                  labeled("モデル状態", dict.reranker_status),
                  hstack({button(dict.is_checking ? "確認中…" : "モデルを確認・取得",
                                 [f = actions.check_dictionary] {
                                   // f is a copy of the callback and may be empty, in which case
                                   // the button is drawn but a click has no effect.
                                   if (f) f();
                                 })
                              .disable_if(dict.is_checking),
                          spacer()})});
}

// Lists recent conversions above a form for an improvement request. Copying a row with
// prefill_feedback and typing by hand are two ways into the same request, and submit_feedback
// takes no arguments, so the state is what carries the input.
Node section_recent(SettingsViewModel& vm) {
  const auto& s = vm.state();
  std::vector<Node> parts{
      note("直近 20 "
           "件の変換結果だけをメモリ（RAM）上に一時保持し、ディスクには保存しません（コード安全モード・パスワード欄・直"
           "接英数は除外）。送信ボタンを押さない限り外部へは送信されません。"),
      hstack({button("履歴を更新", [&vm] { vm.refresh_recent_conversions(); }),
              button("履歴を消去", [&vm] { vm.clear_recent_conversions(); }).disable_if(s.recent_conversions.empty()),
              spacer()})};
  if (s.recent_conversions.empty()) {
    parts.push_back(note("最近の変換履歴はありません"));
  } else {
    // At most the first ten conversions are drawn: 14 stored ones give 10 rows, 4 give 4. The
    // explicit size_t is needed because std::min will not deduce one type from an int literal and
    // a size.
    const std::size_t n = std::min<std::size_t>(10, s.recent_conversions.size());
    for (std::size_t i = 0; i < n; ++i) {
      // The button below captures a copy of r, because refreshing or clearing the history can
      // replace the list this reference points into.
      const auto& r = s.recent_conversions[i];
      parts.push_back(keyed(
          r.id(),
          hstack({text(r.raw_romaji, FontRole::Monospaced11, ColourRole::Secondary),
                  text("→", FontRole::Caption, ColourRole::Secondary), text(r.committed, FontRole::System12), spacer(),
                  button(
                      "改善要望に転記", [&vm, r] { vm.prefill_feedback(r); }, ButtonStyle::Borderless)},
                 8)));
    }
  }
  parts.push_back(
      vstack({bound_field(vm, "入力したローマ字（必須）", &SettingsState::feedback_raw_romaji),
              bound_field(vm, "実際の変換結果（任意）", &SettingsState::feedback_actual_committed),
              bound_field(vm, "期待した変換結果（必須）", &SettingsState::feedback_expected_surface),
              bound_field(vm, "補足メモ（任意・個人情報を含めないでください）", &SettingsState::feedback_note)},
             6));
  parts.push_back(note(
      "送信内容: ローマ字・変換結果・期待表記・メモ・アプリバージョン・OS のみ（IP・端末ID・周辺文脈は保存しません）"));
  // Romaji and the expected result are both required and are tested after trimming; the actual
  // result and the note may stay empty. With "kumo" typed and no expected result, the button is
  // disabled. It is also disabled while a request is under way, which prevents a second one from
  // the same form.
  const bool blocked = s.is_submitting_feedback || trimmed(s.feedback_raw_romaji).empty() ||
                       trimmed(s.feedback_expected_surface).empty();
  std::vector<Node> send{
      button(s.is_submitting_feedback ? "送信中…" : "改善要望を送信", [&vm] { vm.submit_feedback(); })
          .disable_if(blocked),
      spacer()};
  if (!s.feedback_status.empty()) send.push_back(note(s.feedback_status));
  parts.push_back(hstack(std::move(send)));
  return section("最近の変換履歴・改善要望（ローカル RAM のみ・手動送信）", std::move(parts));
}

// This button runs the same check_dictionary action as the one in the re-ranking section, and both
// follow dict.is_checking. One check therefore disables both buttons and changes both labels.
Node section_dict_updates(SettingsViewModel& vm, const DictStatusView& dict, const ContentActions& actions) {
  std::vector<Node> row{button(dict.is_checking ? "確認中…" : "今すぐ辞書を確認・更新",
                               [f = actions.check_dictionary] {
                                 if (f) f();
                               })
                            .disable_if(dict.is_checking),
                        spacer()};
  if (!dict.status_message.empty()) row.push_back(note(dict.status_message));
  return section(
      "辞書アップデート（Ed25519 署名検証付き自動配信）",
      {toggle("辞書データを自動で最新に保つ（ユーザー辞書・学習データは保持）", vm.state().config.auto_dict_update,
              [&vm](bool on) {
                // Starts from the current configuration, so only the automatic update flag differs
                // when it is saved.
                EngineConfigModel c = vm.state().config;
                c.auto_dict_update = on;
                vm.set_config(std::move(c));
              }),
       labeled("ベース辞書バージョン", dict.base_version),
       labeled("追加オーバーレイ辞書", dict.overlay_version + " (" + dict.overlay_counts_summary + ")"),
       labeled("最終確認", dict.last_checked_at), hstack(std::move(row))});
}

// Takes no view model: what it shows comes from the status snapshot, and what it does comes from
// the actions.
Node section_app_updates(const AppStatusView& app, const ContentActions& actions) {
  std::vector<Node> row{button(app.is_checking ? "確認中…" : "アプリの更新を確認", [f = actions.check_app] {
                          if (f) f();
                        }).disable_if(app.is_checking)};
  // Both parts are needed. An update may be announced without an address, and the optional is
  // dereferenced only after this test. The handler copies the address but refers to actions, so
  // that object must live as long as the tree.
  if (app.update_available && app.download_url)
    row.push_back(button(
        "ダウンロードページを開く", [&actions, url = *app.download_url] { open_page(actions, url); },
        ButtonStyle::Prominent));
  row.push_back(spacer());
  // The message is blue when an update is available and secondary otherwise, so a plain result
  // does not draw the eye.
  if (!app.status_message.empty())
    row.push_back(
        text(app.status_message, FontRole::Caption, app.update_available ? ColourRole::Blue : ColourRole::Secondary));
  return section("アプリ・アップデート", {labeled("バージョン", "v" + app.current_version + " (build " +
                                                                    std::to_string(app.current_build) + ")"),
                                          labeled("最終確認", app.last_checked_at), hstack(std::move(row))});
}

// The statistics switch is not part of the engine configuration and goes through
// set_analytics_enabled. The link handlers join the site address and the path at click time, which
// means actions must outlive the tree.
Node section_privacy(SettingsViewModel& vm, const ContentActions& actions) {
  const auto& s = vm.state();
  std::vector<Node> row{
      button("プライバシーポリシー", [&actions] { open_page(actions, actions.site + "/privacy"); }),
      button("サードパーティライセンス", [&actions] { open_page(actions, actions.site + "/licenses/"); }), spacer()};
  if (!s.saved_status.empty()) row.push_back(text(s.saved_status, FontRole::Caption, ColourRole::Green));
  return section("プライバシー・匿名利用統計",
                 {toggle("匿名の利用統計を送信する（既定オフ・入力テキストは一切送信しません）", s.analytics_enabled,
                         [&vm](bool on) { vm.set_analytics_enabled(on); }),
                  hstack(std::move(row))});
}

// The order in this list is the order on the form. Handlers throughout the sections keep a
// reference to the model, so it has to outlive the returned tree. The tree is a snapshot: later
// changes to the model appear only when this is called again.
Node settings_content(const ContentInputs& in) {
  SettingsViewModel& vm = in.model;
  return form(
      kContentWidth, kContentHeight,
      {section_conversion(vm), section_spacing(vm), section_keyboard(vm), section_per_app(vm), section_context(vm),
       section_profile(vm), section_dictionary(vm), section_reranking(vm, in.dict, in.actions), section_recent(vm),
       section_dict_updates(vm, in.dict, in.actions), section_app_updates(in.app, in.actions),
       section_privacy(vm, in.actions)});
}

}  // namespace kiroe::settings
