// The export files against golden files, the choice of format by extension and
// pop-up, the panel's file name kept in step with the pop-up, and the file's mode.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <fstream>

#include "kiroe/settings/user_dict_export.hpp"
#include "kiroe/util/file_io.hpp"
#include "settings_fixture.hpp"

namespace kiroe::settings {
namespace {

using frontend::UserDictEntryModel;
using platform::FileType;

// Pins the text that the TSV, CSV and JSON exporters give for one shared list, then drives a whole
// export through a view model, a scripted save panel and a real file under the fixture's root. The
// plain functions need no fixture. The Export tests script the panel's answer first, call
// export_user_dict, then read back the panel's recorded state, the file and user_dict_feedback.
// These entries return later as the engine's JSON answer, so one golden CSV serves both the direct
// call and the full path.
const std::vector<UserDictEntryModel> kEntries = {
    {"ねこ", "猫", ""},                // no note
    {"たぶ", "\t", "a \"b\", c"},      // a tab alone; quote and comma
    {"url", "a/b", "line1\nline2\r"},  // solidus, line feed, carriage return
};

// The result of read_file is dereferenced at once, so the named file must exist in the directory
// given by KIROE_TEST_DATA_DIR.
std::string golden(const std::string& name) {
  return *util::read_file(std::filesystem::path(KIROE_TEST_DATA_DIR) / name);
}

TEST(ExportFiles, MatchTheGoldenFiles) {
  EXPECT_EQ(export_tsv(kEntries), golden("export.tsv"));
  EXPECT_EQ(export_csv(kEntries), golden("export.csv"));
  EXPECT_EQ(export_json(kEntries), golden("export.json"));
}

TEST(ExportFiles, AnEmptyDictionaryHasOnlyTheHeader) {
  EXPECT_EQ(export_tsv({}), "# KIROE ユーザー辞書 (読み<TAB>表記<TAB>コメント)\n");
  EXPECT_EQ(export_csv({}), "reading,surface,note\n");
  // Compared after parsing, so white space is free here; the golden file above pins the exact
  // bytes.
  EXPECT_EQ(nlohmann::json::parse(export_json({})), nlohmann::json::array());
}

TEST(ExportFiles, TheJsonParsesBackToTheEntries) {
  const auto parsed = nlohmann::json::parse(export_json(kEntries));
  // Fatal on a mismatch, because the loop indexes parsed by the positions of kEntries.
  ASSERT_EQ(parsed.size(), kEntries.size());
  for (std::size_t i = 0; i < kEntries.size(); ++i) {
    EXPECT_EQ(parsed[i]["reading"], kEntries[i].reading);
    EXPECT_EQ(parsed[i]["surface"], kEntries[i].surface);
    EXPECT_EQ(parsed[i]["note"], kEntries[i].note);
  }
}

TEST(ExportFormatChoice, TheExtensionDecidesAndThePopUpOtherwise) {
  struct Case {
    const char* name;
    int popup;
    ExportFormat expected;
  };
  // The extension is matched without regard to case and beats the pop-up: "d.tsv" with index 1
  // stays TSV. "d.txt" with index 2 is TSV too, so the pop-up decides just for the bare name "d",
  // where the unknown index 7 falls back to TSV.
  for (const Case& c :
       {Case{"d.CSV", 0, ExportFormat::Csv}, Case{"d.Json", 0, ExportFormat::Json}, Case{"d.tsv", 1, ExportFormat::Tsv},
        Case{"d.txt", 2, ExportFormat::Tsv}, Case{"d", 1, ExportFormat::Csv}, Case{"d", 2, ExportFormat::Json},
        Case{"d", 0, ExportFormat::Tsv}, Case{"d", 7, ExportFormat::Tsv}}) {
    EXPECT_EQ(export_format_for(c.name, c.popup), c.expected) << c.name << " " << c.popup;
  }
}

TEST(ExportFormatChoice, ThePopUpKeepsTheFileNameInStep) {
  platform::SavePanelState s{"mine.tsv", {}};
  apply_export_format_choice(1, s);
  EXPECT_EQ(s.file_name, "mine.csv");
  EXPECT_EQ(s.allowed_types, (std::vector<FileType>{FileType::CommaSeparatedText}));
  // Works on the state left by the first choice, so ".csv" has to be replaced, not followed by a
  // second extension.
  apply_export_format_choice(2, s);
  EXPECT_EQ(s.file_name, "mine.json");
  EXPECT_EQ(s.allowed_types, (std::vector<FileType>{FileType::Json}));
  // With no name to keep, the default one is put in.
  s.file_name = "";
  apply_export_format_choice(0, s);
  EXPECT_EQ(s.file_name, "kiroe-user-dict.tsv");
  EXPECT_EQ(s.allowed_types, (std::vector<FileType>{FileType::TabSeparatedText, FileType::PlainText}));
}

class Export : public testing::SpyFixture {
 protected:
  // Uses EXPECT because a fatal gtest assertion needs a void function. If stat fails, the zeroed
  // struct gives mode 0, which fails the callers' comparison with 0600 as well.
  mode_t mode_of(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    // Drops the file type bits that st_mode also carries.
    return st.st_mode & 07777;
  }
};

TEST_F(Export, WritesTheListReadAtTheStartInTheChosenFormat) {
  engine.answer("engine_list_user_dict",
                R"([{"reading":"ねこ","surface":"猫","note":""},{"reading":"たぶ","surface":"\t","note":"a \"b\", c"},)"
                R"({"reading":"url","surface":"a/b","note":"line1\nline2\r"}])");
  auto vm = make();
  vm->state().user_dict_query = "ねこ";  // the search plays no part
  const auto target = fake.root() / "out";
  panels.choose_save(target, {2, 1});  // JSON, then CSV in the pop-up; no extension typed
  vm->export_user_dict();
  ASSERT_EQ(panels.save_requests.size(), 1u);
  const auto& r = panels.save_requests[0];
  EXPECT_EQ(r.title, "ユーザー辞書をエクスポート");
  EXPECT_EQ(r.initial.file_name, "kiroe-user-dict.tsv");
  EXPECT_EQ(r.accessory_label, "形式:");
  EXPECT_EQ(r.format_items, (std::vector<std::string>{"TSV (.tsv)", "CSV (.csv)", "JSON (.json)"}));
  // The name follows the last pop-up choice, with no trace of the JSON step, while the file lands
  // at the chosen path without an added extension.
  EXPECT_EQ(panels.last_save_state.file_name, "kiroe-user-dict.csv");
  EXPECT_EQ(*util::read_file(target), golden("export.csv"));
  EXPECT_EQ(vm->state().user_dict_feedback, "3 件を書き出しました");
  EXPECT_EQ(mode_of(target), 0600u);
}

TEST_F(Export, ReplacesAnOpenFileWithAPrivateOneAtomically) {
  auto vm = make();
  const auto target = fake.root() / "words.tsv";
  // The temporary stream closes at the end of this statement, so the old text is on disk before
  // chmod and stat.
  std::ofstream(target) << "old";
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  struct stat before {};
  ASSERT_EQ(::stat(target.c_str(), &before), 0);
  panels.choose_save(target);
  vm->export_user_dict();
  EXPECT_EQ(*util::read_file(target), "# KIROE ユーザー辞書 (読み<TAB>表記<TAB>コメント)\n");
  EXPECT_EQ(mode_of(target), 0600u);
  struct stat after {};
  ASSERT_EQ(::stat(target.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file moved into place, never rewritten in place
  for (const auto& e : std::filesystem::directory_iterator(fake.root())) {
    // The pattern needs a dot before and after the name, so words.tsv itself does not match.
    EXPECT_EQ(e.path().filename().string().find(".words.tsv."), std::string::npos) << e.path();  // no temporary left
  }
  EXPECT_EQ(vm->state().user_dict_feedback, "0 件を書き出しました");
}

TEST_F(Export, ACancelledPanelWritesNothingAndAFailedWriteSaysWhy) {
  auto vm = make();
  // A marker: if it survives, cancelling has reported nothing.
  vm->state().user_dict_feedback = "before";
  vm->export_user_dict();  // cancelled
  EXPECT_EQ(vm->state().user_dict_feedback, "before");
  // The parent folder does not exist, so the write fails after the panel has been accepted.
  panels.choose_save(fake.root() / "no-such-folder" / "d.tsv");
  vm->export_user_dict();
  EXPECT_THAT(vm->state().user_dict_feedback, ::testing::StartsWith("エクスポートエラー: "));
}

}  // namespace
}  // namespace kiroe::settings
