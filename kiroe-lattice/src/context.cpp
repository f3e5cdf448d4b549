// The context profile: topic bits from keyword lists over bounded windows of the text
// around the caret, a code flag from the typed romaji, and the kanji/katakana and Latin
// terms of the windows. ja_surface_bonus turns the profile into homophone bonuses.
//
// Every search here works on views into the caller's texts; the typed buffer is
// matched case-insensitively in place rather than through a lower-cased copy, and the
// bonus function checks the surface against its fixed forms before it looks at any
// context, so the usual dictionary word costs a few comparisons.
#include "kiroe/lattice/context.hpp"

#include <algorithm>
#include <array>
#include <span>

#include <string.h>

#include "kiroe/util/char_class.hpp"
#include "kiroe/util/text.hpp"
#include "kiroe/util/utf8.hpp"

namespace kiroe::lattice {
namespace {

using std::string_view;

constexpr std::size_t kLeftWindowChars = 1000;
constexpr std::size_t kRightWindowChars = 256;
constexpr std::size_t kNearChars = 64;
constexpr std::size_t kMaxCjkTerms = 64;
constexpr std::size_t kMaxLatinTerms = 48;

// glibc's memmem skips ahead with a shift table; string_view::find stops at every lead
// byte 0xE3 of a kana-heavy window, which made a 1000-character left text several
// times slower to profile.
bool contains(string_view hay, string_view needle) {
  if (needle.empty()) return true;
  return ::memmem(hay.data(), hay.size(), needle.data(), needle.size()) != nullptr;
}

struct Token {
  string_view text;
  bool exact_case;
};

// clang-format off
constexpr string_view kTechKeywords[] = {
    "コード", "配布", "公証", "署名", "検証", "実装", "ビルド", "設計", "仕様", "辞書", "リリース", "AIモデル",
    "言語モデル", "データモデル", "機械学習", "深層学習", "文字変換", "かな漢字変換", "開発環境", "本番環境",
    "実行環境", "テスト環境", "リポジトリ", "デプロイ"};
static_assert(std::size(kTechKeywords) == 24);
constexpr Token kTechTokens[] = {
    {"code", false}, {"API", true}, {"Rust", false}, {"Swift", false}, {"Worker", false}, {"GitHub", false},
    {"IME", true},   {"macOS", false}, {"CLI", true}, {"LLM", true},   {"AI", true}};
// clang-format on
static_assert(std::size(kTechTokens) == 11);
constexpr string_view kFinance[] = {"経費", "交通費", "請求", "見積", "会計", "売上",    "予算",
                                    "契約", "領収",   "経理", "支払", "振込", "確定申告"};
constexpr string_view kHumanResources[] = {"人事", "部署", "配属", "転勤", "退職", "異動", "採用", "面談", "昇進"};
constexpr string_view kWeather[] = {"雨が", "雪が", "天気", "台風", "気温", "予報", "降水", "晴れ", "曇り", "天気予報"};
constexpr string_view kResearch[] = {"歴史", "古代", "論文", "研究", "文献", "実験", "調査", "資料", "史料", "考察"};
constexpr string_view kWriting[] = {"文章", "記事", "原稿", "校正", "翻訳", "要約", "文脈", "入力", "執筆", "編集"};
constexpr string_view kFood[] = {"食べ", "食べる", "舐め", "舐める", "料理", "食事", "弁当", "甘い", "菓子", "ご飯"};
constexpr string_view kClothing[] = {"着物",   "洋服",       "衣服",   "制服", "礼服", "私服", "和服",
                                     "シャツ", "ジャケット", "ドレス", "長袖", "半袖", "袖口", "生地"};
constexpr string_view kForest[] = {"森林", "森の中", "森の",     "森を",   "森で", "林の中", "林の",
                                   "林を", "林で",   "蜘蛛の巣", "鳥の巣", "昆虫", "蜘蛛",   "木々"};

struct KanaKeywords {
  std::uint32_t bit;
  std::span<const string_view> words;
};
constexpr string_view kKanaTech[] = {"こーど", "れぽじとり", "りぽじとり", "ばぐ", "でぷろい"};
constexpr string_view kKanaWeather[] = {"あめが", "ゆきが", "てんき", "よほう"};
constexpr string_view kKanaFood[] = {"たべる", "たべた", "なめる", "なめた", "りょうり", "べんとう"};
constexpr string_view kKanaClothing[] = {"きもの", "わふく", "しゃつ", "じゃけっと"};
constexpr string_view kKanaForest[] = {"もりの", "もりに", "もりで", "はやし"};
constexpr KanaKeywords kKanaTable[] = {{kTopicTechnology, kKanaTech},
                                       {kTopicWeather, kKanaWeather},
                                       {kTopicFood, kKanaFood},
                                       {kTopicClothing, kKanaClothing},
                                       {kTopicForest, kKanaForest}};

constexpr string_view kCodeWords[] = {
    "github",  "gitlab",   "docker",    "kubernetes", "rust",      "swift",    "typescript", "javascript",
    "react",   "python",   "postgres",  "sqlite",     "terraform", "claude",   "openai",     "macos",
    "windows", "vitest",   "karabiner", "branch",     "commit",    "deploy",   "merge",      "worker",
    "hotfix",  "worktree", "lockfile",  "codebase",   "typecheck", "refactor", "debug",      "lint"};
static_assert(std::size(kCodeWords) == 32);

struct Acronym {
  string_view upper, lower;
};
constexpr Acronym kAcronyms[] = {{"PR", "pr"},   {"API", "api"}, {"CLI", "cli"}, {"SDK", "sdk"}, {"LLM", "llm"},
                                 {"SQL", "sql"}, {"GIT", "git"}, {"AWS", "aws"}, {"K8S", "k8s"}};

struct Windows {
  string_view left, right, near_left, near_right;
};

struct Topic {
  std::uint32_t bit;
  std::span<const string_view> words;
};
constexpr Topic kTopics[] = {{kTopicTechnology, kTechKeywords},
                             {kTopicFinance, kFinance},
                             {kTopicHumanResources, kHumanResources},
                             {kTopicWeather, kWeather},
                             {kTopicResearch, kResearch},
                             {kTopicWriting, kWriting},
                             {kTopicFood, kFood},
                             {kTopicClothing, kClothing},
                             {kTopicForest, kForest}};
constexpr std::size_t kTopicCount = std::size(kTopics);

// Accuracy terms that mark a text about models without setting a topic; looked for in
// the left window only.
constexpr string_view kCodeHints[] = {"モデル精度", "変換精度", "認識精度"};
constexpr std::uint8_t kHintTopic = kTopicCount;

// The first character of a keyword packed into a word, so one binary search per
// position of the window finds the few keywords that can start there.
constexpr std::uint32_t pack_lead(string_view s) {
  const std::size_t n = std::min<std::size_t>(util::utf8_seq_len(static_cast<unsigned char>(s[0])), s.size());
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | (i < n ? static_cast<unsigned char>(s[i]) : 0u);
  return v;
}

struct Keyword {
  std::uint32_t lead;
  std::uint8_t topic;  // index into kTopics, or kHintTopic
  string_view word;
};

constexpr std::size_t keyword_count() {
  std::size_t n = std::size(kCodeHints);
  for (const Topic& t : kTopics) n += t.words.size();
  return n;
}

constexpr auto kKeywords = [] {
  std::array<Keyword, keyword_count()> a{};
  std::size_t n = 0;
  for (std::size_t t = 0; t < kTopicCount; ++t)
    for (string_view w : kTopics[t].words) a[n++] = {pack_lead(w), static_cast<std::uint8_t>(t), w};
  for (string_view w : kCodeHints) a[n++] = {pack_lead(w), kHintTopic, w};
  std::sort(a.begin(), a.end(), [](const Keyword& x, const Keyword& y) { return x.lead < y.lead; });
  return a;
}();

// Which keywords and technology tokens occur in the windows, and whether inside the
// 64 characters next to the caret. Each is counted once however often it occurs.
struct KeywordHits {
  static constexpr std::uint8_t kFound = 1, kNear = 2;
  std::array<std::uint8_t, kKeywords.size()> keyword{};
  std::array<std::uint8_t, std::size(kTechTokens)> token{};
  bool code_hint = false;
};

bool token_at(string_view text, std::size_t pos, const Token& t) {
  if (pos > 0 && util::is_ascii_alnum(text[pos - 1])) return false;
  if (text.size() - pos < t.text.size()) return false;
  for (std::size_t i = 0; i < t.text.size(); ++i) {
    const char c = text[pos + i];
    if (t.exact_case ? c != t.text[i] : util::ascii_lower(c) != util::ascii_lower(t.text[i])) return false;
  }
  const std::size_t after = pos + t.text.size();
  return after >= text.size() || !util::is_ascii_alnum(text[after]);
}

// One pass over a window. `near` tells whether a match at [pos, pos + len) lies in the
// near part. Every byte that is not a UTF-8 continuation byte is a possible start,
// which is exactly where a plain substring search of these keywords can match.
template <class Near>
void scan_window(string_view text, bool is_left, Near&& near, KeywordHits& hits) {
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (util::is_continuation_byte(b)) continue;
    if (util::is_ascii_alpha(static_cast<char>(b))) {
      for (std::size_t t = 0; t < std::size(kTechTokens); ++t)
        if (token_at(text, pos, kTechTokens[t]))
          hits.token[t] |= KeywordHits::kFound | (near(pos, kTechTokens[t].text.size()) ? KeywordHits::kNear : 0);
    }
    const string_view rest = text.substr(pos);
    const std::uint32_t lead = pack_lead(rest);
    auto it = std::lower_bound(kKeywords.begin(), kKeywords.end(), lead,
                               [](const Keyword& k, std::uint32_t l) { return k.lead < l; });
    for (; it != kKeywords.end() && it->lead == lead; ++it) {
      if (!rest.starts_with(it->word)) continue;
      if (it->topic == kHintTopic) {
        hits.code_hint |= is_left;
        continue;
      }
      hits.keyword[it - kKeywords.begin()] |=
          KeywordHits::kFound | (near(pos, it->word.size()) ? KeywordHits::kNear : 0);
    }
  }
}

enum class CharClass { Kanji, Katakana, Other };

CharClass classify(char32_t c) {
  if (util::is_kanji(c)) return CharClass::Kanji;
  if (util::is_katakana(c) || c == util::kChoonpu) return CharClass::Katakana;
  return CharClass::Other;
}

void collect_cjk_terms(string_view text, TermSet& set) {
  if (set.size() >= kMaxCjkTerms) return;
  std::size_t run_start = 0, run_chars = 0;
  CharClass run_class = CharClass::Other;
  auto close_run = [&](std::size_t run_end) {
    if (run_class != CharClass::Other && run_chars >= 2 && run_chars <= 8 && set.size() < kMaxCjkTerms)
      set.emplace(text.substr(run_start, run_end - run_start));
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const CharClass cls = classify(util::next_code_point(text, pos));
    if (cls != run_class) {
      close_run(at);
      if (set.size() >= kMaxCjkTerms) return;
      run_class = cls;
      run_start = at;
      run_chars = 0;
    }
    ++run_chars;
  }
  close_run(text.size());
}

bool is_latin_term_byte(char c) { return util::is_ascii_alnum(c) || c == '-' || c == '.' || c == '_'; }
bool is_term_edge(char c) { return c == '-' || c == '.' || c == '_'; }
bool has_capital(string_view s) { return std::any_of(s.begin(), s.end(), util::is_ascii_upper); }

void collect_latin_terms(string_view text, TermMap& map) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_latin_term_byte(text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && is_latin_term_byte(text[j])) ++j;
    string_view run = text.substr(i, j - i);
    i = j;
    while (!run.empty() && is_term_edge(run.front())) run.remove_prefix(1);
    while (!run.empty() && is_term_edge(run.back())) run.remove_suffix(1);
    if (run.size() < 3 || run.size() > 32 || std::none_of(run.begin(), run.end(), util::is_ascii_alpha)) continue;
    std::string key = util::ascii_lower(run);
    if (auto it = map.find(key); it != map.end()) {
      // "github" then "GitHub" keeps GitHub; "GitHub" then "GITHUB" keeps GitHub.
      if (!has_capital(it->second) && has_capital(run)) it->second.assign(run);
    } else if (map.size() < kMaxLatinTerms) {
      map.emplace(std::move(key), std::string(run));
    }
  }
}

// Code words and acronyms in the typed buffer, asked one start position at a time so
// that a buffer which changed only near its end is searched only there (the session's
// profile cache); a position's answer reads the byte before it, the word, and the byte
// after it. Whether `lower` (lower case) starts at `pos`, in either case.
bool lower_at(string_view b, std::size_t pos, string_view lower) {
  if (b.size() - pos < lower.size()) return false;
  for (std::size_t i = 0; i < lower.size(); ++i)
    if (util::ascii_lower(b[pos + i]) != lower[i]) return false;
  return true;
}

// The bytes a code word or acronym can start with, in either case.
constexpr auto kCodeWordStarts = [] {
  std::array<bool, 256> a{};
  const auto mark = [&](char c) {
    a[static_cast<unsigned char>(c)] = true;
    if (c >= 'a' && c <= 'z') a[static_cast<unsigned char>(c - 'a' + 'A')] = true;
  };
  for (string_view w : kCodeWords) mark(w[0]);
  for (const Acronym& x : kAcronyms) {
    mark(x.upper[0]);
    mark(x.lower[0]);
  }
  mark('k');
  return a;
}();

bool code_word_at(string_view b, std::size_t pos) {
  if (!kCodeWordStarts[static_cast<unsigned char>(b[pos])]) return false;
  for (string_view w : kCodeWords)
    if (lower_at(b, pos, w)) return true;
  for (const Acronym& a : kAcronyms) {
    // "PRs" counts, "APR" does not: a typed capital acronym must not sit inside a longer
    // run of capitals; the lower-case form must stand between non-letters ("git push").
    if (b.substr(pos).starts_with(a.upper)) {
      const std::size_t after = pos + a.upper.size();
      if ((pos == 0 || !util::is_ascii_upper(b[pos - 1])) && (after >= b.size() || !util::is_ascii_upper(b[after])))
        return true;
    }
    if (lower_at(b, pos, a.lower)) {
      const std::size_t after = pos + a.lower.size();
      if ((pos == 0 || !util::is_ascii_alpha(b[pos - 1])) && (after >= b.size() || !util::is_ascii_alpha(b[after])))
        return true;
    }
  }
  return lower_at(b, pos, "k8s");
}

// How far past a start position its answer reads: the longest word and the byte after.
constexpr std::size_t kCodeWordReach = [] {
  std::size_t n = 3;  // "k8s"
  for (string_view w : kCodeWords) n = std::max(n, w.size());
  for (const Acronym& a : kAcronyms) n = std::max({n, a.upper.size(), a.lower.size()});
  return n + 1;
}();

std::size_t first_code_word(string_view b, std::size_t from) {
  for (std::size_t pos = from; pos < b.size(); ++pos)
    if (code_word_at(b, pos)) return pos;
  return string_view::npos;
}

bool is_code_like_buffer(string_view buffer) { return first_code_word(buffer, 0) != string_view::npos; }

constexpr std::size_t kKanaWordReach = [] {
  std::size_t n = 0;
  for (const KanaKeywords& k : kKanaTable)
    for (string_view w : k.words) n = std::max(n, w.size());
  return n;
}();

// Where the first of `words` occurs in `kana` at or after byte `from`, or npos.
std::size_t first_kana_word(string_view kana, std::span<const string_view> words, std::size_t from) {
  std::size_t first = string_view::npos;
  if (from >= kana.size()) return first;
  const string_view rest = kana.substr(from);
  for (string_view w : words) {
    const void* hit = ::memmem(rest.data(), rest.size(), w.data(), w.size());
    if (hit) first = std::min(first, from + static_cast<std::size_t>(static_cast<const char*>(hit) - rest.data()));
  }
  return first;
}

// The first match in a text that shares its first `common` bytes with the text
// `first_before` was found in, where a match's answer reads `reach` bytes from its
// start: kept when all it read is shared, else searched again from the first position
// that could read a changed byte (every position before that read shared bytes only,
// and none of them matched before).
template <class SearchFrom>
std::size_t first_match_after_edit(std::size_t first_before, std::size_t common, std::size_t reach,
                                   SearchFrom&& search_from) {
  if (first_before != string_view::npos && first_before + reach <= common) return first_before;
  return search_from(common >= reach ? common - reach + 1 : 0);
}

std::size_t common_prefix(string_view a, string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  return static_cast<std::size_t>(
      std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin()).first - a.begin());
}

Windows windows_of(string_view left, string_view right) {
  Windows w;
  w.left = util::last_chars(left, kLeftWindowChars);
  w.right = util::first_chars(right, kRightWindowChars);
  w.near_left = util::last_chars(w.left, kNearChars);
  w.near_right = util::first_chars(w.right, kNearChars);
  return w;
}

// What the text around the caret alone decides, besides the terms.
struct WindowFacts {
  std::uint32_t bits = 0;
  bool code_hint = false;
};

WindowFacts window_facts(const Windows& w) {
  WindowFacts f;
  if (w.left.empty() && w.right.empty()) return f;
  KeywordHits hits;
  const std::size_t near_left_from = w.left.size() - w.near_left.size();
  scan_window(
      w.left, true, [&](std::size_t pos, std::size_t) { return pos >= near_left_from; }, hits);
  scan_window(
      w.right, false, [&](std::size_t pos, std::size_t len) { return pos + len <= w.near_right.size(); }, hits);

  std::array<int, kTopicCount> found{};
  std::array<bool, kTopicCount> near{};
  for (std::size_t k = 0; k < kKeywords.size(); ++k) {
    if (!(hits.keyword[k] & KeywordHits::kFound)) continue;
    ++found[kKeywords[k].topic];
    near[kKeywords[k].topic] = near[kKeywords[k].topic] || (hits.keyword[k] & KeywordHits::kNear);
  }
  // The technology topic counts its tokens ("API", "GitHub") with its keywords.
  for (std::uint8_t h : hits.token) {
    if (!(h & KeywordHits::kFound)) continue;
    ++found[0];
    near[0] = near[0] || (h & KeywordHits::kNear);
  }
  for (std::size_t t = 0; t < kTopicCount; ++t)
    if (found[t] >= 2 || near[t]) f.bits |= kTopics[t].bit;
  f.code_hint = found[0] >= 2 || hits.code_hint;
  return f;
}

// Into fresh collections: the English builder walks `latin_terms` in its iteration order,
// which a cleared and refilled map need not share with a new one.
void collect_window_terms(const Windows& w, ContextProfile& p) {
  TermSet cjk;
  TermMap latin;
  collect_cjk_terms(w.left, cjk);
  collect_cjk_terms(w.right, cjk);
  collect_latin_terms(w.left, latin);
  collect_latin_terms(w.right, latin);
  p.cjk_terms = std::move(cjk);
  p.latin_terms = std::move(latin);
}

void set_topics(ContextProfile& p, const WindowFacts& f, std::uint32_t kana_bits, bool code_like) {
  p.topics = f.bits | kana_bits | (code_like ? kTopicTechnology : 0);
  p.code_context = code_like || (kana_bits & kTopicTechnology) != 0 || f.code_hint;
  p.hr_context = (f.bits & kTopicHumanResources) != 0;
  p.profile_topics = 0;
}

}  // namespace

ContextProfile ContextProfile::analyze_with_buffer(string_view left, string_view right, string_view buffer,
                                                   string_view kana) {
  ContextProfile p;
  const Windows w = windows_of(left, right);
  std::uint32_t kana_bits = 0;
  if (!kana.empty())
    for (const auto& [bit, words] : kKanaTable)
      for (string_view k : words)
        if (contains(kana, k)) kana_bits |= bit;
  const bool code_like = !buffer.empty() && is_code_like_buffer(buffer);
  set_topics(p, window_facts(w), kana_bits, code_like);
  collect_window_terms(w, p);
  return p;
}

static_assert(std::size(kKanaTable) == ContextProfileCache::kKanaGroups);

const ContextProfile& ContextProfileCache::analyze(string_view left, string_view right, string_view buffer,
                                                   string_view kana) {
  update_windows(left, right);
  update_buffer(buffer);
  update_kana(kana);
  std::uint32_t kana_bits = 0;
  for (std::size_t g = 0; g < kKanaGroups; ++g)
    if (kana_first_[g] != string_view::npos) kana_bits |= kKanaTable[g].bit;
  set_topics(profile_, {window_bits_, window_code_hint_}, kana_bits, code_first_ != string_view::npos);
  return profile_;
}

void ContextProfileCache::update_windows(string_view left, string_view right) {
  const Windows w = windows_of(left, right);
  if (windows_known_ && w.left == left_window_ && w.right == right_window_) return;
  const WindowFacts f = window_facts(w);
  window_bits_ = f.bits;
  window_code_hint_ = f.code_hint;
  collect_window_terms(w, profile_);
  left_window_.assign(w.left);
  right_window_.assign(w.right);
  windows_known_ = true;
}

void ContextProfileCache::update_buffer(string_view buffer) {
  const std::size_t common = common_prefix(buffer_, buffer);
  code_first_ = first_match_after_edit(code_first_, common, kCodeWordReach,
                                       [&](std::size_t from) { return first_code_word(buffer, from); });
  buffer_.assign(buffer);
}

void ContextProfileCache::update_kana(string_view kana) {
  const std::size_t common = common_prefix(kana_, kana);
  for (std::size_t g = 0; g < kKanaGroups; ++g)
    kana_first_[g] = first_match_after_edit(kana_first_[g], common, kKanaWordReach, [&](std::size_t from) {
      return first_kana_word(kana, kKanaTable[g].words, from);
    });
  kana_.assign(kana);
}

ContextProfile ContextProfile::analyze(string_view left, string_view right) {
  return analyze_with_buffer(left, right, {}, {});
}

ContextProfile ContextProfile::analyze_with_kana(string_view left, string_view right, string_view kana) {
  return analyze_with_buffer(left, right, {}, kana);
}

std::optional<string_view> ContextProfile::en_echo_surface(string_view word) const {
  auto it = latin_terms.find(word);
  if (it == latin_terms.end()) return std::nullopt;
  return string_view(it->second);
}

}  // namespace kiroe::lattice
