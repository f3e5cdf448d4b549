// The do-nothing services: statistics stay off, nothing to refresh, and a window host
// whose windows are never drawn.
#include "kiroe/settings/settings_services.hpp"

namespace kiroe::settings {
namespace {

class NoAnalytics final : public AnalyticsSwitch {
 public:
  // Stays false even after set_enabled(true), which stores nothing.
  bool is_enabled() const override { return false; }
  void set_enabled(bool) override {}
  void send_immediate(std::string_view) override {}
  void reset_distinct_id() override {}
};

class NoRefresher final : public DictionaryStatusRefresher {
 public:
  void refresh_from_engine() override {}
};

class NoWindow final : public HostedWindow {
 public:
  void make_key_and_order_front() override {}
};

class NoHost final : public WindowHost {
 public:
  // Returns a real object, not null, so the caller can show the window without a special case.
  std::unique_ptr<HostedWindow> create_window(const WindowSpec&, SettingsViewModel&) override {
    return std::make_unique<NoWindow>();
  }
  void activate_ignoring_other_apps() override {}
};

}  // namespace

AnalyticsSwitch& no_analytics_switch() {
  // Created on the first call and shared by later ones. It lives until the program ends, so
  // callers may keep the reference but must not delete the object.
  static NoAnalytics a;
  return a;
}
DictionaryStatusRefresher& no_dictionary_status_refresher() {
  static NoRefresher r;
  return r;
}
WindowHost& no_window_host() {
  static NoHost h;
  return h;
}

}  // namespace kiroe::settings
