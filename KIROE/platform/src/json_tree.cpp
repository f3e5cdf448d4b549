// Conversion of the strict reader's values into nlohmann trees, and guarded dumping.
#include "json_tree.hpp"

namespace kiroe::platform::detail {

// Copies the tree recursively, so the result does not depend on `v`. Signed and unsigned integers
// take separate cases, so values above the signed 64-bit range keep their exact value.
nlohmann::json to_nlohmann(const util::json::Value& v) {
  using util::json::Kind;
  switch (v.kind()) {
    case Kind::Null: return nullptr;
    case Kind::Bool: return v.bool_value();
    case Kind::Unsigned: return v.unsigned_value();
    case Kind::Signed: return v.signed_value();
    case Kind::Float: return v.float_value();
    case Kind::String: return v.string_value();
    case Kind::Array: {
      nlohmann::json a = nlohmann::json::array();
      for (const auto& item : v.items()) a.push_back(to_nlohmann(item));
      return a;
    }
    case Kind::Object: {
      nlohmann::json o = nlohmann::json::object();
      // The strict reader refuses repeated keys, so this assignment does not overwrite an earlier
      // member.
      for (const auto& m : v.members()) o[m.key] = to_nlohmann(m.value);
      return o;
    }
  }
  return nullptr;
}

std::expected<std::string, std::string> dump_json(const nlohmann::json& j, int indent) {
  try {
    // nlohmann throws on strings that are not valid UTF-8. The exception is turned into an error
    // value here, so callers need no handler.
    return j.dump(indent);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string("cannot write JSON: ") + e.what());
  }
}

}  // namespace kiroe::platform::detail
