// libFuzzer entry over the dictionary image reader: whatever the bytes, opening either
// fails with a message or gives a dictionary whose lookups stay inside the image.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kiroe/dict/dictionary.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kiroe::dict::Dictionary;
  auto dict = Dictionary::from_bytes(std::string(reinterpret_cast<const char*>(data), size));
  if (!dict) return 0;
  for (const char* reading : {"きょう", "へんかん", "か", "きろえ"}) {
    for (const auto& e : dict->lookup_ja_exact(reading)) (void)e;
    dict->common_prefix_search_ja(reading, [](std::size_t, std::span<const kiroe::dict::JaEntry>) {});
  }
  (void)dict->ja_entry_count();
  (void)dict->en_entry_count();
  return 0;
}
