// The scanner's fixed tables, entry for entry and in stored order: rules take the first
// or the longest entry that matches, so an edit that reorders or drops one changes what
// the scanner proposes.

#include <gtest/gtest.h>

#include <string>

#include "kiroe/lattice/tokenizer/word_lists.hpp"
#include "kiroe/util/text.hpp"

namespace kiroe::lattice::words {
namespace {

// Pins the scanner's word tables as text: join flattens a table into one comma-separated string,
// which is compared with a literal. Adding, dropping, respelling or moving an entry therefore
// fails, and the failure shows both lists whole. A deliberate change to one of these tables needs
// the same change in its literal here.
template <std::size_t N>
std::string join(const std::array<std::string_view, N>& list) {
  return util::join(list, ", ");
}

TEST(TokenizerWordLists, ExactContentsInOrder) {
  // Not ordered by length: ts stands before tsx, and c before cc, cpp, cs and css.
  EXPECT_EQ(join(kFileExtensions),
            "rs, ts, tsx, js, jsx, mjs, cjs, py, go, rb, swift, c, h, cc, cpp, hpp, java, kt, cs, php, sh, zsh, "
            "bash, sql, html, css, scss, json, toml, yaml, yml, xml, md, txt, csv, tsv, env, lock, log, conf, lua, "
            "ini, cfg, db, sqlite, plist, app, dmg, zip, gz, tar, png, jpg, jpeg, webp, svg, gif, pdf, wasm, dylib, "
            "so, dll, exe, dict, com, org, net, io, dev, jp, ai, co, edu, gov, local, localhost");
  EXPECT_EQ(join(kDomainSuffixes), "localhost, app, com, org, net, dev, edu, gov, jp, io, ai, gg");
  EXPECT_EQ(join(kSystemDirectories),
            "hosts, bin, sbin, etc, usr, var, tmp, opt, dev, env, log, lib, libexec, home, root, proc, sys, mnt, "
            "srv, boot, conf");
  EXPECT_EQ(join(kAgentCommands),
            "add-dir, agent, agents, boost, browser, bug, clear, compact, config, context, cost, debug, diff, docs, "
            "doctor, exit, export, fast, files, find, goal, grill-me, help, hooks, ide, init, install, learn, lint, "
            "login, logout, mcp, memory, model, models, new, permissions, plan, plugins, pr, quit, refactor, "
            "release, rename, report, reset, resume, review, rewind, rules, schedule, search, security, settings, "
            "skills, stats, status, statusline, swarm, tasks, teamwork, terminal, test, theme, think, tmp, todos, "
            "tools, undo, upgrade, usage, vim, worktree");
  // Longer particles come first, so a first-match rule meets demo and deha before de, and nimo
  // before ni.
  EXPECT_EQ(join(kRomajiParticles),
            "kara, made, desu, nado, deha, toha, nimo, demo, tte, de, wo, ni, ha, wa, ga, no, to, mo, ka");
  // The same list in the same order, without the final ka.
  EXPECT_EQ(join(kStrongParticles),
            "kara, made, desu, nado, deha, toha, nimo, demo, tte, de, wo, ni, ha, wa, ga, no, to, mo");
  EXPECT_EQ(join(kNumberUnits),
            "ms, us, ns, px, em, rem, vh, vw, pt, pc, kb, mb, gb, tb, pb, kib, mib, gib, hz, khz, mhz, ghz, fps, "
            "bps, kbps, mbps, gbps, kg, mg, km, cm, mm, ml, dl");
}

TEST(TokenizerWordLists, RuleWordSets) {
  EXPECT_EQ(join(kPreprocessorDirectives), "#else, #elif, #ifdef, #endif, #define, #ifndef, #pragma, #include");
  EXPECT_EQ(join(kTwoByteOperators), "+=, -=, *=, /=, ==, !=, <=, >=, &&, ||, =>, ->, ::, ++, --");
  EXPECT_EQ(join(kOneByteOperators), "*, +, ;, =");
  EXPECT_EQ(join(kCodeMarkers), "::, ->, ++, --");
  // The two-byte operators without ++ and --, followed by the one-byte operators; an edit to
  // either of those tables probably belongs here too.
  EXPECT_EQ(join(kCodeMarkerWords), "+=, -=, *=, /=, ==, !=, <=, >=, &&, ||, =>, ->, ::, *, +, ;, =");
  // The last entry is a dot and a single backslash, escaped for C++.
  EXPECT_EQ(join(kPathOpenings), "http://, https://, ./, ../, ~/, .\\");
  EXPECT_EQ(join(kDotfileEndings), "rc, profile, ignore");
}

}  // namespace
}  // namespace kiroe::lattice::words
