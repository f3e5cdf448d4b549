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
  Run convert(const std::string& extra) const {
    const std::string cmd = "/usr/bin/python3 '" KIROE_SOURCE_DIR "/tools/convert_ipadic.py' --out '" +
                            (work_ / "out").string() + "' --ipadic '" + (kData / "builder_ipadic").string() +
                            "' --scowl '" + (kData / "builder_scowl").string() + "' --data '" +
                            (kData / "builder_data").string() + "' " + extra + " > /dev/null 2> '" +
                            (work_ / "err").string() + "'";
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

}  // namespace
