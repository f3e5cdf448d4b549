// Fixed word tables of the literal-span detector. They are constant, shared by every
// conversion and never loaded from a file, so they live here as constexpr arrays.
// Entries are lower-case ASCII; callers lower-case the typed text before comparing.
// Order is significant where a rule takes the first or the longest match, so keep the
// stored order when editing (the tables are searched linearly, never sorted).
#pragma once

#include <array>
#include <string_view>

namespace kiroe::lattice::words {

using namespace std::string_view_literals;

// Source, config, data, archive, image and binary extensions, then twelve host-name
// endings (from "com" on) so that 'example.comwo' style names are read as files too.
// clang-format off
inline constexpr std::array<std::string_view, 76> kFileExtensions = {
    "rs"sv,   "ts"sv,    "tsx"sv,   "js"sv,   "jsx"sv,    "mjs"sv,   "cjs"sv,   "py"sv,
    "go"sv,   "rb"sv,    "swift"sv, "c"sv,    "h"sv,      "cc"sv,    "cpp"sv,   "hpp"sv,
    "java"sv, "kt"sv,    "cs"sv,    "php"sv,  "sh"sv,     "zsh"sv,   "bash"sv,  "sql"sv,
    "html"sv, "css"sv,   "scss"sv,  "json"sv, "toml"sv,   "yaml"sv,  "yml"sv,   "xml"sv,
    "md"sv,   "txt"sv,   "csv"sv,   "tsv"sv,  "env"sv,    "lock"sv,  "log"sv,   "conf"sv,
    "lua"sv,  "ini"sv,   "cfg"sv,   "db"sv,   "sqlite"sv, "plist"sv, "app"sv,   "dmg"sv,
    "zip"sv,  "gz"sv,    "tar"sv,   "png"sv,  "jpg"sv,    "jpeg"sv,  "webp"sv,  "svg"sv,
    "gif"sv,  "pdf"sv,   "wasm"sv,  "dylib"sv, "so"sv,    "dll"sv,   "exe"sv,   "dict"sv,
    "com"sv,  "org"sv,   "net"sv,   "io"sv,   "dev"sv,    "jp"sv,    "ai"sv,    "co"sv,
    "edu"sv,  "gov"sv,   "local"sv, "localhost"sv,
};

// Endings that make a dotted name a host name or an e-mail domain.
inline constexpr std::array<std::string_view, 12> kDomainSuffixes = {
    "localhost"sv, "app"sv, "com"sv, "org"sv, "net"sv, "dev"sv,
    "edu"sv,       "gov"sv, "jp"sv,  "io"sv,  "ai"sv,  "gg"sv,
};

// Unix directory names that users type straight into Japanese ('binwo').
inline constexpr std::array<std::string_view, 21> kSystemDirectories = {
    "hosts"sv, "bin"sv,  "sbin"sv, "etc"sv,  "usr"sv,  "var"sv,     "tmp"sv,
    "opt"sv,   "dev"sv,  "env"sv,  "log"sv,  "lib"sv,  "libexec"sv, "home"sv,
    "root"sv,  "proc"sv, "sys"sv,  "mnt"sv,  "srv"sv,  "boot"sv,    "conf"sv,
};

// Slash commands of coding-agent command lines ('/review', '/add-dir').
inline constexpr std::array<std::string_view, 73> kAgentCommands = {
    "add-dir"sv,  "agent"sv,      "agents"sv,   "boost"sv,    "browser"sv,  "bug"sv,
    "clear"sv,    "compact"sv,    "config"sv,   "context"sv,  "cost"sv,     "debug"sv,
    "diff"sv,     "docs"sv,       "doctor"sv,   "exit"sv,     "export"sv,   "fast"sv,
    "files"sv,    "find"sv,       "goal"sv,     "grill-me"sv, "help"sv,     "hooks"sv,
    "ide"sv,      "init"sv,       "install"sv,  "learn"sv,    "lint"sv,     "login"sv,
    "logout"sv,   "mcp"sv,        "memory"sv,   "model"sv,    "models"sv,   "new"sv,
    "permissions"sv, "plan"sv,    "plugins"sv,  "pr"sv,       "quit"sv,     "refactor"sv,
    "release"sv,  "rename"sv,     "report"sv,   "reset"sv,    "resume"sv,   "review"sv,
    "rewind"sv,   "rules"sv,      "schedule"sv, "search"sv,   "security"sv, "settings"sv,
    "skills"sv,   "stats"sv,      "status"sv,   "statusline"sv, "swarm"sv,  "tasks"sv,
    "teamwork"sv, "terminal"sv,   "test"sv,     "theme"sv,    "think"sv,    "tmp"sv,
    "todos"sv,    "tools"sv,      "undo"sv,     "upgrade"sv,  "usage"sv,    "vim"sv,
    "worktree"sv,
};

// Particles and short function words as typed in romaji: the evidence that a Latin
// word runs straight into Japanese ('#12kara', '/reviewwo').
inline constexpr std::array<std::string_view, 19> kRomajiParticles = {
    "kara"sv, "made"sv, "desu"sv, "nado"sv, "deha"sv, "toha"sv, "nimo"sv,
    "demo"sv, "tte"sv,  "de"sv,   "wo"sv,   "ni"sv,   "ha"sv,   "wa"sv,
    "ga"sv,   "no"sv,   "to"sv,   "mo"sv,   "ka"sv,
};

// The particles without "ka": after an English word 'ka' is too often the start of
// another English or romaji word to count as evidence of Japanese.
inline constexpr std::array<std::string_view, 18> kStrongParticles = {
    "kara"sv, "made"sv, "desu"sv, "nado"sv, "deha"sv, "toha"sv, "nimo"sv,
    "demo"sv, "tte"sv,  "de"sv,   "wo"sv,   "ni"sv,   "ha"sv,   "wa"sv,
    "ga"sv,   "no"sv,   "to"sv,   "mo"sv,
};

// Units that follow a number without a space ('100ms', '4GB', '60fps').
inline constexpr std::array<std::string_view, 34> kNumberUnits = {
    "ms"sv,  "us"sv,  "ns"sv,  "px"sv,   "em"sv,   "rem"sv,  "vh"sv,   "vw"sv,  "pt"sv,
    "pc"sv,  "kb"sv,  "mb"sv,  "gb"sv,   "tb"sv,   "pb"sv,   "kib"sv,  "mib"sv, "gib"sv,
    "hz"sv,  "khz"sv, "mhz"sv, "ghz"sv,  "fps"sv,  "bps"sv,  "kbps"sv, "mbps"sv,
    "gbps"sv, "kg"sv, "mg"sv,  "km"sv,   "cm"sv,   "mm"sv,   "ml"sv,   "dl"sv,
};

// Word sets written into single rules.
inline constexpr std::array<std::string_view, 8> kPreprocessorDirectives = {
    "#else"sv, "#elif"sv, "#ifdef"sv, "#endif"sv, "#define"sv, "#ifndef"sv, "#pragma"sv, "#include"sv,
};

inline constexpr std::array<std::string_view, 15> kTwoByteOperators = {
    "+="sv, "-="sv, "*="sv, "/="sv, "=="sv, "!="sv, "<="sv, ">="sv,
    "&&"sv, "||"sv, "=>"sv, "->"sv, "::"sv, "++"sv, "--"sv,
};

inline constexpr std::array<std::string_view, 4> kOneByteOperators = {"*"sv, "+"sv, ";"sv, "="sv};

// Markers that make a word code even when the rest of it reads as romaji.
inline constexpr std::array<std::string_view, 4> kCodeMarkers = {"::"sv, "->"sv, "++"sv, "--"sv};

// Whole words that mark a space-separated phrase as code ("x += 1"). Unlike the in-word
// markers above, "++" and "--" are not among them.
inline constexpr std::array<std::string_view, 17> kCodeMarkerWords = {
    "+="sv, "-="sv, "*="sv, "/="sv, "=="sv, "!="sv, "<="sv, ">="sv, "&&"sv,
    "||"sv, "=>"sv, "->"sv, "::"sv, "*"sv,  "+"sv,  ";"sv,  "="sv,
};

inline constexpr std::array<std::string_view, 6> kPathOpenings = {
    "http://"sv, "https://"sv, "./"sv, "../"sv, "~/"sv, ".\\"sv,
};

inline constexpr std::array<std::string_view, 3> kDotfileEndings = {"rc"sv, "profile"sv, "ignore"sv};

inline constexpr std::array<std::string_view, 2> kShortCompoundHeads = {"my"sv, "e"sv};
// clang-format on

template <std::size_t N>
constexpr bool contains(const std::array<std::string_view, N>& list, std::string_view w) {
  for (std::string_view e : list) {
    if (e == w) return true;
  }
  return false;
}

}  // namespace kiroe::lattice::words
