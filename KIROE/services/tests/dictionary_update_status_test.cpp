// The status object's texts: the initial values, every refresh rule (bundled version,
// overlay counts, model facts with their stand-ins), which refreshes leave the time and
// the line alone, and the hand-over from a check through the main queue.
#include <gtest/gtest.h>

#include "dict_update_fixture.hpp"

namespace kiroe::services::testing {
namespace {

TEST(DictionaryUpdateStatus, InitialTexts) {
  DictionaryUpdateStatus s;
  EXPECT_FALSE(s.is_checking());
  EXPECT_EQ(s.base_version(), "bundled");
  EXPECT_EQ(s.overlay_version(), "なし");
  EXPECT_EQ(s.overlay_counts_summary(), "0 語");
  EXPECT_EQ(s.reranker_status(), "未適用（基本辞書で動作）");
  EXPECT_EQ(s.last_checked_at(), "未確認");
  EXPECT_EQ(s.status_message(), "");
}

TEST(DictionaryUpdateStatus, RefreshBuildsTheTextsFromTheEngine) {
  struct Case {
    std::string name;
    DictInfo info;
    RerankerInfo model;
    std::string bundled;
    std::string base, overlay, counts, reranker;
  };
  DictInfo with_overlay;
  with_overlay.base_version = "2026.02";
  with_overlay.overlay_version = "2026.06.01";
  with_overlay.overlay_ja_count = 12345;
  with_overlay.overlay_en_count = 6;
  with_overlay.overlay_correction_count = 0;
  DictInfo empty_overlay;
  empty_overlay.overlay_version = "";
  const std::vector<Case> cases = {
      {"nothing loaded", {}, {}, "", "bundled", "なし", "未適用", "未適用（署名付き配信で自動導入）"},
      {"bundled with a declared version",
       {},
       {},
       "2025.03",
       "2025.03 (同梱)",
       "なし",
       "未適用",
       "未適用（署名付き配信で自動導入）"},
      {"downloaded base and overlay",
       with_overlay,
       {},
       "2025.03",
       "2026.02",
       "2026.06.01",
       "日 12345 / 英 6 / 補正 0",
       "未適用（署名付き配信で自動導入）"},
      {"an empty overlay version counts as none",
       empty_overlay,
       {},
       "",
       "bundled",
       "なし",
       "未適用",
       "未適用（署名付き配信で自動導入）"},
      {"model with its facts",
       {},
       RerankerInfo{true, "kiroe-rerank", "Q8_0", 4},
       "",
       "bundled",
       "なし",
       "未適用",
       "kiroe-rerank (Q8_0 / 4L)"},
      {"model without name or type",
       {},
       RerankerInfo{true, std::nullopt, std::nullopt, 2},
       "",
       "bundled",
       "なし",
       "未適用",
       "Tenoru (GGUF / 2L)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpyEngine engine;
    engine.info = c.info;
    engine.model = c.model;
    DictionaryUpdateStatus s;
    std::vector<std::string> changed;
    s.set_observer([&](std::string_view p) { changed.emplace_back(p); });
    s.refresh_from_engine(engine, c.bundled, std::nullopt, std::nullopt);
    EXPECT_EQ(s.base_version(), c.base);
    EXPECT_EQ(s.overlay_version(), c.overlay);
    EXPECT_EQ(s.overlay_counts_summary(), c.counts);
    EXPECT_EQ(s.reranker_status(), c.reranker);
    // A refresh with neither text (the settings window opening) leaves both alone.
    EXPECT_EQ(s.last_checked_at(), "未確認");
    EXPECT_EQ(s.status_message(), "");
    EXPECT_EQ(changed,
              (std::vector<std::string>{"baseVersion", "overlayVersion", "overlayCountsSummary", "rerankerStatus"}));
  }
}

TEST(DictionaryUpdateStatus, TimeAndLineChangeOnlyWhenGiven) {
  SpyEngine engine;
  DictionaryUpdateStatus s;
  s.refresh_from_engine(engine, "", "2026-01-01T00:00:00Z", "最新の辞書を利用中です");
  EXPECT_EQ(s.last_checked_at(), "2026-01-01T00:00:00Z");
  EXPECT_EQ(s.status_message(), "最新の辞書を利用中です");
  // A failed check: the line shows the failure, the time of the last check stays.
  s.refresh_from_engine(engine, "", std::nullopt, "更新失敗: 通信エラー");
  EXPECT_EQ(s.last_checked_at(), "2026-01-01T00:00:00Z");
  EXPECT_EQ(s.status_message(), "更新失敗: 通信エラー");
  s.refresh_from_engine(engine, "", "", "");  // an empty time is ignored, an empty line is not
  EXPECT_EQ(s.last_checked_at(), "2026-01-01T00:00:00Z");
  EXPECT_EQ(s.status_message(), "");
}

class StatusHandOver : public UpdaterFixture {};

TEST_F(StatusHandOver, ACheckReportsThroughTheMainQueueOnly) {
  serve_manifest({{"schema_version", 1}});
  auto updater = make_updater();
  std::vector<std::pair<bool, std::string>> seen;  // is_checking, line at each line change
  status.set_observer([&](std::string_view p) {
    EXPECT_TRUE(main_loop.is_current());
    if (p == "statusMessage") seen.emplace_back(status.is_checking(), status.status_message());
  });
  updater->check_for_updates(true);
  update_loop.run_pending();
  EXPECT_TRUE(seen.empty());  // nothing reaches the status object before the main queue runs
  main_loop.run_pending();
  EXPECT_EQ(seen, (std::vector<std::pair<bool, std::string>>{{true, "辞書の更新を確認中…"},
                                                             {false, "最新の辞書を利用中です"}}));
}

}  // namespace
}  // namespace kiroe::services::testing
