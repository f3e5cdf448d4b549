// The file-backed input-source registry:
//   {"sources":[{"id":"…","bundle_id":"…","bundle_path":"…","enabled":false},…]}
// A registry file that cannot be read is never overwritten: every call then fails with
// kIoError, so the user's enabled sources are not lost to one bad write.
#include "kiroe/platform/input_sources.hpp"

#include <mutex>
#include <system_error>

#include "json_tree.hpp"
#include "kiroe/platform/bundle.hpp"
#include "kiroe/util/file_io.hpp"

namespace kiroe::platform {
namespace {

// One registered input source. A bundle has an entry under its own identifier and one for each
// further mode it declares, all with the same bundle_id.
struct Entry {
  std::string id;
  std::string bundle_id;
  std::string bundle_path;
  bool enabled = false;
};

std::expected<std::vector<Entry>, OSStatus> load(const std::filesystem::path& file) {
  std::error_code ec;
  // A missing file is an empty registry, the normal first run. If existence cannot be determined,
  // that is an error, or the next store could replace a registry that is really there.
  if (!std::filesystem::exists(file, ec)) {
    if (ec) return std::unexpected(kIoError);
    return std::vector<Entry>{};
  }
  auto text = util::read_file(file);
  if (!text) return std::unexpected(kIoError);
  auto tree = detail::parse_strict(*text);
  if (!tree || !tree->is_object()) return std::unexpected(kIoError);
  auto it = tree->find("sources");
  if (it == tree->end() || !it->is_array()) return std::unexpected(kIoError);
  std::vector<Entry> out;
  for (const auto& s : *it) {
    if (!s.is_object()) return std::unexpected(kIoError);
    auto id = s.find("id");
    auto bid = s.find("bundle_id");
    auto path = s.find("bundle_path");
    auto en = s.find("enabled");
    // One malformed entry fails the whole load. Skipping it would make the next store drop it from
    // the file for good.
    if (id == s.end() || !id->is_string() || bid == s.end() || !bid->is_string() || path == s.end() ||
        !path->is_string() || en == s.end() || !en->is_boolean())
      return std::unexpected(kIoError);
    out.push_back({id->get<std::string>(), bid->get<std::string>(), path->get<std::string>(), en->get<bool>()});
  }
  return out;
}

OSStatus store(const std::filesystem::path& file, const std::vector<Entry>& entries) {
  nlohmann::json sources = nlohmann::json::array();
  for (const auto& e : entries) {
    sources.push_back(
        {{"id", e.id}, {"bundle_id", e.bundle_id}, {"bundle_path", e.bundle_path}, {"enabled", e.enabled}});
  }
  nlohmann::json root = {{"sources", std::move(sources)}};
  // Text that cannot be written as JSON fails here, before the directory or the file is touched.
  auto text = detail::dump_json(root, 2);
  if (!text) return kIoError;
  if (!util::ensure_private_dir(file.parent_path())) return kIoError;
  return util::write_file_atomic(file, *text + "\n") ? kNoError : kIoError;
}

// Nothing is cached: every call reads the file again. The mutex is held over the whole load,
// change and store, so two threads using one registry cannot lose each other's changes.
class FileInputSourceRegistry final : public InputSourceRegistry {
 public:
  explicit FileInputSourceRegistry(std::filesystem::path file) : file_(std::move(file)) {}

  OSStatus register_bundle(const std::filesystem::path& bundle_path) override {
    auto bundle = Bundle::open(bundle_path);
    if (!bundle) return kParamError;
    auto bundle_id = bundle->identifier();
    if (!bundle_id) return kParamError;
    // The bundle's own identifier always comes first. Modes that are not strings or are empty are
    // passed over without failing the registration.
    std::vector<std::string> declared{*bundle_id};
    if (const auto* modes = bundle->info_value(kInputSourceModesKey); modes && modes->is_array()) {
      for (const auto& m : *modes) {
        if (m.is_string() && !m.get<std::string>().empty()) declared.push_back(m.get<std::string>());
      }
    }

    // Taken only now because reading the bundle uses none of the shared state.
    std::lock_guard lock(mu_);
    auto entries = load(file_);
    if (!entries) return entries.error();
    std::vector<Entry> next;
    for (auto& e : *entries) {
      // Other bundles' entries are moved across untouched. Those of this bundle stay behind in
      // `entries`, where the loop below still needs their enabled flags.
      if (e.bundle_id != *bundle_id) next.push_back(std::move(e));
    }
    // Rebuilds this bundle's entries from what it declares now. If A was enabled and A.x
    // registered, and the bundle now declares A and A.y, then A stays enabled, A.x disappears and
    // A.y starts disabled.
    for (const auto& id : declared) {
      bool enabled = false;
      bool seen = false;
      for (const auto& e : *entries) {
        if (e.bundle_id == *bundle_id && e.id == id) enabled = e.enabled;
      }
      // An identifier declared twice, or a mode equal to the bundle's own identifier, is stored
      // only once.
      for (const auto& e : next) seen = seen || (e.bundle_id == *bundle_id && e.id == id);
      if (!seen) next.push_back({id, *bundle_id, bundle_path.string(), enabled});
    }
    return store(file_, next);
  }

  // Returns the entries of one bundle in file order, limited to enabled ones unless
  // include_all_installed is set. An unknown bundle gives an empty list, not an error.
  std::expected<std::vector<InputSource>, OSStatus> list(std::string_view bundle_id,
                                                         bool include_all_installed) override {
    std::lock_guard lock(mu_);
    auto entries = load(file_);
    if (!entries) return std::unexpected(entries.error());
    std::vector<InputSource> out;
    for (const auto& e : *entries) {
      if (e.bundle_id != bundle_id) continue;
      if (!include_all_installed && !e.enabled) continue;
      out.push_back({e.id, e.bundle_id, e.enabled});
    }
    return out;
  }

  OSStatus enable(const InputSource& source) override {
    if (!source.id) return kParamError;
    std::lock_guard lock(mu_);
    auto entries = load(file_);
    if (!entries) return entries.error();
    for (auto& e : *entries) {
      if (e.id == *source.id && e.bundle_id == source.bundle_id) {
        // An entry that is already enabled counts as success and leaves the file unwritten.
        if (e.enabled) return kNoError;
        e.enabled = true;
        // `e` refers into `entries`, so storing the whole list includes the changed flag.
        return store(file_, *entries);
      }
    }
    // No entry has both this identifier and this bundle, so nothing is changed. A source must be
    // registered before it can be enabled.
    return kParamError;
  }

 private:
  std::mutex mu_;
  std::filesystem::path file_;
};

}  // namespace

std::unique_ptr<InputSourceRegistry> make_file_input_source_registry(std::filesystem::path file) {
  return std::make_unique<FileInputSourceRegistry>(std::move(file));
}

}  // namespace kiroe::platform
