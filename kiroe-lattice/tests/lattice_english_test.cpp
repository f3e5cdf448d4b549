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
      {"Github", false, 2500 - 800, "GitHub"},    // and shows the dictionary's casing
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

TEST(LatticeEnglish, EnglishWordTests) {
  const auto& d = mini_dict();
  struct Embed {
    std::string typed;
    std::size_t p;
    bool want;
  };
  const Embed embeds[] = {{"kaisha", 2, true},    {"kaisha", 3, true},  {"kaisha", 1, false}, {"kaisha", 4, false},
                          {"reactDe", 5, true},   {"konnnichi", 3, true}, {"kanai", 3, false}, {"x", 0, true}};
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
  for (std::string_view t : {"desu", "kara", "gaxyz", "de", "nimo"}) EXPECT_TRUE(is_strong_ja_particle_or_suffix_tail(t)) << t;
  for (std::string_view t : {"", "waxyz", "xyz", "kaq"}) EXPECT_FALSE(is_strong_ja_particle_or_suffix_tail(t)) << t;

  struct Suggestion {
    std::string typed, key;
    bool safe;
  };
  const Suggestion cases[] = {{"hte", "the", true},         {"tha", "the", true},
                              {"xyz", "abc", false},        {"abcdefg", "xbcdefg", true},
                              {"dokcer", "docker", true},   {"okcer", "docker", true},
                              {"ecker", "docker", true},    {"abcdef", "bacdeg", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed + " -> " + c.key);
    EXPECT_EQ(is_safe_short_symspell_match(c.typed, c.key), c.safe);
  }
}

TEST(LatticeEnglish, ContractionsAndPunctuationSurfaces) {
  for (std::string_view t : {"don't", "I'M", "we'll", "you're", "it's"}) EXPECT_TRUE(is_ascii_contraction(t)) << t;
  for (std::string_view t : {"'s", "rock'n'roll", "o'clock", "l33t's", "dont"}) EXPECT_FALSE(is_ascii_contraction(t)) << t;
  for (std::string_view s : {"{", "!", "\"", ")"}) EXPECT_TRUE(is_ascii_en_punct_surface(s)) << s;
  for (std::string_view s : {"-", "/", "..", "「", ""}) EXPECT_FALSE(is_ascii_en_punct_surface(s)) << s;
}

}  // namespace
}  // namespace kiroe::lattice
