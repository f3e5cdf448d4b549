// The IPADIC converter (tools/convert_ipadic.py) on a ten-id miniature of IPADIC and
// scowl, built into a dictionary: the faults it guards against are a transposed
// matrix, readings left in katakana, IPADIC's period and comma features not mapped
// (the image would never open), scowl levels gathered into the wrong tiers, and
// output that differs between two runs.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "kiroe/dict/builder.hpp"
#include "kiroe/dict/dictionary.hpp"

using namespace kiroe::dict;

namespace {

const std::filesystem::path kData = KIROE_TEST_DATA_DIR;

class ConvertIpadic : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "/usr/bin/python3 not installed";
    work_ = std::filesystem::temp_directory_path() / ("kiroe_convert_test_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(work_);
  }
  void TearDown() override { std::filesystem::remove_all(work_); }

  // Runs the converter into work_/name; extra is appended to its command line.
  std::filesystem::path convert(const std::string& name, const std::string& extra) const {
    const std::filesystem::path out = work_ / name;
    const std::string cmd = "/usr/bin/python3 '" KIROE_SOURCE_DIR "/tools/convert_ipadic.py' --out '" + out.string() +
                            "' --ipadic '" + (kData / "builder_ipadic").string() + "' --scowl '" +
                            (kData / "builder_scowl").string() + "' --data '" + (kData / "builder_data").string() +
                            "' " + extra + " > /dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return out;
  }

  static std::optional<Dictionary> build(const std::filesystem::path& out) {
    auto built = build_dict_from_files(out / "source", out / "wordlists", kData / "builder_data" / "glossary.tsv",
                                       kData / "builder_data" / "corrections.tsv");
    if (!built) {
      ADD_FAILURE() << built.error();
      return std::nullopt;
    }
    auto d = Dictionary::from_bytes(std::move(built->bytes));
    if (!d) {
      ADD_FAILURE() << d.error();
      return std::nullopt;
    }
    return std::move(*d);
  }

  static std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::filesystem::path work_;
};

TEST_F(ConvertIpadic, KeepsIpadicLayoutAndCostsWhenAsked) {
  auto built = build(convert("ipadic", "--ipadic-costs"));
  ASSERT_TRUE(built);
  const Dictionary& d = *built;
  EXPECT_EQ(d.pos_size(), 10u);
  // IPADIC's 記号,句点 / 記号,読点 lines end in BOS/EOS and *; mapped, they set the ids.
  EXPECT_EQ(d.pos_punct_period(), 7);
  EXPECT_EQ(d.pos_punct_comma(), 8);
  EXPECT_EQ(d.pos_punct_open(), 5);
  EXPECT_EQ(d.pos_noun_number(), 4);
  // "a b c" in matrix.def is the right id a of the earlier word before the left id b.
  EXPECT_EQ(d.conn_cost(3, 5), 305);
  EXPECT_EQ(d.conn_cost(5, 3), 503);
  // Readings in hiragana; ー and the ヴ → ゔ shift included.
  EXPECT_EQ(d.lookup_ja_exact("きょう"), (std::vector<JaEntry>{{"教", 1, 1, 5000}, {"今日", 9, 9, 6000}}));
  EXPECT_EQ(d.lookup_ja_exact("ゔぁいおりん").size(), 1u);
  EXPECT_EQ(d.lookup_ja_exact("らーめん").size(), 1u);
  EXPECT_EQ(d.lookup_ja_exact("、"), (std::vector<JaEntry>{{"、", 8, 8, -2435}}));
  // The entry that is only U+3000 cannot survive the builder's trimming; it is dropped.
  EXPECT_TRUE(d.lookup_ja_exact("\u3000").empty());
  // The weak corrections come from the data directory.
  EXPECT_EQ(d.lookup_ja_corrections("きぞん").size(), 1u);
}

TEST_F(ConvertIpadic, ScowlLevelsFormTheThreeTiers) {
  auto built = build(convert("tiers", "--ipadic-costs"));
  ASSERT_TRUE(built);
  const Dictionary& d = *built;
  struct Case {
    const char* key;
    std::int16_t cost;  // 0: absent
  } cases[] = {{"the", 3600},    {"rain", 3600},      {"apple", 3600},    {"zebra", 4900},
               {"quokka", 4900}, {"xylophone", 6100}, {"yakitori", 6100}, {"zyzzyva", 0}};
  for (const Case& c : cases) {
    auto e = d.lookup_en_exact(c.key);
    if (c.cost == 0) {
      EXPECT_FALSE(e) << c.key;
    } else {
      ASSERT_TRUE(e) << c.key;
      EXPECT_EQ(e->cost, c.cost) << c.key;
    }
  }
}

TEST_F(ConvertIpadic, CorpusCountsDecideBetweenHomophones) {
  auto built = build(convert("counts", "--counts '" + (kData / "builder_data" / "counts.tsv.gz").string() + "'"));
  ASSERT_TRUE(built);
  const Dictionary& d = *built;
  // IPADIC prefers 教 (5000 < 6000); the counts see 今日 a hundred times as often.
  const auto kyou = d.lookup_ja_exact("きょう");
  ASSERT_EQ(kyou.size(), 2u);
  EXPECT_EQ(kyou[0].surface, "今日");
  // A transition the corpus shows is cheaper than one it never saw from that class.
  ASSERT_TRUE(d.conn_cost(9, 7) && d.conn_cost(9, 1));
  EXPECT_LT(*d.conn_cost(9, 7), *d.conn_cost(9, 1));
}

TEST_F(ConvertIpadic, ContextCountsBecomePairBonuses) {
  auto built = build(convert("context", "--counts '" + (kData / "builder_data" / "counts.tsv.gz").string() + "'"));
  ASSERT_TRUE(built);
  const Dictionary& d = *built;
  struct Case {
    const char* noun;
    const char* particle;
    const char* word;
    std::int32_t bonus;  // 0: no pair
  } cases[] = {
      // 400 * ln((6 - 0.5) * 1000 / (20 * 10)).
      {"今日", "は", "教", 1326},
      // Side by side ("-"), at 0.6 of the weight: 0.6 * 400 * ln((3 - 0.5) * 2000 / (50 * 4)).
      {"今日", "-", "ラーメン", 773},
      // Seen together less often than chance: no bonus, not a penalty.
      {"教", "は", "今日", 0},
      // No X, Y or Z counts for the triple: nothing to weigh it against.
      {"教", "で", "今日", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(d.context_bonus(context_left_key(c.noun), context_right_key(c.particle, c.word)), c.bonus)
        << c.noun << c.particle << c.word;
  }
  // The plain IPADIC build has none.
  auto plain = build(convert("plain", "--ipadic-costs"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->base().context_pair_count(), 0u);
}

TEST_F(ConvertIpadic, TwoRunsWriteIdenticalFiles) {
  const std::string counts = "--counts '" + (kData / "builder_data" / "counts.tsv.gz").string() + "'";
  const auto a = convert("a", counts);
  const auto b = convert("b", counts);
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(a)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const auto rel = std::filesystem::relative(entry.path(), a);
    EXPECT_EQ(slurp(entry.path()), slurp(b / rel)) << rel;
  }
  EXPECT_EQ(files, 17u);  // id.def, matrix, ten word files, corrections, context pairs, three tiers
}

}  // namespace
