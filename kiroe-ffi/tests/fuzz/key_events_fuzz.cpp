// libFuzzer entry over key events through the C interface: the input is a sequence of
// steps for one session (keys with modifiers and contexts, candidate selection, forced
// commit, idle re-rank, mode switches). Every reply must be valid UTF-8 and a JSON
// object with "handled", and a session must never be left unusable.
//
// Each step takes one byte for its kind and, as needed, bytes for the key, its
// characters, modifiers and contexts. The engine has no data directory, so learning
// stays in memory; it is renewed now and then so that memory stays bounded.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kiroe.h"
#include "kiroe/util/utf8.hpp"

namespace {

struct Reader {
  const std::uint8_t* p;
  std::size_t n;
  std::uint8_t byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  bool empty() const { return n == 0; }
};

// macOS key codes the engine knows, then some it does not.
constexpr std::uint16_t kCodes[] = {0,   36,  48,  49,  51,  53,  76,  97,  98,  100, 101, 102, 104,  109,
                                    117, 115, 119, 116, 121, 123, 124, 125, 126, 18,  29,  50,  0x7F, 0xFFFF};
constexpr std::uint16_t kWinCodes[] = {0x41, 0x0D, 0x09, 0x20, 0x08, 0x1B, 0x75, 0x76, 0x77, 0x78, 0x79,
                                       0x1C, 0x1D, 0xF2, 0x25, 0x26, 0x27, 0x28, 0x2E, 0x24, 0x23, 0xFFFF};
const char* const kContexts[] = {nullptr, "", "今日は", "git ", "see README.md", "「", "\xE3\x80\x80", "x\n"};
// Characters: typed ASCII mostly, and a few texts that are not one ASCII character.
const char* const kChars[] = {"",   "\r",   " ", "-", ".", ",", "/", "~", "1", "A", "Z", "あ", "\xF0\x9F\x98\x80",
                              "ab", "\x7F", "\t"};

std::string chars_for(Reader& r) {
  const std::uint8_t b = r.byte();
  if (b < 0xA0 && b >= 0x20 && b < 0x7F) return std::string(1, static_cast<char>(b));
  return kChars[b % (sizeof kChars / sizeof *kChars)];
}

const char* context(Reader& r) { return kContexts[r.byte() % (sizeof kContexts / sizeof *kContexts)]; }

void check(char* reply) {
  if (reply == nullptr) __builtin_trap();
  const std::string_view text(reply);
  if (!kiroe::util::is_valid_utf8(text)) __builtin_trap();
  auto tree = nlohmann::json::parse(text, nullptr, false);
  if (!tree.is_object() || !tree.contains("handled") || !tree["handled"].is_boolean()) __builtin_trap();
  kiroe_string_free(reply);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static KiroeEngineHandle* engine = nullptr;
  static unsigned runs = 0;
  if (engine == nullptr || ++runs % 4096 == 0) {
    if (engine != nullptr) kiroe_engine_free(engine);
    engine = kiroe_engine_new(nullptr, nullptr);
  }
  KiroeSessionHandle* s = kiroe_session_new(engine);
  Reader r{data, size};
  for (int steps = 0; !r.empty() && steps < 400; ++steps) {
    const std::uint8_t kind = r.byte();
    switch (kind % 16) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
      case 5: {  // a typed character, most often
        const std::string c = chars_for(r);
        check(kiroe_session_process_key(s, 0, c.c_str(), 0, nullptr, nullptr));
        break;
      }
      case 6: {
        const std::uint16_t code = kCodes[r.byte() % (sizeof kCodes / sizeof *kCodes)];
        const std::string c = chars_for(r);
        const std::uint32_t mods = r.byte() & 0x1F;
        check(kiroe_session_process_key(s, code, c.c_str(), mods, context(r), context(r)));
        break;
      }
      case 7: {
        const std::uint16_t vk = kWinCodes[r.byte() % (sizeof kWinCodes / sizeof *kWinCodes)];
        const std::string c = chars_for(r);
        const std::uint32_t mods = r.byte() & 0x1F;
        check(kiroe_session_process_win32_key(s, vk, c.c_str(), mods, context(r), context(r)));
        break;
      }
      case 8: check(kiroe_session_process_key(s, 49, " ", 0, nullptr, nullptr)); break;
      case 9: check(kiroe_session_select_candidate(s, r.byte() % 12, context(r), context(r))); break;
      case 10: check(kiroe_session_force_commit(s, context(r), context(r))); break;
      case 11: check(kiroe_session_apply_idle_rerank(s, context(r), context(r))); break;
      case 12: check(kiroe_session_set_direct_english(s, r.byte() & 1)); break;
      case 13: kiroe_session_set_code_safe(s, r.byte() & 1); break;
      case 14: {
        const std::uint16_t code = kCodes[r.byte() % (sizeof kCodes / sizeof *kCodes)];
        const std::string c = chars_for(r);
        (void)kiroe_session_will_consume_macos_key(s, code, c.c_str(), r.byte() & 0x1F);
        (void)kiroe_session_has_preedit(s);
        break;
      }
      default: kiroe_session_reset_context(s); break;
    }
  }
  check(kiroe_session_process_key(s, 36, "\r", 0, nullptr, nullptr));
  kiroe_session_free(s);
  return 0;
}
