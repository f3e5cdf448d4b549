// The converter (tools/convert_ipadic.py) must never hand the builder IPADIC's costs,
// or costs from a damaged counts file, when asked for the corpus costs: a fresh
// checkout without data/corpus_counts.tsv.gz, or a truncated one, would otherwise
// build a dictionary that converts きょうは as 教は while every script reports success.
// Runs the converter on the miniature IPADIC of builder_convert_test.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

const std::filesystem::path kData = KIROE_TEST_DATA_DIR;

class ConverterCosts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "/usr/bin/python3 not installed";
    work_ = std::filesystem::temp_directory_path() / ("kiroe_costs_test_" + std::to_string(::getpid()));
    std::filesystem::remove_all(work_);
    std::filesystem::create_directories(work_);
  }
  void TearDown() override { std::filesystem::remove_all(work_); }

  struct Run {
    int status = -1;
    std::string err;
  };

  // Converts into work_/out with `extra` options; the exit status and standard error.
  Run convert(const std::string& extra, const std::filesystem::path& data = kData / "builder_data") const {
    const std::string cmd = "/usr/bin/python3 '" KIROE_SOURCE_DIR "/tools/convert_ipadic.py' --out '" +
                            (work_ / "out").string() + "' --ipadic '" + (kData / "builder_ipadic").string() +
                            "' --scowl '" + (kData / "builder_scowl").string() + "' --data '" + data.string() + "' " +
                            extra + " > /dev/null 2> '" + (work_ / "err").string() + "'";
    Run r;
    r.status = std::system(cmd.c_str());
    std::ifstream in(work_ / "err");
    std::ostringstream s;
    s << in.rdbuf();
    r.err = s.str();
    return r;
  }

  // A counts file whose uncompressed text is `text`, written with gzip.
  std::filesystem::path gzipped(const std::string& name, const std::string& text) const {
    const auto plain = work_ / (name + ".txt");
    std::ofstream(plain, std::ios::binary) << text;
    const auto path = work_ / name;
    const std::string cmd = "gzip -n -c '" + plain.string() + "' > '" + path.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return path;
  }

  std::filesystem::path work_;
};

TEST_F(ConverterCosts, RefusesCountsItCannotUse) {
  const std::string whole = "C\t0\t1\t5\nK\t1\t5\nW\t今日\t1\t1\tキョウ\t5\n";
  const auto raw = work_ / "plain.tsv";
  std::ofstream(raw, std::ios::binary) << whole;  // not compressed
  const auto zero = work_ / "zero.gz";
  std::ofstream(zero, std::ios::binary).flush();

  struct Case {
    const char* what;
    std::filesystem::path counts;
    const char* message;
  } cases[] = {
      {"missing file", work_ / "absent.tsv.gz", "is missing"},
      {"zero-byte file", zero, "holds no word, class or transition counts"},
      {"empty gzip", gzipped("empty.gz", ""), "holds no word, class or transition counts"},
      {"no transitions", gzipped("words.gz", "K\t1\t5\nW\t今日\t1\t1\tキョウ\t5\n"),
       "holds no word, class or transition counts"},
      {"not gzip", raw, "cannot read corpus counts file"},
      {"short word line", gzipped("short.gz", "W\t今日\t1\n" + whole), "line 1 is malformed"},
      {"count not a number", gzipped("nan.gz", whole + "K\t2\tmany\n"), "line 4 is malformed"},
      {"unknown record", gzipped("unknown.gz", whole + "X\t1\n"), "line 4 is malformed"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(work_ / "out");
    const Run r = convert("--counts '" + c.counts.string() + "'");
    EXPECT_NE(r.status, 0) << c.what;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find("--ipadic-costs"), std::string::npos) << c.what << ": the way out is named";
    EXPECT_EQ(r.err.find("Traceback"), std::string::npos) << c.what << ": " << r.err;
    // Nothing is written, so a stale source tree cannot pass for a fresh one.
    EXPECT_FALSE(std::filesystem::exists(work_ / "out")) << c.what;
  }
}

TEST_F(ConverterCosts, IpadicCostsNeedNoCountsAndUsableCountsAreTaken) {
  Run r = convert("--ipadic-costs --counts '" + (work_ / "absent.tsv.gz").string() + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  std::filesystem::remove_all(work_ / "out");
  r = convert("--counts '" + (kData / "builder_data" / "counts.tsv.gz").string() + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(work_ / "out" / "source" / "connection_single_column.txt"));
}

// A number with a counter the pieces cannot spell (四人 read よにん, where IPADIC has
// only 四 よん and 人 にん) joins the words at the cost of its pieces' path, so it
// weighs as the regular spelling does; a reading the pieces spell gets no entry of its
// own, and a damaged list stops the conversion with its line.
TEST_F(ConverterCosts, NumbersWithCountersCostTheirPiecesPath) {
  const Run r = convert("--counts '" + (kData / "builder_data" / "counts.tsv.gz").string() + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  struct Word {
    std::string reading, surface;
    int lid, rid, cost;
  };
  std::vector<Word> words;
  for (const auto& file : std::filesystem::directory_iterator(work_ / "out" / "source")) {
    if (file.path().filename().string().rfind("dictionary", 0) != 0) continue;
    std::ifstream in(file.path());
    Word w;
    while (std::getline(in, w.reading, '\t') && in >> w.lid >> w.rid >> w.cost && in.get() == '\t' &&
           std::getline(in, w.surface))
      words.push_back(w);
  }
  const auto find = [&](const std::string& reading, const std::string& surface) -> const Word* {
    for (const Word& w : words)
      if (w.reading == reading && w.surface == surface) return &w;
    return nullptr;
  };
  std::ifstream matrix(work_ / "out" / "source" / "connection_single_column.txt");
  int size = 0;
  matrix >> size;
  std::vector<int> cells(static_cast<std::size_t>(size) * size);
  for (int& c : cells) matrix >> c;

  const Word* four = find("よん", "四");
  const Word* person = find("にん", "人");
  const Word* yonin = find("よにん", "四人");
  ASSERT_TRUE(four && person && yonin);
  EXPECT_EQ(yonin->lid, four->lid);
  EXPECT_EQ(yonin->rid, person->rid);
  EXPECT_EQ(yonin->cost, four->cost + person->cost + cells[four->rid * size + person->lid]);
  EXPECT_EQ(find("よんにん", "四人"), nullptr);

  const auto data = work_ / "data";
  std::filesystem::copy(kData / "builder_data", data);
  std::ofstream(data / "counter_readings.tsv") << "よにん\t四人\nごほん 五本\n";
  std::filesystem::remove_all(work_ / "out");
  const Run bad = convert("--counts '" + (kData / "builder_data" / "counts.tsv.gz").string() + "'", data);
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.err.find("counter_readings.tsv:2: expected reading TAB surface"), std::string::npos) << bad.err;
}

}  // namespace
