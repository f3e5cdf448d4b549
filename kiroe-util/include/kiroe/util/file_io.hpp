// File helpers for everything the engine and its tools write to disk.
//
// write_file_atomic replaces a file durably: the content goes to ".NAME.tmp.PID" in the
// target's own directory, is flushed to stable storage, given its mode and renamed over
// the target, and the directory is flushed. On failure the temporary file is removed
// and the old target is left untouched. Saves of one path are serialised inside the
// process, so two threads saving the same file never share the temporary file.
// Thread-safe.
//
// Every file the engine reads from outside (dictionary, model, store files, settings) is
// opened through open_regular_file: a FIFO put in a file's place would otherwise block
// the open, and with it the engine's creation, forever.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace kiroe::util {

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target, std::string_view content,
                                                   mode_t mode = 0600);

// Opens a file for reading without blocking and keeps it only when it is a regular file
// (through symbolic links). Answers the descriptor, to be closed by the caller, or the
// reason alone ("not a regular file", or the system's text), for the caller to name
// the file in its own words.
std::expected<int, std::string> open_regular_file(const std::filesystem::path& path);

// Reads a whole regular file; the error names the path and the reason.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

// Creates the directory (and its parents) when missing and gives it mode 0700 (a failure
// to set the mode is ignored).
std::expected<void, std::string> ensure_private_dir(const std::filesystem::path& dir);

// The first "NAME.bak", "NAME.bak.1", ... that does not exist yet: where a file that
// cannot be used is kept aside before anything replaces it.
std::filesystem::path free_backup_path(const std::filesystem::path& target);

// The name of the temporary file write_file_atomic uses for a target.
std::filesystem::path atomic_temp_path(const std::filesystem::path& target);

// Removes the temporary files ".NAME.tmp.PID" in `dir` whose process no longer runs:
// what saves left behind when their process was killed. Files of live processes (a
// second instance saving right now) stay. Answers how many were removed.
std::size_t remove_stale_temp_files(const std::filesystem::path& dir);

// Test seam: when set, called by write_file_atomic after the content is written and
// before it is flushed, with the target's path. A non-zero errno it answers makes the
// write fail as the flush would; it may also block, to stand for a slow disk. Pass an
// empty function to remove it.
void set_atomic_write_hook(std::function<int(const std::filesystem::path&)> hook);

}  // namespace kiroe::util
