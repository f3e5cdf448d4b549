/*
 * Decides whether an offered version label is newer than the one in use, and turns labels into
 * text fit for file names. compare_version strips both labels, splits them into parts and lets the
 * first differing pair decide: by value if both are integers, otherwise through
 * compare_numeric_text. The pieces are views into the caller's strings, so nothing is copied and
 * none may outlive the call. safe_slug works on its own.
 */
#include "kiroe/services/version_order.hpp"

#include <charconv>
#include <cstdint>
#include <vector>

#include "kiroe/util/text.hpp"
#include "kiroe/util/utf8.hpp"

namespace kiroe::services {
namespace {

std::string_view normalise(std::string_view label) {
  label = util::trim(label);
  if (!label.empty() && (label.front() == 'v' || label.front() == 'V')) label.remove_prefix(1);
  return label;
}

// Empty parts are dropped, so "1..2" splits like "1.2". The loop runs one step past the last
// character to close the final part.
std::vector<std::string_view> split_parts(std::string_view label) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= label.size(); ++i) {
    if (i == label.size() || label[i] == '.' || label[i] == '-' || label[i] == '_') {
      if (i > start) parts.push_back(label.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// A leading "+" is removed because from_chars does not accept one. Digits too large for 64 bits
// give nullopt, and the caller then compares the parts as text, where a digit run may have any
// length.
std::optional<std::int64_t> as_integer(std::string_view part) {
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  for (char c : part) {
    if (!util::is_ascii_digit(c)) return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
  return value;
}

// Character order, except that runs of digits compare by their value ("a9" < "a10").
int compare_numeric_text(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (util::is_ascii_digit(a[i]) && util::is_ascii_digit(b[j])) {
      std::size_t ie = i, je = j;
      while (ie < a.size() && util::is_ascii_digit(a[ie])) ++ie;
      while (je < b.size() && util::is_ascii_digit(b[je])) ++je;
      std::string_view da = a.substr(i, ie - i), db = b.substr(j, je - j);
      while (da.size() > 1 && da.front() == '0') da.remove_prefix(1);
      while (db.size() > 1 && db.front() == '0') db.remove_prefix(1);
      // Without leading zeros the longer run is the larger number, and runs of equal length order
      // as text, so nothing can overflow. "007" against "10" becomes "7" against "10" and is
      // smaller; "01" and "1" are equal and the scan goes on.
      if (da.size() != db.size()) return da.size() < db.size() ? -1 : 1;
      if (int c = da.compare(db); c != 0) return c < 0 ? -1 : 1;
      i = ie;
      j = je;
      continue;
    }
    // next_code_point also moves i and j past the character it reads, which is what advances the
    // loop here.
    const char32_t ca = util::next_code_point(a, i), cb = util::next_code_point(b, j);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // One text is the beginning of the other; the longer one is greater.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

}  // namespace

// With no current version, a blank one or "bundled", whatever is offered counts as newer. A part
// missing on one side is read as "0", so "v1.2" and "1.2.0" are the same, while "1.10" is newer
// than "1.9" because 10 exceeds 9.
VersionOrder compare_version(std::string_view remote, std::optional<std::string_view> current) {
  if (!current || util::trim(*current).empty() || *current == "bundled") return VersionOrder::Newer;
  const std::string_view r = normalise(remote), c = normalise(*current);
  if (r == c) return VersionOrder::Same;
  const auto rp = split_parts(r), cp = split_parts(c);
  for (std::size_t k = 0; k < std::max(rp.size(), cp.size()); ++k) {
    const std::string_view a = k < rp.size() ? rp[k] : "0";
    const std::string_view b = k < cp.size() ? cp[k] : "0";
    const auto ai = as_integer(a), bi = as_integer(b);
    if (ai && bi) {
      if (*ai == *bi) continue;
      return *ai > *bi ? VersionOrder::Newer : VersionOrder::Older;
    }
    if (a == b) continue;
    return compare_numeric_text(a, b) > 0 ? VersionOrder::Newer : VersionOrder::Older;
  }
  return VersionOrder::Same;
}

// Keeps ASCII letters, digits, ".", "_" and "-", and puts one "_" for each other character,
// however many bytes it took. Path separators therefore cannot survive, and the result is never
// empty.
std::string safe_slug(std::string_view version) {
  std::string s;
  for (std::size_t i = 0; i < version.size();) {
    const char32_t cp = util::next_code_point(version, i);
    const bool keep = cp < 0x80 && (util::is_ascii_alnum(static_cast<char>(cp)) || cp == '.' || cp == '_' || cp == '-');
    s.push_back(keep ? static_cast<char>(cp) : '_');
  }
  // Each pair of dots becomes one "_", so "1...2" turns into "1_.2" and no ".." is left to be read
  // as a parent folder.
  while (s.find("..") != std::string::npos) {
    std::string next;
    for (std::size_t i = 0; i < s.size();) {
      if (s[i] == '.' && i + 1 < s.size() && s[i + 1] == '.') {
        next.push_back('_');
        i += 2;
      } else {
        next.push_back(s[i++]);
      }
    }
    s = std::move(next);
  }
  while (!s.empty() && s.front() == '.') s.erase(0, 1);
  while (!s.empty() && s.back() == '.') s.pop_back();
  // Only ASCII is left by now, so the cut cannot split a multi-byte character.
  if (s.size() > 48) s.resize(48);
  // Cutting at 48 may leave a trailing "." again; that is harmless in a file name that
  // continues with "-" and the digest.
  return s.empty() ? "v" : s;
}

}  // namespace kiroe::services
