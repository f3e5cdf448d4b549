// The updater's pure parts, as tables: version comparison, file-name slugs and the
// installed-file pattern, every DictUpdateError with its reason and text, the state
// file's codec, manifest decoding, the time stamp, and the settings lookup.
#include <gtest/gtest.h>

#include "kiroe/platform/testing/fake_platform.hpp"
#include "kiroe/services/dict_cache_state.hpp"
#include "kiroe/services/dict_manifest.hpp"
#include "kiroe/services/dict_update_error.hpp"
#include "kiroe/services/dictionary_updater.hpp"
#include "kiroe/services/service_settings.hpp"
#include "kiroe/services/version_order.hpp"
#include "kiroe/test/temp_dir.hpp"

namespace kiroe::services {
namespace {

// Parts compare by number, so "1.10" is newer than "1.9" although it sorts earlier as text, and a
// missing part counts as zero, which makes "1.0" and "1" the same. A leading v in either case and
// surrounding white space change nothing. A suffix does not mark an earlier release: "1.0-beta"
// ranks above "1.0", unlike in semantic versioning.
TEST(CompareVersion, RemoteAgainstCurrent) {
  using V = VersionOrder;
  struct Case {
    const char* remote;
    // An absent version and an empty one are separate inputs. Both, like a blank string or
    // "bundled", must lose to the remote "x".
    std::optional<const char*> current;
    // The answer describes the remote side: Newer means the remote version is ahead of the current
    // one.
    VersionOrder want;
  } cases[] = {
      {"1.0", "1", V::Same},
      {"v1.2", "1.2", V::Same},
      {"V1.2", " 1.2\n", V::Same},
      {"1.10", "1.9", V::Newer},
      {"1.9", "1.10", V::Older},
      {"1.0-beta", "1.0", V::Newer},
      {"abc", "abd", V::Older},
      {"abd", "abc", V::Newer},
      {"2025.06.01", "2025.06", V::Newer},
      {"2024.12", "2025.01", V::Older},
      {"+2", "1", V::Newer},
      {"1_2", "1.2", V::Same},
      {"a10", "a9", V::Newer},  // digit runs compare by value
      {"x", std::nullopt, V::Newer},
      {"x", "", V::Newer},
      {"x", " \t", V::Newer},
      {"x", "bundled", V::Newer},
      {"99999999999999999999", "1", V::Newer},  // beyond 64 bits: compared as text
      {"", "1", V::Older},
  };
  for (const Case& c : cases) {
    // The optional is rebuilt by hand so that an absent version reaches compare_version as nullopt
    // and not as an empty string.
    const auto current = c.current ? std::optional<std::string_view>(*c.current) : std::nullopt;
    EXPECT_EQ(compare_version(c.remote, current), c.want) << c.remote << " vs " << c.current.value_or("<absent>");
  }
}

// In the row "../1.0/β" the ".." turns into one underscore, and the two slashes and the two-byte β
// into one each, giving "__1.0__". Dots left at either end are dropped, so ".hidden." becomes
// "hidden", and a slug that would end up empty becomes "v". The last row is 60 digits long and is
// cut to 48.
TEST(SafeSlug, KeepsAFileNameSafe) {
  struct Case {
    const char* version;
    const char* slug;
  } cases[] = {
      {"2025.06.01", "2025.06.01"},
      {"../1.0/β", "__1.0__"},
      {"...", "_"},
      {".", "v"},
      {"", "v"},
      {"v1 beta", "v1_beta"},
      {".hidden.", "hidden"},
      {"a/b\\c", "a_b_c"},
      {"123456789012345678901234567890123456789012345678901234567890",
       "123456789012345678901234567890123456789012345678"},
  };
  for (const Case& c : cases) EXPECT_EQ(safe_slug(c.version), c.slug) << c.version;
}

TEST(InstalledFileNames, OnlyNamesOfOurFormAreUsed) {
  // The digest starts in upper case to show that a file name carries its first eight digits in
  // lower case: 3FA85F64 becomes 3fa85f64.
  const std::string digest = "3FA85F64aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
  EXPECT_EQ(installed_file_name(ArtifactKind::Overlay, "2025.06.01", digest), "overlay-2025.06.01-3fa85f64.json");
  // The version enters the name as a slug, with ".." and "/" giving one underscore each. The same
  // name is listed as usable in the table below, so building a name and accepting it later must
  // stay in step.
  EXPECT_EQ(installed_file_name(ArtifactKind::Base, "../x", digest), "base-__x-3fa85f64.dict");
  EXPECT_EQ(installed_file_name(ArtifactKind::Reranker, "v2", digest), "reranker-v2-3fa85f64.gguf");
  struct Case {
    ArtifactKind kind;
    std::optional<std::string> recorded;
    bool usable;
  } cases[] = {
      {ArtifactKind::Overlay, "overlay-2025.06.01-3fa85f64.json", true},
      {ArtifactKind::Base, "base-__x-3fa85f64.dict", true},
      {ArtifactKind::Base, "base-a-b-3fa85f64.dict", true},
      {ArtifactKind::Reranker, "reranker-v-00000000.gguf", true},
      {ArtifactKind::Overlay, std::nullopt, false},
      {ArtifactKind::Overlay, "", false},
      {ArtifactKind::Overlay, "..", false},
      {ArtifactKind::Overlay, ".", false},
      {ArtifactKind::Overlay, "dir/overlay-1-3fa85f64.json", false},
      {ArtifactKind::Overlay, "overlay-1-3fa85f64.json/", false},
      {ArtifactKind::Overlay, "overlay-..-3fa85f64.json", false},
      {ArtifactKind::Overlay, "overlay-1-3FA85F64.json", false},
      {ArtifactKind::Overlay, "overlay-1-3fa85f6.json", false},
      {ArtifactKind::Overlay, "overlay--3fa85f64.json", false},
      {ArtifactKind::Base, "overlay-1-3fa85f64.json", false},
      {ArtifactKind::Reranker, "reranker-1-3fa85f64.dict", false},
      {ArtifactKind::Base, "base-.x-3fa85f64.dict", false},
  };
  // A recorded name is accepted only as a whole: prefix and extension must fit the kind, the slug
  // must not be empty or start with a dot, and the digest part needs eight lower-case hex digits.
  // Hyphens inside the slug are fine, as in "base-a-b-3fa85f64.dict". A folder before the name or
  // a slash after it is refused.
  for (const Case& c : cases) {
    EXPECT_EQ(usable_file_name(c.kind, c.recorded).has_value(), c.usable) << c.recorded.value_or("<absent>");
  }
}

TEST(DictUpdateErrorTexts, EveryCodeAndText) {
  using K = DictUpdateError::Kind;
  // The three engine rejections share one text, so only the reason code tells which artifact was
  // refused. A bad status puts its number into both strings.
  struct Case {
    DictUpdateError error;
    const char* reason;
    const char* text;
  } cases[] = {
      {DictUpdateError::bad_status(404), "http_404", "HTTP エラー (404)"},
      {DictUpdateError::engine_rejected("overlay"), "engine_rejected_overlay", "辞書データの検証に失敗しました"},
      {DictUpdateError::engine_rejected("base"), "engine_rejected_base", "辞書データの検証に失敗しました"},
      {DictUpdateError::engine_rejected("reranker"), "engine_rejected_reranker", "辞書データの検証に失敗しました"},
      {DictUpdateError::of(K::MissingPublicKey), "missing_public_key", "署名検証用の公開鍵が未設定です"},
      {DictUpdateError::of(K::InvalidResponse), "invalid_response", "サーバーからの応答が不正です"},
      {DictUpdateError::of(K::TooLarge), "too_large", "辞書サイズが上限を超えています"},
      {DictUpdateError::of(K::SignatureMissingOrInvalid), "bad_signature", "署名の検証に失敗しました"},
      {DictUpdateError::of(K::DowngradeRejected), "downgrade_rejected",
       "古い辞書バージョンへのダウングレードを拒否しました"},
      {DictUpdateError::of(K::ChecksumMismatch), "checksum_mismatch", "SHA-256 チェックサムが一致しません"},
      {DictUpdateError::of(K::InvalidArchive), "invalid_archive", "アーカイブが破損しています"},
      {DictUpdateError::of(K::DecompressionFailed), "gunzip_failed", "辞書の展開に失敗しました"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.reason_code(), c.reason);
    EXPECT_EQ(c.error.error_description(), c.text) << c.reason;
    // Wrapping an error adds the prefix to its text for the status line and passes the reason code
    // on unchanged.
    const UpdateFailure f(c.error);
    EXPECT_EQ(f.status_message(), std::string("更新失敗: ") + c.text);
    EXPECT_EQ(f.reason(), c.reason);
  }
  // The detail given to other() shows up in neither string; any such failure reads as the same
  // general communication error.
  const UpdateFailure other = UpdateFailure::other("connection refused");
  EXPECT_EQ(other.status_message(), "更新失敗: 通信エラー");
  EXPECT_EQ(other.reason(), "network_or_io_error");
}

TEST(StateCodec, SortedKeysAbsentValuesLeftOutStrictTypes) {
  ActiveDictCacheState s;
  s.reranker_version = "r";
  s.base_file = "b";
  s.last_checked_at = "t";
  // The fields were set in another order, so this exact text proves that keys are sorted. Unset
  // fields are left out rather than written as null, and the text ends with a newline.
  EXPECT_EQ(encode_state(s),
            "{\n  \"base_file\": \"b\",\n  \"last_checked_at\": \"t\",\n  \"reranker_version\": \"r\"\n}\n");
  EXPECT_EQ(decode_state(encode_state(s)), s);
  EXPECT_EQ(decode_state("{}"), ActiveDictCacheState{});
  // A null value reads as absent and an unknown key is skipped, so neither makes the state
  // unreadable.
  EXPECT_EQ(decode_state(R"({"overlay_version": null, "unknown": 5})"), ActiveDictCacheState{});
  // One value of the wrong type fails the whole decode instead of dropping just that field. A
  // top-level array and cut-off JSON fail the same way, which differs from "{}", a valid state
  // with nothing set.
  EXPECT_EQ(decode_state(R"({"base_file": 5})"), std::nullopt);
  EXPECT_EQ(decode_state("[]"), std::nullopt);
  EXPECT_EQ(decode_state("{"), std::nullopt);

  kiroe::test::TempDir dir;
  // A missing file is no error: it loads as the empty state.
  EXPECT_EQ(load_state(dir / "missing.json"), ActiveDictCacheState{});
  save_state(dir.path() / "new" / "active.json", s);  // the folder is made
  EXPECT_EQ(load_state(dir.path() / "new" / "active.json"), s);
}

TEST(ManifestDecoding, RequiredKeysAndTypes) {
  // The unknown key "extra" and the null count for "en" are there on purpose: the first must be
  // ignored and the second must decode as absent.
  auto full = decode_manifest(R"({"schema_version":1,"generated_at":"g","extra":[1],
    "overlay":{"version":"o","url":"u","sha256":"s","bytes":3,"counts":{"ja":1,"en":null}},
    "base":{"version":"b","format_version":1,"compression":"gzip","url":"u","sha256":"s","compressed_sha256":"c"},
    "reranker":{"version":"r","url":"u","sha256":"s","license":"l"}})");
  // ASSERT stops the test here on failure, since the lines below dereference the result.
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->overlay->counts->ja, 1);
  EXPECT_EQ(full->overlay->counts->en, std::nullopt);
  EXPECT_EQ(full->base->compressed_sha256, "c");
  EXPECT_EQ(full->reranker->license, "l");
  EXPECT_TRUE(decode_manifest(R"({"schema_version":7})"));  // the check refuses it, not the decoder
  EXPECT_TRUE(decode_manifest(R"({"schema_version":1,"overlay":null})"));
  // Each text breaks one rule: a required key is missing, a value has the wrong type, or the whole
  // is not a JSON object. An optional key such as "bytes" must still have the right type when
  // present. The base row fails for want of format_version; compression and compressed_sha256 may
  // be left out.
  for (const char* bad : {
           R"({})",
           R"({"schema_version":"1"})",
           R"({"schema_version":1.5})",
           R"({"schema_version":1,"overlay":{"version":"o","url":"u"}})",
           R"({"schema_version":1,"overlay":{"version":1,"url":"u","sha256":"s"}})",
           R"({"schema_version":1,"overlay":{"version":"o","url":"u","sha256":"s","bytes":"3"}})",
           R"({"schema_version":1,"base":{"version":"b","url":"u","sha256":"s"}})",
           R"({"schema_version":1,"reranker":[]})",
           R"([1])",
           "not json",
       }) {
    EXPECT_FALSE(decode_manifest(bad)) << bad;
  }
}

TEST(Iso8601, InternetDateTimeInUtc) {
  EXPECT_EQ(iso8601_utc(std::chrono::system_clock::time_point(std::chrono::seconds(1767225600))),
            "2026-01-01T00:00:00Z");
  // This is 3661.999 seconds after the first time, so 01:01:01 shows that the fraction is cut off
  // and not rounded up.
  EXPECT_EQ(iso8601_utc(std::chrono::system_clock::time_point(std::chrono::milliseconds(1767229261999))),
            "2026-01-01T01:01:01Z");
}

// The bundle wins even when the environment is set too. A blank or non-string value counts as not
// set and passes the choice on to the next source, and white space around the chosen value is
// trimmed.
TEST(ServiceSettings, BundleThenEnvironmentThenDefault) {
  kiroe::test::TempDir dir;
  auto bundle_with = [&](nlohmann::json info) {
    // The static counter lives on between calls, so each bundle gets its own name (B0, B1 and so
    // on) in the shared temporary folder.
    static int n = 0;
    auto path = platform::testing::write_test_bundle(dir.path(), info, platform::PropertyListFormat::Xml, {},
                                                     "B" + std::to_string(n++));
    return platform::Bundle::open(path).value();
  };
  struct Case {
    nlohmann::json info;
    const char* env;  // nullptr: unset
    std::string value;
    SettingSource source;
  } cases[] = {
      {{{"KIROEDictPublicKey", " bundle-key\n"}}, "env-key", "bundle-key", SettingSource::Bundle},
      {{{"KIROEDictPublicKey", " \n "}}, " env-key ", "env-key", SettingSource::Environment},
      {{{"KIROEDictPublicKey", 5}}, "env-key", "env-key", SettingSource::Environment},
      {nlohmann::json::object(), "  ", "fallback", SettingSource::Default},
      {nlohmann::json::object(), nullptr, "fallback", SettingSource::Default},
  };
  for (const Case& c : cases) {
    const platform::Bundle b = bundle_with(c.info);
    const char* env_value = c.env;
    // This stands in for the process environment, so variables set on the machine cannot change
    // the result. It answers to one name only; a lookup under another name would get nullptr and
    // fail the environment rows.
    auto env = [env_value](const char* name) -> const char* {
      return std::string_view(name) == "KIROE_DICT_PUBLIC_KEY" ? env_value : nullptr;
    };
    const ServiceSetting s = lookup_service_setting(b, "KIROEDictPublicKey", "KIROE_DICT_PUBLIC_KEY", "fallback", env);
    EXPECT_EQ(s.value, c.value) << c.info.dump();
    EXPECT_EQ(s.source, c.source) << c.info.dump();
  }
  const platform::Bundle versioned = bundle_with({{"KIROEBundledBaseDictVersion", " 2025.03 "}});
  EXPECT_EQ(bundled_base_version_string(versioned), "2025.03");
  // A number is not converted to text: 3 gives an empty version, not "3".
  EXPECT_EQ(bundled_base_version_string(bundle_with({{"KIROEBundledBaseDictVersion", 3}})), "");

  // The defaults: the manifest on a reserved ".example" host, no key.
  const auto settings = read_dictionary_updater_settings(bundle_with(nlohmann::json::object()), dir.path(),
                                                         [](const char*) -> const char* { return nullptr; });
  // The bundle has no keys and the environment answers nullptr throughout, so the built-in
  // defaults are what is left.
  EXPECT_EQ(settings.manifest_url.value, "https://dict.kiroe.example/v1/dict/manifest.json");
  EXPECT_EQ(settings.public_key.value, "");
}

}  // namespace
}  // namespace kiroe::services
