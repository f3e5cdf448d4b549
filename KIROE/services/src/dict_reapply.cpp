// Start-up re-application of what the updater installed earlier, and the removal of
// files the record no longer names. Both read recorded names only through
// usable_file_name, so a state file edited to name "..", "." or a path elsewhere can
// make them touch nothing but the updater's own files in its two folders.
#include <unistd.h>

#include <filesystem>
#include <set>
#include <system_error>

#include "kiroe/services/dictionary_updater.hpp"
#include "kiroe/services/version_order.hpp"

namespace kiroe::services {
namespace {

bool exists_as_file(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

// Removes the entries of `dir` that one of `prefixes` or a leading "." marks as ours
// and that `keep` does not name. Only regular files and symbolic links go, one at a
// time: a folder is never removed, let alone recursively. False when the folder
// cannot be listed.
bool sweep(const std::filesystem::path& dir, const std::set<std::string>& keep,
           std::initializer_list<std::string_view> prefixes) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return false;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (keep.contains(name)) continue;
    bool ours = name.starts_with(".");
    for (std::string_view p : prefixes) ours = ours || name.starts_with(p);
    if (!ours) continue;
    std::error_code sec;
    const auto type = entry.symlink_status(sec).type();
    if (sec) continue;
    if (type == std::filesystem::file_type::regular || type == std::filesystem::file_type::symlink) {
      (void)::unlink(entry.path().c_str());
    }
  }
  return true;
}

}  // namespace

void DictionaryUpdater::cleanup_orphans(const ActiveDictCacheState& keeping) const {
  std::set<std::string> keep_cache = {"active.json"};
  if (auto n = usable_file_name(ArtifactKind::Base, keeping.base_file)) keep_cache.insert(*n);
  if (auto n = usable_file_name(ArtifactKind::Overlay, keeping.overlay_file)) keep_cache.insert(*n);
  if (!sweep(cache_directory_, keep_cache, {"base-", "overlay-"})) return;

  // The engine loads "active_reranker.gguf" by itself when it starts; it is not ours.
  std::set<std::string> keep_models = {"active_reranker.gguf"};
  if (auto n = usable_file_name(ArtifactKind::Reranker, keeping.reranker_file)) keep_models.insert(*n);
  sweep(models_directory_, keep_models, {"reranker-"});
}

void DictionaryUpdater::apply_cached_dictionaries(DictEngine& engine) {
  std::error_code ec;
  std::filesystem::create_directories(cache_directory_, ec);
  ActiveDictCacheState st = load_state(state_file_);
  bool forgot = false;

  if (st.base_file && !st.base_file->empty()) {
    const std::string bundled = settings_.bundled_base_version();
    const bool may_use =
        bundled.empty() || compare_version(st.base_version.value_or(""), bundled) == VersionOrder::Newer;
    const auto name = usable_file_name(ArtifactKind::Base, st.base_file);
    bool kept = false;
    if (may_use && name && exists_as_file(cache_directory_ / *name)) {
      kept = engine.reload_base_dict((cache_directory_ / *name).string(), st.base_version.value_or(""));
    }
    if (!kept) {
      // Not newer than the bundle's, missing or refused: back to the bundled one, and
      // the next automatic check reads the whole manifest again.
      if (name) remove_file_quietly(cache_directory_ / *name);
      st.base_version.reset();
      st.base_file.reset();
      st.manifest_etag.reset();
      forgot = true;
    }
  }

  struct Other {
    ArtifactKind kind;
    std::optional<std::string> ActiveDictCacheState::*file;
    std::optional<std::string> ActiveDictCacheState::*version;
    const std::filesystem::path* dir;
    bool (DictEngine::*load)(const std::string&);
  };
  const Other others[] = {
      {ArtifactKind::Overlay, &ActiveDictCacheState::overlay_file, &ActiveDictCacheState::overlay_version,
       &cache_directory_, &DictEngine::reload_overlay_dict},
      {ArtifactKind::Reranker, &ActiveDictCacheState::reranker_file, &ActiveDictCacheState::reranker_version,
       &models_directory_, &DictEngine::load_reranker},
  };
  for (const Other& o : others) {
    const auto& recorded = st.*o.file;
    if (!recorded || recorded->empty()) continue;
    const auto name = usable_file_name(o.kind, recorded);
    if (name && exists_as_file(*o.dir / *name)) {
      if ((engine.*o.load)((*o.dir / *name).string())) continue;
      // Refused: the file is of no use, and the manifest must be read again in full.
      remove_file_quietly(*o.dir / *name);
      st.manifest_etag.reset();
    }
    // A missing file (the user deleted it) is only forgotten; the ETag stays.
    (st.*o.file).reset();
    (st.*o.version).reset();
    forgot = true;
  }

  if (forgot) save_state(state_file_, st);
  cleanup_orphans(st);

  DictEngine* e = &deps_.engine;
  DictionaryUpdateStatus* status = &deps_.status;
  auto bundled = settings_.bundled_base_version;
  deps_.main_queue.post([e, status, bundled, last = st.last_checked_at] {
    status->refresh_from_engine(*e, bundled(), last, std::nullopt);
  });
}

}  // namespace kiroe::services
