// A floating panel: a borderless window that never takes keyboard focus, shown above
// other windows next to the caret. It keeps its configuration, its frame and whether it
// is ordered front; an observer (the terminal host's painter) hears every change.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "kiroe/platform/geometry.hpp"

namespace kiroe::platform {

struct PanelConfig {
  Size content_size;
  int level = 0;
  std::uint64_t collection_behavior = 0;
  bool ignores_mouse_events = false;
  bool floating = false;
  bool hides_on_deactivate = false;
  bool has_shadow = true;
  bool opaque = false;
  bool can_become_key = false;
  bool can_become_main = false;
};

class FloatingPanel {
 public:
  explicit FloatingPanel(PanelConfig config)
      : config_(config), frame_{0, 0, config.content_size.width, config.content_size.height} {}

  const PanelConfig& config() const { return config_; }
  const Rect& frame() const { return frame_; }
  bool is_visible() const { return visible_; }

  void set_frame(Rect frame);
  // Shows the panel whatever the application's activation state.
  void order_front_regardless();
  void order_out();

  void set_observer(std::function<void()> observer) { observer_ = std::move(observer); }

 private:
  void changed() {
    if (observer_) observer_();
  }
  PanelConfig config_;
  Rect frame_;
  bool visible_ = false;
  std::function<void()> observer_;
};

}  // namespace kiroe::platform
