// Homophone bonuses from the context profile: a fixed, hand-tuned list of written
// forms, each with the context that makes it the likely one among words of the same
// reading (異動 rather than 移動 in a text about 人事, 精算 after 交通費, 表 in
// "ひょうをつくる").
//
// The lattice calls this for every dictionary word it places, many times per keystroke,
// so it allocates nothing and looks at the context only for the few surfaces that have
// a rule; every other word costs a size check, a search among the packed rule forms
// and, for two-character words, one lookup in the term set.
#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>

#include "kiroe/lattice/context.hpp"
#include "kiroe/util/utf8.hpp"
#include "lattice/costs.hpp"

namespace kiroe::lattice {
namespace {

using namespace detail;  // the bonuses (lattice/costs.hpp)
using std::string_view;

bool one_of(string_view s, std::initializer_list<string_view> forms) {
  return std::find(forms.begin(), forms.end(), s) != forms.end();
}
bool contains(string_view hay, string_view needle) { return hay.find(needle) != string_view::npos; }
bool begins_with_one_of(string_view s, string_view head, std::initializer_list<string_view> tails) {
  if (!s.starts_with(head)) return false;
  s.remove_prefix(head.size());
  for (string_view t : tails)
    if (s.starts_with(t)) return true;
  return false;
}

// The local cues, computed on first use: most calls never need them.
class Cues {
 public:
  Cues(string_view before, string_view left, std::size_t offset) : before_(before), left_(left), offset_(offset) {}

  bool rain() const {
    return (offset_ == 0 && (left_.ends_with("雨が") || left_.ends_with("雪が"))) || before_.ends_with("あめが") ||
           before_.ends_with("ゆきが");
  }
  bool personnel() const {
    return contains(before_, "じんじ") || contains(before_, "ぶしょ") || contains(left_, "人事") ||
           contains(left_, "部署");
  }
  bool expense() const {
    return contains(before_, "けいひ") || contains(before_, "こうつうひ") || contains(left_, "経費") ||
           contains(left_, "交通費");
  }
  bool history() const {
    return contains(before_, "れきし") || contains(before_, "こだい") || contains(left_, "歴史") ||
           contains(left_, "古代");
  }
  bool eating() const { return before_.ends_with("をなめ") || before_.ends_with("でたべ"); }
  bool kimono() const { return contains(before_, "きもの"); }
  bool none() const { return !rain() && !personnel() && !expense() && !history() && !eating() && !kimono(); }

 private:
  string_view before_, left_;
  std::size_t offset_;
};

// 仕様 loses its bonus inside the volitional しよう ("しようとおもう", "しようかな").
bool is_volitional_shiyou(string_view from) { return begins_with_one_of(from, "しよう", {"と", "かな", "ね", "よ"}); }

// "あたらしいせいどをつくる" is about a new system (制度), not accuracy (精度).
bool is_new_system_phrase(string_view before, string_view from) {
  return before.ends_with("あたらしい") && begins_with_one_of(from, "せいど", {"をつく", "をどうにゅう", "をかえ"});
}

std::int32_t group_bonus(const ContextProfile& p, string_view before, string_view from, string_view left,
                         std::size_t offset, string_view s) {
  const Cues cue(before, left, offset);
  const std::uint32_t t = p.topics;
  const std::uint32_t roles = p.profile_topics;
  // The profile's roles only speak when nothing in the text does.
  auto role_only = [&](std::uint32_t bit) { return (roles & bit) != 0 && t == 0 && cue.none(); };

  if (one_of(s, {"降っ", "降る", "降り", "降ら"}))
    return cue.rain() || ((t & kTopicWeather) && before.ends_with("が")) ? kRainFallBonus : 0;

  if (one_of(s, {"異動", "配属", "評価"})) {
    if (s == "異動" && cue.personnel()) return kCuedFormBonus;
    if ((t & kTopicHumanResources) && p.hr_context) return kHumanResourcesTopicBonus;
    if ((roles & kTopicHumanResources) && (t & ~kTopicHumanResources) == 0 && cue.none()) return kRoleOnlyBonus;
    return 0;
  }
  if (one_of(s, {"精算", "決済", "計上", "請求", "納品"})) {
    if (s == "精算" && cue.expense()) return kCuedFormBonus;
    if (t & kTopicFinance) return kFinanceTopicBonus;
    return role_only(kTopicFinance) ? kRoleOnlyBonus : 0;
  }
  if (one_of(s, {"史料", "考察", "仮説"})) {
    if (s == "史料" && cue.history()) return kCuedFormBonus;
    if (t & kTopicResearch) return kResearchTopicBonus;
    return role_only(kTopicResearch) ? kRoleOnlyBonus : 0;
  }
  if (s == "精度") {
    const bool new_system = is_new_system_phrase(before, from);
    if ((t & kTopicTechnology) && !(new_system && !p.code_context)) return kSeidoTechnologyBonus;
    return !new_system && role_only(kTopicTechnology) ? kSeidoRoleOnlyBonus : 0;
  }
  if (one_of(s, {"仕様", "実装", "配布", "公証", "署名", "検証", "環境", "参照", "移行", "構成", "変換", "確定", "候補",
                 "機能"})) {
    if (s == "仕様" && is_volitional_shiyou(from)) return 0;
    if (t & kTopicTechnology) return kTechnologyTopicBonus;
    return role_only(kTopicTechnology) ? kTechnologyRoleOnlyBonus : 0;
  }
  if (one_of(s, {"校正", "推敲", "文脈", "表現"})) {
    if (t & kTopicWriting) return kWritingTopicBonus;
    return role_only(kTopicWriting) ? kRoleOnlyBonus : 0;
  }
  if (one_of(s, {"着る", "着物", "着"})) {
    if ((t & kTopicClothing) || cue.kimono()) return kClothingBonus;
    return role_only(kTopicClothing) ? kRoleOnlyBonus : 0;
  }
  if (s == "蜘蛛") return (t & kTopicForest) ? kForestTopicBonus : 0;
  if (one_of(s, {"飴", "箸"})) {
    if (cue.eating() || (t & kTopicFood)) return kFoodBonus;
    return role_only(kTopicFood) ? kRoleOnlyBonus : 0;
  }
  if (s == "表")
    return begins_with_one_of(from, "ひょう",
                              {"をつく", "をさくせい", "にまと", "でまと", "でひかく", "にしゅつりょく",
                               "をしゅつりょく", "をだし", "をだす", "をか", "をみ", "にせいり", "けいしき", "けいさん",
                               "をはり", "をはっ", "をはる", "をそうにゅう"})
               ? kHyouPhraseBonus
               : 0;
  return 0;
}

// Every form group_bonus has a rule for, packed as (size, bytes) so that the check for
// the thousands of words without a rule is a binary search over integers instead of a
// walk along the rule chain comparing strings.
constexpr std::uint64_t pack_form(string_view s) {
  std::uint64_t key = s.size();
  for (char c : s) key = (key << 8) | static_cast<unsigned char>(c);
  return key;
}

constexpr std::array kRuleForms = [] {
  constexpr string_view forms[] = {
      "降っ", "降る", "降り", "降ら", "異動", "配属", "評価", "精算", "決済", "計上", "請求", "納品", "史料", "考察",
      "仮説", "精度", "仕様", "実装", "配布", "公証", "署名", "検証", "環境", "参照", "移行", "構成", "変換", "確定",
      "候補", "機能", "校正", "推敲", "文脈", "表現", "着る", "着物", "着",   "蜘蛛", "飴",   "箸",   "表"};
  std::array<std::uint64_t, std::size(forms)> keys{};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // A longer form would be checked by nothing, and the incremental builder would keep
    // its nodes without looking at what follows: the build stops here instead.
    if (!ja_surface_rule_may_apply(forms[i])) throw "a rule form must be one or two characters";
    keys[i] = pack_form(forms[i]);
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}();

bool has_rule(string_view s) { return std::binary_search(kRuleForms.begin(), kRuleForms.end(), pack_form(s)); }

}  // namespace

bool ja_surface_has_rule(string_view surface) { return ja_surface_rule_may_apply(surface) && has_rule(surface); }

std::int32_t ContextProfile::ja_surface_bonus(string_view kana, std::size_t offset, string_view left,
                                              string_view surface) const {
  offset = std::min(offset, kana.size());
  const string_view before = kana.substr(0, offset);
  const string_view from = kana.substr(offset);

  std::int32_t bonus = 0;
  if (ja_surface_has_rule(surface)) {
    bonus = group_bonus(*this, before, from, left, offset, surface);
  }
  if (!cjk_terms.empty() && util::count_chars(surface) >= 2 && cjk_terms.contains(surface)) bonus += kContextTermBonus;
  return std::min(bonus, kMaxJaSurfaceBonus);
}

}  // namespace kiroe::lattice
