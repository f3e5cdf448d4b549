/*
 * Keeps the record of which dictionary and model files are installed, and forms and checks their
 * names. The record is a JSON file whose keys and fields are tied together by one table, used for
 * both writing and reading. Installation forms a name from version and digest, then records it; a
 * name read back later must pass the matching check before it is used as a path.
 */
#include "kiroe/services/dict_cache_state.hpp"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "kiroe/services/version_order.hpp"
#include "kiroe/util/file_io.hpp"
#include "kiroe/util/text.hpp"

namespace kiroe::services {
namespace {

using Field = std::optional<std::string> ActiveDictCacheState::*;

// Pairs a JSON key with a pointer to the member that holds its value, so encoding and decoding
// cannot disagree about a name.
struct Key {
  const char* name;
  Field field;
};

// Ascending, as the file is written.
constexpr Key kKeys[] = {
    {"base_file", &ActiveDictCacheState::base_file},
    {"base_version", &ActiveDictCacheState::base_version},
    {"last_checked_at", &ActiveDictCacheState::last_checked_at},
    {"manifest_etag", &ActiveDictCacheState::manifest_etag},
    {"overlay_file", &ActiveDictCacheState::overlay_file},
    {"overlay_version", &ActiveDictCacheState::overlay_version},
    {"reranker_file", &ActiveDictCacheState::reranker_file},
    {"reranker_version", &ActiveDictCacheState::reranker_version},
};

struct Naming {
  std::string_view prefix;
  std::string_view extension;
};

Naming naming(ArtifactKind kind) {
  switch (kind) {
    case ArtifactKind::Overlay: return {"overlay-", ".json"};
    case ArtifactKind::Base: return {"base-", ".dict"};
    case ArtifactKind::Reranker: return {"reranker-", ".gguf"};
  }
  return {"overlay-", ".json"};
}

bool is_lower_hex(char c) { return util::is_ascii_digit(c) || (c >= 'a' && c <= 'f'); }

}  // namespace

std::string encode_state(const ActiveDictCacheState& state) {
  nlohmann::json j = nlohmann::json::object();
  for (const Key& k : kKeys) {
    if (const auto& v = state.*k.field) j[k.name] = *v;
  }
  return j.dump(2) + "\n";
}

// Missing and null keys leave their field empty and unknown keys are ignored, but one value of a
// wrong type rejects the whole record. Unparsable text gives a discarded value, which is not an
// object and so is rejected too.
std::optional<ActiveDictCacheState> decode_state(std::string_view json) {
  const nlohmann::json j = nlohmann::json::parse(json, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  ActiveDictCacheState s;
  for (const Key& k : kKeys) {
    auto it = j.find(k.name);
    if (it == j.end() || it->is_null()) continue;
    if (!it->is_string()) return std::nullopt;
    s.*k.field = it->get<std::string>();
  }
  return s;
}

// A missing, unreadable or malformed file all read as an empty record, so the caller has no error
// to handle.
ActiveDictCacheState load_state(const std::filesystem::path& state_file) {
  auto text = util::read_file(state_file);
  if (!text) return {};
  return decode_state(*text).value_or(ActiveDictCacheState{});
}

// A failed write is dropped: the caller carries on with the record it holds in memory.
void save_state(const std::filesystem::path& state_file, const ActiveDictCacheState& state) {
  (void)atomic_write(encode_state(state), state_file);
}

std::expected<void, std::string> atomic_write(std::string_view data, const std::filesystem::path& target) {
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  if (ec) return std::unexpected("cannot create " + target.parent_path().string() + ": " + ec.message());
  return util::write_file_atomic(target, data);
}

void remove_file_quietly(const std::filesystem::path& path) { (void)::unlink(path.c_str()); }

std::string_view artifact_name(ArtifactKind kind) {
  switch (kind) {
    case ArtifactKind::Overlay: return "overlay";
    case ArtifactKind::Base: return "base";
    case ArtifactKind::Reranker: return "reranker";
  }
  return "overlay";
}

// If safe_slug leaves "1.2" as it is, an overlay whose digest begins "AB12CD34" is named
// "overlay-1.2-ab12cd34.json". The digest must have at least 8 characters, or usable_file_name
// will later refuse the name.
std::string installed_file_name(ArtifactKind kind, std::string_view version, std::string_view sha256_hex) {
  const Naming n = naming(kind);
  std::string name(n.prefix);
  name += safe_slug(version);
  name += "-";
  name += util::ascii_lower(sha256_hex.substr(0, 8));
  name += n.extension;
  return name;
}

// The recorded text comes from a file on disk and is joined to a directory for deletion, so it
// must have the shape installed_file_name produces. "base-1.2-0a1b2c3d.dict" passes; a name with a
// slash does not, which keeps the path inside that directory.
std::optional<std::string> usable_file_name(ArtifactKind kind, const std::optional<std::string>& recorded) {
  if (!recorded) return std::nullopt;
  const std::string_view name = *recorded;
  const Naming n = naming(kind);
  if (!name.starts_with(n.prefix) || !name.ends_with(n.extension)) return std::nullopt;
  // The subtraction cannot wrap: the prefixes contain no dot and the extensions begin with one, so
  // the two matches cannot overlap in a short name.
  std::string_view middle = name.substr(n.prefix.size(), name.size() - n.prefix.size() - n.extension.size());
  // slug "-" digest: at least one slug character and the 9 characters of "-" + digest.
  if (middle.size() < 10 || middle.size() > 48 + 9) return std::nullopt;
  const std::string_view digest = middle.substr(middle.size() - 8);
  const std::string_view slug = middle.substr(0, middle.size() - 9);
  if (middle[middle.size() - 9] != '-') return std::nullopt;
  for (char c : digest) {
    if (!is_lower_hex(c)) return std::nullopt;
  }
  for (char c : slug) {
    if (!(util::is_ascii_alnum(c) || c == '.' || c == '_' || c == '-')) return std::nullopt;
  }
  // slug.front() relies on the length test above, which leaves at least one character in the slug.
  if (slug.find("..") != std::string_view::npos || slug.front() == '.') return std::nullopt;
  return std::string(name);
}

}  // namespace kiroe::services
