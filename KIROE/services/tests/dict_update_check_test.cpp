// One dictionary check against a real HTTPS server: a signed manifest installs the
// three artifacts; every refusal leaves the state, the stored ETag and the installed
// files as they were; a not-modified reply moves only the time of the check.
#include <sys/stat.h>

#include <gmock/gmock.h>

#include "dict_update_fixture.hpp"
#include "kiroe/util/file_io.hpp"

namespace kiroe::services::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The fixture's clock stands at this time until a test advances it, so an exact timestamp can be
// compared.
const std::string kStamp = "2026-01-01T00:00:00Z";

class DictUpdateCheck : public UpdaterFixture {};

TEST_F(DictUpdateCheck, SignedManifestInstallsOverlayBaseAndModel) {
  const std::string overlay = R"({"schema_version":1,"version":"2026.06.01","ja_entries":[]})";
  const std::string dict = "a base dictionary image";
  const std::string model = "GGUF model bytes";
  serve_manifest({{"schema_version", 1},
                  {"generated_at", "2026-06-01T00:00:00Z"},
                  {"overlay", overlay_entry("2026.06.01", overlay)},
                  {"base", base_entry("2026.06", dict)},
                  {"reranker", reranker_entry("v3", model)}});
  auto updater = make_updater();
  check(*updater, true);

  // A file name is the kind, the version and the first eight hex digits of the SHA-256 of the
  // installed bytes. For the base that means the unpacked dictionary, not the gzip data that was
  // downloaded.
  const std::string overlay_name = "overlay-2026.06.01-" + platform::sha256_hex(overlay).substr(0, 8) + ".json";
  const std::string base_name = "base-2026.06-" + platform::sha256_hex(dict).substr(0, 8) + ".dict";
  const std::string model_name = "reranker-v3-" + platform::sha256_hex(model).substr(0, 8) + ".gguf";
  // A check installs overlay, base, then model. The order matters when a later step fails, because
  // what was installed before it stays.
  EXPECT_EQ(engine.reloads(),
            (std::vector<SpyEngine::Call>{{"reload_overlay_dict", (cache_dir() / overlay_name).string(), ""},
                                          {"reload_base_dict", (cache_dir() / base_name).string(), "2026.06"},
                                          {"load_reranker", (models_dir() / model_name).string(), ""}}));
  ActiveDictCacheState want;
  want.overlay_version = "2026.06.01";
  want.overlay_file = overlay_name;
  want.base_version = "2026.06";
  want.base_file = base_name;
  want.reranker_version = "v3";
  want.reranker_file = model_name;
  want.manifest_etag = "\"m1\"";
  want.last_checked_at = kStamp;
  EXPECT_EQ(state(), want);
  // The file lists its keys in ascending order.
  const std::string text = util::read_file(cache_dir() / "active.json").value_or("");
  // Each key is searched with its quotes. A key that is absent gives npos, the largest value: in
  // the middle it breaks the ascending order, and at the end it is caught by the separate test of
  // the last position.
  std::vector<std::size_t> at;
  for (const char* k : {"base_file", "base_version", "last_checked_at", "manifest_etag", "overlay_file",
                        "overlay_version", "reranker_file", "reranker_version"}) {
    at.push_back(text.find(std::string("\"") + k + "\""));
  }
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end()) && at.back() != std::string::npos) << text;

  // The cache holds the unpacked image. The listings that follow show that neither the compressed
  // download nor a temporary file remains.
  EXPECT_EQ(util::read_file(cache_dir() / base_name).value_or(""), dict);
  EXPECT_EQ(files_in(cache_dir()), (std::vector<std::string>{"active.json", base_name, overlay_name}));
  EXPECT_EQ(files_in(models_dir()), std::vector<std::string>{model_name});

  EXPECT_FALSE(status.is_checking());
  // The message names base, overlay and model in that order, which is not the order of
  // installation.
  EXPECT_EQ(status.status_message(), "ベース辞書・追加辞書・AIモデルを更新しました");
  EXPECT_EQ(status.last_checked_at(), kStamp);
  // Installing a model sends no event of its own, and the final event has flags for the overlay
  // and the base only.
  EXPECT_THAT(event_names(), ElementsAre("dict_overlay_updated", "dict_base_updated", "dict_update_checked"));
  EXPECT_EQ(events[0].properties, json({{"version", "2026.06.01"}, {"bytes", overlay.size()}, {"force", true}}));
  // The base event reports the size of the download, whereas the overlay event reports the size of
  // the plain JSON.
  EXPECT_EQ(events[1].properties["compressed_bytes"], platform::testing::gzip_bytes(dict).size());
  EXPECT_EQ(events[2].properties,
            json({{"status", "updated"}, {"updated_overlay", true}, {"updated_base", true}, {"force", true}}));

  const auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].path, "/v1/dict/manifest.json");
  EXPECT_EQ(requests[0].header("Accept"), "application/json");
  // The check is forced and nothing is recorded yet, so no ETag goes out.
  EXPECT_EQ(requests[0].header("If-None-Match"), std::nullopt);

  // The same manifest again: everything is current, nothing is fetched but the manifest.
  server.clear_requests();
  engine.clear();
  // A forced check sends no ETag, so the server returns the manifest in full. The recorded
  // versions then match the offered ones, and no artifact is requested.
  check(*updater, true);
  EXPECT_TRUE(engine.reloads().empty());
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(status.status_message(), "最新の辞書を利用中です");
  EXPECT_EQ(events.back().properties["status"], "up_to_date");
}

// Each case starts from a recorded ETag and no installation, and must leave exactly
// that behind: nothing loaded (except what the engine was asked and refused), nothing
// written, the ETag and the time of the last check unchanged.
TEST_F(DictUpdateCheck, EveryRefusalLeavesStateAndFilesUnchanged) {
  const std::string dict = "dictionary";
  const std::string gz = platform::testing::gzip_bytes(dict);
  std::string truncated_name = "/a/cut.dict.gz";
  // The key goes to make_updater(): with "<signer>" the manifests signed by the fixture are
  // accepted, and an empty text means that no key is configured. The message is what the user
  // sees, the reason is what the failure event carries.
  struct Case {
    std::string name;
    std::function<void()> arrange;  // serves the manifest (and artifacts) for this case
    std::string key = "<signer>";
    std::string message;
    std::string reason;
  };
  // The manifest is copied into the returned function, since the temporary passed in is gone by
  // the time the case is arranged.
  auto sign_manifest = [&](const json& m) { return [this, m] { serve_manifest(m); }; };
  auto base_with = [&](json entry) { return json{{"schema_version", 1}, {"base", entry}}; };
  const std::string overlay = "{}";
  // Similar inputs can end in different reasons. Schema version 2 decodes and is then refused as
  // invalid_response, while the text "1" does not decode and ends as network_or_io_error. A key
  // that is not base64 counts as bad_signature, but one that decodes to 31 bytes ends as
  // network_or_io_error.
  std::vector<Case> cases = {
      {"no signature header",
       [&] {
         serve("/v1/dict/manifest.json", Resource{200, R"({"schema_version":1})", {}, ""});
       },
       "<signer>", "更新失敗: 署名の検証に失敗しました", "bad_signature"},
      {"signature of other bytes",
       [&] {
         // The signature is genuine and well formed but covers other bytes, so only verification
         // against the received body can refuse it.
         serve("/v1/dict/manifest.json",
               Resource{200, R"({"schema_version":1})", {{"X-KIROE-Signature", signer.sign("other")}}, ""});
       },
       "<signer>", "更新失敗: 署名の検証に失敗しました", "bad_signature"},
      {"signature not base64",
       [&] {
         serve("/v1/dict/manifest.json", Resource{200, R"({"schema_version":1})", {{"X-KIROE-Signature", "%%%"}}, ""});
       },
       "<signer>", "更新失敗: 署名の検証に失敗しました", "bad_signature"},
      {"no public key", sign_manifest({{"schema_version", 1}}), "", "更新失敗: 署名検証用の公開鍵が未設定です",
       "missing_public_key"},
      {"key not base64", sign_manifest({{"schema_version", 1}}), "not base64!", "更新失敗: 署名の検証に失敗しました",
       "bad_signature"},
      {"key of 31 bytes", sign_manifest({{"schema_version", 1}}), platform::base64_encode(std::string(31, 'k')),
       "更新失敗: 通信エラー", "network_or_io_error"},
      {"schema version 2", sign_manifest({{"schema_version", 2}}), "<signer>", "更新失敗: サーバーからの応答が不正です",
       "invalid_response"},
      {"manifest not decodable", sign_manifest({{"schema_version", "1"}}), "<signer>", "更新失敗: 通信エラー",
       "network_or_io_error"},
      {"manifest one byte over its limit",
       [&] {
         std::string body = R"({"schema_version":1})";
         // Trailing spaces are legal in JSON and the padded text is signed as a whole, so the size
         // is the one thing wrong with this manifest.
         body.resize(DictionaryUpdater::kManifestMaxBytes + 1, ' ');
         serve_signed_manifest_text(body);
       },
       "<signer>", "更新失敗: 辞書サイズが上限を超えています", "too_large"},
      {"manifest status 500",
       [&] {
         serve("/v1/dict/manifest.json", Resource{500, "", {}, ""});
       },
       "<signer>", "更新失敗: HTTP エラー (500)", "http_500"},
      {"overlay digest mismatch",
       [&] {
         json e = overlay_entry("2", overlay);
         // Sixty-four hex characters are a well-formed digest, so the overlay is fetched and fails
         // on comparison. The next case has "abc", which is refused for its length as an invalid
         // response.
         e["sha256"] = std::string(64, 'a');
         serve_manifest({{"schema_version", 1}, {"overlay", e}});
       },
       "<signer>", "更新失敗: SHA-256 チェックサムが一致しません", "checksum_mismatch"},
      {"overlay digest not 64 characters",
       [&] {
         json e = overlay_entry("2", overlay);
         e["sha256"] = "abc";
         serve_manifest({{"schema_version", 1}, {"overlay", e}});
       },
       "<signer>", "更新失敗: サーバーからの応答が不正です", "invalid_response"},
      {"compressed digest mismatch",
       [&] {
         json e = base_entry("2026.02", dict);
         // Uppercase hex has the accepted form, so this ends as a mismatch and not as an invalid
         // response.
         e["compressed_sha256"] = std::string(64, 'B');
         serve_manifest(base_with(e));
       },
       "<signer>", "更新失敗: SHA-256 チェックサムが一致しません", "checksum_mismatch"},
      {"decompressed digest mismatch",
       [&] {
         json e = base_entry("2026.02", dict);
         // The compressed digest still matches here, so the download passes the first comparison
         // and fails the second, made on the unpacked bytes.
         e["sha256"] = platform::sha256_hex("something else");
         serve_manifest(base_with(e));
       },
       "<signer>", "更新失敗: SHA-256 チェックサムが一致しません", "checksum_mismatch"},
      {"truncated gzip",
       [&] {
         json e = base_entry("2026.02", dict);
         // A gzip member ends with an eight-byte trailer. Cutting six bytes leaves the compressed
         // data whole and breaks only the trailer, so this shows that an incomplete end is refused
         // even though all the content could be unpacked.
         serve(truncated_name, Resource{200, gz.substr(0, gz.size() - 6), {}, ""});
         e["url"] = truncated_name;
         // The compressed digest describes the uncut file and would fail first with
         // checksum_mismatch. Without it the data reaches the unpacking step.
         e.erase("compressed_sha256");
         serve_manifest(base_with(e));
       },
       "<signer>", "更新失敗: 辞書の展開に失敗しました", "gunzip_failed"},
      {"two gzip members, digest of both",
       [&] {
         json e = base_entry("2026.02", dict);
         serve("/a/two.dict.gz", Resource{200, gz + platform::testing::gzip_bytes("more"), {}, ""});
         e["url"] = "/a/two.dict.gz";
         // Only the first member is unpacked, so a digest over both cannot match. The redirect
         // test further down installs the same kind of file with the digest of the first member
         // alone.
         e["sha256"] = platform::sha256_hex(dict + "more");
         e.erase("compressed_sha256");
         serve_manifest(base_with(e));
       },
       "<signer>", "更新失敗: SHA-256 チェックサムが一致しません", "checksum_mismatch"},
      {"empty compressed download",
       [&] {
         json e = base_entry("2026.02", dict);
         // A download of zero bytes has its own reason, separate from gunzip_failed.
         serve("/a/empty.gz", Resource{200, "", {}, ""});
         e["url"] = "/a/empty.gz";
         e.erase("compressed_sha256");
         serve_manifest(base_with(e));
       },
       "<signer>", "更新失敗: アーカイブが破損しています", "invalid_archive"},
      {"engine refuses the base dictionary",
       [&] {
         // The download and both digests are good, so the file gets as far as the engine. After
         // the refusal it must be gone again, which the shared folder check below confirms.
         engine.accept_base = false;
         serve_manifest(base_with(base_entry("2026.02", dict)));
       },
       "<signer>", "更新失敗: 辞書データの検証に失敗しました", "engine_rejected_base"},
      {"engine refuses the overlay",
       [&] {
         engine.accept_overlay = false;
         serve_manifest({{"schema_version", 1}, {"overlay", overlay_entry("2", overlay)}});
       },
       "<signer>", "更新失敗: 辞書データの検証に失敗しました", "engine_rejected_overlay"},
      {"engine refuses the model",
       [&] {
         engine.accept_reranker = false;
         serve_manifest({{"schema_version", 1}, {"reranker", reranker_entry("2", "model")}});
       },
       "<signer>", "更新失敗: 辞書データの検証に失敗しました", "engine_rejected_reranker"},
      {"http artifact URL",
       [&] {
         json e = overlay_entry("2", overlay);
         // Host and port are those of the manifest; the scheme alone makes this URL unacceptable.
         e["url"] = "http://127.0.0.1:" + std::to_string(server.port()) + "/v1/dict/overlay.json";
         serve_manifest({{"schema_version", 1}, {"overlay", e}});
       },
       "<signer>", "更新失敗: サーバーからの応答が不正です", "invalid_response"},
      {"artifact on another host",
       [&] {
         json e = overlay_entry("2", overlay);
         e["url"] = server.localhost_url("/v1/dict/overlay.json");
         serve_manifest({{"schema_version", 1}, {"overlay", e}});
       },
       "<signer>", "更新失敗: サーバーからの応答が不正です", "invalid_response"},
      {"artifact redirect to another host",
       [&] {
         json e = overlay_entry("2", overlay);
         // The artifact URL itself is on the right host, and relative to the manifest it becomes
         // /v1/dict/moved.json. The refusal must come at the redirect, before the second host is
         // contacted.
         serve("/v1/dict/moved.json",
               Resource{302, "", {{"Location", server.localhost_url("/v1/dict/overlay.json")}}, ""});
         e["url"] = "moved.json";
         serve_manifest({{"schema_version", 1}, {"overlay", e}});
       },
       "<signer>", "更新失敗: サーバーからの応答が不正です", "invalid_response"},
      {"artifact status 304 not allowed",
       [&] {
         json e = overlay_entry("2", overlay);
         // This must come after overlay_entry(), which sets up the overlay at the same path. A 304
         // has a meaning for the manifest only; for an artifact there would be no bytes to
         // install.
         serve("/v1/dict/overlay.json", Resource{304, "", {}, ""});
         serve_manifest({{"schema_version", 1}, {"overlay", e}});
       },
       "<signer>", "更新失敗: HTTP エラー (304)", "http_304"},
  };

  // The old ETag and time differ from anything a successful check would store, so an unwanted save
  // shows up in the comparison.
  ActiveDictCacheState initial;
  initial.manifest_etag = "\"old\"";
  initial.last_checked_at = "2025-12-31T00:00:00Z";
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Files, engine flags, events, requests and log lines are cleared so that the counts below
    // belong to one case.
    std::filesystem::remove_all(data_dir());
    engine.reset();
    events.clear();
    server.clear_requests();
    log.clear();
    auto updater = make_updater("", c.key);
    save_state(cache_dir() / "active.json", initial);
    c.arrange();
    check(*updater, true);

    EXPECT_EQ(status.status_message(), c.message);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "dict_update_failed");
    EXPECT_EQ(events[0].properties, json({{"reason", c.reason}, {"force", true}}));
    // An unchanged ETag keeps the failure retryable: had the new one been stored, the next
    // automatic check would get "not modified" and skip the artifact.
    EXPECT_EQ(state(), initial);
    EXPECT_EQ(files_in(cache_dir()), std::vector<std::string>{"active.json"});
    EXPECT_TRUE(files_in(models_dir()).empty());
    // The recorded time is not shown, because these tests never re-apply the cache, and a failed
    // check does not publish a time. The display therefore stays at its "not checked" text.
    EXPECT_EQ(status.last_checked_at(), "未確認");
    const std::size_t asked = engine.reloads().size();
    // A refused artifact is offered to the engine exactly once. In the other cases the failure
    // comes before the engine is involved.
    EXPECT_EQ(asked, c.reason.starts_with("engine_rejected") ? 1u : 0u);
    // Nothing is ever asked of a host other than the manifest's.
    for (const auto& r : server.requests())
      EXPECT_EQ(r.header("Host").value_or("").rfind("127.0.0.1", 0), 0u) << r.path;
    // The user sees a generic communication error for this key, so the log is the place where the
    // real cause can be found.
    if (c.name == "key of 31 bytes") {
      EXPECT_THAT(log.lines(), ::testing::Contains(HasSubstr("signing key is invalid")));
    }
    for (const std::string& line : log.lines()) {
      EXPECT_THAT(line, ::testing::Not(HasSubstr(signer.public_key_base64())));
    }
  }
}

TEST_F(DictUpdateCheck, HttpManifestUrlIsRefusedWithoutARequest) {
  // The first URL would reach a host but has the wrong scheme, the second is no URL, and the third
  // has the right scheme and no host.
  for (const std::string& url : {"http://127.0.0.1:" + std::to_string(server.port()) + "/v1/dict/manifest.json",
                                 std::string("not a url"), std::string("https://")}) {
    SCOPED_TRACE(url);
    server.clear_requests();
    events.clear();
    auto updater = make_updater(url);
    check(*updater, true);
    EXPECT_EQ(status.status_message(), "配信 URL が無効です");
    EXPECT_FALSE(status.is_checking());
    EXPECT_TRUE(server.requests().empty());
    // A bad manifest URL ends the check before it starts: the message has no "update failed"
    // prefix, and unlike other failures no event is sent.
    EXPECT_TRUE(events.empty());
  }
}

TEST_F(DictUpdateCheck, EtagIsSentOnlyByAutomaticChecksAndNotModifiedMovesOnlyTheTime) {
  serve_manifest({{"schema_version", 1}}, "\"m1\"");
  auto updater = make_updater();
  check(*updater, true);  // stores the ETag
  ASSERT_EQ(state().manifest_etag, "\"m1\"");
  ActiveDictCacheState before = state();
  before.overlay_version = "kept";  // a recorded field that a 304 must not touch
  save_state(cache_dir() / "active.json", before);

  server.clear_requests();
  events.clear();
  // Without moving the clock the new time would equal the old one, and the update could not be
  // seen.
  clock.advance(std::chrono::hours(1));
  check(*updater, false);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("If-None-Match"), "\"m1\"");
  // The expected state is the earlier one with a single field changed, so touching any other field
  // on a 304 would fail the comparison.
  ActiveDictCacheState after = before;
  after.last_checked_at = "2026-01-01T01:00:00Z";
  EXPECT_EQ(state(), after);
  EXPECT_EQ(status.status_message(), "最新の辞書を利用中です");
  EXPECT_EQ(status.last_checked_at(), "2026-01-01T01:00:00Z");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "dict_update_checked");
  // The not-modified event carries no updated_overlay or updated_base flags, unlike the event
  // after a manifest has been read.
  EXPECT_EQ(events[0].properties, json({{"status", "not_modified"}, {"force", false}}));
  EXPECT_TRUE(engine.reloads().empty());

  // A forced check never sends it, so it reads the whole manifest.
  server.clear_requests();
  check(*updater, true);
  requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("If-None-Match"), std::nullopt);

  // With automatic updates off an automatic check asks nothing and reports nothing.
  server.clear_requests();
  events.clear();
  // The setting stops automatic checks only. The message is saved first to show that a skipped
  // check leaves the display alone too.
  engine.auto_update = false;
  const std::string message = status.status_message();
  check(*updater, false);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(status.status_message(), message);
  check(*updater, true);  // a forced one still runs
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(DictUpdateCheck, FailedBaseStepKeepsTheNewOverlayAndTheOldEtag) {
  const std::string overlay = R"({"v":2})";
  json base = base_entry("2026.02", "dict");
  // The digest is well formed but wrong, so the base is downloaded and unpacked before it fails.
  // By then the overlay step has finished and its result is saved.
  base["sha256"] = std::string(64, '0');
  serve_manifest({{"schema_version", 1}, {"overlay", overlay_entry("2", overlay)}, {"base", base}}, "\"new\"");
  auto updater = make_updater();
  ActiveDictCacheState initial;
  initial.manifest_etag = "\"old\"";
  save_state(cache_dir() / "active.json", initial);
  // An automatic check sends the recorded "old", which differs from the offered "new", so the
  // manifest is read in full.
  check(*updater, false);

  const ActiveDictCacheState s = state();
  EXPECT_EQ(s.overlay_version, "2");
  EXPECT_TRUE(s.overlay_file.has_value());
  // Storing "new" here would lose the base: the next automatic check would be answered "not
  // modified" and would not try it again. Keeping "old" brings the manifest back, and the overlay,
  // already recorded as version 2, need not be fetched twice.
  EXPECT_EQ(s.manifest_etag, "\"old\"");
  // A check that fails part way does not count as done, so no time is recorded although the
  // overlay was saved.
  EXPECT_EQ(s.last_checked_at, std::nullopt);
  EXPECT_EQ(status.status_message(), "更新失敗: SHA-256 チェックサムが一致しません");
  EXPECT_THAT(event_names(), ElementsAre("dict_overlay_updated", "dict_update_failed"));
  // No temporary file of the base step is left behind.
  EXPECT_EQ(files_in(cache_dir()), (std::vector<std::string>{"active.json", *s.overlay_file}));
}

TEST_F(DictUpdateCheck, VersionRulesDecideWhatIsFetched) {
  auto updater = make_updater("", "<signer>", "2025.01");
  const std::string overlay = "{}";
  // A base older than the bundle's is skipped silently; a newer one is installed.
  serve_manifest({{"schema_version", 1}, {"base", base_entry("2024.12", "old dict")}});
  // The bundle has 2025.01 and the offer is 2024.12. Nothing has been downloaded yet, so this is
  // an ordinary "up to date" and not a downgrade error.
  check(*updater, true);
  EXPECT_TRUE(engine.reloads().empty());
  EXPECT_EQ(status.status_message(), "最新の辞書を利用中です");
  // Entries the step ignores: another compression, another format.
  json other = base_entry("2026.01", "dict");
  other["compression"] = "zstd";
  json format2 = base_entry("2026.01", "dict");
  format2["format_version"] = 2;
  // Both entries offer 2026.01, which is newer than the bundle, so the compression or the format
  // number must be what stops them. They are passed over without an error.
  for (const json& e : {other, format2}) {
    serve_manifest({{"schema_version", 1}, {"base", e}});
    check(*updater, true);
    EXPECT_TRUE(engine.reloads().empty());
  }
  serve_manifest({{"schema_version", 1}, {"base", base_entry("2025.02", "new dict")}});
  check(*updater, true);
  EXPECT_EQ(engine.count("reload_base_dict"), 1u);
  EXPECT_EQ(status.status_message(), "ベース辞書を更新しました");

  // An older overlay than the recorded one is refused; the same one is not fetched.
  serve_manifest(
      {{"schema_version", 1}, {"base", base_entry("2025.02", "new dict")}, {"overlay", overlay_entry("5", overlay)}});
  // The base entry repeats the installed 2025.02 and is skipped, which is why the message names
  // the overlay alone.
  check(*updater, true);
  EXPECT_EQ(status.status_message(), "追加辞書を更新しました");
  server.clear_requests();
  serve_manifest(
      {{"schema_version", 1}, {"base", base_entry("2025.02", "new dict")}, {"overlay", overlay_entry("5", overlay)}});
  check(*updater, true);
  // The single request is the manifest.
  EXPECT_EQ(server.requests().size(), 1u);
  serve_manifest({{"schema_version", 1}, {"overlay", overlay_entry("4", overlay)}});
  // Version 5 is recorded and 4 is offered. This fails the whole check, where a base older than
  // the bundle's was merely skipped.
  check(*updater, true);
  EXPECT_EQ(status.status_message(), "更新失敗: 古い辞書バージョンへのダウングレードを拒否しました");
  // A base older than the recorded download is a downgrade too.
  serve_manifest(
      {{"schema_version", 1}, {"overlay", overlay_entry("5", overlay)}, {"base", base_entry("2025.01.5", "x")}});
  // 2025.01.5 is newer than the bundle's 2025.01 but older than the recorded 2025.02. The recorded
  // download is what turns it into an error.
  check(*updater, true);
  EXPECT_EQ(events.back().properties["reason"], "downgrade_rejected");

  // A manifest without an overlay removes the installed one.
  ASSERT_TRUE(state().overlay_file);
  // The name is copied now because the check erases it from the record, and it is needed
  // afterwards to look for the file.
  const auto overlay_file = *state().overlay_file;
  engine.clear();
  events.clear();
  serve_manifest({{"schema_version", 1}});
  check(*updater, true);
  // The engine is told to drop the overlay and nothing else happens: a manifest without a base
  // entry leaves the installed base in place. Removing the overlay counts as an update in both the
  // message and the event.
  EXPECT_EQ(engine.reloads(), (std::vector<SpyEngine::Call>{{"clear_overlay_dict", "", ""}}));
  EXPECT_EQ(state().overlay_file, std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(cache_dir() / overlay_file));
  EXPECT_EQ(status.status_message(), "追加辞書を更新しました");
  EXPECT_EQ(events.back().properties["status"], "updated");

  // Only the model: "AIモデル", and the event says up_to_date with both flags false.
  events.clear();
  // This manifest has no overlay either, but none is installed any more, so the overlay step has
  // nothing to remove and reports no change.
  serve_manifest({{"schema_version", 1}, {"reranker", reranker_entry("1", "m")}});
  check(*updater, true);
  EXPECT_EQ(status.status_message(), "AIモデルを更新しました");
  EXPECT_EQ(events.back().properties,
            json({{"status", "up_to_date"}, {"updated_overlay", false}, {"updated_base", false}, {"force", true}}));
}

TEST_F(DictUpdateCheck, RedirectWithinTheHostIsFollowedAndTwoGzipMembersInstallTheFirst) {
  const std::string dict = "first member";
  const std::string gz = platform::testing::gzip_bytes(dict) + platform::testing::gzip_bytes("second member");
  serve("/a/two.dict.gz", Resource{200, gz, {}, ""});
  serve("/a/moved.gz", Resource{301, "", {{"Location", "/a/two.dict.gz"}}, ""});
  // The entry has neither a compression nor a compressed digest, and it still installs, so both
  // are optional. The digest is that of the first member.
  serve_manifest(
      {{"schema_version", 1},
       {"base",
        {{"version", "2"}, {"format_version", 1}, {"url", "/a/moved.gz"}, {"sha256", platform::sha256_hex(dict)}}}});
  auto updater = make_updater();
  check(*updater, true);
  EXPECT_EQ(status.status_message(), "ベース辞書を更新しました");
  ASSERT_TRUE(state().base_file);
  // The second member is ignored, not appended to the installed file.
  EXPECT_EQ(util::read_file(cache_dir() / *state().base_file).value_or(""), dict);
}

// The engine maps the base dictionary and the model: a file it has open must keep its
// bytes, so even a file of the same name is replaced by a new file renamed over it.
TEST_F(DictUpdateCheck, AnInstalledFileOfTheSameNameIsReplacedNotRewritten) {
  const std::string bytes = "same bytes";
  // "a_b" recorded, "a b" offered: a newer label with the same slug, so the same name.
  serve_manifest({{"schema_version", 1},
                  {"overlay", overlay_entry("a b", bytes)},
                  {"base", base_entry("a b", bytes)},
                  {"reranker", reranker_entry("a b", bytes)}});
  auto updater = make_updater();
  // The space in "a b" becomes an underscore in the file name. With the same bytes the digest is
  // equal as well, so old and new installation share one path.
  const std::string tail = "a_b-" + platform::sha256_hex(bytes).substr(0, 8);
  const std::filesystem::path files[] = {cache_dir() / ("overlay-" + tail + ".json"),
                                         cache_dir() / ("base-" + tail + ".dict"),
                                         models_dir() / ("reranker-" + tail + ".gguf")};
  ActiveDictCacheState s;
  // The recorded versions differ from the offered "a b" in text, so the artifacts are fetched and
  // installed although the file names are equal.
  s.overlay_version = s.base_version = s.reranker_version = "a_b";
  s.overlay_file = files[0].filename().string();
  s.base_file = files[1].filename().string();
  s.reranker_file = files[2].filename().string();
  save_state(cache_dir() / "active.json", s);
  // The inode number tells a replaced file from a rewritten one, since the bytes are identical and
  // cannot show the difference. Writing in place would keep the inode; renaming a new file over
  // the path gives another.
  std::vector<std::uintmax_t> inodes;
  for (const auto& f : files) {
    ASSERT_TRUE(util::write_file_atomic(f, bytes));
    struct stat st {};
    ::stat(f.c_str(), &st);
    inodes.push_back(st.st_ino);
  }
  check(*updater, true);
  EXPECT_EQ(status.status_message(), "ベース辞書・追加辞書・AIモデルを更新しました");
  for (std::size_t i = 0; i < 3; ++i) {
    struct stat st {};
    // The previous recorded file is normally stale after an update. Here its name is also the new
    // one, so deleting it would remove what was just installed.
    ASSERT_EQ(::stat(files[i].c_str(), &st), 0) << files[i];  // kept: the recorded name is the new one
    EXPECT_NE(st.st_ino, inodes[i]) << files[i];
    EXPECT_EQ(util::read_file(files[i]).value_or(""), bytes);
  }
}

TEST_F(DictUpdateCheck, TwoQueuedChecksRunOneAfterTheOther) {
  serve_manifest({{"schema_version", 1}, {"overlay", overlay_entry("1", "{}")}});
  auto updater = make_updater();
  // Both calls are made before pump(), so the second is already waiting while the first has yet to
  // run.
  updater->check_for_updates(true);
  updater->check_for_updates(true);
  pump();
  // The second saw the state the first saved: the overlay was fetched once.
  EXPECT_EQ(engine.count("reload_overlay_dict"), 1u);
  EXPECT_EQ(server.count("/v1/dict/overlay.json"), 1u);
  // Both checks are forced and send no ETag, so the manifest is read in full twice; the overlay is
  // skipped the second time because of its recorded version.
  EXPECT_EQ(server.count("/v1/dict/manifest.json"), 2u);
}

}  // namespace
}  // namespace kiroe::services::testing
