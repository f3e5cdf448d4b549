// File helpers for everything the engine and its tools write to disk.
//
// write_file_atomic replaces a file durably: the content goes to ".NAME.tmp.PID" in the
// target's own directory, is flushed to stable storage, given its mode and renamed over
// the target, and the directory is flushed. On failure the temporary file is removed
// and the old target is left untouched. Saves of one path are serialised inside the
// process, so two threads saving the same file never share the temporary file.
// Thread-safe.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kiroe::util {

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target,
                                                   std::string_view content, mode_t mode = 0600);

// Reads a whole file; the error names the path and the system's reason.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

// Creates the directory (and its parents) when missing and gives it mode 0700 (a failure
// to set the mode is ignored).
std::expected<void, std::string> ensure_private_dir(const std::filesystem::path& dir);

// The first "NAME.bak", "NAME.bak.1", ... that does not exist yet: where a file that
// cannot be used is kept aside before anything replaces it.
std::filesystem::path free_backup_path(const std::filesystem::path& target);

// The name of the temporary file write_file_atomic uses for a target.
std::filesystem::path atomic_temp_path(const std::filesystem::path& target);

}  // namespace kiroe::util
