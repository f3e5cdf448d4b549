// The built-in mini dictionary: a few dozen everyday words (all of きょうはあめがふっています),
// three reading corrections and a small English lexicon with developer terms, so the
// engine runs without a dictionary file. Open the result with Dictionary::from_bytes.
#pragma once

#include <string>
#include <vector>

#include "kiroe/dict/writer.hpp"

namespace kiroe::dict {

// The bytes of a complete dictionary image, built anew on every call.
std::string build_mini_test_dict();
// The same image with these context pairs (test fixtures for the cross-particle bonus).
std::string build_mini_test_dict(std::vector<RawContextPair> context_pairs);

}  // namespace kiroe::dict
