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

const dict::Dictionary* full_dict() {
  static const std::optional<dict::Dictionary> d = []() -> std::optional<dict::Dictionary> {
    const std::filesystem::path path = std::filesystem::path(KIROE_BINARY_DIR) / "kiroe.dict";
    if (!std::filesystem::is_regular_file(path)) return std::nullopt;
    auto r = dict::Dictionary::open(path);
    if (!r) throw std::runtime_error(r.error());
    return std::move(*r);
  }();
  return d ? &*d : nullptr;
}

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
      {"README.mdwoyomu", "README.md を読む"},
      {"~/.bashrcwohensyuusuru", "~/.bashrc を編集する"},
  });
}

TEST(MixedText, IdentifiersBeforeRomaji) {
  expect_rows({
      {"fetchUserDatawoyobu", "fetchUserData を呼ぶ"},
  });
}

}  // namespace
}  // namespace kiroe::lattice
