// libplist in and out. Every plist_t made here is freed by a PlistPtr.
#include "kiroe/platform/property_list.hpp"

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>

#include "kiroe/util/file_io.hpp"
#include "kiroe/util/utf8.hpp"

namespace kiroe::platform {
namespace {

struct PlistFree {
  void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// Takes over a string allocated by libplist, copies it and frees it. Null gives an empty string,
// and freeing null is harmless.
std::string take_string(char* s) {
  std::string out = s != nullptr ? s : "";
  std::free(s);
  return out;
}

// Only reads the nodes: children belong to their container, so nothing obtained from the tree is
// freed here except copied strings and the iterator.
nlohmann::json to_json(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
      nlohmann::json o = nlohmann::json::object();
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      for (;;) {
        char* key = nullptr;
        plist_t val = nullptr;
        plist_dict_next_item(node, it, &key, &val);
        // A null value marks the end of the dictionary.
        if (val == nullptr) {
          std::free(key);
          break;
        }
        o[take_string(key)] = to_json(val);
      }
      // libplist allocates the iterator and leaves it to the caller to free.
      std::free(it);
      return o;
    }
    case PLIST_ARRAY: {
      nlohmann::json a = nlohmann::json::array();
      const uint32_t n = plist_array_get_size(node);
      for (uint32_t i = 0; i < n; ++i) a.push_back(to_json(plist_array_get_item(node, i)));
      return a;
    }
    case PLIST_STRING: {
      char* s = nullptr;
      plist_get_string_val(node, &s);
      return take_string(s);
    }
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return b != 0;
    }
    case PLIST_UINT: {
      uint64_t u = 0;
      plist_get_uint_val(node, &u);
      return u;
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return d;
    }
    // Node types without a case above, dates and binary data among them, become null. from_json
    // refuses null, so such a list can be read but not written back unless those values are
    // replaced.
    default: return nullptr;
  }
}

std::expected<PlistPtr, std::string> from_json(const nlohmann::json& j) {
  if (j.is_object()) {
    PlistPtr d(plist_new_dict());
    for (const auto& [k, v] : j.items()) {
      auto item = from_json(v);
      if (!item) return item;
      // The dictionary takes ownership of the item, so the item's own pointer must let go of it or
      // it would be freed twice. If a later member fails, `d` frees everything added so far.
      // Arrays below work the same way.
      plist_dict_set_item(static_cast<plist_t>(d.get()), k.c_str(), static_cast<plist_t>(item->release()));
    }
    return d;
  }
  if (j.is_array()) {
    PlistPtr a(plist_new_array());
    for (const auto& v : j) {
      auto item = from_json(v);
      if (!item) return item;
      plist_array_append_item(static_cast<plist_t>(a.get()), static_cast<plist_t>(item->release()));
    }
    return a;
  }
  if (j.is_string()) {
    const auto& s = j.get_ref<const std::string&>();
    if (!util::is_valid_utf8(s)) return std::unexpected(std::string("string is not valid UTF-8"));
    return PlistPtr(plist_new_string(s.c_str()));
  }
  if (j.is_boolean()) return PlistPtr(plist_new_bool(j.get<bool>() ? 1 : 0));
  // Must come before the next test, because is_number_integer is also true for unsigned values,
  // and those above the signed range would not survive the int64_t step.
  if (j.is_number_unsigned()) return PlistPtr(plist_new_uint(j.get<uint64_t>()));
  if (j.is_number_integer()) {
    // libplist keeps integers as 64-bit patterns; negative values round-trip as such.
    return PlistPtr(plist_new_uint(static_cast<uint64_t>(j.get<int64_t>())));
  }
  if (j.is_number_float()) return PlistPtr(plist_new_real(j.get<double>()));
  return std::unexpected(std::string("a property list cannot hold null"));
}

}  // namespace

std::expected<nlohmann::json, std::string> parse_property_list(std::string_view bytes) {
  if (bytes.empty()) return std::unexpected(std::string("empty property list"));
  // libplist takes the length as 32 bits. A larger size would be cut by the cast below, and only
  // part of the data would be parsed.
  if (bytes.size() > std::numeric_limits<uint32_t>::max())
    return std::unexpected(std::string("property list too large"));
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  // The root pointer is the failure signal: it stays null when the bytes cannot be parsed.
  if (root == nullptr) return std::unexpected(std::string("not a property list"));
  // Frees the whole tree after to_json has copied it, and also if the copying throws.
  PlistPtr owner(root);
  return to_json(root);
}

std::expected<nlohmann::json, std::string> read_property_list(const std::filesystem::path& path) {
  auto bytes = util::read_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  auto tree = parse_property_list(*bytes);
  // Parse errors do not know which file they came from, so the path is put in front.
  if (!tree) return std::unexpected(path.string() + ": " + tree.error());
  return tree;
}

std::expected<std::string, std::string> write_property_list(const nlohmann::json& value, PropertyListFormat format) {
  auto node = from_json(value);
  if (!node) return std::unexpected(node.error());
  char* out = nullptr;
  uint32_t len = 0;
  if (format == PropertyListFormat::Xml) {
    plist_to_xml(static_cast<plist_t>(node->get()), &out, &len);
  } else {
    plist_to_bin(static_cast<plist_t>(node->get()), &out, &len);
  }
  // `out` stays null when libplist could not produce any text, so no length is trusted before this
  // test.
  if (out == nullptr) return std::unexpected(std::string("cannot write property list"));
  // Copied by length because the binary format may contain NUL bytes. The buffer is then returned
  // through the free function that matches its format.
  std::string bytes(out, len);
  if (format == PropertyListFormat::Xml)
    plist_to_xml_free(out);
  else
    plist_to_bin_free(out);
  return bytes;
}

}  // namespace kiroe::platform
