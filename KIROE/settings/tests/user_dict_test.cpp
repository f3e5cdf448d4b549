// User dictionary and learning operations through the spy bridge: search, add, edit,
// remove, learning removal and reset, import through the open panel (text, UTF-16,
// property lists) and export through the save panel (formats, file mode).
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <fstream>

#include "kiroe/platform/property_list.hpp"
#include "kiroe/util/file_io.hpp"
#include "settings_fixture.hpp"

namespace kiroe::settings {
namespace {

using Names = std::vector<std::string>;
using Args = std::vector<std::optional<std::string>>;
using frontend::LearningEntryModel;
using frontend::UserDictEntryModel;

// Checks how the view model turns user actions on the dictionary and learning lists into engine
// calls and feedback texts. A test queues answers in the scripted engine, the alerts or the
// panels, calls one view model method, and then compares the recorded calls, their arguments and
// user_dict_feedback. make() forgets the calls of creation, so calls() lists what the test itself
// caused. args_of() returns the first matching call, which is why tests clear the record before
// repeating an operation whose arguments matter.
constexpr const char* kTwoWords =
    R"([{"reading":"ねこ","surface":"猫","note":"animal"},{"reading":"abc","surface":"abc","note":""}])";

class UserDict : public testing::SpyFixture {
 protected:
  // Writes the bytes unchanged and in full, zero bytes included, which the UTF-16 and binary
  // property list files rely on.
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(fake.root() / name, std::ios::binary) << bytes;
  }
  std::filesystem::path at(const std::string& name) const { return fake.root() / name; }
};

TEST_F(UserDict, SearchTrimsAndFoldsLetterCaseOnly) {
  // Both lists are answered before make(), so the view model has entries to filter without a
  // reload.
  engine.answer("engine_list_user_dict",
                R"([{"reading":"ねこ","surface":"猫","note":"Animal"},{"reading":"x","surface":"abc","note":""},)"
                R"({"reading":"ネコ","surface":"ネコ","note":""}])");
  engine.answer("engine_list_learning",
                R"([{"reading":"a","surface":"A","contexts":["東京都"],"frequency":2,"last_ts":1},)"
                R"({"reading":"b","surface":"B","contexts":[],"frequency":1,"last_ts":1}])");
  auto vm = make();
  // Keeps the order of the filtered list, so the cases below check order as well as membership.
  auto surfaces = [&] {
    Names out;
    for (const auto& e : vm->filtered_user_dict_entries()) out.push_back(e.surface);
    return out;
  };
  struct Case {
    const char* query;
    Names expected;
  };
  // A blank query trims to nothing and keeps all three rows. " ABC " finds "abc" after trimming
  // and folding, "animal" matches through the note "Animal", and the hiragana and katakana queries
  // each find just their own row.
  for (const Case& c : {Case{"   ", {"猫", "abc", "ネコ"}}, Case{" ABC ", {"abc"}}, Case{"animal", {"猫"}},
                        Case{"ね", {"猫"}}, Case{"ネ", {"ネコ"}}, Case{"zzz", {}}}) {
    vm->state().user_dict_query = c.query;
    EXPECT_EQ(surfaces(), c.expected) << c.query;
  }
  // The text occurs in neither the reading nor the surface of the first entry, but in its context
  // "東京都".
  vm->state().learning_query = "京";
  ASSERT_EQ(vm->filtered_learning_entries().size(), 1u);
  EXPECT_EQ(vm->filtered_learning_entries()[0].surface, "A");
}

TEST_F(UserDict, AddTrimsSendsAndReReads) {
  auto vm = make();
  auto& s = vm->state();
  s.new_reading = "ねこ";
  // A surface of blanks counts as missing after trimming, so the form is refused before the engine
  // is called.
  s.new_surface = "  ";
  vm->add_user_entry();
  EXPECT_EQ(s.user_dict_feedback, "「よみ」と「表記」を入力してください");
  EXPECT_TRUE(calls().empty());

  s.new_reading = " ねこ\n";
  s.new_surface = "猫 ";
  s.new_note = "  ";
  // The list answer is in place before the add, because a successful add reads the list again at
  // once.
  engine.answer("engine_list_user_dict", R"([{"reading":"ねこ","surface":"猫","note":""}])");
  vm->add_user_entry();
  // Write first, then read: the reverse order would leave the new word out of the list shown.
  EXPECT_EQ(calls(), (Names{"engine_add_user_dict_entry", "engine_list_user_dict"}));
  EXPECT_EQ(args_of("engine_add_user_dict_entry"), (Args{"ねこ", "猫", ""}));
  EXPECT_EQ(s.user_dict_feedback, "「ねこ → 猫」を登録しました");
  // Success empties the form, blank note included.
  EXPECT_TRUE(s.new_reading.empty() && s.new_surface.empty() && s.new_note.empty());
  EXPECT_EQ(s.user_dict_entries.size(), 1u);

  engine.answer_bool("engine_add_user_dict_entry", false);
  s.new_reading = "いぬ";
  s.new_surface = "犬";
  vm->add_user_entry();
  EXPECT_EQ(s.user_dict_feedback, "登録に失敗しました");
  // A refused add keeps what was typed, so the user can try again.
  EXPECT_EQ(s.new_reading, "いぬ");
}

TEST_F(UserDict, EditSendsTheOldKeyAsItWasAndEndsOnSuccessOnly) {
  auto vm = make();
  auto& s = vm->state();
  const UserDictEntryModel row{" ねこ", "猫", "old"};  // a key with a space, as the engine listed it
  vm->begin_edit_user_entry(row);
  EXPECT_EQ(s.editing_entry_id, row.id());
  EXPECT_EQ(s.edit_note, "old");
  // Blanks around the note are dropped on saving, as the arguments further down show.
  s.edit_note = " new ";
  engine.answer_bool("engine_update_user_dict_entry", false);
  vm->save_edited_user_entry();
  EXPECT_EQ(s.user_dict_feedback, "更新に失敗しました");
  // The edit stays open after a refusal, which lets the next save repeat it without a new
  // begin_edit_user_entry().
  EXPECT_EQ(s.editing_entry_id, row.id());

  engine.answer_bool("engine_update_user_dict_entry", true);
  // Drops the refused attempt, so the arguments checked next come from the second save.
  engine.clear_calls();
  vm->save_edited_user_entry();
  // The old reading and surface come first and serve as the key, so the leading space must
  // survive; a trimmed key would not be the one the engine listed. The new reading, surface and
  // note follow, trimmed.
  EXPECT_EQ(args_of("engine_update_user_dict_entry"), (Args{" ねこ", "猫", "ねこ", "猫", "new"}));
  EXPECT_EQ(calls().back(), "engine_list_user_dict");
  EXPECT_FALSE(s.editing_entry_id);
  EXPECT_EQ(s.user_dict_feedback, "「ねこ → 猫」を更新しました");

  vm->begin_edit_user_entry(row);
  // A blank surface is refused with the same text as in adding, and the edit stays open until it
  // is cancelled.
  s.edit_surface = " ";
  vm->save_edited_user_entry();
  EXPECT_EQ(s.user_dict_feedback, "「よみ」と「表記」を入力してください");
  EXPECT_TRUE(s.editing_entry_id);
  vm->cancel_edit_user_entry();
  EXPECT_FALSE(s.editing_entry_id);
}

TEST_F(UserDict, RemovingTheEditedRowEndsTheEditEvenWhenRefused) {
  auto vm = make();
  auto& s = vm->state();
  const UserDictEntryModel row{"ねこ", "猫", ""};
  vm->begin_edit_user_entry(row);
  // A marker text, to show that a refused removal leaves the feedback as it was.
  s.user_dict_feedback = "before";
  engine.answer_bool("engine_remove_user_dict_entry", false);
  vm->remove_user_entry(row);
  EXPECT_FALSE(s.editing_entry_id);
  EXPECT_EQ(s.user_dict_feedback, "before");
  // After a refusal the list is not read again, as nothing has changed in the engine.
  EXPECT_EQ(engine.count("engine_list_user_dict"), 0u);

  engine.answer_bool("engine_remove_user_dict_entry", true);
  vm->remove_user_entry(row);
  // Both attempts send the same reading and surface, so it does not matter that args_of() finds
  // the first one.
  EXPECT_EQ(args_of("engine_remove_user_dict_entry"), (Args{"ねこ", "猫"}));
  EXPECT_EQ(engine.count("engine_list_user_dict"), 1u);
  EXPECT_EQ(s.user_dict_feedback, "「ねこ → 猫」を削除しました");
}

TEST_F(UserDict, LearningRemovalAndResetAfterTheAlert) {
  auto vm = make();
  auto& s = vm->state();
  const LearningEntryModel learned{"き", "木", {}, 1, 0};
  vm->remove_learning_entry(learned);
  // Learned entries have a list of their own, so removing one re-reads that list and not the user
  // dictionary.
  EXPECT_EQ(calls(), (Names{"engine_remove_learning_entry", "engine_list_learning"}));
  EXPECT_EQ(s.user_dict_feedback, "「き → 木」の学習を削除しました");
  engine.answer_bool("engine_remove_learning_entry", false);
  vm->remove_learning_entry(learned);
  EXPECT_EQ(s.user_dict_feedback, "学習データの削除に失敗しました");

  engine.clear_calls();
  // Answers are button positions in the order given to the alert: 0 is "リセット" and 1 is "キャンセル".
  alerts.answer(1);  // "キャンセル"
  vm->confirm_clear_learning();
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].style, platform::AlertStyle::Warning);
  EXPECT_EQ(alerts.shown[0].message, "学習データをリセットしますか？");
  EXPECT_EQ(alerts.shown[0].informative_text,
            "変換履歴から学習した候補の優先度がすべて消去されます。登録済みのユーザー辞書は保持されます。");
  EXPECT_EQ(alerts.shown[0].buttons, (Names{"リセット", "キャンセル"}));
  EXPECT_TRUE(calls().empty());
  // This text is left over from the failed removal above, which shows that cancelling writes no
  // feedback.
  EXPECT_EQ(s.user_dict_feedback, "学習データの削除に失敗しました");

  alerts.answer(0);
  vm->confirm_clear_learning();
  EXPECT_EQ(calls(), (Names{"engine_clear_learning", "engine_list_learning"}));
  EXPECT_EQ(s.user_dict_feedback, "学習データをリセットしました");
  engine.answer_bool("engine_clear_learning", false);
  // An alert uses up one queued answer, so each confirmation needs its own.
  alerts.answer(0);
  vm->confirm_clear_learning();
  EXPECT_EQ(s.user_dict_feedback, "リセットに失敗しました");
}

TEST_F(UserDict, TheReloadButtonsReReadWithoutATextAndTheFolderOpensTheDataDirectory) {
  auto vm = make();
  vm->state().user_dict_feedback = "kept";
  vm->reload_user_dict();
  vm->reload_learning();
  // Reloading the dictionary makes the engine reload before the list is read, while reloading the
  // learning data is a plain re-read.
  EXPECT_EQ(calls(), (Names{"engine_reload_user_dict", "engine_list_user_dict", "engine_list_learning"}));
  EXPECT_EQ(vm->state().user_dict_feedback, "kept");
  vm->open_data_folder();
  EXPECT_EQ(workspace.folders, (std::vector<std::filesystem::path>{bridge->data_directory()}));
}

TEST_F(UserDict, ImportHandsTheFilesTextOverAndAlwaysReReads) {
  auto vm = make();
  auto& s = vm->state();
  // With no file queued the panel answers as if cancelled: it is shown once, and nothing reaches
  // the engine.
  vm->import_tsv();  // cancelled
  ASSERT_EQ(panels.open_requests.size(), 1u);
  const auto& r = panels.open_requests[0];
  EXPECT_EQ(r.title, "ユーザー辞書をインポート");
  EXPECT_EQ(r.message, "TSV / CSV / JSON / Apple ユーザ辞書 (.plist) ファイルを選択してください");
  EXPECT_TRUE(r.can_choose_files && !r.can_choose_directories && !r.allows_multiple_selection);
  EXPECT_EQ(r.allowed_types.size(), 5u);
  EXPECT_TRUE(calls().empty());

  write("words.tsv", "ねこ\t猫\n");
  engine.answer_int("engine_import_user_dict_tsv", 1);
  panels.choose_open(at("words.tsv"));
  vm->import_tsv();
  // The file's text goes over whole, tab and newline included; splitting it into words is left to
  // the engine.
  EXPECT_EQ(args_of("engine_import_user_dict_tsv"), (Args{"ねこ\t猫\n"}));
  EXPECT_EQ(calls().back(), "engine_list_user_dict");
  EXPECT_EQ(s.user_dict_feedback, "1 件の単語をインポートしました");

  // A negative count means failure, yet the list is read again all the same.
  engine.clear_calls();
  engine.answer_int("engine_import_user_dict_tsv", -1);
  panels.choose_open(at("words.tsv"));
  vm->import_tsv();
  EXPECT_EQ(calls(), (Names{"engine_import_user_dict_tsv", "engine_list_user_dict"}));
  EXPECT_EQ(s.user_dict_feedback, "インポートに失敗しました");

  engine.clear_calls();
  // A file that cannot be read stops the import before any engine call, so there is no re-read
  // either.
  panels.choose_open(at("missing.tsv"));
  vm->import_tsv();
  EXPECT_THAT(s.user_dict_feedback, ::testing::StartsWith("ファイル読み込みエラー: "));
  EXPECT_TRUE(calls().empty());
}

TEST_F(UserDict, Utf16WithAByteOrderMarkImportsAsItsUtf8) {
  auto vm = make();
  engine.answer_int("engine_import_user_dict_tsv", 0);
  // 𠮷 lies outside the basic plane and takes two UTF-16 units, D842 and DFB7, so a decoder that
  // handled units singly would spoil it.
  const std::u16string text = u"ねこ\t猫\n𠮷\tx\n";
  auto encode = [&](bool little) {
    // Starts with the byte order mark: FF FE for little endian, FE FF for big endian. ね (306D)
    // then becomes 6D 30 or 30 6D.
    std::string out = little ? std::string("\xFF\xFE", 2) : std::string("\xFE\xFF", 2);
    for (char16_t u : text) {
      const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
      out += little ? std::string{lo, hi} : std::string{hi, lo};
    }
    return out;
  };
  for (bool little : {true, false}) {
    write("u16.txt", encode(little));
    panels.choose_open(at("u16.txt"));
    engine.clear_calls();
    vm->import_tsv();
    // The engine gets the same UTF-8 for both byte orders, with the mark removed.
    EXPECT_EQ(args_of("engine_import_user_dict_tsv"), (Args{"ねこ\t猫\n𠮷\tx\n"})) << little;
    // Zero words is a success with a count, unlike the negative result in the test above.
    EXPECT_EQ(vm->state().user_dict_feedback, "0 件の単語をインポートしました");
  }
  // One lone byte after the mark is half a unit, so decoding fails and the engine is not called.
  write("odd.txt", std::string("\xFF\xFE\x41", 3));
  panels.choose_open(at("odd.txt"));
  engine.clear_calls();
  vm->import_tsv();
  EXPECT_THAT(vm->state().user_dict_feedback, ::testing::StartsWith("ファイル読み込みエラー: "));
  EXPECT_TRUE(calls().empty());
}

TEST_F(UserDict, TextReplacementPropertyListsBecomeTheEnginesJson) {
  // Two of these survive: " omw " and "a/b", with shortcut and phrase trimmed. An empty shortcut,
  // a blank phrase, a shortcut that is not a text and a missing shortcut each drop the entry
  // without failing the import.
  const nlohmann::json replacements = nlohmann::json::array({
      {{"shortcut", " omw "}, {"phrase", "On my way!\n"}},
      {{"shortcut", ""}, {"phrase", "skipped"}},
      {{"shortcut", "x"}, {"phrase", "   "}},
      {{"shortcut", 3}, {"phrase", "not a text"}},
      {{"phrase", "no shortcut"}},
      {{"shortcut", "a/b"}, {"phrase", "あ"}},
  });
  auto vm = make();
  for (auto format : {platform::PropertyListFormat::Xml, platform::PropertyListFormat::Binary}) {
    // The upper-case extension must be recognised too, and both formats must lead to the same
    // JSON.
    write("Text Substitutions.PLIST", *platform::write_property_list(replacements, format));
    panels.choose_open(at("Text Substitutions.PLIST"));
    engine.clear_calls();
    vm->import_tsv();
    const auto sent = args_of("engine_import_user_dict_tsv");
    ASSERT_EQ(sent.size(), 1u);
    // Comparing parsed values ignores spacing and key order, so compactness gets its own check
    // below.
    EXPECT_EQ(nlohmann::json::parse(*sent[0]),
              nlohmann::json::parse(R"([{"reading":"omw","surface":"On my way!"},{"reading":"a/b","surface":"あ"}])"));
    EXPECT_EQ(sent[0]->find('\n'), std::string::npos);  // compact
  }

  // When no entry is usable the import still goes ahead, with an empty JSON array.
  const nlohmann::json nothing_usable = nlohmann::json::array({{{"shortcut", " "}, {"phrase", "x"}}});
  write("none.plist", *platform::write_property_list(nothing_usable, platform::PropertyListFormat::Xml));
  panels.choose_open(at("none.plist"));
  engine.clear_calls();
  vm->import_tsv();
  EXPECT_EQ(args_of("engine_import_user_dict_tsv"), (Args{"[]"}));

  // The root is a dictionary and not a list of replacements, so there is nothing to convert and
  // the XML goes to the engine as plain text.
  const nlohmann::json dict = {{"shortcut", "a"}};
  const std::string xml = *platform::write_property_list(dict, platform::PropertyListFormat::Xml);
  write("dict.plist", xml);
  panels.choose_open(at("dict.plist"));
  engine.clear_calls();
  vm->import_tsv();
  EXPECT_EQ(args_of("engine_import_user_dict_tsv"), (Args{xml}));
  // The binary form of the same dictionary reaches the engine as an empty text.
  write("dict.plist", *platform::write_property_list(dict, platform::PropertyListFormat::Binary));
  panels.choose_open(at("dict.plist"));
  engine.clear_calls();
  vm->import_tsv();
  EXPECT_EQ(args_of("engine_import_user_dict_tsv"), (Args{""}));

  // Unlike the dictionary above, this file does not parse as a property list at all, so it ends as
  // a read error and is not passed on as text.
  write("broken.plist", "not a property list");
  panels.choose_open(at("broken.plist"));
  engine.clear_calls();
  vm->import_tsv();
  EXPECT_THAT(vm->state().user_dict_feedback, ::testing::StartsWith("ファイル読み込みエラー: "));
  EXPECT_TRUE(calls().empty());
}

}  // namespace
}  // namespace kiroe::settings
