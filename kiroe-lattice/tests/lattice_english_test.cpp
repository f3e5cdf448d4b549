// English in the typed stream, on the mini dictionary (commit, config, docker, git,
// github, hello, hooks, install, make, pr, react, review, typescript, world): words
// kept as typed, words running into a particle, spelling corrections, and the English
// word tests that decide between English and romaji.
#include "lattice/builders.hpp"
#include "lattice_test_support.hpp"

namespace kiroe::lattice {
namespace {

using test_support::mini_dict;

PathCandidate best(std::string_view input, ConvertOptions options = {}) {
  static const dict::UserStore store;
  auto paths = convert_nbest(input, mini_dict(), store, options, 1);
  EXPECT_EQ(paths.size(), 1u);
  return paths.empty() ? PathCandidate{} : paths.front();
}

TEST(LatticeEnglish, WordsStayEnglishWhereTheyAreMeant) {
  struct Case {
    std::string input, surface, plain, source;
  };
  const Case cases[] = {
      {"install", "install", "install", "自動英字"},
      {"reactde", "React で", "Reactで", "日英自動"},
      {"githubni", "GitHub に", "GitHubに", "日英自動"},
      {"git commit", "git commit", "git commit", "自動英字"},
      {"kyouhaamegafutteimasu", "今日は雨が降っています", "今日は雨が降っています", "逐次"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.input);
    const auto p = best(tc.input);
    EXPECT_EQ(p.surface, tc.surface);
    EXPECT_EQ(p.plain, tc.plain);
    EXPECT_EQ(p.source, tc.source);
  }
}

TEST(LatticeEnglish, MisspeltGlossaryWordIsCorrected) {
  const auto p = best("dokcer");
  EXPECT_EQ(p.surface, "Docker");
  EXPECT_EQ(p.source, "✨ 誤字補正");
  EXPECT_EQ(p.note, "スペル補正: dokcer → Docker");
  ASSERT_EQ(p.nodes.size(), 1u);
  EXPECT_EQ(p.nodes[0].correction_kind, kCorrectionEnSpell);
  EXPECT_EQ(p.nodes[0].raw_fragment, "dokcer");
  EXPECT_EQ(p.nodes[0].reading, "docker");

  ConvertOptions no_typo;
  no_typo.typo_correction = false;
  for (const auto& n : best("dokcer", no_typo).nodes) EXPECT_FALSE(n.note) << n.surface;
}

// The English builder's own node for the whole chunk (the literal scanner may offer
// a cheaper copy of the same word, which the lattice's de-duplication then keeps).
std::optional<LatticeNode> whole_chunk_node(std::string_view input, bool en_mode = false) {
  static const dict::UserStore store;
  const ContextProfile profile;
  detail::EnChunkRequest req;
  req.input = input;
  req.end = input.size();
  req.en_phrase_mode = en_mode;
  req.chunk_final = true;
  req.dict = &mini_dict();
  req.store = &store;
  req.profile = &profile;
  std::set<std::uint64_t> ends, starts;
  std::vector<LatticeNode> nodes;
  detail::add_en_nodes_for_chunk(req, ends, starts, nodes);
  for (const auto& n : nodes) {
    if (n.start == 0 && n.end == input.size() && !n.note) return n;
  }
  return std::nullopt;
}

TEST(LatticeEnglish, WholeChunkCosts) {
  struct Case {
    std::string input;
    bool en_mode;
    std::optional<std::int32_t> cost;
    std::string surface;
  };
  const Case cases[] = {
      {"install", false, 3600, "install"},
      {"Install", false, 3600 - 800, "Install"},  // a capital start is cheaper
      {"github", false, 2500, "github"},
      {"Github", false, 2500 - 800, "GitHub"},  // and shows the dictionary's casing
      {"the", false, 5350, "the"},
      {"I", false, 4200, "I"},
      {"i", false, 5350, "i"},
      {"the", true, 250, "the"},
      {"install", true, 1100, "install"},
      {"don't", true, 1100, "don't"},
      {"PR", false, 2500 - 800, "PR"},
      {"pr", false, std::nullopt, ""},  // an acronym typed in lower case is romaji
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.input + (tc.en_mode ? " (English mode)" : ""));
    const auto n = whole_chunk_node(tc.input, tc.en_mode);
    ASSERT_EQ(n.has_value(), tc.cost.has_value());
    if (!n) continue;
    EXPECT_EQ(n->cost, *tc.cost);
    EXPECT_EQ(n->surface, tc.surface);
    EXPECT_EQ(n->kind, SpanKind::EnWord);
  }
}

// English words that start inside a chunk and run into Japanese, on a small
// dictionary whose entries each carry one combination of flags (costs 1000 or 3000).
const dict::Dictionary& prefix_dict() {
  using dict::kEnCommonTier35, dict::kEnDevGlossary, dict::kEnUpperOnly;
  static const dict::Dictionary d = test_support::SmallDict{
      .classes = {0, 1, 1, 1, 1, 0, 0, 0, 0},
      .words = {{"かめ", "亀", 2, 2, 3000}},
      .en = {{"api", "API", 1000, kEnDevGlossary | kEnUpperOnly},
             {"tts", "TTS", 1000, kEnDevGlossary | kEnUpperOnly},
             {"nn", "NN", 1000, kEnDevGlossary | kEnUpperOnly},
             {"bun", "bun", 1000, kEnDevGlossary},
             {"vim", "vim", 1000, kEnDevGlossary},
             {"zork", "Zork", 3000, 0},
             {"lamp", "lamp", 3000, kEnCommonTier35},
             {"kame", "kame", 3000,
              kEnCommonTier35}}}.build();
  return d;
}

TEST(LatticeEnglish, WordsInsideAChunk) {
  struct Case {
    std::string chunk;
    bool chunk_final;
    bool in_context;  // "zork" was written as "ZoRK" around the caret
    std::uint64_t start, end;
    std::optional<std::int32_t> cost;  // none: no English word over that range
    std::string surface;
  };
  const Case cases[] = {
      // An acronym entry typed in lower case is romaji; typed in capitals it is the word
      // (+700: glossary, three letters that also read as kana).
      {"apiwo", true, false, 0, 3, std::nullopt, ""},
      {"APIwo", true, false, 0, 3, 1700, "API"},
      // Consonants that end the chunk are an acronym only once the chunk is complete.
      {"yomutts", false, false, 4, 7, std::nullopt, ""},
      {"yomutts", true, false, 4, 7, 1350, "TTS"},
      // Before a particle with more romaji after it, but not before a vowel; "nn" is ん.
      {"ttsgaaru", true, false, 0, 3, 1350, "TTS"},
      {"ttsaru", true, false, 0, 3, std::nullopt, ""},
      {"nngaaru", true, false, 0, 2, std::nullopt, ""},
      // Three letters that read as romaji need a particle or English after them.
      {"kabunxa", true, false, 2, 5, std::nullopt, ""},
      {"kabundesu", true, false, 2, 5, 1700, "bun"},
      {"kavimxa", true, false, 2, 5, 1250, "vim"},
      // Cost tiers: other words +2400 at the chunk start or after a capital, +4400 inside.
      {"zorkwo", true, false, 0, 4, 5400, "zork"},
      {"kazorkwo", true, false, 2, 6, 7400, "zork"},
      {"kaZorkwo", true, false, 2, 6, 5400, "Zork"},
      {"zorkwo", true, true, 0, 4, 5400 - 550, "ZoRK"},
      {"lampwo", true, false, 0, 4, 4100, "lamp"},
      // A common word whose letters read as a cheap Japanese word (かめ) costs 2200 more.
      {"kamewo", true, false, 0, 4, 3000 + 1100 + 2200, "kame"},
  };
  static const dict::UserStore store;
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.chunk + (tc.chunk_final ? "" : " (not final)") + (tc.in_context ? " (in context)" : ""));
    ContextProfile profile;
    if (tc.in_context) profile.latin_terms.emplace("zork", "ZoRK");
    detail::EnChunkRequest req;
    req.input = tc.chunk;
    req.end = tc.chunk.size();
    req.chunk_final = tc.chunk_final;
    req.dict = &prefix_dict();
    req.store = &store;
    req.profile = &profile;
    req.typo_correction = false;
    std::set<std::uint64_t> ends, starts;
    std::vector<LatticeNode> nodes;
    detail::add_en_nodes_for_chunk(req, ends, starts, nodes);
    std::optional<LatticeNode> found;
    for (const auto& n : nodes) {
      if (n.start == tc.start && n.end == tc.end && (!found || n.cost < found->cost)) found = n;
    }
    EXPECT_EQ(found.has_value(), tc.cost.has_value());
    if (!found || !tc.cost) continue;
    EXPECT_EQ(found->cost, *tc.cost);
    EXPECT_EQ(found->surface, tc.surface);
    // The Japanese re-reads start and end at the English piece.
    EXPECT_TRUE(starts.contains(tc.start));
    EXPECT_TRUE(ends.contains(tc.end));
  }
}

TEST(LatticeEnglish, EnglishWordTests) {
  const auto& d = mini_dict();
  struct Embed {
    std::string typed;
    std::size_t p;
    bool want;
  };
  const Embed embeds[] = {{"kaisha", 2, true},  {"kaisha", 3, true},    {"kaisha", 1, false}, {"kaisha", 4, false},
                          {"reactDe", 5, true}, {"konnnichi", 3, true}, {"kanai", 3, false},  {"x", 0, true}};
  for (const auto& e : embeds) {
    SCOPED_TRACE(e.typed + " at " + std::to_string(e.p));
    EXPECT_EQ(detail::is_valid_en_embed_start(e.typed, e.p), e.want);
  }
  for (std::string_view s : {"tts", "ml", "html"}) EXPECT_TRUE(detail::is_consonant_only_acronym(s)) << s;
  for (std::string_view s : {"api", "nn", "x", "abcde"}) EXPECT_FALSE(detail::is_consonant_only_acronym(s)) << s;

  struct Word {
    std::string w;
    bool derived, compound, split, embedded;
  };
  const Word words[] = {
      // A glossary stem plus -ing is derived; "hooks" + "config" written together is a compound.
      {"reviewing", true, false, false, true},
      {"hooksconfig", false, true, false, true},
      // A known word followed by a Japanese tail.
      {"reactdesu", false, false, true, true},
      {"committte", false, false, true, true},
      // Romaji with no English in it.
      {"kaisha", false, false, false, false},
      {"ab", false, false, false, false},
  };
  for (const auto& w : words) {
    SCOPED_TRACE(w.w);
    EXPECT_EQ(detail::is_en_derived_word(w.w, d), w.derived);
    EXPECT_EQ(detail::is_en_compound(w.w, d), w.compound);
    EXPECT_EQ(detail::has_exact_en_plus_ja_split(w.w, d), w.split);
    EXPECT_EQ(detail::has_embedded_en_or_ja_tail(w.w, d), w.embedded);
  }
}

TEST(LatticeEnglish, ParticleTailsAndShortSuggestions) {
  for (std::string_view t : {"desu", "kara", "gaxyz", "de", "nimo"})
    EXPECT_TRUE(is_strong_ja_particle_or_suffix_tail(t)) << t;
  for (std::string_view t : {"", "waxyz", "xyz", "kaq"}) EXPECT_FALSE(is_strong_ja_particle_or_suffix_tail(t)) << t;

  struct Suggestion {
    std::string typed, key;
    bool safe;
  };
  const Suggestion cases[] = {{"hte", "the", true},         {"tha", "the", true},       {"xyz", "abc", false},
                              {"abcdefg", "xbcdefg", true}, {"dokcer", "docker", true}, {"okcer", "docker", true},
                              {"ecker", "docker", true},    {"abcdef", "bacdeg", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed + " -> " + c.key);
    EXPECT_EQ(is_safe_short_symspell_match(c.typed, c.key), c.safe);
  }
}

TEST(LatticeEnglish, ContractionsAndPunctuationSurfaces) {
  for (std::string_view t : {"don't", "I'M", "we'll", "you're", "it's"}) EXPECT_TRUE(is_ascii_contraction(t)) << t;
  for (std::string_view t : {"'s", "rock'n'roll", "o'clock", "l33t's", "dont"})
    EXPECT_FALSE(is_ascii_contraction(t)) << t;
  for (std::string_view s : {"{", "!", "\"", ")"}) EXPECT_TRUE(is_ascii_en_punct_surface(s)) << s;
  for (std::string_view s : {"-", "/", "..", "「", ""}) EXPECT_FALSE(is_ascii_en_punct_surface(s)) << s;
}

}  // namespace
}  // namespace kiroe::lattice
