// The writing-style setting and the tag each style puts in front of the prompt.
#include <string>

#include "kiroe/reranker/reranker.hpp"
#include "kiroe/util/text.hpp"

namespace kiroe::reranker {

RerankStyle RerankStyle::from_config_str(std::string_view setting) {
  // Only ASCII letters fold: a full-width "ＨＡＲＤ" is some other word.
  const std::string s = util::ascii_lower(util::trim(setting));
  if (s == "hard" || s == "kanji" || s == "formal") return Hard;
  if (s == "kana" || s == "soft") return Kana;
  if (s == "none" || s == "raw") return Untagged;
  return Standard;
}

std::string_view RerankStyle::tag() const {
  switch (value_) {
    case Standard: return "[表記:標準]";
    case Hard: return "[表記:硬め]";
    case Kana: return "[表記:かな]";
    case Untagged: return {};
  }
  return {};
}

}  // namespace kiroe::reranker
