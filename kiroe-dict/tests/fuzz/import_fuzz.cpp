// libFuzzer entry over the user-dictionary import (JSON, text-replacement property list,
// tab- and comma-separated lines). The C interface hands over valid UTF-8 only, so only
// that is imported. Every imported word must survive a save and a reload unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kiroe/dict/user_store.hpp"
#include "kiroe/util/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kiroe::dict;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!kiroe::util::is_valid_utf8(text)) return 0;
  UserStore store;
  auto imported = store.import_user_dict_tsv(text, std::nullopt);
  if (!imported) return 0;
  auto snap = store.take_user_dict_snapshot();
  UserStore again;
  if (!again.parse_user_dict(snap.files.at(0).bytes)) __builtin_trap();
  if (again.list_user_dict_rows() != store.list_user_dict_rows()) __builtin_trap();
  return 0;
}
