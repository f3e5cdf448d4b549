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
  // Every stored pair's own keys, and a few that are not stored.
  const kiroe::dict::BaseDict& base = dict->base();
  const kiroe::dict::DictSection pairs = base.section(kiroe::dict::SectionId::ContextPairs);
  for (std::uint64_t i = 0; i < pairs.count && i < 64; ++i) {
    const std::uint64_t l = kiroe::dict::read_u64(base.bytes(), pairs.offset + i * 24);
    const std::uint64_t r = kiroe::dict::read_u64(base.bytes(), pairs.offset + i * 24 + 8);
    (void)dict->may_have_context_left(l);
    (void)dict->may_have_context_right(r);
    (void)dict->context_bonus(l, r);
    (void)dict->context_bonus(l, ~r);
    (void)dict->context_bonus(~l, r);
  }
  (void)dict->context_bonus(kiroe::dict::context_left_key("ドア"), kiroe::dict::context_right_key("を", "閉めて"));
  (void)dict->ja_entry_count();
  (void)dict->en_entry_count();
  return 0;
}
