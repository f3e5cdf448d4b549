// Dictionary, user-dictionary, learning and recent-conversion administration.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kiroe/core/engine.hpp"
#include "kiroe/dict/mini_dict.hpp"
#include "kiroe/reranker/test_model.hpp"
#include "test_dir.hpp"

namespace kiroe::core {
namespace {

using test::TestDir;

// Builds the image in memory, so an engine can start without a dictionary file. DictAdmin writes
// the same image to base.dict, which makes entry counts equal before and after a reload.
dict::Dictionary mini() { return dict::Dictionary::from_bytes(dict::build_mini_test_dict()).value(); }

// Two Japanese entries share one reading and count separately. With one English entry and one
// correction, this gives the 2, 1 and 1 expected in the info text.
constexpr std::string_view kOverlay =
    R"({"schema_version":1,"version":"ov-7",)"
    R"("ja_entries":[{"reading":"きろえ","surface":"キロエ"},{"reading":"きろえ","surface":"喜露絵"}],)"
    R"("en_entries":[{"key":"kiroe","surface":"KIROE"}],)"
    R"("ja_corrections":[{"wrong_reading":"きろい","right_reading":"きろえ"}]})";

// The engine is created before SetUp writes the files and gets no data directory, so it knows
// nothing of them until a test passes a path to a reload call. Each test gets its own engine and
// directory.
class DictAdmin : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("base.dict", dict::build_mini_test_dict());
    dir_.write("overlay.json", std::string(kOverlay));
  }
  TestDir dir_;
  std::shared_ptr<KiroeEngine> e_ = KiroeEngine::create(mini(), std::nullopt);
};

TEST_F(DictAdmin, InfoOfTheBundledDictionary) {
  const auto d = e_->active_dict();
  // The entry counts are taken from the dictionary itself, so the test survives a change to the
  // mini dictionary. The key order and the null overlay version are fixed text.
  EXPECT_EQ(e_->dict_info_json(), R"({"base_version":"bundled","en_entry_count":)" +
                                      std::to_string(d->en_entry_count()) + R"(,"ja_entry_count":)" +
                                      std::to_string(d->ja_entry_count()) +
                                      R"(,"overlay_correction_count":0,"overlay_en_count":0,)"
                                      R"("overlay_ja_count":0,"overlay_version":null})");
  // Without this, the comparison above would also pass for a dictionary with no Japanese entries.
  EXPECT_GT(d->ja_entry_count(), 0u);
}

TEST_F(DictAdmin, BaseReloadLabelsAndKeepsTheOverlay) {
  // Kept for the last check: clearing the overlay must lead back to exactly this text.
  const std::string before = e_->dict_info_json();
  ASSERT_TRUE(e_->reload_overlay_dict(dir_ / "overlay.json").has_value());
  const std::string with_overlay = e_->dict_info_json();
  EXPECT_NE(with_overlay.find(
                R"("overlay_correction_count":1,"overlay_en_count":1,"overlay_ja_count":2,"overlay_version":"ov-7")"),
            std::string::npos)
      << with_overlay;

  // Holding the old snapshot also keeps its address in use, so the inequality after the reload
  // cannot fail through a new dictionary landing at the same place.
  auto old = e_->active_dict();
  ASSERT_TRUE(e_->reload_base_dict(dir_ / "base.dict", "2026.12").has_value());
  EXPECT_NE(e_->active_dict(), old);
  EXPECT_EQ(e_->active_dict()->base_version(), "2026.12");
  EXPECT_NE(e_->dict_info_json().find(R"("overlay_version":"ov-7")"), std::string::npos);
  EXPECT_FALSE(e_->active_dict()->lookup_ja_exact("きろえ").empty()) << "the overlay still answers";
  EXPECT_EQ(old->base_version(), "bundled") << "a snapshot is never changed in place";

  // No label: back to "bundled", whatever the previous one was.
  ASSERT_TRUE(e_->reload_base_dict(dir_ / "base.dict", std::nullopt).has_value());
  EXPECT_EQ(e_->active_dict()->base_version(), "bundled");
  // with_overlay was taken while the label was still "bundled". Equality therefore covers the
  // label, the counts and the overlay that survived two base reloads.
  EXPECT_EQ(e_->dict_info_json(), with_overlay);

  e_->clear_overlay_dict();
  EXPECT_EQ(e_->dict_info_json(), before);
}

TEST_F(DictAdmin, FailedReloadsChangeNothing) {
  // Starts from a label and an overlay that differ from the initial state, so a failed reload that
  // fell back to the bundled dictionary or dropped the overlay would be noticed.
  ASSERT_TRUE(e_->reload_base_dict(dir_ / "base.dict", "v1").has_value());
  ASSERT_TRUE(e_->reload_overlay_dict(dir_ / "overlay.json").has_value());
  const auto active = e_->active_dict();
  const std::string info = e_->dict_info_json();

  const std::string image = dict::build_mini_test_dict();
  dir_.write("truncated.dict", image.substr(0, image.size() / 2));
  // The replacement is eight bytes long, like the part it covers, so all later bytes keep their
  // offsets and only the start of the file is wrong.
  dir_.write("magic.dict", "NOTADICT" + image.substr(8));
  // The first text has a schema version other than the accepted 1; the second repeats a key. Both
  // are well-formed JSON, so refusing them takes more than a syntax check.
  dir_.write("bad-overlay.json", R"({"schema_version":2,"version":"x"})");
  dir_.write("dup-overlay.json", R"({"schema_version":1,"version":"x","version":"y"})");
  for (const char* name : {"missing.dict", "truncated.dict", "magic.dict"}) {
    EXPECT_FALSE(e_->reload_base_dict(dir_ / name, "v2").has_value()) << name;
  }
  for (const char* name : {"missing.json", "bad-overlay.json", "dup-overlay.json"}) {
    EXPECT_FALSE(e_->reload_overlay_dict(dir_ / name).has_value()) << name;
  }
  // Comparing pointers is stricter than comparing contents: even a swap to an equal dictionary
  // would count as a change.
  EXPECT_EQ(e_->active_dict(), active);
  EXPECT_EQ(e_->dict_info_json(), info);
}

TEST_F(DictAdmin, ReadersKeepTheirSnapshotsWhileTheSlotsAreSwapped) {
  // Conversions on other threads take snapshots while the updater swaps the
  // dictionary and the model; a snapshot must stay whole until its holder lets go.
  ASSERT_TRUE(reranker::write_test_model(dir_ / "model.gguf", {}).has_value());
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        // The overlay test and the lookup must use the same snapshot. Asking the engine again in
        // between could return a dictionary whose overlay has just been cleared.
        const auto d = e_->active_dict();
        if (d->overlay()) {
          EXPECT_FALSE(d->lookup_ja_exact("きろえ").empty());
        }
        // The pointer is held for the whole branch, so an unload on the main thread empties the
        // slot without taking the model away from this reader.
        if (const auto model = e_->active_reranker()) {
          EXPECT_TRUE(model->info().ready);
        }
        // Labels and counts change between passes, so only the fixed beginning of each text can be
        // compared.
        EXPECT_TRUE(e_->dict_info_json().starts_with("{\"base_version\":"));
        EXPECT_TRUE(e_->reranker_info_json().starts_with("{\"layers\":"));
        ++reads;
      }
    });
  }
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(e_->reload_base_dict(dir_ / "base.dict", "v" + std::to_string(i)).has_value());
    ASSERT_TRUE(e_->reload_overlay_dict(dir_ / "overlay.json").has_value());
    // The model is loaded at 0, 5, 10 and 15 and unloaded at 4, 9, 14 and 19, so readers meet both
    // a filled and an empty slot. The last pass unloads it and clears the overlay, which gives the
    // final state checked below.
    if (i % 5 == 0) {
      ASSERT_TRUE(e_->load_reranker(dir_ / "model.gguf"));
    }
    e_->clear_overlay_dict();
    if (i % 5 == 4) e_->unload_reranker();
  }
  while (reads.load() < 20) std::this_thread::yield();
  // Set only after at least 20 reads in total, so the test cannot end before the readers have done
  // any work.
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(e_->active_dict()->base_version(), "v19");
  EXPECT_EQ(e_->active_dict()->overlay(), nullptr);
  EXPECT_EQ(e_->active_reranker(), nullptr);
}

TEST(UserDataAdmin, UserDictionaryEditsAreSavedAtOnce) {
  TestDir dir;
  auto e = KiroeEngine::create(mini(), dir.path());
  // Creation has already written a starter file; its text is the reference for showing that the
  // three refused edits leave the disk alone.
  const std::string starter = dir.read("user_dict.tsv");

  // A reading of nothing but spaces is refused. The next two calls fail for another reason: the
  // pair they name is not in the dictionary.
  EXPECT_FALSE(e->add_user_dict_entry("  ", "株", std::nullopt));
  EXPECT_FALSE(e->update_user_dict_entry("ない", "無", "ある", "有", std::nullopt));
  EXPECT_FALSE(e->remove_user_dict_entry("ない", "無"));
  EXPECT_EQ(dir.read("user_dict.tsv"), starter) << "refusals and misses write nothing";

  // The tab is dropped from the reading and the note is trimmed, as the list below shows. Tabs
  // separate the columns of the TSV text, so one inside a field would split it.
  ASSERT_TRUE(e->add_user_dict_entry("き\tろえ", "KIROE", " note "));
  ASSERT_TRUE(e->add_user_dict_entry("かぶ", "株", std::nullopt));
  // かぶ comes first although it was added second, so the list is not in order of entry. A missing
  // note is shown as an empty string.
  EXPECT_EQ(e->list_user_dict_json(),
            R"([{"note":"","reading":"かぶ","surface":"株"},{"note":"note","reading":"きろえ","surface":"KIROE"}])");
  EXPECT_NE(dir.read("user_dict.tsv").find("KIROE"), std::string::npos);

  // Adding a known pair succeeds without making a second entry; otherwise the final list would
  // still hold the old かぶ after the update.
  ASSERT_TRUE(e->add_user_dict_entry("かぶ", "株", std::nullopt));  // existing word, still no note
  // The old reading and surface find the entry; reading, surface and note are then all replaced.
  ASSERT_TRUE(e->update_user_dict_entry("かぶ", "株", "かぶしき", "株式", "memo"));
  ASSERT_TRUE(e->remove_user_dict_entry("きろえ", "KIROE"));
  EXPECT_EQ(e->list_user_dict_json(), R"([{"note":"memo","reading":"かぶしき","surface":"株式"}])");

  // Reload reads the file back; a deleted file leaves the words in memory.
  auto fresh = KiroeEngine::create(mini(), dir.path());
  EXPECT_EQ(fresh->list_user_dict_json(), e->list_user_dict_json());
  std::filesystem::remove(dir / "user_dict.tsv");
  e->reload_user_dict();
  EXPECT_EQ(e->list_user_dict_json(), R"([{"note":"memo","reading":"かぶしき","surface":"株式"}])");
}

TEST(UserDataAdmin, Import) {
  TestDir dir;
  auto e = KiroeEngine::create(mini(), dir.path());
  EXPECT_EQ(e->import_user_dict_tsv("てすと\tテスト\nかぶ\t株\n"), 2);
  EXPECT_NE(dir.read("user_dict.tsv").find("株"), std::string::npos);
  const std::string saved = dir.read("user_dict.tsv");
  // 0 means the text held no entries, and the file stays as it was. The -1 below is for text that
  // cannot be imported at all.
  EXPECT_EQ(e->import_user_dict_tsv("\n\n"), 0);
  EXPECT_EQ(dir.read("user_dict.tsv"), saved);
  EXPECT_EQ(e->import_user_dict_tsv("[1,2"), -1);
}

TEST(UserDataAdmin, LearningListRemoveAndClear) {
  TestDir dir;
  auto e = KiroeEngine::create(mini(), dir.path());
  // The first two records are one word in different contexts and appear as one entry with
  // frequency 2 and the later time, 1700000100. KIROE is recorded last but with time 1700000050,
  // so it must come second: the order follows the time stamps, not the calls.
  e->user_store().write([](dict::UserStore& s) {
    s.record_contextual_commit_at("", "かぶ", "株", "", 1'700'000'000);
    s.record_contextual_commit_at("日本の", "かぶ", "株", "", 1'700'000'100);
    s.record_contextual_commit_at("", "きろえ", "KIROE", "", 1'700'000'050);
  });
  const std::string listed = e->list_learning_json();
  EXPECT_TRUE(listed.starts_with(R"([{"contexts":[)")) << listed;
  EXPECT_NE(listed.find(R"("frequency":2,"last_ts":1700000100,"reading":"かぶ","surface":"株"})"), std::string::npos)
      << listed;
  EXPECT_LT(listed.find("株"), listed.find("KIROE")) << "latest first";

  // The reading exists but not with this surface, so both must match before anything is removed.
  EXPECT_FALSE(e->remove_learning_entry("かぶ", "蕪"));
  ASSERT_TRUE(e->remove_learning_entry("かぶ", "株"));
  EXPECT_EQ(e->list_learning_json().find("株"), std::string::npos) << "every key of the reading loses it";
  EXPECT_TRUE(dir.exists("learning.tsv")) << "removal saves at once";

  ASSERT_TRUE(e->clear_learning());
  EXPECT_EQ(e->list_learning_json(), "[]");
  // Clearing reaches the disk without a separate save request, as a removal does.
  EXPECT_EQ(dir.read("learning.tsv"), "");
}

TEST(UserDataAdmin, RecentConversionsKeepTheNewestTwenty) {
  auto e = KiroeEngine::create(mini(), std::nullopt);
  EXPECT_EQ(e->recent_conversions_json(), "[]");
  // One record more than the limit: r0 drops out and r20 to r1 remain, newest first. Only r20 has
  // the typo flag set, which shows that flags stay with their own record.
  for (int i = 0; i < 21; ++i) {
    e->record_recent_conversion({.raw_romaji = "r" + std::to_string(i),
                                 .committed = "c" + std::to_string(i),
                                 .timestamp_unix = 1'700'000'000u + i,
                                 .used_typo_correction = i == 20,
                                 .used_reranker = false,
                                 .had_english = true});
  }
  const std::string json = e->recent_conversions_json();
  EXPECT_TRUE(json.starts_with(R"([{"raw_romaji":"r20","committed":"c20","timestamp_unix":1700000020,)"
                               R"("used_typo_correction":true,"used_reranker":false,"had_english":true},)"))
      << json;
  EXPECT_TRUE(json.ends_with(R"("raw_romaji":"r1","committed":"c1","timestamp_unix":1700000001,)"
                             R"("used_typo_correction":false,"used_reranker":false,"had_english":true}])"))
      << json;
  EXPECT_EQ(json.find("\"r0\""), std::string::npos);
  e->clear_recent_conversions();
  EXPECT_EQ(e->recent_conversions_json(), "[]");
}

}  // namespace
}  // namespace kiroe::core
