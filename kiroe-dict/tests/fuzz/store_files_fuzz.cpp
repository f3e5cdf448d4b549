// libFuzzer entry over the user store's three files. The input holds "user_dict.tsv",
// "learning.tsv" and "lang_overrides.tsv" separated by two 0xFF bytes (never part of
// UTF-8). Besides not crashing, what the store writes back must read back into the same
// entries: a save must never change or drop what loading took in.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "kiroe/dict/user_store.hpp"

namespace {

using namespace kiroe::dict;

using Record = std::tuple<std::string, std::string, std::uint32_t, std::uint64_t>;

std::vector<Record> records(const UserStore& s) {
  std::vector<Record> out;
  for (const auto& [key, list] : s.learning())
    for (const auto& r : list) out.emplace_back(key, r.surface, r.count, r.last_ts);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::pair<std::string, LanguageOverride>> overrides(const UserStore& s) {
  std::vector<std::pair<std::string, LanguageOverride>> out(s.lang_overrides().begin(), s.lang_overrides().end());
  std::sort(out.begin(), out.end());
  return out;
}

std::string_view bytes_of(const UserStore::SaveSnapshot& snap, StoreFile which) {
  for (const auto& f : snap.files)
    if (f.which == which) return f.bytes;
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string_view parts[3];
  for (int i = 0; i < 2; ++i) {
    auto sep = in.find("\xFF\xFF");
    parts[i] = in.substr(0, sep);
    in = sep == std::string_view::npos ? std::string_view() : in.substr(sep + 2);
  }
  parts[2] = in;

  UserStore first;
  first.set_clock([] { return std::uint64_t{1'700'000'000}; });
  first.parse_user_dict(parts[0]);
  first.parse_learning_files(parts[1], parts[2]);
  (void)first.list_learning_rows();
  (void)first.learning_cost_bonus("きょう", "今日");
  (void)first.pair_learning_cost_bonus("今日", "きょう", "は", "は");
  // A commit and an override make both learning files due, as after typing.
  first.record_contextual_commit("前", "きょう", "今日", "後");
  first.record_lang_override("GitHub", LanguageOverride::En);
  auto learning = first.take_save_snapshot();
  auto dict = first.take_user_dict_snapshot();

  UserStore again;
  again.parse_user_dict(bytes_of(dict, StoreFile::UserDict));
  again.parse_learning_files(bytes_of(learning, StoreFile::Learning), bytes_of(learning, StoreFile::LangOverrides));
  if (again.list_user_dict_rows() != first.list_user_dict_rows()) __builtin_trap();
  if (records(again) != records(first)) __builtin_trap();
  if (overrides(again) != overrides(first)) __builtin_trap();
  return 0;
}
