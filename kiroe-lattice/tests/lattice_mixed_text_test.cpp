// Developer sentences on the full base dictionary: paths, identifiers, flags and numbers
// typed straight into romaji must keep their Latin part while the Japanese around them
// converts. Each row is the whole text the best path commits (default spacing, typing
// finished). The mini dictionary knows too few words for these, so the rows run on the
// dictionary that scripts/build-dict.sh writes into the build directory and are skipped
// when it has not been built.
#include <filesystem>

#include "lattice_test_support.hpp"

namespace kiroe::lattice {
namespace {

using test_support::full_dict;

struct Row {
  const char* typed;
  const char* committed;
};

void expect_rows(std::initializer_list<Row> rows) {
  const dict::Dictionary* d = full_dict();
  if (!d) GTEST_SKIP() << "no kiroe.dict in the build directory (scripts/build-dict.sh)";
  static const dict::UserStore store;
  ConvertOptions options;
  options.is_final = true;
  for (const Row& row : rows) {
    const auto paths = convert_nbest(row.typed, *d, store, options, 1);
    ASSERT_FALSE(paths.empty()) << row.typed;
    EXPECT_EQ(paths.front().surface, row.committed) << "typed: " << row.typed;
  }
}

TEST(MixedText, PathsAndFileNamesBeforeRomaji) {
  expect_rows({
      {"docs/index.mdwohiraku", "docs/index.md を開く"},
      {"lib/utils.tsnokansuu", "lib/utils.ts の関数"},
      {"app/models/user.rbwohensyuu", "app/models/user.rb を編集"},
      {"src/index.tsnobagu", "src/index.ts のバグ"},
      {"src/App.tsxwohensyuu", "src/App.tsx を編集"},
      {"tests/test_api.pynokekka", "tests/test_api.py の結果"},
      {".github/workflows/ci.ymlwokaku", ".github/workflows/ci.yml を書く"},
      {"./run.shwojikkou", "./run.sh を実行"},
      {"../config.tomlnosettei", "../config.toml の設定"},
      {"~/.bashrcwohensyuusuru", "~/.bashrc を編集する"},
      {"/tmp/out.logwokakunin", "/tmp/out.log を確認"},
      {"README.mdwoyomu", "README.md を読む"},
      {"main.gowokaku", "main.go を書く"},
      {"util.hnoteigi", "util.h の定義"},
      {"data.jsonwoyomu", "data.json を読む"},
      {"user_data.jsonwoyomu", "user_data.json を読む"},
  });
}

TEST(MixedText, IdentifiersBeforeRomaji) {
  expect_rows({
      {"getItemkansuu", "getItem 関数"},
      {"loadConfigkansuuwokaku", "loadConfig 関数を書く"},
      {"setUserNamekansuuwoyobu", "setUserName 関数を呼ぶ"},
      {"fetchUserDatawoyobu", "fetchUserData を呼ぶ"},
      {"getUserIdkansuuwoyobu", "getUserId 関数を呼ぶ"},
      {"makeItemkansuu", "makeItem 関数"},
      {"takeDatawowatasu", "takeData を渡す"},
      {"getModenokekka", "getMode の結果"},
      {"getConfigwoyobu", "getConfig を呼ぶ"},
      {"getItemNamekansuu", "getItemName 関数"},
      {"UserDatawohozon", "UserData を保存"},
      {"ItemNamegaaru", "ItemName がある"},
      {"MakeFilekansuu", "MakeFile 関数"},
      // The last word may itself end in romaji: the identifier stays whole.
      {"getHostname", "getHostname"},
      {"getBasename", "getBasename"},
  });
}

TEST(MixedText, FlagsAfterACommandAndAParticle) {
  expect_rows({
      {"lsno-lawotukau", "ls の -la を使う"},
      {"grepno-rwotukau", "grep の -r を使う"},
      {"tarno-xwotukau", "tar の -x を使う"},
      {"lsno--allwotukau", "ls の --all を使う"},
      {"gitno--namewositeisuru", "Git の --name を指定する"},
      {"npmno--dry-runwotukau", "npm の --dry-run を使う"},
      // Japanese before a long vowel mark is no command.
      {"watasinono-towokau", "私のノートを買う"},
  });
}

TEST(MixedText, CurrentAndParentFolderBeforeAParticle) {
  expect_rows({
      {"..demodoru", "..で戻る"},
      {"..desumodoru", "..です戻る"},
      {"..nimodoru", "..に戻る"},
      {".dejikkousuru", ".で実行する"},
      {".nihozonsuru", ".に保存する"},
  });
}

TEST(MixedText, NumbersBeforeRomaji) {
  expect_rows({
      {"50%nowaribiki", "50%の割引"},
      {"30%ijou", "30%以上"},
      {"2026/12/26nisyukkasimasu", "2026/12/26 に出荷します"},
      {"3/15madeniteisyutu", "3/15 までに提出"},
      {"100manennoyosan", "100万円の予算"},
      {"5manninnosankasya", "5万人の参加者"},
      {"2okuennotousi", "2億円の投資"},
      {"12:30ni", "12:30 に"},
  });
}

TEST(MixedText, StrayLettersAfterASentence) {
  expect_rows({
      {"kyouhaiitenkidesunw", "今日はいい天気ですnw"},
      {"ryoukaisimasitavb", "了解しましたvb"},
      {"arigatougozaimasuq", "ありがとうございますq"},
      {"yorosikuonegaisimasuxc", "よろしくお願いしますxc"},
      // Letters that finish the sentence are no strays.
      {"kyouhaiitenkidesu", "今日はいい天気です"},
  });
}

}  // namespace
}  // namespace kiroe::lattice
