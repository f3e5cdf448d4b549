// Streaming gzip decompression on zlib, straight into a file while the SHA-256 of the
// output is computed, so a decompressed dictionary of up to 150 MB is never held in
// memory. Only the first gzip member is read; bytes after it are ignored.
//
// On failure the partly written file stays for the caller to remove (the caller owns
// the destination's name and its clean-up). Thread-safe: no shared state.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kiroe::platform {

enum class GunzipErrorKind {
  EmptyInput,   // nothing to decompress
  StartFailed,  // the inflate stream could not be set up
  Corrupt,      // a damaged or cut-short stream
  TooLarge,     // the output would exceed the limit
  EmptyOutput,  // a valid stream holding no bytes
  Io,           // the destination could not be created, written or flushed
};

struct GunzipError {
  GunzipErrorKind kind;
  std::string message;
};

inline constexpr std::size_t kGunzipChunkBytes = 65536;

// Creates (or truncates) `destination`, writes the decompressed bytes to it, flushes
// it to stable storage and returns their lowercase hexadecimal SHA-256.
std::expected<std::string, GunzipError> gunzip_to_file(std::string_view compressed,
                                                       const std::filesystem::path& destination,
                                                       std::uint64_t max_output_bytes);

}  // namespace kiroe::platform
