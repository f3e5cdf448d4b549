// Every size limit of a check, at exactly the limit (installed) and one byte over
// (refused with "too_large", nothing installed, the stored ETag unchanged): the
// manifest, the overlay, the compressed and the decompressed base dictionary, and the
// model.
#include "dict_update_fixture.hpp"

namespace kiroe::services::testing {
namespace {

class DictUpdateLimits : public UpdaterFixture {};

TEST_F(DictUpdateLimits, ExactlyTheLimitPassesAndOneByteMoreIsRefused) {
  using U = DictionaryUpdater;
  struct Case {
    std::string name;
    std::uint64_t limit;
    std::function<json(std::uint64_t size)> manifest;  // a manifest whose tested body has `size` bytes
  };
  const std::vector<Case> cases = {
      {"manifest", U::kManifestMaxBytes,
       [](std::uint64_t) {
         return json{{"schema_version", 1}};
       }},
      {"overlay", U::kOverlayMaxBytes,
       [this](std::uint64_t size) {
         return json{{"schema_version", 1}, {"overlay", overlay_entry("1", std::string(size, 'o'))}};
       }},
      {"compressed base", U::kBaseCompressedMaxBytes,
       [this](std::uint64_t size) {
         // Bytes after the first gzip member are ignored, so junk pads the download.
         std::string gz = platform::testing::gzip_bytes("dict");
         gz.resize(size, 'j');
         serve("/a/padded.gz", Resource{200, gz, {}, ""});
         return json{{"schema_version", 1},
                     {"base",
                      {{"version", "1"},
                       {"format_version", 1},
                       {"url", "/a/padded.gz"},
                       {"sha256", platform::sha256_hex("dict")}}}};
       }},
      {"decompressed base", U::kBaseDecompressedMaxBytes,
       [this](std::uint64_t size) {
         return json{{"schema_version", 1}, {"base", base_entry("1", std::string(size, '\0'))}};
       }},
      {"model", U::kRerankerMaxBytes,
       [this](std::uint64_t size) {
         return json{{"schema_version", 1}, {"reranker", reranker_entry("1", std::string(size, 'm'))}};
       }},
  };
  ActiveDictCacheState initial;
  initial.manifest_etag = "\"old\"";
  for (const Case& c : cases) {
    for (std::uint64_t size : {c.limit, c.limit + 1}) {
      SCOPED_TRACE(c.name + " of " + std::to_string(size) + " bytes");
      std::filesystem::remove_all(data_dir());
      engine.reset();
      auto updater = make_updater();
      save_state(cache_dir() / "active.json", initial);
      json m = c.manifest(size);
      if (c.name == "manifest") {
        std::string body = m.dump();
        body.resize(size, ' ');  // white space after the object is still the same JSON
        serve_signed_manifest_text(body);
      } else {
        serve_manifest(m);
      }
      check(*updater, true);
      if (size == c.limit) {
        if (c.name == "manifest") {
          EXPECT_EQ(status.status_message(), "最新の辞書を利用中です");
        } else {
          EXPECT_NE(status.status_message().find("を更新しました"), std::string::npos) << status.status_message();
        }
        EXPECT_EQ(state().manifest_etag, "\"m1\"");
      } else {
        EXPECT_EQ(status.status_message(), "更新失敗: 辞書サイズが上限を超えています");
        EXPECT_EQ(events.back().properties["reason"], "too_large");
        EXPECT_EQ(state(), initial);
        EXPECT_TRUE(engine.reloads().empty());
        EXPECT_EQ(files_in(cache_dir()), std::vector<std::string>{"active.json"});
      }
    }
  }
}

}  // namespace
}  // namespace kiroe::services::testing
