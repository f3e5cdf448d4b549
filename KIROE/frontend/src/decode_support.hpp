// The strict readers behind every model decoder. An ObjectReader walks one JSON
// object; each read stores into the target or records the first failure, after which
// every further read does nothing, so a decoder reads like the model's field list and
// checks ok() once at the end. Null counts as absent everywhere.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiroe/util/strict_json.hpp"

namespace kiroe::frontend::detail {

using util::json::Value;

class ObjectReader {
 public:
  ObjectReader(const Value& v, std::string_view model) : obj_(v) {
    if (!v.is_object()) fail(util::json::invalid_type(v, "struct " + std::string(model)));
  }

  bool ok() const { return !error_; }
  const std::string& error() const { return *error_; }
  void fail(std::string message) {
    if (!error_) error_ = std::move(message);
  }

  // Required: present and not null.
  template <class T>
  void req(std::string_view key, T& out) {
    if (error_) return;
    const Value* v = obj_.find(key);
    if (v == nullptr || v->is_null()) {
      fail("missing field `" + std::string(key) + "`" + util::json::at(obj_.end_pos()));
      return;
    }
    read(*v, out);
  }
  // Optional with a default: absent or null leaves `out` as it is.
  template <class T>
  void opt_keep(std::string_view key, T& out) {
    if (error_) return;
    const Value* v = obj_.find(key);
    if (v == nullptr || v->is_null()) return;
    read(*v, out);
  }
  template <class T>
  void opt(std::string_view key, std::optional<T>& out) {
    if (error_) return;
    const Value* v = obj_.find(key);
    if (v == nullptr || v->is_null()) {
      out.reset();
      return;
    }
    T value{};
    read(*v, value);
    if (!error_) out = std::move(value);
  }

 private:
  template <class T>
  void take(std::expected<T, std::string> r, T& out) {
    if (r)
      out = std::move(*r);
    else
      fail(std::move(r.error()));
  }
  void read(const Value& v, bool& out) { take(util::json::get_bool(v), out); }
  void read(const Value& v, std::int64_t& out) { take(util::json::get_integer<std::int64_t>(v), out); }
  void read(const Value& v, std::uint64_t& out) { take(util::json::get_integer<std::uint64_t>(v), out); }
  void read(const Value& v, std::string& out) {
    auto s = util::json::get_string(v);
    if (s)
      out.assign(*s);
    else
      fail(std::move(s.error()));
  }
  void read(const Value& v, std::vector<std::string>& out) { take(util::json::get_string_array(v), out); }
  // Nested models and arrays of them: decoded by a free function decode_value(v, out)
  // found for the model type.
  template <class T>
  void read(const Value& v, std::vector<T>& out) {
    if (!v.is_array()) {
      fail(util::json::invalid_type(v, "a sequence"));
      return;
    }
    std::vector<T> items;
    items.reserve(v.items().size());
    for (const Value& item : v.items()) {
      T t{};
      if (auto e = decode_value(item, t); !e) {
        fail(std::move(e.error()));
        return;
      }
      items.push_back(std::move(t));
    }
    out = std::move(items);
  }
  template <class T>
  void read(const Value& v, T& out) {
    if (auto e = decode_value(v, out); !e) fail(std::move(e.error()));
  }

  const Value& obj_;
  std::optional<std::string> error_;
};

inline std::expected<void, std::string> finish(const ObjectReader& r) {
  if (!r.ok()) return std::unexpected(r.error());
  return {};
}

// Parses the whole text strictly, then decodes its one value.
template <class T>
std::expected<T, std::string> decode_text(std::string_view json) {
  auto v = util::json::parse(json);
  if (!v) return std::unexpected(std::move(v.error()));
  T out{};
  if (auto e = decode_value(*v, out); !e) return std::unexpected(std::move(e.error()));
  return out;
}

// nlohmann throws on invalid UTF-8; that is the one way encoding fails.
inline std::expected<std::string, std::string> dump_compact(const nlohmann::ordered_json& j) {
  try {
    return j.dump();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string("cannot encode: ") + e.what());
  }
}

}  // namespace kiroe::frontend::detail

namespace kiroe::frontend::detail {

template <class T>
std::expected<std::vector<T>, std::string> decode_list_text(std::string_view json) {
  auto v = util::json::parse(json);
  if (!v) return std::unexpected(std::move(v.error()));
  if (!v->is_array()) return std::unexpected(util::json::invalid_type(*v, "a sequence"));
  std::vector<T> out;
  out.reserve(v->items().size());
  for (const Value& item : v->items()) {
    T t{};
    if (auto e = decode_value(item, t); !e) return std::unexpected(std::move(e.error()));
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace kiroe::frontend::detail
