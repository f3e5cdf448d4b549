// What the simulator and the terminal host share: a text field that remembers what
// was inserted into it, the usage statistics and services that keep what they are
// asked (for the trace and the status line), where the bundle's dictionary lies, and
// the engine bridge on a data directory, a dictionary and an optional model.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiroe/frontend/service_seams.hpp"
#include "kiroe/frontend/shared_engine.hpp"
#include "kiroe/platform/text_field.hpp"

namespace kiroe::hosts {

class RecordingField final : public platform::TextField {
 public:
  using TextField::TextField;
  void insert_text(const std::string& text, platform::TextRange replacement) override {
    inserted.push_back(text);
    TextField::insert_text(text, replacement);
  }
  std::vector<std::string> inserted;
};

// Keeps every event as {"event": NAME, "properties": {...}} and every commit's metrics
// as {"event": "commit_metrics", "properties": {"char_count": N, ...}}; services record
// "settings shown", "dictionary update check", "app update check". Main thread only.
class HostServices final : public frontend::UsageStatistics, public frontend::SettingsWindow {
 public:
  void send_immediate(std::string_view event, const frontend::EventProperties& properties) override;
  void capture(std::string_view event, const frontend::EventProperties& properties) override;
  void record_commit_metrics(const frontend::CommitMetricsModel& metrics) override;
  void shutdown() override {}
  void show() override { services.push_back("settings shown"); }

  class Checker final : public frontend::UpdateChecker {
   public:
    Checker(HostServices& owner, std::string name) : owner_(owner), name_(std::move(name)) {}
    void check_for_updates(bool force) override {
      owner_.services.push_back(name_ + " update check" + (force ? " (forced)" : ""));
    }

   private:
    HostServices& owner_;
    std::string name_;
  };
  Checker dictionary{*this, "dictionary"};
  Checker app{*this, "app"};

  std::vector<nlohmann::ordered_json> events;
  std::vector<std::string> services;
};

// Contents/Resources/kiroe.dict of the KIROE.app beside the running executable, when
// it exists.
std::optional<std::filesystem::path> bundle_dictionary_beside_executable();

struct EngineSetup {
  std::filesystem::path data_directory;
  std::optional<std::filesystem::path> dictionary;
  std::optional<std::filesystem::path> model;  // loaded after creation when given
  platform::SystemLog* log = nullptr;
  // Re-applies updated dictionaries while the bridge is made; none when null.
  frontend::StartupReapplier* reapplier = nullptr;
};

// The bridge on the real engine; nullptr with a message in `error` when the model was
// given but does not load.
std::unique_ptr<frontend::KiroeSharedEngine> open_engine(const EngineSetup& setup, std::string& error);

}  // namespace kiroe::hosts
