// libFuzzer entry over "config.json" and "profile.json": the first byte chooses the
// reader, the rest is the text. What a reader accepts must write out as text that reads
// back into the same value, since both files are rewritten from memory.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kiroe/core/config.hpp"
#include "kiroe/core/profile.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kiroe::core;
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) {
    auto config = EngineConfig::from_json(text);
    if (!config) return 0;
    auto again = EngineConfig::from_json(config->to_file_json());
    if (!again || !(*again == *config)) __builtin_trap();
    return 0;
  }
  auto profile = UserProfile::from_json(text);
  if (!profile) return 0;
  if (!profile->sanitize_or_err()) return 0;
  (void)profile->compile();
  auto json = profile->to_json();
  if (!json) return 0;
  auto again = UserProfile::from_json(*json);
  if (!again || !again->sanitize_or_err() || !(*again == *profile)) __builtin_trap();
  return 0;
}
