// Strict JSON reader: a recursive-descent parser over the raw bytes, so that every
// refusal (byte-order mark, repeated key, bad UTF-8, trailing text) is ours to make
// and every message carries the line and column where reading stopped. Line breaks
// can only occur in white space between tokens (a raw line feed inside a string is a
// control character and refused), so the line count is kept in the white-space skipper.
#include "kiroe/util/strict_json.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <unordered_set>

#include "kiroe/util/utf8.hpp"

namespace kiroe::util::json {

namespace {
// Deep enough for any file the engine reads, shallow enough that "[[[[…" in a 16 MiB
// overlay cannot exhaust the stack.
constexpr int kMaxDepth = 128;

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
}  // namespace

std::string at(Position pos) {
  return " at line " + std::to_string(pos.line) + " column " + std::to_string(pos.column);
}

// Integers are widened to double, so a magnitude above 2^53 may be rounded. Other kinds return f_,
// which parse_number fills for Kind::Float alone, so check the kind before relying on the result.
double Value::float_value() const noexcept {
  switch (kind_) {
    case Kind::Unsigned: return static_cast<double>(u_);
    case Kind::Signed: return static_cast<double>(i_);
    default: return f_;
  }
}

// Linear scan in document order, so when repeated keys were kept the first one wins: {"a": 1, "a":
// 2} yields 1. The pointer refers into members_ and must not outlive this value.
const Value* Value::find(std::string_view key) const noexcept {
  if (kind_ != Kind::Object) return nullptr;
  for (const Member& m : members_)
    if (m.key == key) return &m.value;
  return nullptr;
}

// Holds the state for reading one text once: p_ advances over t_, while line_ and line_start_ turn
// it into a position on demand. A parse method that fails stores its message in err_ and returns
// false, and its callers pass the false straight up, so the first error is the one run() reports.
class Parser {
 public:
  Parser(std::string_view text, DuplicateKeys dup) : t_(text), dup_(dup) {}

  std::expected<Value, std::string> run() {
    // Tested before anything else, since the mark would otherwise surface as a vague "expected
    // value".
    if (t_.starts_with("\xEF\xBB\xBF")) return fail("byte order mark is not allowed");
    skip_ws();
    Value v;
    if (!parse_value(v, 0)) return std::unexpected(std::move(err_));
    skip_ws();
    if (p_ != t_.size()) return fail("trailing characters");
    return v;
  }

 private:
  // Columns start at 1 and count bytes, not characters: with line_start_ at 5 and p_ at 7 the
  // column is 3, and a three-byte kana moves it by three.
  Position here() const { return Position{line_, static_cast<std::uint32_t>(p_ - line_start_ + 1)}; }
  std::unexpected<std::string> fail(std::string_view what) { return std::unexpected(std::string(what) + at(here())); }
  // Returns false in every case, so a parse method can record the message and stop with a single
  // return statement.
  bool error(std::string_view what) {
    err_ = std::string(what) + at(here());
    return false;
  }
  // For faults noticed after reading has moved on, such as a repeated key, where here() would
  // point too far right.
  bool error_at(std::string what, Position pos) {
    err_ = std::move(what) + at(pos);
    return false;
  }

  // The byte after a line feed becomes column 1 of the next line. A carriage return is skipped
  // without starting a line, so a CR LF pair counts once.
  void skip_ws() {
    while (p_ < t_.size() && is_ws(t_[p_])) {
      if (t_[p_] == '\n') {
        ++line_;
        line_start_ = p_ + 1;
      }
      ++p_;
    }
  }

  bool eof_error() { return error("EOF while parsing a value"); }

  bool parse_value(Value& v, int depth) {
    if (p_ >= t_.size()) return eof_error();
    // Taken before any byte of the value is consumed; parse_number also needs it to report an
    // overflow at the number's first character.
    v.pos_ = here();
    const char c = t_[p_];
    switch (c) {
      case '{': return parse_object(v, depth + 1);
      case '[': return parse_array(v, depth + 1);
      case '"': v.kind_ = Kind::String; return parse_string(v.s_);
      case 't': return parse_literal(v, "true", Kind::Bool, true);
      case 'f': return parse_literal(v, "false", Kind::Bool, false);
      case 'n': return parse_literal(v, "null", Kind::Null, false);
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return parse_number(v);
        return error("expected value");
    }
  }

  // Compares byte by byte so that the error points at the first mismatch: "trxe" stops at column
  // 3. Letters after a complete word, as in "truex", are left for the caller, which refuses them
  // as trailing characters or a missing separator.
  bool parse_literal(Value& v, std::string_view word, Kind kind, bool b) {
    for (char w : word) {
      if (p_ >= t_.size()) return eof_error();
      if (t_[p_] != w) return error("expected ident");
      ++p_;
    }
    v.kind_ = kind;
    v.b_ = b;
    v.end_ = here();
    return true;
  }

  // Walks the JSON grammar by hand first, because from_chars would accept forms JSON forbids, such
  // as "01" or "1.". The span from start to p_ is then converted: whole numbers try a 64-bit
  // integer, and whatever has a fraction or exponent, or does not fit, becomes Kind::Float.
  bool parse_number(Value& v) {
    const std::size_t start = p_;
    bool integral = true;
    if (t_[p_] == '-') ++p_;
    if (p_ >= t_.size()) return eof_error();
    if (t_[p_] == '0') {
      ++p_;
      if (p_ < t_.size() && t_[p_] >= '0' && t_[p_] <= '9') return error("invalid number");
    } else if (t_[p_] >= '1' && t_[p_] <= '9') {
      while (p_ < t_.size() && t_[p_] >= '0' && t_[p_] <= '9') ++p_;
    } else {
      return error("invalid number");
    }
    if (p_ < t_.size() && t_[p_] == '.') {
      integral = false;
      ++p_;
      if (p_ >= t_.size()) return eof_error();
      if (!(t_[p_] >= '0' && t_[p_] <= '9')) return error("invalid number");
      while (p_ < t_.size() && t_[p_] >= '0' && t_[p_] <= '9') ++p_;
    }
    if (p_ < t_.size() && (t_[p_] == 'e' || t_[p_] == 'E')) {
      integral = false;
      ++p_;
      if (p_ < t_.size() && (t_[p_] == '+' || t_[p_] == '-')) ++p_;
      if (p_ >= t_.size()) return eof_error();
      if (!(t_[p_] >= '0' && t_[p_] <= '9')) return error("invalid number");
      while (p_ < t_.size() && t_[p_] >= '0' && t_[p_] <= '9') ++p_;
    }
    const char* first = t_.data() + start;
    const char* last = t_.data() + p_;
    v.end_ = here();
    if (integral) {
      // The sign alone picks the class, so "-0" is a Signed zero. Converting with the minus in
      // place lets -9223372036854775808 fit, although its magnitude exceeds INT64_MAX.
      if (*first == '-') {
        std::int64_t x = 0;
        auto r = std::from_chars(first, last, x);
        if (r.ec == std::errc() && r.ptr == last) {
          v.kind_ = Kind::Signed;
          v.i_ = x;
          return true;
        }
      } else {
        std::uint64_t x = 0;
        auto r = std::from_chars(first, last, x);
        // 18446744073709551615 passes here; one more sets r.ec and falls through to the
        // floating-point conversion.
        if (r.ec == std::errc() && r.ptr == last) {
          v.kind_ = Kind::Unsigned;
          v.u_ = x;
          return true;
        }
      }
      // Integers beyond 64 bits read as floating point, as in any JSON reader.
    }
    double d = 0.0;
    auto r = std::from_chars(first, last, d);
    // from_chars consumes the whole pattern even when the result is out of range, so such numbers
    // pass this test and are sorted out below.
    if (r.ptr != last || r.ec == std::errc::invalid_argument) return error("invalid number");
    if (r.ec == std::errc::result_out_of_range) {
      // from_chars reports underflow ("1e-400") like overflow; strtod tells them apart
      // (underflow is zero or a subnormal, overflow infinite).
      d = std::strtod(std::string(first, last).c_str(), nullptr);
      // Underflow is kept, so "1e-400" reads as 0.0, while "1e400" is infinite and refused.
      if (std::isinf(d)) return error_at("number out of range", v.pos_);
    }
    v.kind_ = Kind::Float;
    v.f_ = d;
    return true;
  }

  // Reads exactly four digits of either case, shifting in four bits each time: "00e9" goes 0, 0,
  // 14, 233. On a bad digit p_ stays put, so the column names that digit.
  bool hex4(std::uint32_t& out) {
    out = 0;
    for (int k = 0; k < 4; ++k) {
      if (p_ >= t_.size()) return error("EOF while parsing a string");
      const char c = t_[p_];
      std::uint32_t d;
      if (c >= '0' && c <= '9')
        d = static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        d = static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        d = static_cast<std::uint32_t>(c - 'A' + 10);
      else
        return error("invalid escape");
      out = out * 16 + d;
      ++p_;
    }
    return true;
  }

  // Expects p_ on the opening quote and leaves it just past the closing one. Each turn copies a
  // plain run and then handles the byte that ended it: quote, control character or escape. Both
  // keys and values come through here, so out holds unescaped text in either case.
  bool parse_string(std::string& out) {
    ++p_;  // opening quote
    out.clear();
    while (true) {
      // Copy the plain run in one piece; most strings have no escapes.
      std::size_t run = p_;
      while (run < t_.size()) {
        // Without the unsigned cast, bytes from 0x80 up could compare as negative, fall below 0x20
        // and pass for control characters.
        const auto b = static_cast<unsigned char>(t_[run]);
        if (b == '"' || b == '\\' || b < 0x20) break;
        ++run;
      }
      if (run > p_) {
        const std::string_view chunk = t_.substr(p_, run - p_);
        // A run ends at an ASCII byte or the end of the text, so it never cuts a valid multi-byte
        // sequence in two and can be checked by itself.
        if (!is_valid_utf8(chunk)) {
          // Point at the first bad byte.
          std::size_t q = 0;
          while (q < chunk.size()) {
            auto d = decode_utf8(chunk, q);
            if (!d) break;
            q += d->len;
          }
          p_ += q;
          return error("invalid UTF-8 in string");
        }
        out.append(chunk);
        p_ = run;
      }
      if (p_ >= t_.size()) return error("EOF while parsing a string");
      const auto b = static_cast<unsigned char>(t_[p_]);
      if (b == '"') {
        ++p_;
        return true;
      }
      if (b < 0x20) return error("control character (\\u0000-\\u001F) found while parsing a string");
      // Backslash escape.
      ++p_;
      if (p_ >= t_.size()) return error("EOF while parsing a string");
      const char e = t_[p_];
      ++p_;
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return error("lone trailing surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (p_ + 1 >= t_.size() || t_[p_] != '\\' || t_[p_ + 1] != 'u')
              return error("lone leading surrogate in hex escape");
            p_ += 2;
            std::uint32_t lo = 0;
            if (!hex4(lo)) return false;
            if (lo < 0xDC00 || lo > 0xDFFF) return error("lone leading surrogate in hex escape");
            // Each half carries ten bits above the base 0x10000: D83D gives 0x3D << 10 = 0xF400
            // and DE00 gives 0x200, together 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          append_utf8(out, static_cast<char32_t>(cp));
          break;
        }
        // Stepping back makes the column name the letter after the backslash: for a text starting
        // "\x that is column 3.
        default: --p_; return error("invalid escape");
      }
    }
  }

  bool parse_array(Value& v, int depth) {
    // The outermost container has depth 1, and arrays and objects count together, so 128 levels
    // pass and the next is refused before it recurses further.
    if (depth > kMaxDepth) return error("recursion limit exceeded");
    v.kind_ = Kind::Array;
    ++p_;
    skip_ws();
    if (p_ < t_.size() && t_[p_] == ']') {
      ++p_;
      v.end_ = here();
      return true;
    }
    while (true) {
      skip_ws();
      // The empty array has already returned above, so a bracket at this point can only follow a
      // comma.
      if (p_ < t_.size() && t_[p_] == ']') return error("trailing comma");
      // Filled in place. The reference stays valid during the recursion because nested values
      // append to their own items_, not to this one.
      Value& item = v.items_.emplace_back();
      if (!parse_value(item, depth)) return false;
      skip_ws();
      if (p_ >= t_.size()) return error("EOF while parsing a list");
      if (t_[p_] == ',') {
        ++p_;
        continue;
      }
      if (t_[p_] == ']') {
        ++p_;
        v.end_ = here();
        return true;
      }
      return error("expected `,` or `]`");
    }
  }

  bool parse_object(Value& v, int depth) {
    if (depth > kMaxDepth) return error("recursion limit exceeded");
    v.kind_ = Kind::Object;
    ++p_;
    skip_ws();
    if (p_ < t_.size() && t_[p_] == '}') {
      ++p_;
      v.end_ = here();
      return true;
    }
    // Small objects are the rule and a linear scan beats hashing for them; a set of
    // the keys is built only once an object grows past 16 members.
    std::unordered_set<std::string> seen;
    while (true) {
      skip_ws();
      if (p_ >= t_.size()) return error("EOF while parsing an object");
      if (t_[p_] == '}') return error("trailing comma");
      if (t_[p_] != '"') return error("key must be a string");
      Member& m = v.members_.emplace_back();
      // Recorded before parse_string moves p_, so that a duplicate is reported at the key's
      // opening quote.
      m.key_pos = here();
      if (!parse_string(m.key)) return false;
      if (dup_ == DuplicateKeys::Reject) {
        bool repeated = false;
        if (v.members_.size() <= 16) {
          // m is already the last entry of members_; the scan stops short of it, or every key
          // would match itself.
          for (std::size_t k = 0; k + 1 < v.members_.size(); ++k)
            if (v.members_[k].key == m.key) repeated = true;
        } else {
          // The set is empty only at the seventeenth member, when the sixteen earlier keys are
          // loaded. From then on each key costs one insert, and a refused insert means a repeat.
          if (seen.empty())
            for (std::size_t k = 0; k + 1 < v.members_.size(); ++k) seen.insert(v.members_[k].key);
          repeated = !seen.insert(m.key).second;
        }
        if (repeated) return error_at("duplicate field `" + m.key + "`", m.key_pos);
      }
      skip_ws();
      if (p_ >= t_.size()) return error("EOF while parsing an object");
      if (t_[p_] != ':') return error("expected `:`");
      ++p_;
      skip_ws();
      if (!parse_value(m.value, depth)) return false;
      skip_ws();
      if (p_ >= t_.size()) return error("EOF while parsing an object");
      if (t_[p_] == ',') {
        ++p_;
        continue;
      }
      if (t_[p_] == '}') {
        ++p_;
        v.end_ = here();
        return true;
      }
      return error("expected `,` or `}`");
    }
  }

  // Borrowed from the caller; keys and strings are copied out while parsing, so the finished Value
  // does not refer back to it.
  std::string_view t_;
  DuplicateKeys dup_;
  std::size_t p_ = 0;
  std::uint32_t line_ = 1;
  // Byte offset of the current line's first byte. It must change together with line_, or columns
  // would be measured from the wrong line.
  std::size_t line_start_ = 0;
  std::string err_;
};

std::expected<Value, std::string> parse(std::string_view text, DuplicateKeys duplicates) {
  return Parser(text, duplicates).run();
}

namespace {
// to_chars writes the shortest text that reads back to the same double, so 1.0 comes out as "1".
// The added ".0" keeps it from looking like an integer, while "1e+30", "inf" and "nan" already
// contain one of the searched letters.
std::string format_float(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  std::string s(buf, r.ptr);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    if (static_cast<unsigned char>(c) < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out.push_back(kHex[(static_cast<unsigned char>(c) >> 4) & 0xF]);
      out.push_back(kHex[static_cast<unsigned char>(c) & 0xF]);
      continue;
    }
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}
}  // namespace

std::string describe(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return v.bool_value() ? "boolean `true`" : "boolean `false`";
    case Kind::Unsigned: return "integer `" + std::to_string(v.unsigned_value()) + "`";
    case Kind::Signed: return "integer `" + std::to_string(v.signed_value()) + "`";
    case Kind::Float: return "floating point `" + format_float(v.float_value()) + "`";
    case Kind::String: return "string " + quote(v.string_value());
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "value";
}

std::string invalid_type(const Value& v, std::string_view expected) {
  return "invalid type: " + describe(v) + ", expected " + std::string(expected) + at(v.pos());
}

namespace detail {
// For a value of the right kind that does not fit, such as 40000 for an i16; hence "invalid value"
// rather than "invalid type".
std::string out_of_range(const Value& v, std::string_view expected) {
  return "invalid value: " + describe(v) + ", expected " + std::string(expected) + at(v.pos());
}
}  // namespace detail

std::expected<bool, std::string> get_bool(const Value& v) {
  if (!v.is_bool()) return std::unexpected(invalid_type(v, "a boolean"));
  return v.bool_value();
}

// The view refers to the string held by v and must not outlive it.
std::expected<std::string_view, std::string> get_string(const Value& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  return std::string_view(v.string_value());
}

std::expected<std::span<const Value>, std::string> get_array(const Value& v) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  return std::span<const Value>(v.items());
}

// All or nothing: the first element that is not a string ends the read, and the error carries that
// element's position, not the list's.
std::expected<std::vector<std::string>, std::string> get_string_array(const Value& v) {
  auto items = get_array(v);
  if (!items) return std::unexpected(std::move(items.error()));
  std::vector<std::string> out;
  out.reserve(items->size());
  for (const Value& item : *items) {
    auto s = get_string(item);
    if (!s) return std::unexpected(std::move(s.error()));
    out.emplace_back(*s);
  }
  return out;
}

// Slot i of values_ ends up pointing at the value for fields[i], or stays null if it was not
// written. Objects are matched by key and arrays by position. The slots point into v, so v must
// outlive the reader.
std::expected<RecordReader, std::string> RecordReader::read(const Value& v, std::string_view record_name,
                                                            std::span<const FieldSpec> fields, RecordShape shape) {
  RecordReader r;
  r.values_.assign(fields.size(), nullptr);
  if (v.is_object()) {
    for (const Member& m : v.members()) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key != m.key) continue;
        // Reached when the text was parsed with DuplicateKeys::Keep. Keys that match no field fall
        // through the loop, so their repeats go unnoticed.
        if (r.values_[i] != nullptr) return std::unexpected("duplicate field `" + m.key + "`" + at(m.key_pos));
        r.values_[i] = &m.value;
        break;
      }
    }
    // Runs in field order, so the first missing field in fields is named, at the position where
    // the object ends. A written null fills its slot and counts as present here.
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].required && r.values_[i] == nullptr)
        return std::unexpected("missing field `" + std::string(fields[i].key) + "`" + at(v.end_pos()));
    return r;
  }
  if (v.is_array() && shape == RecordShape::ObjectOrArray) {
    // One past the last required field: with required, required, optional it is 2, so arrays of
    // two or three elements are accepted. An optional field placed before a required one must
    // therefore be written in array form.
    std::size_t needed = 0;
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].required) needed = i + 1;
    const std::size_t n = v.items().size();
    if (n < needed || n > fields.size())
      return std::unexpected("invalid length " + std::to_string(n) + ", expected struct " + std::string(record_name) +
                             " with " + std::to_string(fields.size()) + " elements" + at(v.pos()));
    for (std::size_t i = 0; i < n; ++i) r.values_[i] = &v.items()[i];
    return r;
  }
  return std::unexpected(invalid_type(v, "struct " + std::string(record_name)));
}

// The fallback covers an absent field only; a written null or a value of another type is an error.
std::expected<bool, std::string> RecordReader::bool_or(std::size_t i, bool fallback) const {
  const Value* v = get(i);
  if (v == nullptr) return fallback;
  return get_bool(*v);
}

std::expected<std::string, std::string> RecordReader::string_or(std::size_t i, std::string_view fallback) const {
  const Value* v = get(i);
  if (v == nullptr) return std::string(fallback);
  auto s = get_string(*v);
  if (!s) return std::unexpected(std::move(s.error()));
  return std::string(*s);
}

}  // namespace kiroe::util::json
