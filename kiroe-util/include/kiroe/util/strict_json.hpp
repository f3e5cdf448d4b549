// The engine's one JSON reader. Everything the engine reads as JSON (overlay
// dictionaries, user-dictionary imports, "config.json", "profile.json") goes through
// it, so that all of them refuse the same things:
//   - a leading byte-order mark, text after the value, invalid UTF-8 (raw or through
//     lone surrogate escapes), control characters inside strings, nesting deeper than
//     128 levels;
//   - a repeated key, either anywhere in the document (DuplicateKeys::Reject) or only
//     among the keys a record lists (RecordReader over a tree parsed with Keep).
// Objects keep their members in document order. Numbers keep their lexical class:
// an integer without fraction or exponent is Unsigned (>= 0) or Signed (< 0) when it
// fits 64 bits, anything else is Float, so a "version" read as an unsigned integer
// refuses 1.0, 1e0 and -1.
//
// Messages follow one pattern so callers can prefix them ("invalid overlay JSON: "):
//   "missing field `version` at line 3 column 1"
//   "duplicate field `version` at line 2 column 3"
//   "invalid type: string \"x\", expected u16 at line 4 column 12"
//   "invalid value: integer `40000`, expected i16 at line 4 column 12"
//   "invalid length 1, expected struct OverlayJaInput with 5 elements at line 1 column 2"
// Lines and columns are 1-based; columns count bytes from the start of the line.
//
// Values are plain immutable data once parsed; reading is a pure function, safe on
// any thread.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiroe::util::json {

struct Position {
  std::uint32_t line = 1;
  std::uint32_t column = 1;
  friend bool operator==(const Position&, const Position&) = default;
};

// " at line L column C", the suffix every message carries.
std::string at(Position pos);

enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

struct Member;

class Value {
 public:
  Value() = default;

  Kind kind() const noexcept { return kind_; }
  // Where the value begins, and (for arrays and objects) just past its closing bracket;
  // a missing field is reported at the end of its object.
  Position pos() const noexcept { return pos_; }
  Position end_pos() const noexcept { return end_; }

  bool is_null() const noexcept { return kind_ == Kind::Null; }
  bool is_bool() const noexcept { return kind_ == Kind::Bool; }
  bool is_integer() const noexcept { return kind_ == Kind::Unsigned || kind_ == Kind::Signed; }
  bool is_number() const noexcept { return is_integer() || kind_ == Kind::Float; }
  bool is_string() const noexcept { return kind_ == Kind::String; }
  bool is_array() const noexcept { return kind_ == Kind::Array; }
  bool is_object() const noexcept { return kind_ == Kind::Object; }

  // Raw accessors; each requires the matching kind (checked only by assertion).
  bool bool_value() const noexcept { return b_; }
  std::uint64_t unsigned_value() const noexcept { return u_; }
  std::int64_t signed_value() const noexcept { return i_; }
  double float_value() const noexcept;  // any number kind
  const std::string& string_value() const noexcept { return s_; }
  const std::vector<Value>& items() const noexcept { return items_; }
  const std::vector<Member>& members() const noexcept { return members_; }

  // The first member with this key; nullptr when absent or when this is not an object.
  const Value* find(std::string_view key) const noexcept;

 private:
  friend class Parser;
  Kind kind_ = Kind::Null;
  bool b_ = false;
  std::uint64_t u_ = 0;
  std::int64_t i_ = 0;
  double f_ = 0.0;
  Position pos_{};
  Position end_{};
  std::string s_;
  std::vector<Value> items_;
  std::vector<Member> members_;
};

struct Member {
  std::string key;
  Position key_pos;
  Value value;
};

enum class DuplicateKeys : std::uint8_t {
  Reject,  // any key repeated in one object fails the parse with "duplicate field"
  Keep,    // members are kept as written; RecordReader checks the keys it lists
};

// Parses exactly one JSON value surrounded only by JSON white space (space, tab, line
// feed, carriage return).
std::expected<Value, std::string> parse(std::string_view text, DuplicateKeys duplicates = DuplicateKeys::Reject);

// How a value shows in a type message: string "abc", integer `5`, floating point `1.5`,
// boolean `true`, null, sequence, map.
std::string describe(const Value& v);
// "invalid type: <describe(v)>, expected <expected> at line L column C".
std::string invalid_type(const Value& v, std::string_view expected);

template <std::integral T>
constexpr std::string_view integer_type_name() {
  if constexpr (std::same_as<T, bool>)
    return "a boolean";
  else if constexpr (std::is_signed_v<T>) {
    if constexpr (sizeof(T) == 1)
      return "i8";
    else if constexpr (sizeof(T) == 2)
      return "i16";
    else if constexpr (sizeof(T) == 4)
      return "i32";
    else
      return "i64";
  } else {
    if constexpr (sizeof(T) == 1)
      return "u8";
    else if constexpr (sizeof(T) == 2)
      return "u16";
    else if constexpr (sizeof(T) == 4)
      return "u32";
    else
      return "u64";
  }
}

// Typed reads with the standard messages. Integers must be written without fraction or
// exponent and lie in T's range ("invalid value: integer `-1`, expected u32").
std::expected<bool, std::string> get_bool(const Value& v);
std::expected<std::string_view, std::string> get_string(const Value& v);
std::expected<std::span<const Value>, std::string> get_array(const Value& v);  // "a sequence"
std::expected<std::vector<std::string>, std::string> get_string_array(const Value& v);

namespace detail {
std::string out_of_range(const Value& v, std::string_view expected);
}

template <std::integral T>
requires(!std::same_as<T, bool>) std::expected<T, std::string> get_integer(const Value& v) {
  constexpr std::string_view name = integer_type_name<T>();
  if (v.kind() == Kind::Unsigned) {
    if (v.unsigned_value() > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      return std::unexpected(detail::out_of_range(v, name));
    return static_cast<T>(v.unsigned_value());
  }
  if (v.kind() == Kind::Signed) {
    const std::int64_t x = v.signed_value();
    if constexpr (std::is_unsigned_v<T>) {
      if (x < 0) return std::unexpected(detail::out_of_range(v, name));
    } else {
      if (x < static_cast<std::int64_t>(std::numeric_limits<T>::min()))
        return std::unexpected(detail::out_of_range(v, name));
    }
    return static_cast<T>(x);
  }
  return std::unexpected(invalid_type(v, name));
}

// One field a record lists: its key and whether it has no default.
struct FieldSpec {
  std::string_view key;
  bool required = false;
};

enum class RecordShape : std::uint8_t {
  ObjectOrArray,  // an object, or an array of the field values in field order
  ObjectOnly,
};

// Reads one JSON value as a record with the listed fields, the way every engine file
// is read: unlisted keys are skipped whatever their value, a listed key given twice
// fails with "duplicate field", the first missing required field (in field order)
// fails with "missing field". In the array form, values missing at the end take their
// defaults; an array shorter than the required leading fields, or longer than the
// field list, fails with "invalid length N, expected struct NAME with K elements".
// A value of any other shape fails with "invalid type: ..., expected struct NAME".
// The reader points into `v`, which must outlive it.
class RecordReader {
 public:
  static std::expected<RecordReader, std::string> read(const Value& v, std::string_view record_name,
                                                       std::span<const FieldSpec> fields,
                                                       RecordShape shape = RecordShape::ObjectOrArray);

  // The value given for field i, or nullptr when the field is absent (a JSON null that
  // was written is returned as a Null value). Required fields are never absent.
  const Value* get(std::size_t i) const noexcept { return i < values_.size() ? values_[i] : nullptr; }

  // Typed reads of field i; an absent field gives the fallback, a present one must
  // have the field's type (null included: only the optional_* reads accept it).
  std::expected<bool, std::string> bool_or(std::size_t i, bool fallback) const;
  std::expected<std::string, std::string> string_or(std::size_t i, std::string_view fallback) const;
  template <std::integral T>
  std::expected<T, std::string> integer_or(std::size_t i, T fallback) const {
    const Value* v = get(i);
    if (v == nullptr) return fallback;
    return get_integer<T>(*v);
  }
  // Absent and null both give nullopt.
  template <std::integral T>
  std::expected<std::optional<T>, std::string> optional_integer(std::size_t i) const {
    const Value* v = get(i);
    if (v == nullptr || v->is_null()) return std::optional<T>{};
    auto r = get_integer<T>(*v);
    if (!r) return std::unexpected(std::move(r.error()));
    return std::optional<T>{*r};
  }

 private:
  std::vector<const Value*> values_;
};

}  // namespace kiroe::util::json
