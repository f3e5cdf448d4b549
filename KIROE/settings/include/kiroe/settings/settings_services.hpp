// What the settings window needs of the services and of the window system, as small
// interfaces: the usage-statistics switch, the dictionary update status refresh, and
// the host that makes the one settings window. The service layer and the window front
// end implement them; the do-nothing defaults let the window run before they exist.
// Called on the main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kiroe::settings {

// The usage-statistics manager as the privacy switch uses it.
class AnalyticsSwitch {
 public:
  virtual ~AnalyticsSwitch() = default;
  virtual bool is_enabled() const = 0;
  // Stores the opt-in and starts or stops collection.
  virtual void set_enabled(bool enabled) = 0;
  // Sent at once, with no extra properties.
  virtual void send_immediate(std::string_view event) = 0;
  virtual void reset_distinct_id() = 0;
};

// The dictionary update status: re-reads the dictionary and model facts from the
// engine, keeping its last-check time and status line as they are.
class DictionaryStatusRefresher {
 public:
  virtual ~DictionaryStatusRefresher() = default;
  virtual void refresh_from_engine() = 0;
};

struct WindowSpec {
  double width = 0;
  double height = 0;
  std::string title;
  bool titled = true;
  bool closable = true;
  bool resizable = true;
  bool miniaturizable = false;
  bool centred = true;
  // False: closing only hides the window, which is shown again by the next show.
  bool released_when_closed = false;
};

// One window made by the host; its content is the settings form built on the view model.
class HostedWindow {
 public:
  virtual ~HostedWindow() = default;
  virtual void make_key_and_order_front() = 0;
};

class SettingsViewModel;

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual std::unique_ptr<HostedWindow> create_window(const WindowSpec& spec, SettingsViewModel& model) = 0;
  // Activates this (accessory) application, ignoring other applications.
  virtual void activate_ignoring_other_apps() = 0;
};

AnalyticsSwitch& no_analytics_switch();
DictionaryStatusRefresher& no_dictionary_status_refresher();
WindowHost& no_window_host();

}  // namespace kiroe::settings
