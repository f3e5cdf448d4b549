// Modal open and save panels, as the settings window's import and export ask for them.
// A panel runs its own event loop on the main thread and returns once the user has
// answered; nullopt is a cancelled panel (or one that gave no file). The save panel's
// accessory is a labelled format pop-up: the panel reports which item was selected
// when it ended and calls `on_format_changed` whenever the user picks another item, so
// that the caller can keep the proposed file name and allowed types in step.
// Called on the main thread only; the implementations are the window front end's
// (and, in tests, ScriptedPanels).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiroe::platform {

// Uniform type identifiers the panels filter on.
enum class FileType { TabSeparatedText, CommaSeparatedText, PlainText, Json, PropertyList };

struct OpenPanelRequest {
  std::string title;
  std::string message;
  bool can_choose_files = true;
  bool can_choose_directories = false;
  bool allows_multiple_selection = false;
  std::vector<FileType> allowed_types;
};

// The state of a save panel that the accessory's handler may change.
struct SavePanelState {
  std::string file_name;
  std::vector<FileType> allowed_types;
};

struct SavePanelRequest {
  std::string title;
  SavePanelState initial;
  std::string accessory_label;            // the label beside the pop-up
  std::vector<std::string> format_items;  // the pop-up's items; the first is selected
  // Called with the pop-up's new index and the panel's state; may change the state.
  std::function<void(int index, SavePanelState& state)> on_format_changed;
};

struct SavePanelResult {
  std::filesystem::path path;
  int selected_format = 0;  // the pop-up's index when the panel ended
};

class Panels {
 public:
  virtual ~Panels() = default;
  virtual std::optional<std::filesystem::path> run_open(const OpenPanelRequest& request) = 0;
  virtual std::optional<SavePanelResult> run_save(const SavePanelRequest& request) = 0;
};

}  // namespace kiroe::platform
