// Dictionary and user-data administration through the C functions.
#include <gtest/gtest.h>

#include "ffi_fixture.hpp"
#include "kiroe.h"
#include "kiroe/dict/mini_dict.hpp"

namespace {

using kiroe::test::ScratchDir;
using kiroe::test::take;

// Runs dictionary reloads, user-dictionary edits and the learning and recent-conversion lists
// against a live engine, comparing the JSON texts it returns. SetUp gives each test a new engine
// with its own data directory, next to a base dictionary and an overlay file for the reload cases.
// Several tests keep an earlier reply and compare it with a later one, so a refused call that
// changed something would show. TearDown frees the engine before the scratch directory member is
// destroyed, so the directory still exists while the engine shuts down.
class FfiAdmin : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("base.dict", kiroe::dict::build_mini_test_dict());
    dir_.write("overlay.json",
               R"({"schema_version":1,"version":"ov-3","ja_entries":[{"reading":"きろえ","surface":"キロエ"}]})");
    e_ = kiroe_engine_new(nullptr, (dir_ / "data").c_str());
    // A fatal failure here skips the test body but not TearDown, which then passes NULL to
    // kiroe_engine_free.
    ASSERT_NE(e_, nullptr);
  }
  void TearDown() override { kiroe_engine_free(e_); }
  std::string info() { return take(kiroe_engine_get_dict_info(e_)); }
  std::string path(const char* name) { return (dir_ / name).string(); }

  ScratchDir dir_;
  KiroeEngineHandle* e_ = nullptr;
};

TEST_F(FfiAdmin, DictionaryReloads) {
  const std::string bundled = info();
  EXPECT_TRUE(bundled.starts_with(R"({"base_version":"bundled","en_entry_count":)")) << bundled;
  // The overlay fields come last in the reply, so a prefix and a suffix check pin them without
  // fixing the entry counts in between.
  EXPECT_TRUE(bundled.ends_with(
      R"("overlay_correction_count":0,"overlay_en_count":0,"overlay_ja_count":0,"overlay_version":null})"))
      << bundled;

  // Paths and labels are trimmed; a blank label means none.
  const std::string padded = "  " + path("base.dict") + " \t";
  ASSERT_TRUE(kiroe_engine_reload_base_dict(e_, padded.c_str(), "  v9 "));
  EXPECT_TRUE(info().starts_with(R"({"base_version":"v9",)"));
  ASSERT_TRUE(kiroe_engine_reload_overlay_dict(e_, (" " + path("overlay.json")).c_str()));
  // The blank label brings base_version back to "bundled" although a file was loaded, and the
  // overlay must survive the change of base.
  ASSERT_TRUE(kiroe_engine_reload_base_dict(e_, padded.c_str(), "   "));
  const std::string with_overlay = info();
  EXPECT_TRUE(with_overlay.starts_with(R"({"base_version":"bundled",)")) << with_overlay;
  EXPECT_TRUE(with_overlay.ends_with(R"("overlay_ja_count":1,"overlay_version":"ov-3"})")) << with_overlay;

  // Failures leave everything as it was.
  dir_.write("junk.dict", "KIROEDIC but nothing else");
  dir_.write("junk.json", R"({"schema_version":1})");
  EXPECT_FALSE(kiroe_engine_reload_base_dict(e_, "  ", "v1"));
  EXPECT_FALSE(kiroe_engine_reload_base_dict(e_, nullptr, "v1"));
  EXPECT_FALSE(kiroe_engine_reload_base_dict(e_, path("junk.dict").c_str(), "v1"));
  EXPECT_FALSE(kiroe_engine_reload_base_dict(e_, path("none.dict").c_str(), nullptr));
  EXPECT_FALSE(kiroe_engine_reload_overlay_dict(e_, path("junk.json").c_str()));
  EXPECT_FALSE(kiroe_engine_reload_overlay_dict(e_, ""));
  // One comparison covers all six refused calls: base label, entry counts and overlay must be
  // untouched.
  EXPECT_EQ(info(), with_overlay);

  kiroe_engine_clear_overlay_dict(e_);
  // The base is still the one read from base.dict, so this equality also needs its entry counts to
  // match those of the starting dictionary.
  EXPECT_EQ(info(), bundled);
  EXPECT_FALSE(kiroe_engine_load_reranker(e_, " "));
  // The file exists but holds a dictionary, so the refusal comes from its content and not from a
  // missing path.
  EXPECT_FALSE(kiroe_engine_load_reranker(e_, path("base.dict").c_str()));
  kiroe_engine_unload_reranker(e_);
  EXPECT_EQ(take(kiroe_engine_get_reranker_info(e_)),
            R"({"layers":0,"model_name":null,"model_path":null,"quant_type":null,"ready":false,"vocab_size":0})");
}

TEST_F(FfiAdmin, UserDictionary) {
  // Start from the data directory's own starter word only.
  const std::string starter = take(kiroe_engine_list_user_dict(e_));
  ASSERT_TRUE(starter.starts_with("[{")) << starter;

  EXPECT_TRUE(kiroe_engine_add_user_dict_entry(e_, "かぶ", "株", " 会社 "));
  EXPECT_TRUE(kiroe_engine_add_user_dict_entry(e_, "かぶしき", "株式", " "));
  EXPECT_FALSE(kiroe_engine_add_user_dict_entry(e_, " ", "株", nullptr));
  EXPECT_FALSE(kiroe_engine_add_user_dict_entry(e_, "かぶ", nullptr, nullptr));
  EXPECT_FALSE(kiroe_engine_add_user_dict_entry(e_, "かぶ", "\xFF", nullptr));
  const std::string listed = take(kiroe_engine_list_user_dict(e_));
  // The note " 会社 " is stored trimmed and the blank one as an empty string. The closing comma
  // shows that the starter entry comes after both new words.
  EXPECT_TRUE(listed.starts_with(R"([{"note":"会社","reading":"かぶ","surface":"株"},)"
                                 R"({"note":"","reading":"かぶしき","surface":"株式"},)"))
      << listed;

  // An entry is found by its old reading and surface together, so the same call fails the second
  // time: 株 has become 蕪.
  EXPECT_TRUE(kiroe_engine_update_user_dict_entry(e_, "かぶ", "株", "かぶ", "蕪", nullptr));
  EXPECT_FALSE(kiroe_engine_update_user_dict_entry(e_, "かぶ", "株", "かぶ", "蕪", nullptr));
  EXPECT_TRUE(kiroe_engine_remove_user_dict_entry(e_, "かぶしき", "株式"));
  EXPECT_FALSE(kiroe_engine_remove_user_dict_entry(e_, "かぶしき", "株式"));
  // The result counts imported entries: the header row is left out, which makes 1 from two lines.
  // Refused input gives -1, distinct from any count.
  EXPECT_EQ(kiroe_engine_import_user_dict_tsv(e_, "reading,surface\nてすと,テスト\n"), 1);
  EXPECT_EQ(kiroe_engine_import_user_dict_tsv(e_, "{not json"), -1);
  EXPECT_EQ(kiroe_engine_import_user_dict_tsv(e_, nullptr), -1);

  // The engine is still running here, so the edits must reach the file without waiting for its
  // release.
  const std::string saved = dir_.read("data/user_dict.tsv");
  EXPECT_NE(saved.find("蕪"), std::string::npos);
  EXPECT_NE(saved.find("テスト"), std::string::npos);
  EXPECT_EQ(saved.find("株式"), std::string::npos);
  kiroe_engine_reload_user_dict(e_);
  // The empty note shows that the NULL note in the update replaced 会社 and did not keep it.
  EXPECT_NE(take(kiroe_engine_list_user_dict(e_)).find(R"({"note":"","reading":"かぶ","surface":"蕪"})"),
            std::string::npos);
}

TEST_F(FfiAdmin, LearningAndRecentWithNothingRecorded) {
  EXPECT_EQ(take(kiroe_engine_list_learning(e_)), "[]");
  EXPECT_FALSE(kiroe_engine_remove_learning_entry(e_, "かぶ", "株"));
  EXPECT_FALSE(kiroe_engine_remove_learning_entry(e_, nullptr, "株"));
  // Clearing succeeds even with nothing to clear, while removing a pair that isn't there answers
  // false.
  EXPECT_TRUE(kiroe_engine_clear_learning(e_));
  EXPECT_EQ(dir_.read("data/learning.tsv"), "");
  EXPECT_EQ(take(kiroe_engine_list_recent_conversions_json(e_)), "[]");
  kiroe_engine_clear_recent_conversions(e_);
  EXPECT_EQ(take(kiroe_engine_list_recent_conversions_json(e_)), "[]");
}

}  // namespace
