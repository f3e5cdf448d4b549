// A fresh, private scratch directory per test, removed afterwards.
#pragma once

#include "kiroe/test/temp_dir.hpp"

namespace kiroe::test {
using TestDir = TempDir;
}  // namespace kiroe::test
