// Sections 1 to 5 of the settings form: conversion, spacing, keyboard, the two
// per-application lists and the surrounding-text switches. Every switch writes one
// field of the configuration through set_config, which saves it at once.
#include <algorithm>

#include "kiroe/settings/section_content.hpp"
#include "kiroe/settings/text_rules.hpp"
#include "section_fields.hpp"

namespace kiroe::settings {

namespace {

using frontend::EngineConfigModel;
using Flag = bool EngineConfigModel::*;

// The member pointer names the flag, so one function serves each plain switch in this file. It is
// read once for drawing and again, as a target, when the switch is used.
Node config_switch(SettingsViewModel& vm, std::string label, Flag field) {
  return toggle(std::move(label), vm.state().config.*field, [&vm, field](bool on) {
    // Works on a fresh copy of the model's configuration. Capturing the drawn one instead would
    // put back old values of other fields.
    EngineConfigModel c = vm.state().config;
    c.*field = on;
    vm.set_config(std::move(c));
  });
}

Node delete_button(std::function<void()> act) {
  return button("削除", std::move(act), ButtonStyle::Borderless, ColourRole::Red);
}

}  // namespace

// Dependent switches are disabled, not cleared, so their stored values come back into view
// unchanged when the parent is switched on. The correction notice depends on both typo correction
// and live conversion.
Node section_conversion(SettingsViewModel& vm) {
  const auto& c = vm.state().config;
  const bool live = c.live_conversion;
  // The two English options need live conversion as well as automatic detection. With auto_english
  // on and live_conversion off, english is false and both are disabled, although the detection
  // switch itself stays usable.
  const bool english = c.auto_english && live;
  return section(
      "入力・日英モードレス・誤字補正",
      {config_switch(vm, "逐次変換（打鍵と同時にかな漢字変換）", &EngineConfigModel::live_conversion),
       config_switch(vm, "日英モードレス自動判定（GitHub / ./path / camelCase）", &EngineConfigModel::auto_english),
       config_switch(vm, "AI エージェント記法をそのまま入力（/plan / @path / $skill）",
                     &EngineConfigModel::agent_notation)
           .disable_if(!english),
       config_switch(vm, "英語入力中は Space で半角スペースを繋げて英文継続",
                     &EngineConfigModel::space_continues_english)
           .disable_if(!english),
       config_switch(vm, "自動誤字・タイポ補正（誤打鍵 / スペル / 読み間違い）", &EngineConfigModel::typo_correction),
       config_switch(vm, "誤字を自動補正したときに小さな通知を表示する", &EngineConfigModel::show_correction_badge)
           .disable_if(!(c.typo_correction && live))});
}

// Folds two flags into one of three choices. Spacing off gives 2 whatever the digit flag says;
// spacing on gives 0 with digits and 1 without. The numbers must match the tags in section_spacing
// and the tests in set_spacing_preset.
int spacing_preset(const EngineConfigModel& c) {
  if (!c.cjk_latin_spacing) return 2;
  return c.space_around_digits ? 0 : 1;
}

// The inverse of spacing_preset, done as two saves. Preset 1 first stores spacing on, then digits
// off, which reads back as 1. Preset 2 ends with both off and reads back as 2.
void set_spacing_preset(SettingsViewModel& vm, int preset) {
  EngineConfigModel c = vm.state().config;
  c.cjk_latin_spacing = preset == 0 || preset == 1;
  vm.set_config(c);
  // The configuration is read again after the first save, so the second builds on what the model
  // now holds, including anything set_config itself adjusted. The digit flag is written last and
  // therefore has the final word.
  c = vm.state().config;
  c.space_around_digits = preset == 0;
  vm.set_config(std::move(c));
}

// The segmented control and the two switches below edit the same pair of flags. Using either
// changes what the other shows on the next build. A tag other than "0" or "1" is taken as 2, no
// spacing.
Node section_spacing(SettingsViewModel& vm) {
  const auto& c = vm.state().config;
  return section(
      "和欧間スペース自動挿入",
      {segmented("空白ルール", std::to_string(spacing_preset(c)),
                 {{"技術文書・推奨（英字・数字）", "0"},
                  {"英字のみ（数字は詰める）", "1"},
                  {"入れない（CSS text-autospace 向け）", "2"}},
                 [&vm](const std::string& tag) { set_spacing_preset(vm, tag == "0"   ? 0
                                                                        : tag == "1" ? 1
                                                                                     : 2); }),
       note("Web 標準や W3C JLReq / CSS text-autospace "
            "環境向けに、英字・数字の前後にスペースを入れない運用も選べます。"),
       config_switch(vm, "日本語と英字の間に半角スペースを自動挿入", &EngineConfigModel::cjk_latin_spacing),
       config_switch(vm, "数字の前後にも半角スペースを入れる（例: 3 件）", &EngineConfigModel::space_around_digits)
           .disable_if(!c.cjk_latin_spacing)});
}

// These three switches are independent of each other, so none is ever disabled.
Node section_keyboard(SettingsViewModel& vm) {
  return section("キーボード・表示", {config_switch(vm, "入力中に候補ウィンドウを自動表示する（デフォルトOFF）",
                                                    &EngineConfigModel::show_candidates_while_composing),
                                      config_switch(vm, "左/右 Command キー単押しで直接英数/自動を切り替える",
                                                    &EngineConfigModel::cmd_tap_switch),
                                      config_switch(vm, "候補ウィンドウに詳細情報（レイテンシ・辞書ソース）を表示",
                                                    &EngineConfigModel::show_debug_overlay)});
}

namespace {

// One block serves both application lists. The member pointers choose the input field and the add
// and remove methods, and they must belong to the same list as ids; the compiler cannot tell a
// mixed-up pair apart.
Node bundle_block(SettingsViewModel& vm, std::string title, std::string placeholder, std::string SettingsState::*input,
                  const std::vector<std::string>& ids, void (SettingsViewModel::*add)(std::string_view),
                  void (SettingsViewModel::*remove)(std::string_view)) {
  std::vector<PickOption> items;
  // The label shows name and identifier, as in "Terminal (com.apple.Terminal)", but the picked
  // value is the identifier alone, since that is what add receives.
  for (const auto& app : vm.state().running_apps)
    items.push_back({app.name + " (" + app.bundle_id + ")", app.bundle_id});
  // This copy only decides whether the button is enabled at drawing time. The handler reads the
  // field again when clicked and passes a temporary string, so the view given to add stays valid
  // even if add clears the field.
  const std::string typed = vm.state().*input;
  std::vector<Node> parts{
      note(std::move(title)),
      hstack({menu("起動中アプリを追加…", std::move(items), [&vm, add](const std::string& id) { (vm.*add)(id); }),
              bound_field(vm, std::move(placeholder), input), button("追加", [&vm, add, input] {
                                                                (vm.*add)(std::string(vm.state().*input));
                                                              }).disable_if(trimmed(typed).empty())})};
  // The handler owns a copy of id, because ids refers to the configuration's own list, which a
  // removal changes.
  for (const auto& id : ids)
    parts.push_back(keyed(id, hstack({text(id, FontRole::Monospaced11), spacer(),
                                      delete_button([&vm, remove, id] { (vm.*remove)(id); })})));
  return vstack(std::move(parts), 6);
}

}  // namespace

// Both lists live in the configuration, but each has its own input field, so text typed for one
// never appears in the other.
Node section_per_app(SettingsViewModel& vm) {
  const auto& c = vm.state().config;
  return section(
      "アプリ別動作・コード安全モード",
      {bundle_block(vm, "IME 無効化アプリ（起動中アプリから追加、または Bundle ID を入力）", "com.example.App",
                    &SettingsState::excluded_input, c.excluded_bundle_ids, &SettingsViewModel::add_excluded_bundle_id,
                    &SettingsViewModel::remove_excluded_bundle_id),
       bundle_block(vm, "コード安全モード（IDE / ターミナル向けに誤字補正と変換学習を無効化）", "com.apple.Terminal",
                    &SettingsState::code_safe_input, c.code_safe_bundle_ids,
                    &SettingsViewModel::add_code_safe_bundle_id, &SettingsViewModel::remove_code_safe_bundle_id)});
}

// Reading through accessibility is a refinement of the full-field context and is disabled without
// it. The permission state only changes the text shown; it does not disable a switch.
Node section_context(SettingsViewModel& vm) {
  const auto& s = vm.state();
  return section(
      "文脈読み取り（カーソル前後）",
      {config_switch(vm, "カーソル前後（最大 512 文字）の文脈から同音異義語・専門用語を最適化する（端末内で処理）",
                     &EngineConfigModel::use_full_field_context),
       config_switch(vm, "ブラウザ・Electron 等でアクセシビリティ経由の文脈取得を有効にする",
                     &EngineConfigModel::use_accessibility_context)
           .disable_if(!s.config.use_full_field_context),
       hstack({s.ax_trusted ? text("アクセシビリティ権限: 許可済み", FontRole::Caption, ColourRole::Green)
                            : text("アクセシビリティ権限: 未許可", FontRole::Caption, ColourRole::Secondary),
               spacer(), button("権限を確認・許可", [&vm] { vm.request_accessibility_permission(); }),
               button("システム設定を開く", [&vm] { vm.open_accessibility_settings(); })})});
}

// The profile is stored apart from the engine configuration, so its handlers call the profile
// methods and save_profile, not set_config.
Node section_profile(SettingsViewModel& vm) {
  static const std::pair<const char*, const char*> kRoles[] = {
      {"engineer", "エンジニア"}, {"designer", "デザイナー"}, {"finance", "金融・会計"},  {"hr", "人事・労務"},
      {"legal", "法務"},          {"medical", "医療"},        {"academic", "研究・学術"}, {"writer", "執筆・広報"}};
  const auto& s = vm.state();
  const auto& p = s.profile;
  // Disables the role, keyword and avoid blocks but not the switch that turns the profile on,
  // which must stay reachable. Entries remain listed while it is off.
  const bool off = !p.enabled;

  std::vector<Node> chips;
  for (const auto& [id, label] : kRoles) {
    const bool chosen = std::find(p.roles.begin(), p.roles.end(), id) != p.roles.end();
    // A chosen role is marked by the tick, the accent colour and the on flag together. Clicks go
    // to toggle_profile_role however many roles are chosen already, since the limit in the note is
    // not applied here.
    Node chip = button(
        chosen ? std::string("✓ ") + label : std::string(label),
        [&vm, role = std::string(id)] { vm.toggle_profile_role(role); }, ButtonStyle::Plain,
        chosen ? ColourRole::Accent : ColourRole::Primary);
    chip.on = chosen;
    chip.font = FontRole::Caption;
    chips.push_back(keyed(id, std::move(chip)));
  }

  // Only the surface is needed to enable adding; the reading may be left empty. The count out of
  // 200 is display only and does not disable the button.
  std::vector<Node> keywords{
      note("よく使う固有名詞・専門語 (" + std::to_string(p.keywords.size()) + "/200)"),
      hstack({bound_field(vm, "よみ (例: るも / plomet)", &SettingsState::profile_kw_reading),
              bound_field(vm, "表記 (例: Lumo / Plomet)", &SettingsState::profile_kw_surface),
              button("追加", [&vm] { vm.add_profile_keyword(); }).disable_if(trimmed(s.profile_kw_surface).empty())},
             8)};
  // A keyword without a reading is shown as "(英字) Lumo", one with a reading as "るも → Lumo".
  for (const auto& kw : p.keywords)
    keywords.push_back(keyed(
        kw.id(),
        hstack({text(kw.reading.empty() ? "(英字) " + kw.surface : kw.reading + " → " + kw.surface, FontRole::Caption),
                spacer(), delete_button([&vm, kw] { vm.remove_profile_keyword(kw); })})));

  std::vector<Node> avoid{
      note("優先度を下げる候補 (" + std::to_string(p.avoid.size()) + "/100)"),
      hstack({bound_field(vm, "出にくくする語句（例: 雲）", &SettingsState::profile_avoid_input),
              button("追加", [&vm] { vm.add_profile_avoid(); }).disable_if(trimmed(s.profile_avoid_input).empty())},
             8)};
  // The word itself is the row key, so two equal words would share a key. The handler keeps its
  // own copy because the removal changes the list being walked here.
  for (const auto& word : p.avoid)
    avoid.push_back(keyed(word, hstack({text(word, FontRole::Caption), spacer(),
                                        delete_button([&vm, word] { vm.remove_profile_avoid(word); })})));

  std::vector<Node> parts{toggle("職業・専門用語プロフィールで変換を最適化する（初期値 OFF）", p.enabled,
                                 [&vm](bool on) {
                                   // The flag goes into the state before the save, because
                                   // save_profile takes no argument and has only the state to work
                                   // from.
                                   vm.state().profile.enabled = on;
                                   vm.save_profile();
                                 }),
                          note("設定は端末内の profile.json（0600）のみに保存され、外部サーバーや AI "
                               "推論には送信されません。コード安全モードでは自動的に無効になります。"),
                          vstack({note("役割ロール（最大 3 件）"), grid(115, 6, std::move(chips))}, 6).disable_if(off),
                          vstack(std::move(keywords), 6).disable_if(off), vstack(std::move(avoid), 6).disable_if(off)};
  if (!s.profile_status.empty()) parts.push_back(note(s.profile_status));
  return section("プロフィール最適化（プレビュー）", std::move(parts));
}

}  // namespace kiroe::settings
