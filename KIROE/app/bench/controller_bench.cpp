// The input controller's own share of a key press, on the simulator's assembly (fake
// platform and desktop, a one-line field, both panels): a sentence typed key by key
// and committed through the controller on the real engine, the same keys through the
// session client alone (the engine's share plus decoding), and the controller on the
// scripted engine answering a full candidate page at once (context read, decoding,
// marked text, caret rectangle and both panel models, with next to no engine work).
// The dictionary is the bundle's (build/kiroe.dict) when it exists.
#include <benchmark/benchmark.h>

#include "kiroe/frontend/input_controller.hpp"
#include "kiroe/frontend/testing/scripted_engine.hpp"
#include "kiroe/hosts/host_support.hpp"
#include "kiroe/hosts/mac_keys.hpp"
#include "kiroe/platform/testing/desktop_fakes.hpp"
#include "kiroe/platform/testing/fake_platform.hpp"
#include "kiroe/test/temp_dir.hpp"

namespace {

using namespace kiroe;

const std::string kSentence = "kyouhaiitenkidesune";

std::optional<std::filesystem::path> dictionary() {
  const std::filesystem::path p = std::filesystem::path(KIROE_BINARY_DIR) / "kiroe.dict";
  if (std::filesystem::exists(p)) return p;
  return std::nullopt;
}

struct Rig {
  explicit Rig(frontend::EngineApi* api = nullptr) {
    frontend::SharedEngineOptions o;
    o.api = api ? api : &frontend::real_engine_api();
    o.log = &fake.log;
    o.data_directory = data.path() / "KIROE";
    o.dictionary = api ? std::nullopt : dictionary();
    bridge = frontend::KiroeSharedEngine::create(o);
    // Learning would change the conversions between rounds.
    frontend::EngineConfigModel c = bridge->get_config();
    c.learning_paused = true;
    bridge->update_config(c);
    candidates = std::make_unique<frontend::CandidateWindowController>(desktop.desktop, *bridge);
    badge = std::make_unique<frontend::CorrectionBadgeController>(desktop.desktop);
    controller = std::make_unique<frontend::KiroeInputController>(
        frontend::ControllerEnvironment{fake.platform(), desktop.desktop, *bridge, *candidates, *badge});
    field->set_geometry({100, 400, 1, 18}, 8);
  }
  platform::testing::FakePlatform fake;
  platform::testing::FakeDesktop desktop;
  kiroe::test::TempDir data;
  std::unique_ptr<frontend::KiroeSharedEngine> bridge;
  std::unique_ptr<frontend::CandidateWindowController> candidates;
  std::unique_ptr<frontend::CorrectionBadgeController> badge;
  std::unique_ptr<frontend::KiroeInputController> controller;
  std::shared_ptr<hosts::RecordingField> field = std::make_shared<hosts::RecordingField>("com.example.editor");
};

void BM_ControllerSentence_RealEngine(benchmark::State& state) {
  Rig rig;
  const platform::KeyEvent ret{platform::KeyEventType::KeyDown, hosts::mac_key::kReturn, "\r", 0, 0};
  for (auto _ : state) {
    for (char c : kSentence) {
      const platform::KeyEvent e = hosts::character_event(c);
      benchmark::DoNotOptimize(rig.controller->handle(&e, rig.field));
    }
    benchmark::DoNotOptimize(rig.controller->handle(&ret, rig.field));
    rig.field->set_text("");  // the same empty field every round
    rig.field->inserted.clear();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kSentence.size() + 1));
}
BENCHMARK(BM_ControllerSentence_RealEngine)->Unit(benchmark::kMicrosecond);

void BM_SessionSentence_RealEngine(benchmark::State& state) {
  Rig rig;
  frontend::KiroeSessionClient& s = rig.controller->session();
  for (auto _ : state) {
    for (char c : kSentence) {
      const platform::KeyEvent e = hosts::character_event(c);
      benchmark::DoNotOptimize(s.will_consume_key(e.key_code, e.characters, e.modifier_flags));
      benchmark::DoNotOptimize(s.process_key(e.key_code, e.characters, e.modifier_flags, std::string(), std::string()));
    }
    benchmark::DoNotOptimize(s.will_consume_key(hosts::mac_key::kReturn, "\r", 0));
    benchmark::DoNotOptimize(s.process_key(hosts::mac_key::kReturn, "\r", 0, std::string(), std::string()));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kSentence.size() + 1));
}
BENCHMARK(BM_SessionSentence_RealEngine)->Unit(benchmark::kMicrosecond);

std::string page_reply() {
  frontend::EngineResponseModel m;
  m.handled = true;
  m.preedit = "今日はいい天気ですね";
  m.raw_romaji = kSentence;
  m.mode_badge = "あ 候補選択";
  m.clauses = {{0, 3, false}, {3, 2, false}, {5, 5, true}};
  for (int i = 0; i < 9; ++i) m.candidates.push_back({"天気ですね" + std::to_string(i), "dict", i ? "" : "注"});
  m.selected_index = 1;
  m.total_pages = 2;
  m.total_candidates = 14;
  m.show_panel = true;
  m.latency_us = 812;
  return *frontend::encode_json(m);
}

// The controller's own work for a key that pages the candidate window: the scripted
// engine answers at once, so this is context read, reply decoding, marked text, the
// caret rectangle and both panels' models. The engine's record of calls is cleared
// every 256 keys so that it does not grow.
void BM_ControllerKey_CandidatePage(benchmark::State& state) {
  frontend::testing::ScriptedEngine engine;
  engine.answer_bool("session_will_consume_macos_key", true);
  engine.answer("session_process_key", page_reply());
  Rig rig(&engine);
  rig.field->set_text("前の文。", 4);
  const platform::KeyEvent space{platform::KeyEventType::KeyDown, hosts::mac_key::kSpace, " ", 0, 0};
  std::int64_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(rig.controller->handle(&space, rig.field));
    if ((++n & 255) == 0) engine.clear_calls();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ControllerKey_CandidatePage)->Unit(benchmark::kMicrosecond);

}  // namespace
