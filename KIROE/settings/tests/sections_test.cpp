// The twelve sections on the view model over the scripted engine: titles and order,
// enabling rules, bindings and the texts each state shows, found by label and acted on
// as a person would.
#include <gmock/gmock.h>

#include "kiroe/settings/section_content.hpp"
#include "settings_fixture.hpp"

namespace kiroe::settings {
namespace {

using frontend::EngineConfigModel;

// Builds the settings view tree from the state and checks it as a person reads it: a control is
// found by its label, inspected, then clicked, toggled, typed into or picked from. A tree is a
// snapshot, so a test changes vm, dict, app or actions and calls tree() again to see the effect.
// Actions run the other way, through the tree's callbacks into the view model and the scripted
// engine, or to the recorded workspace. Paths are dotted child indices, so one taken from an
// earlier tree still serves while the layout before it is unchanged.
class Sections : public testing::SpyFixture {
 protected:
  Sections() : vm(make()) {
    // With the build number this makes the "v1.2.0 (build 42)" expected in the app update section.
    app.current_version = "1.2.0";
    app.current_build = 42;
    actions.workspace = &workspace;
  }
  ViewTree tree() { return ViewTree(settings_content({*vm, dict, app, actions})); }
  // The one node with this label inside the section titled `title`.
  std::string in(const ViewTree& t, std::string_view title, std::string_view label) {
    // A miss is recorded with EXPECT, as a fatal assertion cannot be used in a function that
    // returns a value. The fallbacks below keep an empty optional from being dereferenced.
    auto s = t.section_path(title);
    EXPECT_TRUE(s) << title;
    auto p = t.find(label, s.value_or(""));
    EXPECT_TRUE(p) << label;
    return p.value_or("none");
  }
  // The path must exist in t, and the reference points into t, so it is good only until that tree
  // is replaced or destroyed.
  const Node& node(const ViewTree& t, const std::string& path) { return *t.at(path); }
  // Looks at direct children only, in order, not at deeper nodes.
  std::vector<std::string> labels_of(const Node& n) {
    std::vector<std::string> out;
    for (const auto& c : n.children) out.push_back(c.label);
    return out;
  }
  // The field is a pointer to a member of the configuration. Writing through it bypasses the view
  // model's setters, so nothing is saved and no engine call is counted.
  void set(auto field, auto value) { vm->state().config.*field = value; }

  std::unique_ptr<SettingsViewModel> vm;
  DictStatusView dict;
  AppStatusView app;
  ContentActions actions;
};

TEST_F(Sections, TwelveSectionsInOrderAtTheFixedSize) {
  const ViewTree t = tree();
  EXPECT_EQ(t.root().kind, NodeKind::Form);
  EXPECT_EQ(t.root().width, 700);
  EXPECT_EQ(t.root().frame_height, 800);
  // ElementsAre fixes the number as well as the order, so a new section has to be entered here at
  // its place.
  EXPECT_THAT(labels_of(t.root()),
              ::testing::ElementsAre("入力・日英モードレス・誤字補正", "和欧間スペース自動挿入", "キーボード・表示",
                                     "アプリ別動作・コード安全モード", "文脈読み取り（カーソル前後）",
                                     "プロフィール最適化（プレビュー）", "ユーザー辞書・学習データ管理",
                                     "AI 文脈リランキング（Tenoru / Apache-2.0・100% ローカル）",
                                     "最近の変換履歴・改善要望（ローカル RAM のみ・手動送信）",
                                     "辞書アップデート（Ed25519 署名検証付き自動配信）", "アプリ・アップデート",
                                     "プライバシー・匿名利用統計"));
}

TEST_F(Sections, ConversionSwitchesFollowTheirConditionsAndKeepTheirValues) {
  const char* kSection = "入力・日英モードレス・誤字補正";
  const std::vector<std::string> labels{"AI エージェント記法をそのまま入力（/plan / @path / $skill）",
                                        "英語入力中は Space で半角スペースを繋げて英文継続",
                                        "誤字を自動補正したときに小さな通知を表示する"};
  struct Case {
    bool live, english, typo;
    std::vector<bool> disabled;  // agent, space, badge
  } cases[] = {
      {true, true, true, {false, false, false}},
      {false, true, true, {true, true, true}},
      {true, false, true, {true, true, false}},
      {true, true, false, {false, false, true}},
  };
  // The agent and space switches need both live conversion and automatic English; the badge needs
  // live conversion and typo correction. Hence the second row disables all three although the
  // other two conditions hold, and the fourth disables the badge alone.
  for (const auto& c : cases) {
    set(&EngineConfigModel::live_conversion, c.live);
    set(&EngineConfigModel::auto_english, c.english);
    set(&EngineConfigModel::typo_correction, c.typo);
    const ViewTree t = tree();
    for (std::size_t i = 0; i < labels.size(); ++i) {
      const auto p = in(t, kSection, labels[i]);
      EXPECT_EQ(t.is_disabled(p), c.disabled[i]) << labels[i] << " live=" << c.live << " en=" << c.english;
      EXPECT_TRUE(node(t, p).on) << "disabling keeps the stored value";
    }
  }
  // Operable switches write the configuration and save it.
  const ViewTree t = tree();
  ASSERT_TRUE(t.toggle(in(t, kSection, "逐次変換（打鍵と同時にかな漢字変換）"), true));
  EXPECT_TRUE(vm->state().config.live_conversion);
  EXPECT_EQ(vm->state().saved_status, "自動保存済み");
}

TEST_F(Sections, SpacingPresetReadsAndWritesTwoFieldsWithTwoSaves) {
  const char* kSection = "和欧間スペース自動挿入";
  // Preset "0" spaces letters and digits, "1" letters alone, "2" neither. In the third row letters
  // are off and digits on, which shows "2"; picking "1" then stores letters on and digits off.
  struct Case {
    bool cjk, digits;
    std::string shown;
    std::string pick;
    bool cjk_after, digits_after;
  } cases[] = {
      {true, true, "0", "2", false, false},
      {true, false, "1", "0", true, true},
      {false, true, "2", "1", true, false},  // off shows "none" whatever the digits hold
      {false, false, "2", "0", true, true},
  };
  for (const auto& c : cases) {
    set(&EngineConfigModel::cjk_latin_spacing, c.cjk);
    set(&EngineConfigModel::space_around_digits, c.digits);
    // Status and calls are cleared for each row, so the checks below see the result of this pick
    // alone.
    vm->state().saved_status.clear();
    engine.clear_calls();
    const ViewTree t = tree();
    const auto p = in(t, kSection, "空白ルール");
    EXPECT_EQ(node(t, p).value, c.shown);
    EXPECT_EQ(t.is_disabled(in(t, kSection, "数字の前後にも半角スペースを入れる（例: 3 件）")), !c.cjk);
    ASSERT_TRUE(t.pick(p, c.pick));
    EXPECT_EQ(vm->state().config.cjk_latin_spacing, c.cjk_after);
    EXPECT_EQ(vm->state().config.space_around_digits, c.digits_after);
    // Both fields are written even when one already has its value: in the second row
    // cjk_latin_spacing is true before and after, and the count is still 2.
    EXPECT_EQ(engine.count("engine_update_config"), 2u) << "two edits, each saved";
    EXPECT_EQ(vm->state().saved_status, "自動保存済み");
  }
  // Turning the spacing switch back on after "none" leaves the digits off.
  set_spacing_preset(*vm, 2);
  const ViewTree t = tree();
  ASSERT_TRUE(t.toggle(in(t, kSection, "日本語と英字の間に半角スペースを自動挿入"), true));
  // The trees are built after the toggle, as t still shows the old preset. The node lives in a
  // temporary tree that lasts just to the end of this expression, so its value is compared here
  // and not kept.
  EXPECT_EQ(node(tree(), in(tree(), kSection, "空白ルール")).value, "1");
  // A default configuration has both spacings on.
  EXPECT_EQ(spacing_preset(EngineConfigModel{}), 0);
}

TEST_F(Sections, ContextAccessibilitySwitchAndTrustText) {
  const char* kSection = "文脈読み取り（カーソル前後）";
  const char* kAx = "ブラウザ・Electron 等でアクセシビリティ経由の文脈取得を有効にする";
  set(&EngineConfigModel::use_full_field_context, false);
  set(&EngineConfigModel::use_accessibility_context, true);
  ViewTree t = tree();
  // The stored value is on, but full-field context is off, so the switch cannot be used and still
  // reads as on.
  EXPECT_TRUE(t.is_disabled(in(t, kSection, kAx)));
  EXPECT_TRUE(node(t, in(t, kSection, kAx)).on);
  const auto& untrusted = node(t, in(t, kSection, "アクセシビリティ権限: 未許可"));
  // Checked before t is assigned again, since the reference points into the present tree.
  EXPECT_EQ(untrusted.colour, ColourRole::Secondary);
  vm->state().ax_trusted = true;
  t = tree();
  EXPECT_EQ(node(t, in(t, kSection, "アクセシビリティ権限: 許可済み")).colour, ColourRole::Green);
  EXPECT_TRUE(t.click(in(t, kSection, "システム設定を開く")));
  EXPECT_THAT(workspace.urls, ::testing::Contains(std::string(kAccessibilitySettingsUrl)));
}

TEST_F(Sections, PerApplicationListsMenusFieldsAndRows) {
  const char* kSection = "アプリ別動作・コード安全モード";
  vm->state().running_apps = {{"com.a.Editor", "Editor"}, {"com.b.Mail", "Mail"}};
  vm->state().config.excluded_bundle_ids = {"com.x.One"};
  ViewTree t = tree();
  // The same label serves both lists: the first menu belongs to the excluded applications, the
  // second to the code-safe ones.
  const auto menus = t.find_all("起動中アプリを追加…");
  ASSERT_EQ(menus.size(), 2u);
  std::vector<std::string> items;
  for (const auto& o : node(t, menus[0]).options) items.push_back(o.label);
  EXPECT_THAT(items, ::testing::ElementsAre("Editor (com.a.Editor)", "Mail (com.b.Mail)"));
  EXPECT_TRUE(t.find("com.example.App"));
  EXPECT_TRUE(t.find("com.apple.Terminal"));
  const auto adds = t.find_all("追加");
  const auto section = *t.section_path(kSection);
  // A search limited to the section returns its first match, here the add button of the excluded
  // list.
  EXPECT_TRUE(t.is_disabled(*t.find("追加", section)));

  // A blank text keeps "追加" disabled; a text with blanks is added trimmed.
  ASSERT_TRUE(t.type(*t.find("com.example.App"), " \n "));
  EXPECT_TRUE(tree().is_disabled(*tree().find("追加", section)));
  ASSERT_TRUE(tree().type(*tree().find("com.example.App"), "  com.y.Two\n"));
  t = tree();
  // Needs the rebuilt tree: in the one made before typing, this button is still disabled and a
  // click on it would be refused.
  ASSERT_TRUE(t.click(*t.find("追加", section)));
  EXPECT_THAT(vm->state().config.excluded_bundle_ids, ::testing::ElementsAre("com.x.One", "com.y.Two"));
  // Adding empties the input field, ready for the next identifier.
  EXPECT_EQ(vm->state().excluded_input, "");

  // From the code-safe menu, then rows: monospaced id, red borderless "削除".
  t = tree();
  ASSERT_TRUE(t.pick_label(menus[1], "Mail (com.b.Mail)"));
  t = tree();
  const auto row_text = t.find("com.b.Mail", section);
  ASSERT_TRUE(row_text);
  EXPECT_EQ(node(t, *row_text).font, FontRole::Monospaced11);
  // The first match belongs to com.x.One, the first excluded row, which is why com.y.Two is the
  // one left at the end.
  const auto del = t.find("削除", section);
  ASSERT_TRUE(del);
  EXPECT_EQ(node(t, *del).colour, ColourRole::Red);
  EXPECT_EQ(node(t, *del).style, ButtonStyle::Borderless);
  ASSERT_TRUE(t.click(*del));
  EXPECT_THAT(vm->state().config.excluded_bundle_ids, ::testing::ElementsAre("com.y.Two"));
}

TEST_F(Sections, ProfileBlocksAreDisabledWhileOffAndShowCountsAndChips) {
  const char* kSection = "プロフィール最適化（プレビュー）";
  // A reference to the live profile, so these edits reach the next tree without a save.
  auto& p = vm->state().profile;
  p.enabled = false;
  p.roles = {"legal"};
  // The first pair has no reading and is shown as "(英字) Plomet"; the second is shown as reading,
  // arrow, surface.
  p.keywords = {{"", "Plomet"}, {"るも", "Lumo"}};
  p.avoid = {"雲"};
  ViewTree t = tree();
  const auto sec = *t.section_path(kSection);
  EXPECT_TRUE(t.find("よく使う固有名詞・専門語 (2/200)", sec));
  EXPECT_TRUE(t.find("優先度を下げる候補 (1/100)", sec));
  EXPECT_TRUE(t.find("(英字) Plomet", sec));
  EXPECT_TRUE(t.find("るも → Lumo", sec));
  // Eight roles in table order, the chosen one marked.
  const Node* grid_node = nullptr;
  // A std::function because the lambda calls itself. It does not stop at a match, so the last grid
  // in the walk is the one kept.
  std::function<void(const Node&)> seek = [&](const Node& n) {
    if (n.kind == NodeKind::Grid) grid_node = &n;
    for (const auto& c : n.children) seek(c);
  };
  seek(*t.at(sec));
  ASSERT_TRUE(grid_node);
  EXPECT_EQ(grid_node->min_width, 115);
  // The mark is part of the label, so a chosen role can no longer be found by its bare name.
  EXPECT_THAT(labels_of(*grid_node), ::testing::ElementsAre("エンジニア", "デザイナー", "金融・会計", "人事・労務",
                                                            "✓ 法務", "医療", "研究・学術", "執筆・広報"));
  // Off: every block is inoperable (inherited), the switch is not.
  for (const char* label : {"エンジニア", "削除", "よみ (例: るも / plomet)", "出にくくする語句（例: 雲）"})
    EXPECT_TRUE(t.is_disabled(*t.find(label, sec))) << label;
  // Cleared before the refused click, so the count of one below also shows that the click never
  // reached the engine.
  engine.clear_calls();
  EXPECT_FALSE(t.click(*t.find("エンジニア", sec)));
  ASSERT_TRUE(t.toggle(*t.find("職業・専門用語プロフィールで変換を最適化する（初期値 OFF）", sec), true));
  EXPECT_EQ(engine.count("engine_update_profile"), 1u) << "the switch saves at once";

  vm->state().profile.enabled = true;
  vm->state().profile_kw_reading = "きー";
  vm->state().profile_kw_surface = "  ";
  t = tree();
  EXPECT_FALSE(t.is_disabled(*t.find("エンジニア", sec)));
  // Other sections have buttons with this label, so the paths are filtered by section. The dot
  // matters: without it a section at path 1 would also match 10 and 11.
  const auto adds = [&] {
    std::vector<std::string> out;
    for (auto& a : t.find_all("追加"))
      if (a.starts_with(sec + ".")) out.push_back(a);
    return out;
  }();
  ASSERT_EQ(adds.size(), 2u);
  EXPECT_TRUE(t.is_disabled(adds[0])) << "a surface that trims to empty";
  EXPECT_TRUE(t.is_disabled(adds[1])) << "an empty avoid word";
  vm->state().profile_kw_reading = "";
  vm->state().profile_kw_surface = "Tenoru";
  t = tree();
  // The first match is the keyword button; it needs a surface, while the avoid button beside it
  // has its own input.
  EXPECT_FALSE(t.is_disabled(*t.find("追加", sec))) << "an empty reading is allowed";
}

TEST_F(Sections, DictionaryTabsCountWholeListsAndTellTheTwoEmptyCases) {
  const char* kSection = "ユーザー辞書・学習データ管理";
  auto& s = vm->state();
  s.user_dict_entries = {{"ねこ", "猫", ""}, {"いぬ", "犬", "動物"}, {"とり", "鳥", ""}};
  ViewTree t = tree();
  const auto sec = *t.section_path(kSection);
  const auto tabs = *t.find("表示タブ", sec);
  std::vector<std::string> seg;
  for (const auto& o : node(t, tabs).options) seg.push_back(o.label);
  EXPECT_THAT(seg, ::testing::ElementsAre("ユーザー辞書 (3)", "変換学習履歴 (0)"));
  const Node* list_node = nullptr;
  // Keeps a pointer into the tree that is walked, so the walk has to be repeated after t is
  // replaced.
  std::function<void(const Node&)> seek = [&](const Node& n) {
    if (n.kind == NodeKind::List) list_node = &n;
    for (const auto& c : n.children) seek(c);
  };
  seek(*t.at(sec));
  ASSERT_TRUE(list_node);
  EXPECT_EQ(list_node->height, 165);
  EXPECT_EQ(list_node->children.size(), 3u);
  EXPECT_FALSE(t.find("動物", sec) == std::nullopt);

  ASSERT_TRUE(t.type(*t.find("よみ・表記・メモで検索", sec), "猫"));
  t = tree();
  seg.clear();
  for (const auto& o : node(t, *t.find("表示タブ", sec)).options) seg.push_back(o.label);
  EXPECT_THAT(seg, ::testing::ElementsAre("ユーザー辞書 (3)", "変換学習履歴 (0)")) << "a search keeps the counts";
  ASSERT_TRUE(t.type(*t.find("よみ・表記・メモで検索", sec), "zzz"));
  EXPECT_TRUE(tree().find("検索条件に一致する単語はありません", sec));
  // The query is still "zzz", yet the text changes from "no match" to "no words": an empty
  // dictionary takes precedence over an unmatched search.
  s.user_dict_entries.clear();
  EXPECT_TRUE(tree().find("登録済みのユーザー辞書単語はありません", sec));

  // "編集" turns only that row into fields.
  s.user_dict_entries = {{"ねこ", "猫", ""}, {"いぬ", "犬", ""}};
  // Otherwise the old query would filter out both new rows and there would be no edit button to
  // click.
  s.user_dict_query.clear();
  t = tree();
  // Index 1 is the second row; once it turns into fields its edit button is gone, which leaves
  // one.
  ASSERT_TRUE(t.click(t.find_all("編集")[1]));
  t = tree();
  EXPECT_EQ(t.find_all("編集").size(), 1u);
  EXPECT_TRUE(t.find("保存", sec));

  // The learning tab: its own empty texts, list height and chips.
  ASSERT_TRUE(t.pick(*t.find("表示タブ", sec), "learning"));
  EXPECT_TRUE(tree().find("記録された変換学習履歴はありません", sec));
  s.learning_entries = {{"きしゃ", "記者", {"新聞", "取材", "会見"}, 3, 0}};
  t = tree();
  // The old pointer refers to a tree that has been replaced. Resetting it makes the assertion
  // below depend on the new walk.
  list_node = nullptr;
  seek(*t.at(sec));
  ASSERT_TRUE(list_node);
  EXPECT_EQ(list_node->height, 175);
  EXPECT_TRUE(t.find("3回", sec));
  // Paths are compared as strings, which gives display order as long as sibling indices have one
  // digit.
  EXPECT_LT(*t.find("新聞", sec), *t.find("会見", sec));
  ASSERT_TRUE(t.type(*t.find("よみ・表記で検索", sec), "zzz"));
  EXPECT_TRUE(tree().find("検索条件に一致する学習履歴はありません", sec));
}

TEST_F(Sections, RerankingStylePickerAndModelButton) {
  const char* kSection = "AI 文脈リランキング（Tenoru / Apache-2.0・100% ローカル）";
  int checks = 0;
  actions.check_dictionary = [&] { ++checks; };
  set(&EngineConfigModel::neural_reranker_enabled, false);
  set(&EngineConfigModel::reranker_style, std::string("kana"));
  dict.reranker_status = "tiny.gguf (Q8_0)";
  ViewTree t = tree();
  const auto style = in(t, kSection, "表記スタイル");
  // Reranking is off, so the picker is disabled but still shows the stored "kana".
  EXPECT_TRUE(t.is_disabled(style));
  EXPECT_EQ(node(t, style).value, "kana");
  EXPECT_EQ(node(t, in(t, kSection, "モデル状態")).value, "tiny.gguf (Q8_0)");
  // The model button does not depend on the reranking switch, which is still off here.
  ASSERT_TRUE(t.click(in(t, kSection, "モデルを確認・取得")));
  EXPECT_EQ(checks, 1);
  dict.is_checking = true;
  t = tree();
  // While a check runs the button changes its label and is disabled, so a second check cannot be
  // started from it.
  EXPECT_TRUE(t.is_disabled(in(t, kSection, "確認中…")));
  EXPECT_FALSE(t.find("モデルを確認・取得"));
  set(&EngineConfigModel::neural_reranker_enabled, true);
  t = tree();
  // Picks by the visible text; what gets stored is the option's value, "formal".
  ASSERT_TRUE(t.pick_label(in(t, kSection, "表記スタイル"), "硬め（漢字多め）"));
  EXPECT_EQ(vm->state().config.reranker_style, "formal");
}

TEST_F(Sections, RecentConversionsAndTheSendButtonRule) {
  const char* kSection = "最近の変換履歴・改善要望（ローカル RAM のみ・手動送信）";
  ViewTree t = tree();
  const auto sec = *t.section_path(kSection);
  EXPECT_TRUE(t.find("最近の変換履歴はありません", sec));
  EXPECT_TRUE(t.is_disabled(*t.find("履歴を消去", sec)));
  auto& s = vm->state();
  // Twenty rows against a display limit of ten: r0 to r9 are drawn and r10 is not, although the
  // state keeps them all.
  for (int i = 0; i < 20; ++i) {
    frontend::RecentConversionModel r;
    r.raw_romaji = "r" + std::to_string(i);
    r.committed = "c" + std::to_string(i);
    s.recent_conversions.push_back(r);
  }
  t = tree();
  EXPECT_EQ(t.find_all("改善要望に転記").size(), 10u);
  EXPECT_TRUE(t.find("r9", sec));
  EXPECT_FALSE(t.find("r10", sec));
  EXPECT_EQ(node(t, *t.find("r0", sec)).font, FontRole::Monospaced11);
  // The third button belongs to r2, so the copied texts show that each row hands over its own
  // conversion.
  ASSERT_TRUE(t.click(t.find_all("改善要望に転記")[2]));
  EXPECT_EQ(s.feedback_raw_romaji, "r2");
  EXPECT_EQ(s.feedback_actual_committed, "c2");

  struct Case {
    std::string romaji, expected;
    bool submitting;
    std::string label;
    bool disabled;
  } cases[] = {
      {"kyou", "今日", false, "改善要望を送信", false},
      {"   ", "今日", false, "改善要望を送信", true},
      {"kyou", "", false, "改善要望を送信", true},
      {"kyou", "今日", true, "送信中…", true},
  };
  for (const auto& c : cases) {
    s.feedback_raw_romaji = c.romaji;
    s.feedback_expected_surface = c.expected;
    s.is_submitting_feedback = c.submitting;
    t = tree();
    const auto b = t.find(c.label, sec);
    ASSERT_TRUE(b) << c.label;
    EXPECT_EQ(t.is_disabled(*b), c.disabled) << "'" << c.romaji << "' '" << c.expected << "'";
  }
}

TEST_F(Sections, UpdateSectionsShowTheStatusObjects) {
  dict.base_version = "2026.12";
  dict.overlay_version = "o7";
  dict.overlay_counts_summary = "12 語";
  dict.status_message = "最新です";
  ViewTree t = tree();
  const auto ds = *t.section_path("辞書アップデート（Ed25519 署名検証付き自動配信）");
  EXPECT_EQ(node(t, *t.find("追加オーバーレイ辞書", ds)).value, "o7 (12 語)");
  EXPECT_EQ(node(t, *t.find("ベース辞書バージョン", ds)).value, "2026.12");
  EXPECT_TRUE(t.find("最新です", ds));
  ASSERT_TRUE(t.toggle(*t.find("辞書データを自動で最新に保つ（ユーザー辞書・学習データは保持）", ds), false));
  EXPECT_FALSE(vm->state().config.auto_dict_update);
  t = tree();
  // The save came from the dictionary switch, yet its status appears in the privacy section, where
  // the shared saved_status is shown.
  const auto saved = t.find("自動保存済み", *t.section_path("プライバシー・匿名利用統計"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(node(t, *saved).colour, ColourRole::Green);

  const char* kApp = "アプリ・アップデート";
  struct Case {
    bool available;
    std::optional<std::string> url;
    bool button;
    ColourRole colour;
  } cases[] = {
      {false, std::nullopt, false, ColourRole::Secondary},
      {true, std::nullopt, false, ColourRole::Blue},
      {false, "https://kiroe.example/dl", false, ColourRole::Secondary},
      {true, "https://kiroe.example/dl", true, ColourRole::Blue},
  };
  // The download button needs both an available update and an address, so either one alone shows
  // none. The colour of the status follows availability only.
  for (const auto& c : cases) {
    app.update_available = c.available;
    app.download_url = c.url;
    app.status_message = "確認失敗: x";
    t = tree();
    const auto as = *t.section_path(kApp);
    EXPECT_EQ(node(t, *t.find("バージョン", as)).value, "v1.2.0 (build 42)");
    EXPECT_EQ(t.find("ダウンロードページを開く", as).has_value(), c.button);
    EXPECT_EQ(node(t, *t.find("確認失敗: x", as)).colour, c.colour);
  }
  workspace.urls.clear();
  // Here t is still the tree of the last case, the one that has the button.
  ASSERT_TRUE(t.click(*t.find("ダウンロードページを開く")));
  app.status_message.clear();
  t = tree();
  // An empty message leaves its line out altogether instead of drawing a blank one.
  EXPECT_EQ(t.at(*t.section_path(kApp))->children.back().children.size(), 3u) << "no status line when empty";
  ASSERT_TRUE(t.click(*t.find("プライバシーポリシー")));
  ASSERT_TRUE(t.click(*t.find("サードパーティライセンス")));
  EXPECT_THAT(workspace.urls, ::testing::ElementsAre("https://kiroe.example/dl", "https://kiroe.example/privacy",
                                                     "https://kiroe.example/licenses/"));
  // The base of the policy and licence links. The click below still succeeds, as the button itself
  // works; the address is what gets rejected.
  actions.site = "not a url";
  workspace.urls.clear();
  t = tree();
  ASSERT_TRUE(t.click(*t.find("プライバシーポリシー")));
  EXPECT_TRUE(workspace.urls.empty()) << "an address that does not parse opens nothing";

  ASSERT_TRUE(t.toggle(*t.find("匿名の利用統計を送信する（既定オフ・入力テキストは一切送信しません）"), true));
  EXPECT_TRUE(vm->state().analytics_enabled);
}

}  // namespace
}  // namespace kiroe::settings
