// The built-in mini dictionary: a few dozen everyday words (all of きょうはあめがふっています),
// three reading corrections and a small English lexicon with developer terms, so the
// engine runs without a dictionary file. Open the result with Dictionary::from_bytes.
#pragma once

#include <string>

namespace kiroe::dict {

// The bytes of a complete dictionary image, built anew on every call.
std::string build_mini_test_dict();

}  // namespace kiroe::dict
