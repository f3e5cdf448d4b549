// The user store's files: first start, reading hand-edited files, saving atomically,
// failed saves, and files the store could not read.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "kiroe/dict/user_store.hpp"
#include "kiroe/test/temp_dir.hpp"
#include "kiroe/util/file_io.hpp"

namespace kiroe::dict {
namespace {

using kiroe::test::TempDir;

namespace fs = std::filesystem;

// The <TAB> marks are literal text, not tab characters. The line begins with #, so loading skips
// it as a comment. The exact bytes matter because several tests compare whole files against this
// string.
constexpr std::string_view kHeader = "# KIROE ユーザー辞書 (読み<TAB>表記<TAB>コメント)";

// A missing or unreadable file is a non-fatal failure and yields an empty string, so the test goes
// on and reports its other checks too. An expected value of "" still needs the file to exist,
// because the first check fails otherwise.
std::string read(const fs::path& p) {
  auto text = util::read_file(p);
  EXPECT_TRUE(text.has_value()) << p;
  return text.value_or("");
}

// Puts raw bytes in place without going through the store, replacing any old content. It does not
// create parent directories. The stream is closed when the function returns, so a load on the next
// line sees all of the bytes.
void write(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

// Keeps only the nine permission bits, so the same comparison works for files and directories. If
// stat fails, the zeroed struct makes the result 0 after the failure is reported.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

// The lambda captures the time by value, so the returned store can outlive this call. It starts
// empty and touches no directory, unlike a store from load_from_dir.
UserStore fixed_clock_store(std::uint64_t now) {
  UserStore store;
  store.set_clock([now] { return now; });
  return store;
}

// Neither "a" nor "KIROE" exists beforehand, so loading must create the nested directories itself.
// Only the dictionary gets a starter file; the other two files appear once there is something to
// save.
TEST(UserStoreLoad, FirstStartCreatesPrivateDirAndStarterDictionaryOnly) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "a" / "KIROE";
  UserStore store = UserStore::load_from_dir(dir);

  EXPECT_EQ(mode_of(dir), 0700u);
  const fs::path dict = dir / "user_dict.tsv";
  const std::string starter = read(dict);
  EXPECT_EQ(kHeader.size(), 63u);
  EXPECT_EQ(starter, std::string(kHeader) + "\nきろえ\tKIROE\t自作IME\n");
  // 63 header bytes, a line feed, 9 for きろえ, a tab, 5 for KIROE, a tab, 9 for 自作IME and a last
  // line feed make 90. The two size checks catch a change of encoding or line ending.
  EXPECT_EQ(starter.size(), 90u);
  EXPECT_EQ(mode_of(dict), 0600u);
  EXPECT_FALSE(fs::exists(dir / "learning.tsv"));
  EXPECT_FALSE(fs::exists(dir / "lang_overrides.tsv"));

  auto entries = store.lookup_user_dict("きろえ");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0], (UserDictEntry{"KIROE", "自作IME"}));
  EXPECT_TRUE(store.learning().empty());
  EXPECT_FALSE(store.learning_dirty());
  EXPECT_FALSE(store.lang_dirty());
}

TEST(UserStoreLoad, ExistingFilesAreKeptAndMadePrivate) {
  TempDir tmp;
  const fs::path dir = tmp.path();
  write(dir / "user_dict.tsv", "");
  write(dir / "learning.tsv", "きょう\t今日\t2\t100");
  write(dir / "lang_overrides.tsv", "Kiroe\tEN");
  // The files are opened to group and others first, so the 0600 found below can only come from
  // loading.
  for (auto name : {"user_dict.tsv", "learning.tsv", "lang_overrides.tsv"}) ::chmod((dir / name).c_str(), 0644);

  UserStore store = UserStore::load_from_dir(dir);
  EXPECT_EQ(read(dir / "user_dict.tsv"), "");  // an empty dictionary is not replaced by the starter
  EXPECT_TRUE(store.user_dict().empty());
  for (auto name : {"user_dict.tsv", "learning.tsv", "lang_overrides.tsv"}) EXPECT_EQ(mode_of(dir / name), 0600u);
  // The file's columns are reading, surface, count, time, while the record is listed as surface,
  // time, count. The line's 2 and 100 therefore appear here as 100, 2. Swapping them in either
  // place would corrupt saved learning without any parse error.
  EXPECT_EQ(store.learning().at("きょう"), (std::vector<LearningRecord>{{"今日", 100, 2}}));
  EXPECT_EQ(store.get_lang_override("kiroe"), LanguageOverride::En);
}

// Parses text directly, with no directory involved. A line needs a non-empty reading and surface
// after trimming. The third field is an optional comment, and anything after it is ignored.
TEST(UserStoreLoad, UserDictLines) {
  UserStore store;
  store.parse_user_dict(
      "# comment\n"
      "かな\tカナ\r\n"  // CR before LF dropped, no comment
      "  # indented comment\tx\n"
      "から\t\n"  // empty surface
      "notab line\n"
      "\n"
      " \tひょうき\n"  // empty reading
      " よみ \t 表記 \t  メモ  \tfourth\n"
      "よみ\t表記\n"                 // repeated pair kept
      "ちゅうしゃく\t注釈\t   \n");  // blank comment is none
  auto rows = store.list_user_dict_rows();
  // Rows come out in byte order of the reading (か, ち, よ), not in file order. The two よみ rows keep
  // their file order: sorting on the comment as well would put the row without one first, since an
  // empty optional compares lowest.
  std::vector<UserDictRow> expected = {
      {"かな", "カナ", std::nullopt},
      {"ちゅうしゃく", "注釈", std::nullopt},
      {"よみ", "表記", "メモ"},
      {"よみ", "表記", std::nullopt},
  };
  EXPECT_EQ(rows, expected);
}

// A line counts only if it has at least four fields and both numbers fit their types: 32 bits for
// the count, 64 for the time. The "big" and "tsbig" lines are one above each limit and are
// dropped, while "max" sits exactly on both. A leading plus and a fifth field are accepted; a
// minus, a fraction or trailing letters are not.
TEST(UserStoreLoad, LearningLines) {
  TempDir tmp;
  write(tmp.path() / "user_dict.tsv", "");
  write(tmp.path() / "learning.tsv",
        "ok\tA\t3\t10\n"
        "plus\tB\t+4\t20\textra\n"
        "three\tC\t1\n"
        "neg\tD\t-1\t5\n"
        "frac\tE\t1.5\t5\n"
        "big\tF\t4294967296\t5\n"
        "max\tG\t4294967295\t18446744073709551615\n"
        "ts\tH\t1\t12a\n"
        "tsbig\tI\t1\t18446744073709551616\n"
        "# note\tJ\t1\t1\n"
        "ok\tA\t1\t11\n");  // a repeated pair gives a second record
  UserStore store = UserStore::load_from_dir(tmp.path());
  const auto& learning = store.learning();
  // The keys left are "ok", "plus" and "max". Loading appends the repeated "ok" pair as its own
  // record, whereas committing the same pair in memory raises the count of the existing one.
  EXPECT_EQ(learning.size(), 3u);
  EXPECT_EQ(learning.at("ok"), (std::vector<LearningRecord>{{"A", 10, 3}, {"A", 11, 1}}));
  EXPECT_EQ(learning.at("plus"), (std::vector<LearningRecord>{{"B", 20, 4}}));
  EXPECT_EQ(learning.at("max"), (std::vector<LearningRecord>{{"G", 18446744073709551615u, 4294967295u}}));
}

TEST(UserStoreLoad, LanguageOverrideLines) {
  TempDir tmp;
  write(tmp.path() / "user_dict.tsv", "");
  write(tmp.path() / "lang_overrides.tsv",
        "GitHub\tEN\n"
        "x\tEN\n"      // one ASCII letter: too short
        "あ\tJA\n"     // one kana is three bytes
        "lower\ten\n"  // value must be upper case
        "space EN\n"   // no TAB
        "later\tEN\n"
        "later\tJA\n");
  UserStore store = UserStore::load_from_dir(tmp.path());
  // The three words are github, あ and later. Here a repeated word replaces the earlier value,
  // unlike learning lines, which pile up as separate records.
  EXPECT_EQ(store.lang_overrides().size(), 3u);
  EXPECT_EQ(store.get_lang_override("github"), LanguageOverride::En);
  EXPECT_EQ(store.get_lang_override("あ"), LanguageOverride::Ja);
  EXPECT_EQ(store.get_lang_override("later"), LanguageOverride::Ja);
  EXPECT_EQ(store.get_lang_override("x"), std::nullopt);
  EXPECT_EQ(store.get_lang_override("lower"), std::nullopt);
}

TEST(UserStoreSave, FilesRoundTripAndRepeatSavesAreIdentical) {
  TempDir tmp;
  const fs::path dir = tmp.path();
  UserStore store = UserStore::load_from_dir(dir);
  // A fixed clock makes the time column predictable, so the saved files can be compared byte for
  // byte.
  store.set_clock([] { return std::uint64_t{1'700'000'000}; });
  store.record_contextual_commit("", "きょう", "今日", "");
  // A left neighbour gives this commit a bi: key beside its plain key. The commit before it has no
  // neighbours and gets a solo: key instead. Together they produce the four lines expected below.
  store.record_contextual_commit("今日", "は", "は", "");
  store.record_lang_override("Rust", LanguageOverride::En);
  store.record_lang_override("ごはん", LanguageOverride::Ja);
  store.add_user_entry("あ", "亜", "メモ");
  ASSERT_TRUE(store.save_if_dirty(dir).has_value());
  ASSERT_TRUE(store.save_user_dict(dir).has_value());
  EXPECT_FALSE(store.learning_dirty());
  EXPECT_FALSE(store.lang_dirty());

  // Lines are sorted by key bytes, so the ASCII prefixes bi: and solo: come before kana. This file
  // and the overrides end without a line feed, while the dictionary ends with one. Sorting is what
  // makes repeated saves identical.
  EXPECT_EQ(read(dir / "learning.tsv"),
            "bi:今日|は\tは\t1\t1700000000\n"
            "solo:きょう\t今日\t1\t1700000000\n"
            "きょう\t今日\t1\t1700000000\n"
            "は\tは\t1\t1700000000");
  EXPECT_EQ(read(dir / "lang_overrides.tsv"), "rust\tEN\nごはん\tJA");
  EXPECT_EQ(read(dir / "user_dict.tsv"), std::string(kHeader) + "\nあ\t亜\tメモ\nきろえ\tKIROE\t自作IME\n");
  for (auto name : {"user_dict.tsv", "learning.tsv", "lang_overrides.tsv"}) EXPECT_EQ(mode_of(dir / name), 0600u);

  UserStore again = UserStore::load_from_dir(dir);
  EXPECT_EQ(again.learning(), store.learning());
  EXPECT_EQ(again.lang_overrides(), store.lang_overrides());
  EXPECT_EQ(again.list_user_dict_rows(), store.list_user_dict_rows());
  // The index is not stored in any file. Loading has to derive it again from the bi: keys, and
  // this check shows that it does.
  EXPECT_EQ(again.bi_index(), store.bi_index());

  // Writing back what was loaded gives the same bytes.
  const std::string learning_before = read(dir / "learning.tsv");
  const std::string dict_before = read(dir / "user_dict.tsv");
  // A freshly loaded store is not marked as changed, so save_if_dirty would write nothing. Adding
  // a record and removing it again forces a real write while leaving the learning as it was
  // loaded.
  again.record_commit_at("x", "y", 5);
  ASSERT_TRUE(again.remove_and_save_learning_entry("x", "y", dir).value());
  EXPECT_EQ(read(dir / "learning.tsv"), learning_before);
  ASSERT_TRUE(again.save_user_dict(dir).has_value());
  ASSERT_TRUE(again.save_user_dict(dir).has_value());
  EXPECT_EQ(read(dir / "user_dict.tsv"), dict_before);
}

// An unchanged store writes no files at all, not even empty ones. After one override is recorded,
// only that file appears, so a save does not create or overwrite files whose data did not change.
TEST(UserStoreSave, OnlyDirtyPartsAreWritten) {
  TempDir tmp;
  const fs::path dir = tmp.path();
  UserStore store;
  ASSERT_TRUE(store.save_if_dirty(dir).has_value());
  EXPECT_TRUE(fs::is_empty(dir));

  store.record_lang_override("Swift", LanguageOverride::En);
  ASSERT_TRUE(store.save_if_dirty(dir).has_value());
  EXPECT_TRUE(fs::exists(dir / "lang_overrides.tsv"));
  EXPECT_FALSE(fs::exists(dir / "learning.tsv"));
}

TEST(UserStoreSave, EmptyLearningWritesEmptyFile) {
  TempDir tmp;
  UserStore store = fixed_clock_store(100);
  store.record_commit("a", "b");
  // Without a directory the removal happens in memory only and leaves the learning marked as
  // changed. The save below must then write an empty file. Skipping the write because the map is
  // empty would leave removed records on disk in a directory that already had a file.
  ASSERT_TRUE(store.remove_and_save_learning_entry("a", "b", std::nullopt).value());
  ASSERT_TRUE(store.save_if_dirty(tmp.path()).has_value());
  EXPECT_EQ(read(tmp.path() / "learning.tsv"), "");
}

// A save that cannot reach its file reports the error, keeps the data marked unsaved
// and leaves the old file as it was. Tests run as root, so the failures come from the
// file system's shape rather than from permissions.
TEST(UserStoreSave, FailedSaveKeepsOldFileAndDirtyFlag) {
  TempDir tmp;
  const fs::path dir = tmp.path();
  write(dir / "learning.tsv", "old\tOLD\t1\t1");
  UserStore store = UserStore::load_from_dir(dir);
  store.set_clock([] { return std::uint64_t{50}; });
  store.record_commit("new", "NEW");
  store.record_lang_override("Go", LanguageOverride::En);

  // The temporary file cannot be created: its name is taken by a directory.
  fs::create_directory(util::atomic_temp_path(dir / "learning.tsv"));
  // Learning is written before the overrides and the first error ends the save. Both marks must
  // therefore survive, or the overrides would be lost without ever having been tried.
  auto saved = store.save_if_dirty(dir);
  ASSERT_FALSE(saved.has_value());
  EXPECT_FALSE(saved.error().empty());
  EXPECT_TRUE(store.learning_dirty());
  EXPECT_TRUE(store.lang_dirty());  // not attempted after the learning failure
  EXPECT_FALSE(fs::exists(dir / "lang_overrides.tsv"));
  EXPECT_EQ(read(dir / "learning.tsv"), "old\tOLD\t1\t1");

  // With the obstacle gone, the same call succeeds from the data still held in memory. The result
  // merges the record loaded from disk with the new one, sorted by key.
  fs::remove(util::atomic_temp_path(dir / "learning.tsv"));
  ASSERT_TRUE(store.save_if_dirty(dir).has_value());
  EXPECT_EQ(read(dir / "learning.tsv"), "new\tNEW\t1\t50\nold\tOLD\t1\t1");
  EXPECT_FALSE(store.learning_dirty());
}

// A regular file stands where the data directory should be, so nothing can be created beneath it.
// Loading still returns a usable store, and each kind of save reports an error instead.
TEST(UserStoreSave, DataDirThatIsAFileFailsEverySave) {
  TempDir tmp;
  const fs::path not_dir = tmp.path() / "plain";
  write(not_dir, "x");
  UserStore store = UserStore::load_from_dir(not_dir);  // never fails
  store.add_user_entry("あ", "亜", std::nullopt);
  EXPECT_FALSE(store.save_user_dict(not_dir).has_value());
  // The entry is added before the save is tried and is not taken back when the save fails. A
  // caller that gets an error here must not add the word again, since repeated pairs are kept as
  // separate rows.
  auto added = store.add_and_save_user_entry("い", "伊", std::nullopt, not_dir);
  ASSERT_FALSE(added.has_value());
  EXPECT_EQ(store.lookup_user_dict("い").size(), 1u);  // the change stays in memory
  store.record_commit("k", "v");
  EXPECT_FALSE(store.save_if_dirty(not_dir).has_value());
  EXPECT_TRUE(store.learning_dirty());
  EXPECT_EQ(read(not_dir), "x");
}

TEST(UserStoreSave, AtomicWriteCreatesParentsAndLeavesNoTemporaryFile) {
  TempDir tmp;
  const fs::path target = tmp.path() / "x" / "y" / "config.json";
  ASSERT_TRUE(user_store::atomic_write(target, "{}").has_value());
  EXPECT_EQ(read(target), "{}");
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(mode_of(target.parent_path()), 0700u);
  // The temporary name is a dot, the target's name, ".tmp." and the process id. Because it is the
  // same for every write to one target within a process, the failure tests can block a save by
  // creating a directory under that name.
  EXPECT_EQ(util::atomic_temp_path(target).filename().string(), ".config.json.tmp." + std::to_string(::getpid()));
  EXPECT_FALSE(fs::exists(util::atomic_temp_path(target)));

  // A target name held by a directory cannot be replaced.
  fs::create_directory(tmp.path() / "taken");
  EXPECT_FALSE(user_store::atomic_write(tmp.path() / "taken", "{}").has_value());
  EXPECT_TRUE(fs::is_directory(tmp.path() / "taken"));
}

TEST(UserStoreClear, ClearsMemoryAndWithDirEmptiesBothFiles) {
  TempDir tmp;
  const fs::path dir = tmp.path();
  UserStore store = UserStore::load_from_dir(dir);
  store.set_clock([] { return std::uint64_t{10}; });
  // Neighbours on both sides give a bi: key, an rb: key and a plain key, so both indexes hold
  // something that clearing has to remove.
  store.record_contextual_commit("前", "よみ", "読み", "後");
  store.record_lang_override("Zig", LanguageOverride::En);
  ASSERT_TRUE(store.save_if_dirty(dir).has_value());
  const std::string dict_before = read(dir / "user_dict.tsv");

  UserStore memory_only = store;
  ASSERT_TRUE(memory_only.clear_learning(std::nullopt).has_value());
  EXPECT_TRUE(memory_only.learning().empty());
  EXPECT_TRUE(memory_only.bi_index().empty());
  EXPECT_TRUE(memory_only.rb_index().empty());
  EXPECT_TRUE(memory_only.lang_overrides().empty());
  // Clearing without a directory also drops the change mark. A later save_if_dirty therefore
  // leaves the old learning file alone, and the records would return at the next load. Callers who
  // want them gone from disk must pass the directory.
  EXPECT_FALSE(memory_only.learning_dirty());
  EXPECT_NE(read(dir / "learning.tsv"), "");

  // With a directory, the learning and override files are emptied rather than deleted. The user
  // dictionary is untouched both on disk and in memory.
  ASSERT_TRUE(store.clear_learning(dir).has_value());
  EXPECT_EQ(read(dir / "learning.tsv"), "");
  EXPECT_EQ(read(dir / "lang_overrides.tsv"), "");
  EXPECT_EQ(read(dir / "user_dict.tsv"), dict_before);
  EXPECT_EQ(store.lookup_user_dict("きろえ").size(), 1u);
}

TEST(UserStoreClear, FailedClearIsRetriedByTheNextSave) {
  TempDir tmp;
  const fs::path dir = tmp.path();
  write(dir / "learning.tsv", "old\tOLD\t1\t1");
  UserStore store = UserStore::load_from_dir(dir);
  // Blocks the temporary file, so the memory is cleared while the old file keeps its record. That
  // is the state the next save has to repair.
  fs::create_directory(util::atomic_temp_path(dir / "learning.tsv"));
  EXPECT_FALSE(store.clear_learning(dir).has_value());
  EXPECT_TRUE(store.learning().empty());
  // Without this the erased learning would come back from the old file at next start.
  EXPECT_TRUE(store.learning_dirty());

  fs::remove(util::atomic_temp_path(dir / "learning.tsv"));
  ASSERT_TRUE(store.save_if_dirty(dir).has_value());
  EXPECT_EQ(read(dir / "learning.tsv"), "");
  EXPECT_TRUE(UserStore::load_from_dir(dir).learning().empty());
}

TEST(UserStoreReload, ReplacesWordsAndKeepsThemWhenTheFileIsGone) {
  TempDir tmp;
  const fs::path dir = tmp.path();
  UserStore store = UserStore::load_from_dir(dir);
  store.add_user_entry("メモリ", "だけ", std::nullopt);
  write(dir / "user_dict.tsv", "あ\t亜\n");
  store.reload_user_dict(dir);
  // The reload replaces the whole word list. Both the starter entry and メモリ, which was never
  // saved, are gone, and only the file's single row remains.
  EXPECT_EQ(store.list_user_dict_rows(), (std::vector<UserDictRow>{{"あ", "亜", std::nullopt}}));
  fs::remove(dir / "user_dict.tsv");
  // A missing file is not treated as an empty dictionary: the words already in memory stay in use.
  store.reload_user_dict(dir);
  EXPECT_EQ(store.list_user_dict_rows().size(), 1u);
}

// Files that exist but could not be read whole must survive the next save.
TEST(UserStoreUnreadable, UnreadableFilesAreKeptAsBackupBeforeSaving) {
  TempDir tmp;
  const fs::path dir = tmp.path();
  // A directory in a file's place cannot be read as text by anyone, root included.
  for (auto name : {"user_dict.tsv", "learning.tsv", "lang_overrides.tsv"}) {
    fs::create_directory(dir / name);
    write(dir / name / "inside", name);
  }
  UserStore store = UserStore::load_from_dir(dir);
  EXPECT_TRUE(store.user_dict().empty());  // no starter over an existing name
  store.set_clock([] { return std::uint64_t{7}; });
  store.record_commit("k", "v");
  store.record_lang_override("Go", LanguageOverride::En);
  // Saving moves each unreadable item to a .bak name before writing the new file. The backup is
  // checked through the file inside the directory, which shows that the original was kept whole
  // rather than replaced by an empty one.
  ASSERT_TRUE(store.save_if_dirty(dir).has_value());
  ASSERT_TRUE(store.add_and_save_user_entry("あ", "亜", std::nullopt, dir).has_value());

  for (auto name : {"user_dict.tsv", "learning.tsv", "lang_overrides.tsv"}) {
    EXPECT_TRUE(fs::is_regular_file(dir / name)) << name;
    ::chmod((dir / (std::string(name) + ".bak")).c_str(), 0700);  // loading made it 0600
    EXPECT_EQ(read(dir / (std::string(name) + ".bak") / "inside"), name);
  }
  // Nothing could be read from the old item, so the new file holds only what was recorded after
  // loading.
  EXPECT_EQ(read(dir / "learning.tsv"), "k\tv\t1\t7");

  // Once kept aside, later saves replace the new file as usual.
  store.record_commit("k", "v");
  ASSERT_TRUE(store.save_if_dirty(dir).has_value());
  // A second backup here would mean that the unreadable mark outlived the first save. Each later
  // save would then push a good file aside as well.
  EXPECT_FALSE(fs::exists(dir / "learning.tsv.bak.1"));
}

TEST(UserStoreUnreadable, LinesThatAreNotUtf8AreSkippedAndTheOriginalKept) {
  TempDir tmp;
  const fs::path dir = tmp.path();
  const std::string dict = "あ\t亜\n\x82\xA0\t\x88\x9F\nい\t伊\n";  // a Shift_JIS line between good ones
  const std::string learning = "good\tG\t1\t1\nbad\t\xFF\t1\t1";
  write(dir / "user_dict.tsv", dict);
  write(dir / "learning.tsv", learning);
  // The plain .bak name is already taken for the dictionary, so its backup must move on to .bak.1.
  // The learning file has no earlier backup and uses .bak.
  write(dir / "user_dict.tsv.bak", "an older backup");
  UserStore store = UserStore::load_from_dir(dir);
  // One bad line costs only itself: the good lines on both sides of it are loaded. The final load
  // then finds three words, the two kept here and the one added below.
  EXPECT_EQ(store.list_user_dict_rows().size(), 2u);
  EXPECT_EQ(store.learning().size(), 1u);

  store.record_commit("k", "v");
  ASSERT_TRUE(store.save_if_dirty(dir).has_value());
  ASSERT_TRUE(store.add_and_save_user_entry("う", "宇", std::nullopt, dir).has_value());
  // The backup must match the original bytes, including those that are not UTF-8. It is the only
  // place where the skipped line still exists after the rewrite.
  EXPECT_EQ(read(dir / "learning.tsv.bak"), learning);
  EXPECT_EQ(read(dir / "user_dict.tsv.bak"), "an older backup");
  EXPECT_EQ(read(dir / "user_dict.tsv.bak.1"), dict);
  EXPECT_EQ(UserStore::load_from_dir(dir).list_user_dict_rows().size(), 3u);
}

// Loading finds a directory and marks the dictionary as unreadable. Once the file has been
// replaced and reloaded in full, that mark has to go, or the next save would set aside a good
// file.
TEST(UserStoreUnreadable, ReloadOfARepairedFileNeedsNoBackup) {
  TempDir tmp;
  const fs::path dir = tmp.path();
  fs::create_directory(dir / "user_dict.tsv");
  UserStore store = UserStore::load_from_dir(dir);
  fs::remove(dir / "user_dict.tsv");
  write(dir / "user_dict.tsv", "あ\t亜\n");
  store.reload_user_dict(dir);
  ASSERT_TRUE(store.add_and_save_user_entry("い", "伊", std::nullopt, dir).has_value());
  EXPECT_FALSE(fs::exists(dir / "user_dict.tsv.bak"));
  EXPECT_EQ(store.list_user_dict_rows().size(), 2u);
}

// Lines with wrong fields are dropped at load like lines that are not UTF-8, and the
// file is kept as it was before the first save rewrites it without them.
TEST(UserStoreUnreadable, LinesWithWrongFieldsAreKeptInTheBackup) {
  struct Case {
    const char* file;
    const char* text;
  };
  // Each text pairs a good line with one the loader drops. In the fourth field of the first case,
  // the letter makes the whole time invalid. In the third case the value reads "JA push", which is
  // neither EN nor JA.
  const Case cases[] = {
      {"learning.tsv", "ok\tA\t1\t1\nsolo:きしゃ\t汽車\t3\t17D8308252"},  // a letter in the time
      {"learning.tsv", "ok\tA\t1\t1\nshort\tB\t1"},
      {"lang_overrides.tsv", "github\tEN\nkaigi\tJA push\tEN"},  // a line feed became a space
      {"lang_overrides.tsv", "github\tEN\nx\tEN"},
      {"user_dict.tsv", "あ\t亜\nno tab here\n"},
      {"user_dict.tsv", "あ\t亜\nい\t\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.text);
    TempDir tmp;
    const fs::path dir = tmp.path();
    write(dir / c.file, c.text);
    UserStore store = UserStore::load_from_dir(dir);
    // All three files are changed and saved in every case, so whichever one holds the faulty line
    // is certain to be rewritten.
    store.record_commit("k", "v");
    store.record_lang_override("Go", LanguageOverride::En);
    ASSERT_TRUE(store.save_if_dirty(dir).has_value());
    ASSERT_TRUE(store.add_and_save_user_entry("う", "宇", std::nullopt, dir).has_value());
    EXPECT_EQ(read(dir / (std::string(c.file) + ".bak")), c.text);
  }

  // Files the store reads completely need no backup.
  TempDir tmp;
  const fs::path dir = tmp.path();
  // A plus sign, a fifth field and a comment line do not count as reading problems. The rewrite
  // drops the extra field and the note without keeping a backup, so those parts are not preserved.
  write(dir / "learning.tsv", "ok\tA\t+1\t1\textra\n# note\n");
  write(dir / "lang_overrides.tsv", "github\tEN\n");
  UserStore store = UserStore::load_from_dir(dir);
  store.record_commit("k", "v");
  store.record_lang_override("Go", LanguageOverride::En);
  ASSERT_TRUE(store.save_if_dirty(dir).has_value());
  ASSERT_TRUE(store.add_and_save_user_entry("う", "宇", std::nullopt, dir).has_value());
  for (auto name : {"user_dict.tsv.bak", "learning.tsv.bak", "lang_overrides.tsv.bak"})
    EXPECT_FALSE(fs::exists(dir / name)) << name;
}

// A FIFO in a file's place must neither block loading nor be written through; it is
// kept aside like any file the store cannot read.
TEST(UserStoreUnreadable, FifosDoNotBlockAndAreKeptAside) {
  TempDir tmp;
  const fs::path dir = tmp.path();
  for (auto name : {"user_dict.tsv", "learning.tsv", "lang_overrides.tsv"})
    ASSERT_EQ(::mkfifo((dir / name).c_str(), 0600), 0) << name;
  // Opening a FIFO for reading normally waits for a writer, and none exists here. If loading
  // opened one that way, the test would hang at this line instead of failing.
  UserStore store = UserStore::load_from_dir(dir);
  store.record_commit("k", "v");
  store.record_lang_override("Go", LanguageOverride::En);
  ASSERT_TRUE(store.save_if_dirty(dir).has_value());
  ASSERT_TRUE(store.add_and_save_user_entry("あ", "亜", std::nullopt, dir).has_value());
  for (auto name : {"user_dict.tsv", "learning.tsv", "lang_overrides.tsv"}) {
    EXPECT_TRUE(fs::is_regular_file(dir / name)) << name;
    // Looks only at the file type. Reading the backup's content, as the other tests do, could
    // block on the FIFO.
    EXPECT_TRUE(fs::is_fifo(dir / (std::string(name) + ".bak"))) << name;
  }
}

// Snapshots are written outside the engine's lock, so they may reach the writer out of
// order; the older one must not replace what the newer one wrote.
TEST(UserStoreSnapshot, AnOlderSnapshotNeverReplacesANewerOne) {
  TempDir tmp;
  const fs::path dir = tmp.path();
  UserStore store = fixed_clock_store(5);
  store.record_commit("a", "A");
  // A snapshot holds the data as it stands now and clears the change marks at once, before
  // anything reaches the disk. Changes made after this point set the marks again and belong to the
  // next snapshot.
  auto older = store.take_save_snapshot();
  EXPECT_FALSE(store.learning_dirty());
  store.record_commit("b", "B");
  auto newer = store.take_save_snapshot();
  ASSERT_TRUE(UserStore::write_save_snapshot(dir, newer).has_value());
  // The late write reports success although it changes nothing, because the newer data already
  // covers it. The file keeps both records, while the older snapshot knew only "a".
  ASSERT_TRUE(UserStore::write_save_snapshot(dir, older).has_value());
  EXPECT_EQ(read(dir / "learning.tsv"), "a\tA\t1\t5\nb\tB\t1\t5");

  // The dictionary goes through the same ordering rule. This snapshot is taken while the
  // dictionary is empty, so letting it win would erase the word あ.
  auto dict_old = store.take_user_dict_snapshot();
  store.add_user_entry("あ", "亜", std::nullopt);
  auto dict_new = store.take_user_dict_snapshot();
  ASSERT_TRUE(UserStore::write_save_snapshot(dir, dict_new).has_value());
  ASSERT_TRUE(UserStore::write_save_snapshot(dir, dict_old).has_value());
  EXPECT_EQ(read(dir / "user_dict.tsv"), std::string(kHeader) + "\nあ\t亜\n");
}

TEST(UserStoreSnapshot, AFailedWriteSetsTheChangeMarksAgain) {
  TempDir tmp;
  const fs::path not_dir = tmp.path() / "file";
  write(not_dir, "x");
  UserStore store = fixed_clock_store(5);
  store.record_commit("a", "A");
  store.record_lang_override("Go", LanguageOverride::En);
  auto snap = store.take_save_snapshot();
  EXPECT_FALSE(store.learning_dirty());
  EXPECT_FALSE(store.lang_dirty());
  EXPECT_FALSE(UserStore::write_save_snapshot(not_dir, snap).has_value());
  EXPECT_EQ(snap.files.size(), 2u);  // the learning failed, so the overrides were not tried
  // Taking the snapshot cleared the marks, so after a failed write the caller has to hand it back.
  // Without this call the next save would find nothing to do and the changes would exist only in
  // memory.
  store.restore_unsaved(snap);
  EXPECT_TRUE(store.learning_dirty());
  EXPECT_TRUE(store.lang_dirty());
}

TEST(UserStorePaths, DefaultPlatformDataDir) {
  const char* old = std::getenv("HOME");
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  // Afterwards that pointer is used only to tell whether HOME was set at all.
  std::string saved = old ? old : "";
  ::setenv("HOME", "/Users/k", 1);
  EXPECT_EQ(user_store::default_platform_data_dir(), fs::path("/Users/k/Library/Application Support/KIROE"));
  ::unsetenv("HOME");
  EXPECT_EQ(user_store::default_platform_data_dir(), std::nullopt);
  // HOME is put back only if it existed. Otherwise it stays unset, as it was before the test.
  if (old) ::setenv("HOME", saved.c_str(), 1);
}

}  // namespace
}  // namespace kiroe::dict
