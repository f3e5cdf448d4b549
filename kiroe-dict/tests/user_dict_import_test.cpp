// Editing the user dictionary and importing word lists in every accepted format.
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "kiroe/dict/user_store.hpp"
#include "kiroe/test/temp_dir.hpp"
#include "kiroe/util/file_io.hpp"

namespace kiroe::dict {
namespace {

using kiroe::test::TempDir;

namespace fs = std::filesystem;
using Rows = std::vector<UserDictRow>;

// The line every saved file opens with. It starts with "#", so loading skips it as a comment. The
// tests put it in front of the expected rows to compare whole files byte for byte.
constexpr std::string_view kHeader = "# KIROE ユーザー辞書 (読み<TAB>表記<TAB>コメント)\n";

// A file that can't be read turns into a marker text, so a comparison fails with something visible
// instead of dereferencing an empty result.
std::string read(const fs::path& p) { return util::read_file(p).value_or("<unreadable>"); }

TEST(UserDictEdit, AddCleansReadingSurfaceAndComment) {
  UserStore store;
  // Tabs and line breaks separate fields and rows in the saved file, so none may survive inside a
  // field. In a reading they are dropped ("き\tろ\r\nえ" becomes "きろえ"), while a break in a comment
  // becomes one space ("行1 行2").
  store.add_user_entry(" き\tろ\r\nえ ", " KIROE\t", "行1\n行2");
  store.add_user_entry("あ", "亜", "   ");
  store.add_user_entry("い", "伊", "\t前後\t");
  // Rows are listed in sorted order, not in the order of adding: きろえ went in first and comes out
  // last. The comment made only of blanks is stored as no comment at all.
  EXPECT_EQ(store.list_user_dict_rows(),
            (Rows{{"あ", "亜", std::nullopt}, {"い", "伊", "前後"}, {"きろえ", "KIROE", "行1 行2"}}));
  // A reading with nothing left after cleaning adds no row, and this call raises no error. The
  // saving variants report the same input with a message.
  store.add_user_entry("\t", "空", std::nullopt);
  EXPECT_EQ(store.list_user_dict_rows().size(), 3u);
}

TEST(UserDictEdit, AddingAnExistingPairOnlyReplacesItsComment) {
  UserStore store;
  store.add_user_entry("き", "木", "tree");
  store.add_user_entry("き", "気", std::nullopt);
  // Passing no comment clears the old one, so "tree" is gone. The entry also keeps its place: 木
  // stays ahead of 気, unlike an update, which moves the word to the end.
  store.add_user_entry("き", "木", std::nullopt);
  auto entries = store.lookup_user_dict("き");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], (UserDictEntry{"木", std::nullopt}));
  EXPECT_EQ(entries[1], (UserDictEntry{"気", std::nullopt}));
  // Lookup matches the whole reading, so a longer one that merely begins with き finds nothing.
  EXPECT_TRUE(store.lookup_user_dict("きー").empty());
}

TEST(UserDictEdit, SaveOperationsWriteTheFileAndReportEmptyPairs) {
  TempDir tmp;
  const fs::path dir = tmp.path();
  UserStore store;
  const std::string kEmpty = "reading and surface must not be empty";

  // Emptiness is judged after cleaning, so blanks, tabs and line breaks alone count as empty. The
  // update reports the bad new pair although the old pair "a"/"b" doesn't exist either: the new
  // values are checked before the old entry is looked for.
  EXPECT_EQ(store.add_and_save_user_entry(" \t", "x", std::nullopt, dir).error(), kEmpty);
  EXPECT_EQ(store.update_and_save_user_entry("a", "b", "c", "\r\n", std::nullopt, dir).error(), kEmpty);
  EXPECT_FALSE(fs::exists(dir / "user_dict.tsv"));

  ASSERT_TRUE(store.add_and_save_user_entry("か", "可", "メモ", dir).has_value());
  ASSERT_TRUE(store.add_and_save_user_entry("か", "化", std::nullopt, dir).has_value());
  // The file is sorted within a reading, so 化 precedes 可 although it was added later, while lookup
  // keeps its own order. A row without a comment ends after the surface, with no trailing tab.
  EXPECT_EQ(read(dir / "user_dict.tsv"), std::string(kHeader) + "か\t化\nか\t可\tメモ\n");

  // Editing only the note moves the word to the end of its reading's list.
  EXPECT_EQ(store.update_and_save_user_entry("か", "可", "か", "可", "新", dir), true);
  ASSERT_EQ(store.lookup_user_dict("か").size(), 2u);
  EXPECT_EQ(store.lookup_user_dict("か")[1], (UserDictEntry{"可", "新"}));

  // Editing onto a pair that exists leaves one entry carrying the new note.
  EXPECT_EQ(store.update_and_save_user_entry("か", "化", "か", "可", "合", dir), true);
  // Two entries became one: 化 was taken out, and 可, which was already there, had its note 新
  // replaced by 合.
  EXPECT_EQ(store.list_user_dict_rows(), (Rows{{"か", "可", "合"}}));
  EXPECT_EQ(read(dir / "user_dict.tsv"), std::string(kHeader) + "か\t可\t合\n");

  // An unknown old pair gives the value false, not an error, and the new pair is not added in its
  // place.
  EXPECT_EQ(store.update_and_save_user_entry("ない", "無", "あ", "亜", std::nullopt, dir), false);
  EXPECT_TRUE(store.lookup_user_dict("あ").empty());
}

// One pasted blob must not grow the file without bound: the limits count characters,
// and an entry right at them is kept.
TEST(UserDictEdit, OversizedEntriesAreRefusedWithAMessage) {
  // Repeats a whole UTF-8 character n times, so the length in characters is exact even where each
  // one takes several bytes.
  auto repeat = [](std::string_view unit, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
  };
  // "あ" takes three bytes, so 256 of them make 768 bytes. A limit that counted bytes would refuse
  // this reading, which has to be accepted.
  const std::string at_reading = repeat("あ", user_store::kMaxEntryReadingChars);
  const std::string at_surface = repeat("亜", user_store::kMaxEntrySurfaceChars);
  const std::string at_note = repeat("x", user_store::kMaxEntryCommentChars);
  struct Case {
    std::string reading, surface, note, error;
  };
  // Each refused case breaks one limit and keeps the other fields valid, so the message must name
  // the right field. An empty error marks the accepted case. The 64 MiB surface must get the same
  // short answer as one that is a single character too long.
  const Case cases[] = {
      {at_reading, at_surface, at_note, ""},
      {at_reading + "あ", "亜", "", "reading must be at most 256 characters"},
      {"あ", at_surface + "亜", "", "surface must be at most 1024 characters"},
      {"あ", std::string(64 << 20, 'x'), "", "surface must be at most 1024 characters"},
      {"あ", "亜", at_note + "x", "note must be at most 1024 characters"},
  };
  // Each case gets its own directory and store, so the checks for an empty dictionary and a
  // missing file can't be upset by an earlier case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    TempDir tmp;
    UserStore store;
    auto added = store.add_and_save_user_entry(c.reading, c.surface, c.note, tmp.path());
    // Old and new pair are the same here. After an accepted add the update finds the entry and the
    // count stays 1. After a refused add there is nothing to find, yet the limit error is expected
    // rather than false.
    auto updated = store.update_and_save_user_entry(c.reading, c.surface, c.reading, c.surface, c.note, tmp.path());
    if (c.error.empty()) {
      EXPECT_TRUE(added.has_value());
      EXPECT_EQ(updated, true);
      EXPECT_EQ(store.list_user_dict_rows().size(), 1u);
    } else {
      EXPECT_EQ(added.error(), c.error);
      EXPECT_EQ(updated.error(), c.error);
      EXPECT_TRUE(store.user_dict().empty());
      EXPECT_FALSE(fs::exists(tmp.path() / "user_dict.tsv"));
    }
  }

  // An import skips such rows and takes the others.
  UserStore store;
  // The middle reading is 257 characters long. Its row is dropped without failing the import, so
  // two of the three rows count.
  auto imported = store.import_user_dict_tsv("あ\t亜\n" + at_reading + "い\t伊\nう\t宇\n", std::nullopt);
  EXPECT_EQ(imported, 2u);
}

// The file takes a line starting with "#" for a comment: a word under such a reading
// would be saved and then be gone at the next start (found by fuzzing the import with
// the CSV line "\"#\",x").
TEST(UserDictEdit, ReadingsThatWouldReadBackAsCommentsAreRefused) {
  TempDir tmp;
  UserStore store;
  // The check runs on the trimmed reading: the leading space would otherwise hide the "#".
  EXPECT_EQ(store.add_and_save_user_entry(" #tag", "タグ", std::nullopt, tmp.path()).error(),
            "reading must not start with \"#\"");
  ASSERT_TRUE(store.add_and_save_user_entry("たぐ", "タグ", std::nullopt, tmp.path()).has_value());
  EXPECT_EQ(store.update_and_save_user_entry("たぐ", "タグ", "#tag", "タグ", std::nullopt, tmp.path()).error(),
            "reading must not start with \"#\"");
  // The quotes keep these lines from being taken for comment lines, and the "#" only comes to the
  // front once the field is unquoted and trimmed. In a surface the character is harmless, so か is
  // the one row added.
  EXPECT_EQ(store.import_user_dict_tsv("\"#\",x\n\"  #b\",y\nか\t#可\n", std::nullopt), 1u);
  // Only the first character of a reading matters: "a#" is kept. This call has a directory, so it
  // also writes the か row that the import before it left in memory only.
  EXPECT_EQ(
      store.import_user_dict_tsv(R"([{"reading":"#a","surface":"b"},{"reading":"a#","surface":"b"}])", tmp.path()), 1u);
  // Loading the directory again must give exactly the rows held in memory. A reading taken for a
  // comment would be missing here.
  EXPECT_EQ(UserStore::load_from_dir(tmp.path()).list_user_dict_rows(), store.list_user_dict_rows());
}

TEST(UserDictEdit, RemoveTrimsAndWritesOnlyWhenSomethingWentAway) {
  TempDir tmp;
  const fs::path dir = tmp.path();
  UserStore store;
  store.add_user_entry("か", "可", std::nullopt);
  store.add_user_entry("か", "化", std::nullopt);

  // Neither a known reading with another surface nor an unknown reading counts as a removal, so no
  // file is created.
  EXPECT_EQ(store.remove_and_save_user_entry("か", "無", dir), false);
  EXPECT_EQ(store.remove_and_save_user_entry("き", "可", dir), false);
  EXPECT_FALSE(fs::exists(dir / "user_dict.tsv"));

  EXPECT_EQ(store.remove_and_save_user_entry(" か ", " 可 ", dir), true);
  EXPECT_EQ(read(dir / "user_dict.tsv"), std::string(kHeader) + "か\t化\n");
  // Without a directory the change is made in memory only.
  EXPECT_EQ(store.remove_and_save_user_entry("か", "化", std::nullopt), true);
  EXPECT_FALSE(store.user_dict().contains("か"));  // the empty reading disappears
}

// One import into an empty store. `name` labels a failure, and `added` is the expected number of
// new pairs.
struct ImportCase {
  const char* name;
  std::string text;
  std::size_t added;
  Rows rows;  // the whole dictionary afterwards, sorted
};

// The import gets no format name, so the text alone has to show which kind it is. In the JSON case
// a fallback key helps only if the first key is absent: `reading: 5` beside a `shortcut` drops the
// row, and `note: 1` beside a `comment` leaves no comment.
const std::vector<ImportCase>& import_cases() {
  // In the third column 名詞 is dropped and the fourth column becomes the comment, whereas 形容動詞 is
  // kept as a comment itself. In CSV a doubled quote stands for one, a quote inside a bare field
  // is literal, and an unclosed one runs to the end of the line. In the property list the last of
  // two equal keys wins, and a `dict` that is never closed yields nothing.
  static const std::vector<ImportCase> cases = {
      {"nothing but marks and blanks", "\xEF\xBB\xBF\xEF\xBB\xBF \n\t\u3000", 0, {}},
      {"tab-separated lines",
       "よみ\t読み\r\n"
       "\xEF\xBB\xBFきろえ\tKIROE\n"
       "  かな \t カナ \t メモ \n",
       3,
       {{"かな", "カナ", "メモ"}, {"きろえ", "KIROE", std::nullopt}, {"よみ", "読み", std::nullopt}}},
      {"part-of-speech third column",
       "あ\t亜\t名詞\t地名のメモ\n"
       "い\t伊\t固有名詞\n"
       "う\t宇\t名詞\t  \n"
       "え\t江\t形容動詞\n"
       "お\t尾\t\t後ろ\n",
       5,
       {{"あ", "亜", "地名のメモ"},
        {"い", "伊", std::nullopt},
        {"う", "宇", std::nullopt},
        {"え", "江", "形容動詞"},
        {"お", "尾", std::nullopt}}},
      {"comma-separated with quoting",
       "\"かんま\",\"a, \"\"b\"\" and \"\"c\"\"\",\"注, 釈\"\n"
       "まんなか,ab\"cd,\n"
       "  くうはく ,   \"  q  \"  \n"
       "おわり,\"open\n",
       4,
       {{"おわり", "open", std::nullopt},
        {"かんま", "a, \"b\" and \"c\"", "注, 釈"},
        {"くうはく", "q", std::nullopt},
        {"まんなか", "ab\"cd", std::nullopt}}},
      {"comma-separated header lines are skipped, tab-separated ones are not",
       "Reading,Surface\n"
       "SHORTCUT,Phrase,Comment\n"
       "よみ,表記\n"
       "読み,単語\n"
       "Reading\tSurface\n",
       1,
       {{"Reading", "Surface", std::nullopt}}},
      {"comments and lines without a separator",
       "# よみ\t読み\n"
       "   ! よみ,読み\n"
       "ただのぎょう\n"
       "\t\n"
       "のこる,残る\n",
       1,
       {{"のこる", "残る", std::nullopt}}},
      {"JSON array with fallbacks",
       "\xEF\xBB\xBF  [\n"
       "  {\"reading\": \"き\", \"surface\": \"木\", \"note\": \"n\", \"comment\": \"c\"},\n"
       "  {\"shortcut\": \"ひ\", \"phrase\": \"火\", \"comment\": \"c\"},\n"
       "  {\"reading\": 5, \"shortcut\": \"み\", \"surface\": \"水\"},\n"
       "  {\"reading\": \"つち\", \"surface\": \"土\", \"note\": 1, \"comment\": \"c\"},\n"
       "  {\"reading\": \"かね\"},\n"
       "  \"not an object\", 3, null\n"
       "]",
       3,
       {{"き", "木", "n"}, {"つち", "土", std::nullopt}, {"ひ", "火", "c"}}},
      {"JSON object with entries",
       "{\"version\": 1, \"entries\": [{\"reading\": \"あ\", \"surface\": \"亜\"}]}",
       1,
       {{"あ", "亜", std::nullopt}}},
      {"JSON object with ja_entries when entries is not an array",
       "{\"entries\": {}, \"ja_entries\": [{\"reading\": \"い\", \"surface\": \"伊\"}]}",
       1,
       {{"い", "伊", std::nullopt}}},
      {"text-replacement property list",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<plist version=\"1.0\"><array>\n"
       "<dict><key>phrase</key>\n  <string> &amp;lt;tag&gt; </string><key>shortcut</key><string>たぐ</string></dict>\n"
       "<dict><key> shortcut </key><string>&lt;</string><key>phrase</key><string>&quot;&apos;&#38;</string></dict>\n"
       "<dict><key>shortcut</key><string>old</string><key>shortcut</key><string>new</string>"
       "<key>phrase</key><string>新</string></dict>\n"
       "<dict><key>shortcut</key><string>のみ</string></dict>\n"
       "<dict><key>phrase</key><date>x</date><key>Phrase</key><string>大</string>"
       "<key>shortcut</key><string>か</string></dict>\n"
       "<dict><key>shortcut</key><string>とじない</string><key>phrase</key><string>x</string>\n"
       "</array></plist>",
       3,
       {{"<", "\"'&#38;", std::nullopt}, {"new", "新", std::nullopt}, {"たぐ", "&lt;tag>", std::nullopt}}},
  };
  return cases;
}

TEST(UserDictImport, FormatsTable) {
  for (const auto& c : import_cases()) {
    UserStore store;
    auto added = store.import_user_dict_tsv(c.text, std::nullopt);
    // Stops the test before `*added` is read, since an error result holds no count.
    ASSERT_TRUE(added.has_value()) << c.name << ": " << added.error();
    EXPECT_EQ(*added, c.added) << c.name;
    EXPECT_EQ(store.list_user_dict_rows(), c.rows) << c.name;
  }
}

TEST(UserDictImport, JsonErrorsAddNothing) {
  struct Case {
    const char* text;
    const char* error_prefix;
  };
  // The first text has a complete entry before it breaks off, and that entry must not be added:
  // parsing has to succeed as a whole first. A repeated key and text after the closing bracket are
  // errors too.
  const Case cases[] = {
      {"[{\"reading\": \"あ\", \"surface\": \"亜\"},", "invalid JSON user dictionary: "},
      {"{\"reading\": \"あ\", \"reading\": \"い\"}", "invalid JSON user dictionary: "},
      {"[1] trailing", "invalid JSON user dictionary: "},
      {"{\"words\": []}", "JSON must be an array or object with 'entries' / 'ja_entries'"},
      {"{\"entries\": 1, \"ja_entries\": \"x\"}", "JSON must be an array or object with 'entries' / 'ja_entries'"},
  };
  for (const auto& c : cases) {
    UserStore store;
    // With one entry present beforehand, a size of 1 shows both that nothing was added and that
    // nothing was lost.
    store.add_user_entry("もと", "元", std::nullopt);
    auto added = store.import_user_dict_tsv(c.text, std::nullopt);
    ASSERT_FALSE(added.has_value()) << c.text;
    EXPECT_TRUE(added.error().starts_with(c.error_prefix)) << c.text << " -> " << added.error();
    EXPECT_EQ(store.list_user_dict_rows().size(), 1u) << c.text;
  }
  UserStore store;
  auto exact = store.import_user_dict_tsv("{}", std::nullopt);
  EXPECT_EQ(exact.error(), "JSON must be an array or object with 'entries' / 'ja_entries'");
  auto broken = store.import_user_dict_tsv("[", std::nullopt);
  // The message must go on past the fixed prefix, so that the user also sees what the parser
  // objected to.
  EXPECT_GT(broken.error().size(), std::string_view("invalid JSON user dictionary: ").size());
}

TEST(UserDictImport, FileIsWrittenOnceWhenSomethingChanged) {
  TempDir tmp;
  const fs::path dir = tmp.path();
  const fs::path file = dir / "user_dict.tsv";
  UserStore store;
  store.add_user_entry("あ", "亜", "古い");
  ASSERT_TRUE(store.save_user_dict(dir).has_value());
  // A line the store never writes shows whether the file was replaced.
  ASSERT_TRUE(util::write_file_atomic(file, read(file) + "marker\n").has_value());

  // The row equals the stored one, comment included. The marker line surviving proves that the
  // file was left alone.
  EXPECT_EQ(store.import_user_dict_tsv("あ\t亜\t古い\n", dir), 0u);
  EXPECT_NE(read(file).find("marker"), std::string::npos);

  // Only a comment changes: nothing is new, but the file must follow, or the old
  // comment would return at the next reload.
  EXPECT_EQ(store.import_user_dict_tsv("あ\t亜\t新しい\n", dir), 0u);
  EXPECT_EQ(read(file), std::string(kHeader) + "あ\t亜\t新しい\n");

  EXPECT_EQ(store.import_user_dict_tsv("い,伊\nう,宇\n", dir), 2u);
  EXPECT_EQ(read(file), std::string(kHeader) + "あ\t亜\t新しい\nい\t伊\nう\t宇\n");

  // A failed write answers the error text and keeps the import in memory.
  const fs::path not_dir = dir / "user_dict.tsv";
  // The path given as a directory is a regular file, so nothing can be written beneath it,
  // whatever the permissions are.
  auto failed = store.import_user_dict_tsv("え\t江\n", not_dir);
  ASSERT_FALSE(failed.has_value());
  EXPECT_FALSE(failed.error().empty());
  EXPECT_EQ(store.lookup_user_dict("え").size(), 1u);
}

TEST(UserDictImport, StopsAfterFiftyThousandNewEntries) {
  UserStore store;
  store.add_user_entry("あと", "後", "古い");
  std::string text;
  // The readings run from r0 to r59999. The first 50000 are taken, so r49999 is the last one in
  // and r50000 the first one out.
  for (int i = 0; i < 60000; ++i) text += "r" + std::to_string(i) + "\ts\n";
  text += "あと\t後\t新しい\n";  // after the limit: not even its comment changes
  auto added = store.import_user_dict_tsv(text, std::nullopt);
  ASSERT_TRUE(added.has_value());
  EXPECT_EQ(*added, 50000u);
  // The 50000 imported readings plus あと, which was there before. The limit counts new entries, not
  // the size of the dictionary.
  EXPECT_EQ(store.user_dict().size(), 50001u);
  EXPECT_TRUE(store.lookup_user_dict("r49999").size() == 1);
  EXPECT_TRUE(store.lookup_user_dict("r50000").empty());
  EXPECT_EQ(store.lookup_user_dict("あと")[0].comment, "古い");
}

TEST(UserDictImport, ImportedRowsTakeTheRowsComment) {
  UserStore store;
  store.add_user_entry("あ", "亜", "古い");
  // The result says whether the pair is new, so replacing a comment gives false, even though the
  // missing comment wipes out 古い.
  EXPECT_FALSE(store.import_entry_tuple("あ", "亜", std::nullopt));
  EXPECT_EQ(store.lookup_user_dict("あ")[0].comment, std::nullopt);
  EXPECT_TRUE(store.import_entry_tuple("い", " 伊\t", "c"));
  // An empty reading is refused with the same false that an existing pair gets, so the result
  // alone doesn't tell the two apart.
  EXPECT_FALSE(store.import_entry_tuple("", "x", std::nullopt));
}

TEST(UserDictImport, XmlEntitiesDecodeInOnePass) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Decoded text is not scanned again: "&amp;lt;" gives "&lt;" and stops there, where a second
  // pass would make it "<". Numeric references, `&nbsp;` and an entity without its semicolon stay
  // as written. A lone "&" is copied and the scan goes on right behind it, so "&&amp;&" becomes
  // "&&&".
  const Case cases[] = {
      {"&amp;lt;", "&lt;"},         {"&lt;", "<"},      {"&gt;&quot;&apos;", ">\"'"}, {"&#60;&nbsp;", "&#60;&nbsp;"},
      {"a & b &amp", "a & b &amp"}, {"&&amp;&", "&&&"},
  };
  for (const auto& c : cases) EXPECT_EQ(user_store::unescape_xml_entities(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace kiroe::dict
