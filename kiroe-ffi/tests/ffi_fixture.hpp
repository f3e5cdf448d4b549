// Helpers for the C-interface tests: owned engine texts and scratch directories.
// The tests talk to the engine through kiroe.h only; the dictionary library is used
// just to write a dictionary file for the reload cases.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kiroe.h"
#include "kiroe/test/temp_dir.hpp"

namespace kiroe::test {

// Takes a returned text, releases it with kiroe_string_free and gives its content;
// "<null>" for a NULL result.
inline std::string take(char* text) {
  if (text == nullptr) return "<null>";
  std::string out(text);
  kiroe_string_free(text);
  return out;
}

using ScratchDir = TempDir;

}  // namespace kiroe::test
