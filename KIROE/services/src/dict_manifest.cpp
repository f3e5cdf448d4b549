/*
 * Turns the text of an update manifest into a DictManifest, or into a one-line message saying why
 * it cannot. The small readers each fetch one key and throw Bad when its value is unacceptable;
 * decode_manifest catches that and hands back an error value, so callers see no Bad. The overlay,
 * base and reranker sections may each be absent, but one that is present must carry its required
 * keys or the whole manifest is refused. Keys that are not asked for are ignored.
 */
#include "kiroe/services/dict_manifest.hpp"

#include <nlohmann/json.hpp>

namespace kiroe::services {
namespace {

using nlohmann::json;

// Carries the bare key name up to decode_manifest, without its section: a bad "url" reads the same
// for the overlay and the base.
struct Bad {
  std::string key;
};

// An explicit null counts as an absent key. The returned pointer points into obj, so it is valid
// only as long as that document.
const json* find(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string req_text(const json& obj, const char* key) {
  const json* v = find(obj, key);
  if (!v || !v->is_string()) throw Bad{key};
  return v->get<std::string>();
}

std::optional<std::string> opt_text(const json& obj, const char* key) {
  const json* v = find(obj, key);
  if (!v) return std::nullopt;
  if (!v->is_string()) throw Bad{key};
  return v->get<std::string>();
}

std::optional<std::int64_t> opt_int(const json& obj, const char* key) {
  const json* v = find(obj, key);
  if (!v) return std::nullopt;
  // The parser keeps non-negative integers as unsigned, and one above INT64_MAX would turn
  // negative in the conversion. So 9223372036854775807 passes and 9223372036854775808 throws; 1.0
  // throws too, being a floating-point number.
  if (v->is_number_integer() && !(v->is_number_unsigned() && v->get<std::uint64_t>() > INT64_MAX)) {
    return v->get<std::int64_t>();
  }
  throw Bad{key};
}

std::int64_t req_int(const json& obj, const char* key) {
  auto v = opt_int(obj, key);
  if (!v) throw Bad{key};
  return *v;
}

const json* opt_object(const json& obj, const char* key) {
  const json* v = find(obj, key);
  if (v && !v->is_object()) throw Bad{key};
  return v;
}

}  // namespace

std::expected<DictManifest, std::string> decode_manifest(std::string_view text) {
  // With false, a syntax error gives a discarded value instead of a json exception, which the
  // catch for Bad below would not stop.
  const json j = json::parse(text, nullptr, false);
  if (j.is_discarded()) return std::unexpected("the manifest is not JSON");
  if (!j.is_object()) return std::unexpected("the manifest is not a JSON object");
  try {
    DictManifest m;
    m.schema_version = req_int(j, "schema_version");
    m.generated_at = opt_text(j, "generated_at");
    if (const json* o = opt_object(j, "overlay")) {
      DictManifest::OverlayEntry e;
      e.version = req_text(*o, "version");
      e.url = req_text(*o, "url");
      e.sha256 = req_text(*o, "sha256");
      e.bytes = opt_int(*o, "bytes");
      if (const json* c = opt_object(*o, "counts")) {
        e.counts = DictManifest::OverlayCounts{opt_int(*c, "ja"), opt_int(*c, "en"), opt_int(*c, "corrections")};
      }
      m.overlay = std::move(e);
    }
    if (const json* b = opt_object(j, "base")) {
      DictManifest::BaseEntry e;
      e.version = req_text(*b, "version");
      e.format_version = req_int(*b, "format_version");
      e.compression = opt_text(*b, "compression");
      e.url = req_text(*b, "url");
      e.sha256 = req_text(*b, "sha256");
      e.compressed_sha256 = opt_text(*b, "compressed_sha256");
      e.uncompressed_bytes = opt_int(*b, "uncompressed_bytes");
      e.compressed_bytes = opt_int(*b, "compressed_bytes");
      m.base = std::move(e);
    }
    if (const json* r = opt_object(j, "reranker")) {
      DictManifest::RerankerEntry e;
      e.version = req_text(*r, "version");
      e.url = req_text(*r, "url");
      e.sha256 = req_text(*r, "sha256");
      e.bytes = opt_int(*r, "bytes");
      e.license = opt_text(*r, "license");
      m.reranker = std::move(e);
    }
    return m;
  } catch (const Bad& bad) {
    return std::unexpected("the manifest key \"" + bad.key + "\" is missing or of the wrong type");
  }
}

}  // namespace kiroe::services
