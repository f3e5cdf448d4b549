// A session on the built-in mini dictionary with a fresh engine, and key helpers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "kiroe/core/engine.hpp"
#include "kiroe/core/session.hpp"
#include "kiroe/dict/mini_dict.hpp"

namespace kiroe::core::test {

inline std::shared_ptr<KiroeEngine> mini_engine() {
  auto dict = dict::Dictionary::from_bytes(dict::build_mini_test_dict());
  EXPECT_TRUE(dict.has_value());
  EngineOptions options;
  // Keeps the engine from running a background thread during the tests.
  options.start_persist_thread = false;
  return KiroeEngine::create(std::move(*dict), std::nullopt, options);
}

struct SessionFixture : ::testing::Test {
  std::shared_ptr<KiroeEngine> engine = mini_engine();
  // Built from the engine, so it must stay declared after it: members are initialised in
  // declaration order.
  KiroeSession s{engine};
  SurroundingContext ctx;

  EngineResponse key(LogicalKey k, std::uint32_t mods = 0) { return s.process_logical_key(k, mods, ctx); }
  // Sends one key per byte and returns only the last reply; a space becomes the Space key, which
  // converts.
  EngineResponse type(std::string_view romaji) {
    EngineResponse r;
    for (char c : romaji) r = key(c == ' ' ? LogicalKey(LogicalKey::Space) : LogicalKey::character(c));
    return r;
  }
  template <class F>
  void config(F&& edit) {
    auto cfg = engine->get_config();
    edit(cfg);
    // Edits travel through JSON, as a caller's settings would.
    ASSERT_TRUE(engine->update_config_json(cfg.to_json()));
  }

  // Clamps a focus past the end to the last clause; without clauses, at() throws.
  const ClauseState& focused_clause() const { return s.clauses().at(std::min(s.focused(), s.clauses().size() - 1)); }
  std::string shown() const {
    const auto* c = focused_clause().shown();
    return c ? c->surface : "<none>";
  }
};

}  // namespace kiroe::core::test
