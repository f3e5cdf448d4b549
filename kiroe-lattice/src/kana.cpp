// Script forms of a reading for F7 to F9 and the lattice's katakana variants. All three
// work on decoded code points and copy anything they do not map byte for byte, so
// romaji leftovers ("かky") and even malformed bytes survive unchanged.
#include "kiroe/lattice/kana.hpp"

#include <array>
#include <cstdint>
#include <string_view>

#include "kiroe/util/char_class.hpp"
#include "kiroe/util/utf8.hpp"

namespace kiroe::lattice {
namespace {

// Calls f(cp) for each well-formed character and g(bytes) for each malformed byte.
template <class F, class G>
void for_each_char(std::string_view text, F&& f, G&& raw) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (auto d = util::decode_utf8(text, i)) {
      f(d->cp, text.substr(i, d->len));
      i += d->len;
    } else {
      raw(text.substr(i, 1));
      ++i;
    }
  }
}

// Half-width forms indexed by distance from U+3001 (、) up to U+30FC (ー).
constexpr char32_t kHalfFirst = 0x3001;
constexpr char32_t kHalfLast = 0x30FC;

struct HalfForm {
  char32_t base = 0;  // 0: not in the table
  char32_t mark = 0;  // 0, U+FF9E (voiced) or U+FF9F (semi-voiced)
};

constexpr auto kHalf = [] {
  std::array<HalfForm, kHalfLast - kHalfFirst + 1> t{};
  auto set = [&](char32_t from, char32_t to, char32_t mark = 0) { t[from - kHalfFirst] = {to, mark}; };
  constexpr char32_t V = 0xFF9E, P = 0xFF9F;
  // clang-format off
  // vowels
  set(U'ぁ', U'ｧ'); set(U'あ', U'ｱ'); set(U'ぃ', U'ｨ'); set(U'い', U'ｲ'); set(U'ぅ', U'ｩ');
  set(U'う', U'ｳ'); set(U'ぇ', U'ｪ'); set(U'え', U'ｴ'); set(U'ぉ', U'ｫ'); set(U'お', U'ｵ');
  // k
  set(U'か', U'ｶ'); set(U'が', U'ｶ', V); set(U'き', U'ｷ'); set(U'ぎ', U'ｷ', V); set(U'く', U'ｸ');
  set(U'ぐ', U'ｸ', V); set(U'け', U'ｹ'); set(U'げ', U'ｹ', V); set(U'こ', U'ｺ'); set(U'ご', U'ｺ', V);
  // s
  set(U'さ', U'ｻ'); set(U'ざ', U'ｻ', V); set(U'し', U'ｼ'); set(U'じ', U'ｼ', V); set(U'す', U'ｽ');
  set(U'ず', U'ｽ', V); set(U'せ', U'ｾ'); set(U'ぜ', U'ｾ', V); set(U'そ', U'ｿ'); set(U'ぞ', U'ｿ', V);
  // t
  set(U'た', U'ﾀ'); set(U'だ', U'ﾀ', V); set(U'ち', U'ﾁ'); set(U'ぢ', U'ﾁ', V); set(U'っ', U'ｯ');
  set(U'つ', U'ﾂ'); set(U'づ', U'ﾂ', V); set(U'て', U'ﾃ'); set(U'で', U'ﾃ', V); set(U'と', U'ﾄ');
  set(U'ど', U'ﾄ', V);
  // n
  set(U'な', U'ﾅ'); set(U'に', U'ﾆ'); set(U'ぬ', U'ﾇ'); set(U'ね', U'ﾈ'); set(U'の', U'ﾉ');
  // h
  set(U'は', U'ﾊ'); set(U'ば', U'ﾊ', V); set(U'ぱ', U'ﾊ', P); set(U'ひ', U'ﾋ'); set(U'び', U'ﾋ', V);
  set(U'ぴ', U'ﾋ', P); set(U'ふ', U'ﾌ'); set(U'ぶ', U'ﾌ', V); set(U'ぷ', U'ﾌ', P); set(U'へ', U'ﾍ');
  set(U'べ', U'ﾍ', V); set(U'ぺ', U'ﾍ', P); set(U'ほ', U'ﾎ'); set(U'ぼ', U'ﾎ', V); set(U'ぽ', U'ﾎ', P);
  // m
  set(U'ま', U'ﾏ'); set(U'み', U'ﾐ'); set(U'む', U'ﾑ'); set(U'め', U'ﾒ'); set(U'も', U'ﾓ');
  // y
  set(U'ゃ', U'ｬ'); set(U'や', U'ﾔ'); set(U'ゅ', U'ｭ'); set(U'ゆ', U'ﾕ'); set(U'ょ', U'ｮ'); set(U'よ', U'ﾖ');
  // r
  set(U'ら', U'ﾗ'); set(U'り', U'ﾘ'); set(U'る', U'ﾙ'); set(U'れ', U'ﾚ'); set(U'ろ', U'ﾛ');
  // w
  set(U'わ', U'ﾜ'); set(U'を', U'ｦ'); set(U'ん', U'ﾝ');
  // other
  set(U'ゔ', U'ｳ', V); set(U'、', U'､'); set(U'。', U'｡'); set(U'「', U'｢'); set(U'」', U'｣');
  set(U'・', U'･'); set(U'ー', U'ｰ');
  // clang-format on
  return t;
}();

constexpr std::size_t half_table_size() {
  std::size_t n = 0;
  for (const auto& h : kHalf) n += h.base != 0;
  return n;
}
static_assert(half_table_size() == 87);

}  // namespace

std::string hiragana_to_katakana(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_char(
      text,
      [&](char32_t cp, std::string_view bytes) {
        if (util::is_hiragana(cp)) {
          util::append_utf8(out, cp + 0x60);
        } else {
          out += bytes;
        }
      },
      [&](std::string_view bytes) { out += bytes; });
  return out;
}

std::string hiragana_to_half_katakana(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for_each_char(
      text,
      [&](char32_t cp, std::string_view bytes) {
        if (cp >= kHalfFirst && cp <= kHalfLast) {
          const HalfForm& h = kHalf[cp - kHalfFirst];
          if (h.base != 0) {
            util::append_utf8(out, h.base);
            if (h.mark != 0) util::append_utf8(out, h.mark);
            return;
          }
        }
        out += bytes;
      },
      [&](std::string_view bytes) { out += bytes; });
  return out;
}

std::string ascii_to_fullwidth(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for_each_char(
      text,
      [&](char32_t cp, std::string_view bytes) {
        if (cp >= 0x21 && cp <= 0x7E) {
          util::append_utf8(out, cp + 0xFEE0);
        } else if (cp == 0x20) {
          util::append_utf8(out, 0x3000);
        } else {
          out += bytes;
        }
      },
      [&](std::string_view bytes) { out += bytes; });
  return out;
}

}  // namespace kiroe::lattice
