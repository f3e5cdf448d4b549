// The smallest dictionary source tree the builder accepts, shared by the builder's
// own tests and the tests of the services that install a built dictionary: a POS
// table naming every special id the image needs to open, and a uniform matrix.
#pragma once

#include <string>

namespace kiroe::dict::testing {

// Ten POS ids covering every special id, so the image opens.
inline constexpr const char* kSourceIdDef =
    "0 BOS/EOS,*,*,*,*,*,BOS/EOS\n"
    "1 名詞,一般,*,*,*,*,*\n"
    "2 名詞,サ変接続,*,*,*,*,*\n"
    "3 名詞,固有名詞,一般,*,*,*,*\n"
    "4 名詞,数,*,*,*,*,*\n"
    "5 記号,括弧開,*,*,*,*,*\n"
    "6 記号,括弧閉,*,*,*,*,*\n"
    "7 記号,句点,*,*,*,*,。\n"
    "8 記号,読点,*,*,*,*,、\n"
    "9 助詞,格助詞,一般,*,*,*,*\n";

// connection_single_column.txt for `pos_size` ids, every link costing `cost`.
inline std::string source_matrix(int pos_size, int cost = 100) {
  std::string s = std::to_string(pos_size) + "\n";
  for (int i = 0; i < pos_size * pos_size; ++i) s += std::to_string(cost) + "\n";
  return s;
}

}  // namespace kiroe::dict::testing
