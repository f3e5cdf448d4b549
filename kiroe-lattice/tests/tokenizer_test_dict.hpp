// The dictionary the literal-scan tests run on: the built-in mini dictionary with a
// small overlay of English words the rules look up ('verbose' for '--verbosewo',
// 'wifi' written "Wi-Fi", 'node.js' written "Node.js", ...). Built once per process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kiroe/dict/dictionary.hpp"
#include "kiroe/dict/format.hpp"
#include "kiroe/dict/mini_dict.hpp"

namespace kiroe::lattice::testing {

inline dict::Dictionary make_scan_test_dict(bool with_overlay = true) {
  auto base = dict::Dictionary::from_bytes(dict::build_mini_test_dict());
  if (!base) std::abort();
  if (!with_overlay) return *base;
  struct Word {
    const char* key;
    const char* surface;
    std::uint8_t flags;
  };
  const Word words[] = {
      {"api", "API", dict::kEnUpperOnly},
      {"cat", "cat", 0},
      {"docs", "docs", 0},
      {"env", "env", 0},
      {"example", "example", 0},
      {"file", "file", 0},
      {"hub", "hub", 0},
      {"main", "main", 0},
      {"name", "name", 0},
      {"node.js", "Node.js", dict::kEnProperCased},
      {"notes", "notes", 0},
      {"open", "open", 0},
      {"plan", "plan", 0},
      {"source", "source", 0},
      {"user", "user", 0},
      {"verbose", "verbose", 0},
      {"wifi", "Wi-Fi", dict::kEnProperCased},
  };
  std::vector<dict::OverlayDict::EnKey> en;
  for (const Word& w : words) en.push_back({w.key, dict::EnEntry{w.key, w.surface, 3000, w.flags}});
  auto overlay =
      std::make_shared<const dict::OverlayDict>(dict::OverlayDict::from_records("test", {}, std::move(en), {}));
  return base->with_overlay(overlay);
}

inline const dict::Dictionary& scan_test_dict() {
  static const dict::Dictionary d = make_scan_test_dict();
  return d;
}

}  // namespace kiroe::lattice::testing
