// The signed manifest that names the current overlay, base dictionary and model.
// Decoding is strict about what it uses: a required key that is missing, or any listed
// key with a value of the wrong type, fails the whole manifest (null counts as absent
// for optional keys); keys not listed are ignored. Plain values.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kiroe::services {

struct DictManifest {
  struct OverlayCounts {
    std::optional<std::int64_t> ja, en, corrections;
  };
  struct OverlayEntry {
    std::string version, url, sha256;
    std::optional<std::int64_t> bytes;
    std::optional<OverlayCounts> counts;
  };
  struct BaseEntry {
    std::string version;
    std::int64_t format_version = 0;
    std::optional<std::string> compression;
    std::string url, sha256;
    std::optional<std::string> compressed_sha256;
    std::optional<std::int64_t> uncompressed_bytes, compressed_bytes;
  };
  struct RerankerEntry {
    std::string version, url, sha256;
    std::optional<std::int64_t> bytes;
    std::optional<std::string> license;
  };

  std::int64_t schema_version = 0;
  std::optional<std::string> generated_at;
  std::optional<OverlayEntry> overlay;
  std::optional<BaseEntry> base;
  std::optional<RerankerEntry> reranker;
};

// The error names the first key that failed, for the log.
std::expected<DictManifest, std::string> decode_manifest(std::string_view json);

}  // namespace kiroe::services
