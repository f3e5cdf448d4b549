// Start-up re-application and clean-up: recorded artifacts are reloaded or forgotten by
// the rules of the bundle's version, missing files and engine refusals; clean-up
// removes only our stale files and hidden leftovers, never a folder, and a recorded
// name that is not one of our file names ("..", a path) reaches nothing.
#include <unistd.h>

#include <fstream>

#include "dict_update_fixture.hpp"
#include "kiroe/util/file_io.hpp"

namespace kiroe::services::testing {
namespace {

// The names share one shape: kind, version, eight lowercase hex digits, extension. The digits need
// not match the contents here: put() writes "x" by default, and the reload test still expects
// these files to be loaded, so start-up does not compare the name with the bytes.
const std::string kBase = "base-2025.01-0123abcd.dict";
const std::string kOverlay = "overlay-7-89abcdef.json";
const std::string kModel = "reranker-2-00ff00ff.gguf";

class DictReapply : public UpdaterFixture {
 protected:
  void put(const std::filesystem::path& p, const std::string& text = "x") {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  // A record of all three artifacts, their files present.
  ActiveDictCacheState install_all() {
    // The ETag and the time are filled in as well as the three artifacts, so a test can tell
    // whether re-application kept or dropped them. The file in each folder must carry the recorded
    // name, or the artifact would count as missing.
    ActiveDictCacheState s;
    s.base_version = "2025.01";
    s.base_file = kBase;
    s.overlay_version = "7";
    s.overlay_file = kOverlay;
    s.reranker_version = "2";
    s.reranker_file = kModel;
    s.manifest_etag = "\"e\"";
    s.last_checked_at = "2025-12-01T00:00:00Z";
    put(cache_dir() / kBase);
    put(cache_dir() / kOverlay);
    put(models_dir() / kModel);
    save_state(cache_dir() / "active.json", s);
    return s;
  }
  // Expectations are read after pump(), once the queued work has run.
  void reapply(DictionaryUpdater& u) {
    u.apply_cached_dictionaries(engine);
    pump();
  }
};

TEST_F(DictReapply, RecordedArtifactsAreReloadedWithTheirPathsAndVersion) {
  auto updater = make_updater();  // the bundle declares no base version
  const ActiveDictCacheState s = install_all();
  reapply(*updater);
  // Start-up loads the base before the overlay, while a check installs the overlay first. The base
  // call alone carries a version; the third field stays empty for the other two.
  EXPECT_EQ(engine.reloads(),
            (std::vector<SpyEngine::Call>{{"reload_base_dict", (cache_dir() / kBase).string(), "2025.01"},
                                          {"reload_overlay_dict", (cache_dir() / kOverlay).string(), ""},
                                          {"load_reranker", (models_dir() / kModel).string(), ""}}));
  // Nothing was forgotten, so the record must come back identical, ETag included. The displayed
  // time is the recorded one, and the message stays empty because no check has run.
  EXPECT_EQ(state(), s);
  EXPECT_EQ(status.last_checked_at(), "2025-12-01T00:00:00Z");
  EXPECT_EQ(status.status_message(), "");
}

TEST_F(DictReapply, WhatIsOlderMissingOrRefusedIsForgotten) {
  // The keep flags cover both the record and the file on disk. keep_etag decides what the next
  // automatic check can do: with the ETag kept, an unchanged manifest answers "not modified" and
  // nothing is installed again; with it dropped, the full manifest is read and the artifact can
  // return.
  struct Case {
    std::string name;
    std::string bundled;
    std::function<void()> arrange;
    bool keep_base, keep_overlay, keep_model, keep_etag;
  };
  // install_all() records base 2025.01. Against a bundle at 2025.03 or 2025.01 it is forgotten,
  // against 2024.12 it stays, so the download must be strictly newer. An empty bundled version
  // skips that comparison. A missing overlay or model file leaves the ETag alone, so a file the
  // user deleted is not fetched again by an automatic check while the manifest is unchanged. A
  // refusal by the engine, or any loss of the base, drops the ETag.
  const std::vector<Case> cases = {
      {"base older than the bundle's", "2025.03", [] {}, false, true, true, false},
      {"base equal to the bundle's", "2025.01", [] {}, false, true, true, false},
      {"base newer than the bundle's", "2024.12", [] {}, true, true, true, true},
      {"base file missing", "", [this] { std::filesystem::remove(cache_dir() / kBase); }, false, true, true, false},
      {"base refused", "", [this] { engine.accept_base = false; }, false, true, true, false},
      {"overlay file deleted by the user", "", [this] { std::filesystem::remove(cache_dir() / kOverlay); }, true, false,
       true, true},
      {"overlay refused", "", [this] { engine.accept_overlay = false; }, true, false, true, false},
      {"model file missing", "", [this] { std::filesystem::remove(models_dir() / kModel); }, true, true, false, true},
      {"model refused", "", [this] { engine.accept_reranker = false; }, true, true, false, false},
      {"no engine: everything refused", "",
       [this] { engine.accept_base = engine.accept_overlay = engine.accept_reranker = false; }, false, false, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases must not inherit files or refusals. One case turns off accept_base and the next
    // expects the base to load, so the engine is reset too.
    std::filesystem::remove_all(data_dir());
    engine.reset();
    auto updater = make_updater("", "<signer>", c.bundled);
    const ActiveDictCacheState before = install_all();
    // This has to follow install_all(), because some cases delete a file that it has just written.
    c.arrange();
    reapply(*updater);
    const ActiveDictCacheState after = state();
    EXPECT_EQ(after.base_file.has_value(), c.keep_base);
    EXPECT_EQ(after.base_version.has_value(), c.keep_base);
    // Forgetting an artifact also deletes its file, even when the engine refused it rather than
    // the file being absent.
    EXPECT_EQ(std::filesystem::exists(cache_dir() / kBase), c.keep_base);
    EXPECT_EQ(after.overlay_file.has_value(), c.keep_overlay);
    EXPECT_EQ(after.overlay_version.has_value(), c.keep_overlay);
    EXPECT_EQ(std::filesystem::exists(cache_dir() / kOverlay), c.keep_overlay);
    EXPECT_EQ(after.reranker_file.has_value(), c.keep_model);
    EXPECT_EQ(std::filesystem::exists(models_dir() / kModel), c.keep_model);
    EXPECT_EQ(after.manifest_etag.has_value(), c.keep_etag);
    // Re-application is not a check, so the time of the last check survives whatever is forgotten.
    EXPECT_EQ(after.last_checked_at, before.last_checked_at);
    // The older base is dropped on its version alone, before the engine is asked to load it.
    if (c.bundled == "2025.03") {
      EXPECT_EQ(engine.count("reload_base_dict"), 0u);
    }
  }
}

TEST_F(DictReapply, CleanupRemovesOnlyOurStaleFilesAndNeverAFolder) {
  auto updater = make_updater();
  install_all();
  // These two look like our files but are not the recorded ones, which makes them stale. The next
  // two are hidden regular files left over from interrupted writes.
  put(cache_dir() / "overlay-6-11111111.json");
  put(cache_dir() / "base-2024.01-22222222.dict");
  put(cache_dir() / ".active.json.tmp.4242");
  put(cache_dir() / ".base-0b7e6a34-2f8e-4a8e-9a55-3c3c3c3c3c3c.tmp");
  put(cache_dir() / "notes.txt");
  // A folder stays even when its name starts like an overlay or with a dot; the check below also
  // looks for the file inside.
  put(cache_dir() / "overlay-folder" / "inside.json");
  put(cache_dir() / ".hidden-folder" / "inside");
  put(dir.path() / "elsewhere.dict", "target");
  // The link has our prefix and extension but no digest in its name, and it is still removed.
  std::filesystem::create_symlink(dir.path() / "elsewhere.dict", cache_dir() / "base-link.dict");
  // This file and mine.gguf lack the "reranker-" prefix, so they stay although they are models in
  // the same folder.
  put(models_dir() / "active_reranker.gguf");
  put(models_dir() / "reranker-1-33333333.gguf");
  put(models_dir() / ".reranker-2-00ff00ff.gguf.tmp.99");
  put(models_dir() / "mine.gguf");
  reapply(*updater);
  EXPECT_EQ(files_in(cache_dir()), (std::vector<std::string>{".hidden-folder", "active.json", kBase, "notes.txt",
                                                             kOverlay, "overlay-folder"}));
  EXPECT_TRUE(std::filesystem::exists(cache_dir() / "overlay-folder" / "inside.json"));
  EXPECT_EQ(util::read_file(dir.path() / "elsewhere.dict").value_or(""), "target");  // the link went, not its target
  EXPECT_EQ(files_in(models_dir()), (std::vector<std::string>{"active_reranker.gguf", "mine.gguf", kModel}));
}

TEST_F(DictReapply, RecordedNamesThatAreNotOurFileNamesReachNothing) {
  auto updater = make_updater();
  put(data_dir() / "config.json", "settings");
  put(cache_dir() / "notes.txt", "notes");
  // The rows cover folders and climbing paths, then a foreign name and an absolute path, then
  // names with our prefix that hide ".." or end in the wrong extension, and last uppercase hex
  // digits, an empty name and a trailing slash. An empty name matters because joining it to the
  // folder gives the folder itself.
  const struct {
    const char* base;
    const char* overlay;
    const char* model;
  } cases[] = {
      {"..", ".", "../config.json"},
      {"../config.json", "notes.txt", "/etc/passwd"},
      {"base-1-0123abcd.dict/..", "overlay-../../x-01234567.json", "reranker-1-0123abcd.json"},
      {"base-1-0123ABCD.dict", "", "reranker-1-0123abcd.gguf/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    engine.reset();
    ActiveDictCacheState s;
    s.base_file = c.base;
    s.base_version = "1";
    s.overlay_file = c.overlay;
    s.reranker_file = c.model;
    s.manifest_etag = "\"e\"";
    save_state(cache_dir() / "active.json", s);
    reapply(*updater);
    // A bad name is dropped before the engine sees a path built from it.
    EXPECT_TRUE(engine.reloads().empty());
    const ActiveDictCacheState after = state();
    EXPECT_EQ(after.base_file, std::nullopt);
    EXPECT_EQ(after.reranker_file, std::nullopt);
    EXPECT_EQ(util::read_file(data_dir() / "config.json").value_or(""), "settings");
    EXPECT_EQ(util::read_file(cache_dir() / "notes.txt").value_or(""), "notes");
    EXPECT_TRUE(std::filesystem::is_directory(cache_dir()));
    EXPECT_TRUE(std::filesystem::is_directory(models_dir()));
  }
}

TEST_F(DictReapply, UnreadableStateIsTheEmptyStateAndIsReplacedByTheNextSave) {
  auto updater = make_updater();
  // The texts fail at different stages: not JSON at all, JSON that is not an object, an object
  // with a field of the wrong type, and an empty file.
  for (const char* text : {"not json", "[]", R"({"base_file": 3})", ""}) {
    SCOPED_TRACE(text);
    engine.reset();
    put(cache_dir() / "active.json", text);
    put(cache_dir() / kBase);
    reapply(*updater);
    EXPECT_TRUE(engine.reloads().empty());
    EXPECT_FALSE(std::filesystem::exists(cache_dir() / kBase));  // an unrecorded file of ours
  }
  // The file still holds the last bad text here. A forced check succeeds and saves a valid record
  // over it, which the stored ETag proves.
  serve_manifest({{"schema_version", 1}});
  check(*updater, true);
  EXPECT_EQ(state().manifest_etag, "\"m1\"");
}

}  // namespace
}  // namespace kiroe::services::testing
