// Version labels as the dictionary updater reads them: compare_version decides whether
// a manifest's artifact is newer than the one in use, and safe_slug turns a label into
// the part of a file name that names the version. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiroe::services {

enum class VersionOrder { Newer, Same, Older };

// `remote` against `current`. Nothing to compare with (absent, blank or "bundled")
// counts as Newer. Labels are split at ".", "-" and "_" after one leading "v"; parts
// compare as integers when both are, else as text with digit runs compared by value; a
// missing part counts as "0", so "1.0" equals "1" and "1.0-beta" is newer than "1.0".
VersionOrder compare_version(std::string_view remote, std::optional<std::string_view> current);

// ASCII letters, digits, ".", "_" and "-" stay, anything else becomes "_"; ".." never
// survives (so a slug can never name a parent folder), nor a leading or trailing ".";
// at most 48 characters; never empty ("v").
std::string safe_slug(std::string_view version);

}  // namespace kiroe::services
