// The dictionary updater's record of what it installed ("dict_cache/active.json"), the
// names of installed files, and the file writes the updater makes.
//
// The state is a JSON object of optional texts, pretty-printed with its keys in
// ascending order; a missing or undecodable file (a value of the wrong type included)
// reads as the empty state and is replaced by the next save.
//
// Installed files are named PREFIX + slug + "-" + 8 hex digits + EXTENSION, and a name
// read back from the state is used only when it has exactly that form: the state file
// lives in the user's folder, and a recorded ".." or "../x" must never lead the
// re-application or the clean-up out of the two folders. Plain values and free
// functions; the updater's queue is the only writer.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kiroe::services {

struct ActiveDictCacheState {
  std::optional<std::string> base_version;
  std::optional<std::string> base_file;
  std::optional<std::string> last_checked_at;
  std::optional<std::string> manifest_etag;
  std::optional<std::string> overlay_file;
  std::optional<std::string> overlay_version;
  std::optional<std::string> reranker_file;
  std::optional<std::string> reranker_version;

  friend bool operator==(const ActiveDictCacheState&, const ActiveDictCacheState&) = default;
};

std::string encode_state(const ActiveDictCacheState& state);
// nullopt when the text is not a JSON object of optional texts.
std::optional<ActiveDictCacheState> decode_state(std::string_view json);

ActiveDictCacheState load_state(const std::filesystem::path& state_file);
// Never fails to its caller: a failed write leaves the previous file.
void save_state(const std::filesystem::path& state_file, const ActiveDictCacheState& state);

// Creates the target's folder, writes `data` to a temporary file beside it and renames
// that over the target, so a file the engine has mapped is never rewritten in place.
std::expected<void, std::string> atomic_write(std::string_view data, const std::filesystem::path& target);

// Removes a file or symbolic link (never a directory); failures are ignored.
void remove_file_quietly(const std::filesystem::path& path);

enum class ArtifactKind { Overlay, Base, Reranker };

// "overlay", "base", "reranker": the kind in error reasons.
std::string_view artifact_name(ArtifactKind kind);

// PREFIX + safe_slug(version) + "-" + the first 8 digits of `sha256_hex` in lowercase +
// EXTENSION.
std::string installed_file_name(ArtifactKind kind, std::string_view version, std::string_view sha256_hex);

// The recorded name when it is one installed_file_name could have made for `kind`;
// nullopt for anything else (absent, empty, a path, "..", another kind's name).
std::optional<std::string> usable_file_name(ArtifactKind kind, const std::optional<std::string>& recorded);

}  // namespace kiroe::services
