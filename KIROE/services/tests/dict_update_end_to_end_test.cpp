// The updater on the real engine bridge and the real engine: a signed manifest
// installs a base dictionary made by the project's builder, an overlay and a model
// made by the model generator; the engine then converts with the new dictionary, and
// the next start re-applies all three through the bridge's start-up hook. A base file
// the real engine cannot open is refused and deleted.
#include <gtest/gtest.h>

#include <fstream>

#include "dict_update_fixture.hpp"
#include "kiroe/dict/builder.hpp"
#include "kiroe/dict/testing/source_tree.hpp"
#include "kiroe/frontend/session_client.hpp"
#include "kiroe/reranker/test_model.hpp"
#include "kiroe/services/bridge_dict_engine.hpp"
#include "kiroe/util/file_io.hpp"

namespace kiroe::services::testing {
namespace {

class DictUpdateEndToEnd : public UpdaterFixture {
 protected:
  void write(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }

  // A base dictionary whose only word is きろえ → 輝露絵, which the engine's built-in
  // mini dictionary does not know.
  std::string build_base_dictionary() {
    const auto src = dir.path() / "src";
    write(src / "id.def", dict::testing::kSourceIdDef);
    write(src / "connection_single_column.txt", dict::testing::source_matrix(10));
    write(src / "dictionary00.txt", "きろえ\t1\t1\t1000\t輝露絵\n");
    std::filesystem::create_directories(dir.path() / "lists");
    write(dir.path() / "glossary.tsv", "# key\tsurface\tnote\tkind\n");
    write(dir.path() / "corrections.tsv", "# wrong\tright\tsurface\treason\n");
    auto built = dict::build_dict_from_files(src, dir.path() / "lists", dir.path() / "glossary.tsv",
                                             dir.path() / "corrections.tsv");
    EXPECT_TRUE(built) << (built ? "" : built.error());
    return built ? built->bytes : std::string();
  }

  std::string build_model() {
    reranker::TestModelSpec spec;
    spec.name = "kiroe-e2e";
    const auto path = dir.path() / "model.gguf";
    auto w = reranker::write_test_model(path, spec);
    EXPECT_TRUE(w) << (w ? "" : w.error());
    return util::read_file(path).value_or("");
  }

  // A bridge whose start-up hook is `updater`, as the application makes it.
  std::unique_ptr<frontend::KiroeSharedEngine> open_bridge(const std::shared_ptr<DictionaryUpdater>& updater) {
    hook_ = std::make_unique<DictionaryUpdaterStartupHook>(updater);
    frontend::SharedEngineOptions o;
    o.log = &log;
    o.data_directory = data_dir();
    o.reapplier = hook_.get();
    return frontend::KiroeSharedEngine::create(o);
  }

  std::shared_ptr<DictionaryUpdater> make_bridged_updater() {
    bridge_engine_ = std::make_unique<BridgeDictEngine>([this]() -> frontend::KiroeSharedEngine& { return *bridge; });
    DictionaryUpdaterSettings s;
    s.data_directory = data_dir();
    s.manifest_url = {manifest_url(), SettingSource::Bundle};
    s.public_key = {signer.public_key_base64(), SettingSource::Bundle};
    platform::HttpsClientOptions o;
    o.ca_file = server.ca_file();
    client_ = std::make_unique<platform::CurlHttpsClient>(o);
    return std::make_shared<DictionaryUpdater>(
        std::move(s), DictionaryUpdaterDeps{*bridge_engine_, update_loop, main_loop, *client_, log, status, {}});
  }

  std::string convert(const std::string& romaji) {
    frontend::KiroeSessionClient client(*bridge);
    frontend::EngineResponseModel last;
    for (char c : romaji) last = client.process_key(0, std::string(1, c), 0, std::string(), std::string());
    return client.force_commit(std::nullopt, std::nullopt).committed;
  }

  std::unique_ptr<frontend::KiroeSharedEngine> bridge;
  std::unique_ptr<BridgeDictEngine> bridge_engine_;
  std::unique_ptr<DictionaryUpdaterStartupHook> hook_;
  std::unique_ptr<platform::CurlHttpsClient> client_;
};

TEST_F(DictUpdateEndToEnd, InstalledDictionaryConvertsAndIsReappliedAtTheNextStart) {
  const std::string dict = build_base_dictionary();
  const std::string model = build_model();
  const std::string overlay =
      R"({"schema_version":1,"version":"2026.06.01","ja_entries":[{"reading":"ふぇにくす","surface":"不死鳥","cost":3000}]})";
  ASSERT_FALSE(dict.empty());
  ASSERT_FALSE(model.empty());
  serve_manifest({{"schema_version", 1},
                  {"overlay", overlay_entry("2026.06.01", overlay)},
                  {"base", base_entry("2026.06", dict)},
                  {"reranker", reranker_entry("1", model)}});

  auto updater = make_bridged_updater();
  bridge = open_bridge(updater);
  pump();
  ASSERT_TRUE(bridge->has_engine());
  EXPECT_NE(convert("kiroe"), "輝露絵");  // the mini dictionary does not know the word

  check(*updater, true);
  EXPECT_EQ(status.status_message(), "ベース辞書・追加辞書・AIモデルを更新しました");
  EXPECT_EQ(bridge->get_dict_info().base_version, "2026.06");
  EXPECT_EQ(bridge->get_dict_info().overlay_version, "2026.06.01");
  EXPECT_TRUE(bridge->get_reranker_info().ready);
  EXPECT_EQ(status.base_version(), "2026.06");
  EXPECT_EQ(status.overlay_version(), "2026.06.01");
  EXPECT_EQ(status.overlay_counts_summary(), "日 1 / 英 0 / 補正 0");
  EXPECT_EQ(status.reranker_status().rfind("kiroe-e2e (", 0), 0u) << status.reranker_status();
  EXPECT_EQ(convert("kiroe"), "輝露絵");

  // The next start: a new bridge re-applies the three through its start-up hook.
  bridge->shutdown();
  bridge.reset();
  bridge = open_bridge(updater);
  EXPECT_EQ(bridge->get_dict_info().base_version, "2026.06");
  EXPECT_EQ(bridge->get_dict_info().overlay_version, "2026.06.01");
  EXPECT_TRUE(bridge->get_reranker_info().ready);
  EXPECT_EQ(convert("kiroe"), "輝露絵");
  pump();
  EXPECT_EQ(status.last_checked_at(), "2026-01-01T00:00:00Z");
  EXPECT_EQ(state().base_version, "2026.06");
}

TEST_F(DictUpdateEndToEnd, RealEngineRefusesABaseItCannotOpen) {
  serve_manifest({{"schema_version", 1}, {"base", base_entry("2026.06", "not a dictionary image")}});
  auto updater = make_bridged_updater();
  bridge = open_bridge(updater);
  check(*updater, true);
  EXPECT_EQ(status.status_message(), "更新失敗: 辞書データの検証に失敗しました");
  EXPECT_EQ(bridge->get_dict_info().base_version, "bundled");
  EXPECT_EQ(files_in(cache_dir()), std::vector<std::string>{});  // the refused file is gone, no state was saved
}

}  // namespace
}  // namespace kiroe::services::testing
