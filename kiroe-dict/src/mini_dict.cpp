// The built-in mini dictionary: fixed data written with the dictionary writer, so the
// engine (and every test that needs a dictionary) can run without a dictionary file.
#include "kiroe/dict/mini_dict.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "kiroe/dict/writer.hpp"

namespace kiroe::dict {

namespace {

// One more than the largest id below. It sizes both kClasses and the 14 × 14 cost matrix, so a new
// id needs all three extended together.
constexpr std::uint32_t kPosSize = 14;

// POS ids of the mini dictionary.
enum : std::uint16_t {
  kBosEos = 0,
  // The numeric order matters: connection_costs loops over the runs kNoun to kCounter, kNoun to
  // kNumber and kVerb to kAux, so moving an id changes which joins become cheap.
  kNoun = 1,
  kSahen = 2,
  kProper = 3,
  kNumber = 4,
  kCounter = 5,
  kParticle = 6,
  kVerb = 7,
  kSuru = 8,
  kAux = 9,
  kOpen = 10,
  kClose = 11,
  kPeriod = 12,
  kComma = 13,
};

// Indexed by POS id in enum order: kCounter (5) has 9, kParticle (6) has 7 and kSuru (8) has 3.
constexpr std::array<std::uint8_t, kPosSize> kClasses = {0, 1, 1, 1, 1, 9, 7, 1, 3, 0, 0, 0, 0, 0};

// Connection costs, row = the earlier word's rid, column = the next word's lid. The
// defaults are a flat 2200 with cheap joins for the patterns real sentences use:
// noun + particle (あめ|が), サ変 noun + する (へんかん|する), verb + auxiliary (ふっ|て).
std::array<std::int16_t, kPosSize * kPosSize> connection_costs() {
  std::array<std::int16_t, kPosSize * kPosSize> m{};
  // Cells are stored row by row: at(kSahen, kSuru) is element 2 × 14 + 8 = 36.
  auto at = [&](int row, int col) -> std::int16_t& { return m[row * kPosSize + col]; };
  // The fill must come first, since the lines after it overwrite single cells of the flat default.
  m.fill(2200);
  // Row 0 and column 0 belong to kBosEos. The later loops and assignments start at kNoun, so these
  // 400s stay.
  for (int i = 0; i < static_cast<int>(kPosSize); ++i) at(0, i) = at(i, 0) = 400;
  for (int row = kNoun; row <= kCounter; ++row) {
    at(row, kParticle) = 150;
    at(row, kClose) = 200;
    at(row, kPeriod) = at(row, kComma) = 150;
  }
  // Only these two noun-like ids join cheaply to kSuru. A plain kNoun before kSuru keeps the
  // default 2200.
  at(kSahen, kSuru) = 120;
  at(kProper, kSuru) = 250;
  at(kNumber, kCounter) = 100;
  // The loop stops at kNumber, so a kCounter straight after a particle still costs 2200.
  for (int col = kNoun; col <= kNumber; ++col) at(kParticle, col) = 250;
  at(kParticle, kVerb) = 250;
  at(kParticle, kClose) = 200;
  at(kParticle, kPeriod) = at(kParticle, kComma) = 150;
  at(kVerb, kAux) = at(kSuru, kAux) = 150;
  // Covers the rows kVerb, kSuru and kAux for closing marks and punctuation. The auxiliary column
  // was lowered for kVerb and kSuru alone, so kAux followed by kAux stays at 2200.
  for (int row = kVerb; row <= kAux; ++row) {
    at(row, kClose) = 200;
    at(row, kPeriod) = at(row, kComma) = 150;
  }
  at(kOpen, kProper) = 150;
  at(kClose, kParticle) = 150;
  return m;
}

// A word has a single POS id, which the builder call below uses for both its left and its right
// side.
struct Word {
  const char* reading;
  const char* surface;
  std::uint16_t pos;
  std::int16_t cost;
};

// A reading may occur more than once. へんかん is listed as 変換 at 2400 and 返還 at 3400; both are
// kSahen, so their connection costs are equal and the word cost alone separates them. ？ and ！
// share kPeriod with 。 and so get the same joins.
constexpr Word kWords[] = {
    {"きょう", "今日", kNoun, 2500},
    {"は", "は", kParticle, 1800},
    {"が", "が", kParticle, 1800},
    {"を", "を", kParticle, 1800},
    {"に", "に", kParticle, 1900},
    {"で", "で", kParticle, 1900},
    {"の", "の", kParticle, 1700},
    {"と", "と", kParticle, 1900},
    {"けんさく", "検索", kSahen, 2400},
    {"かくにん", "確認", kSahen, 2400},
    {"さくせい", "作成", kSahen, 2400},
    {"おうとう", "応答", kSahen, 2500},
    {"きどう", "起動", kSahen, 2500},
    {"へんかん", "変換", kSahen, 2400},
    {"へんかん", "返還", kSahen, 3400},
    {"にほんご", "日本語", kNoun, 2300},
    {"もんだい", "問題", kNoun, 2400},
    {"ほんとう", "本当", kNoun, 2400},
    {"かんたん", "簡単", kNoun, 2400},
    {"これ", "これ", kNoun, 2200},
    {"それ", "それ", kNoun, 2200},
    {"こ", "個", kCounter, 4200},
    {"れ", "れ", kAux, 4500},
    {"ねこ", "猫", kNoun, 2600},
    {"かいもの", "買い物", kSahen, 2500},
    {"かい", "回", kCounter, 4200},
    {"もの", "もの", kNoun, 3200},
    {"ほん", "本", kNoun, 2600},
    {"まっちゃ", "抹茶", kNoun, 2700},
    {"あめ", "雨", kNoun, 2600},
    {"ふっ", "降っ", kVerb, 2600},
    {"て", "て", kAux, 1800},
    {"い", "い", kAux, 2000},
    {"ます", "ます", kAux, 1800},
    {"あした", "明日", kNoun, 2500},
    {"かいぎ", "会議", kNoun, 2500},
    {"しりょう", "資料", kNoun, 2500},
    {"し", "し", kSuru, 1900},
    {"た", "た", kAux, 1700},
    {"する", "する", kSuru, 1900},
    {"つかう", "使う", kVerb, 2500},
    {"かく", "書く", kVerb, 2600},
    {"まけた", "負けた", kVerb, 2400},
    {"くろ", "黒", kNoun, 2600},
    {"しんかんせん", "新幹線", kNoun, 2400},
    {"かんけい", "関係", kNoun, 2400},
    {"げんき", "元気", kNoun, 2400},
    {"どんどん", "どんどん", kNoun, 2500},
    {"よろしく", "よろしく", kNoun, 2200},
    {"ありがとう", "ありがとう", kNoun, 2200},
    {"けん", "件", kCounter, 2500},
    {"ふんいき", "雰囲気", kNoun, 2500},
    {"しみゅれーしょん", "シミュレーション", kNoun, 2400},
    {"すこし", "少し", kNoun, 2500},
    {"ずつ", "ずつ", kAux, 2400},
    {"。", "。", kPeriod, 1200},
    {"、", "、", kComma, 1200},
    {"？", "？", kPeriod, 1200},
    {"！", "！", kPeriod, 1200},
    {"「", "「", kOpen, 1400},
    {"」", "」", kClose, 1400},
};

// The right side is a reading and need not be one word of the table: すこしずつ is made of the separate
// words すこし and ずつ, while its surface 少しずつ covers both.
struct Correction {
  const char* wrong;
  const char* right;
  const char* surface;
  const char* reason;
};

constexpr Correction kCorrections[] = {
    {"ふいんき", "ふんいき", "雰囲気", "誤読補正: ふいんき → 雰囲気"},
    {"しゅみれーしょん", "しみゅれーしょん", "シミュレーション", "誤読補正: シュミレーション → シミュレーション"},
    {"すこしづつ", "すこしずつ", "少しずつ", "表記補正: づつ → ずつ"},
};

// Adjacent literals join into one string of newline-ended lines with four tab-separated columns. A
// missing tab or newline would run two columns or two lines together.
constexpr const char* kGlossary =
    "github\tGitHub\t1\tproper\n"
    "react\tReact\t1\tproper\n"
    "hooks\thooks\t1\tword\n"
    "docker\tDocker\t1\tproper\n"
    "config\tconfig\t1\tword\n"
    "review\treview\t1\tword\n"
    "typescript\tTypeScript\t1\tproper\n"
    "git\tgit\t1\tcode\n"
    "commit\tcommit\t1\tword\n"
    "pr\tPR\t1\tupper_only\n";

}  // namespace

std::string build_mini_test_dict() { return build_mini_test_dict({}); }

std::string build_mini_test_dict(std::vector<RawContextPair> context_pairs) {
  const auto costs = connection_costs();
  // The initializers go by position, and here kSahen precedes kNoun although the enum has them the
  // other way round. All are the same integer type, so a swap would compile.
  const SpecialPosIds ids{kBosEos, kSahen, kNoun, kProper, kNumber, kOpen, kClose, kPeriod, kComma};

  std::vector<RawJaEntry> words;
  words.reserve(std::size(kWords));
  // The POS id is passed twice, so a word uses the same id as a matrix row and as a matrix column.
  for (const Word& w : kWords) words.push_back({w.reading, w.surface, w.pos, w.pos, w.cost});

  std::vector<RawJaCorrection> corrections;
  for (const Correction& c : kCorrections) {
    corrections.push_back({c.wrong, c.right, c.surface, c.reason, true});
  }

  const std::vector<std::string> tier35 = {"hello", "world", "make", "install"};
  std::vector<RawEnEntry> english = build_en_lexicon(tier35, {}, {}, kGlossary);

  auto built = build_dict_from_parts(kPosSize, ids, kClasses, costs, std::move(words), std::move(corrections),
                                     std::move(english), std::move(context_pairs));
  // The return type is a plain string with no room for an error, so a failed build prints its
  // message and ends the process. The caller's context pairs are the one input not fixed in this
  // function.
  if (!built) {
    std::fprintf(stderr, "mini test dict build failed: %s\n", built.error().c_str());
    std::abort();
  }
  // A member of a local is not moved automatically on return; without std::move the whole image
  // would be copied.
  return std::move(built->bytes);
}

}  // namespace kiroe::dict
