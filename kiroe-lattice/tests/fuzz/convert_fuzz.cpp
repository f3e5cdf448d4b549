// libFuzzer entry over romaji and mixed typed text: the romaji parser's pieces must tile
// the input in order, and the whole conversion over the built-in dictionary (English
// words, paths, code, typos) must end with candidates that stay valid UTF-8.
// The first byte chooses flags, the rest is the typed text (ASCII only, as typed).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kiroe/dict/dictionary.hpp"
#include "kiroe/dict/mini_dict.hpp"
#include "kiroe/dict/user_store.hpp"
#include "kiroe/lattice/lattice.hpp"
#include "kiroe/lattice/romaji.hpp"
#include "kiroe/util/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kiroe;
  static const dict::Dictionary dict = *dict::Dictionary::from_bytes(dict::build_mini_test_dict());
  static const dict::UserStore store;
  if (size == 0 || size > 200) return 0;
  const std::uint8_t f = data[0];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return 0;

  auto span = lattice::parse_romaji_span(text, 7, f & 1);
  std::uint64_t at = 7;
  for (const auto& u : span.units) {
    if (u.start != at || u.end <= u.start) __builtin_trap();
    at = u.end;
  }
  if (at != span.end || span.end - 7 + span.pending.size() != text.size()) __builtin_trap();

  lattice::ConvertOptions options;
  options.is_final = f & 1;
  options.auto_english = !(f & 2);
  options.typo_correction = !(f & 4);
  options.code_safe = f & 8;
  options.agent_notation = !(f & 16);
  for (const auto& c : lattice::convert_nbest(text, dict, store, options, 4))
    if (!util::is_valid_utf8(c.surface)) __builtin_trap();
  return 0;
}
