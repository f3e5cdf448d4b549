// libFuzzer entry over the overlay JSON reader; an overlay that is accepted is put over
// the built-in dictionary and looked up, as a reload does.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "kiroe/dict/dictionary.hpp"
#include "kiroe/dict/mini_dict.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kiroe::dict;
  static const Dictionary base = *Dictionary::from_bytes(build_mini_test_dict());
  auto overlay = OverlayDict::from_json_bytes(std::string_view(reinterpret_cast<const char*>(data), size),
                                              base.pos_noun_general());
  if (!overlay) return 0;
  Dictionary merged = base.with_overlay(std::make_shared<const OverlayDict>(std::move(*overlay)));
  for (const char* reading : {"きろえ", "か", "きろい"}) {
    (void)merged.lookup_ja_exact(reading);
    merged.common_prefix_search_ja(reading, [](std::size_t, std::span<const JaEntry>) {});
  }
  return 0;
}
