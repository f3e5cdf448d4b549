// The desktop facilities of the input controller and its panels: the mouse (location,
// pressed buttons, a global mouse-down monitor), the screens, a text measurer, opening
// URLs and folders, and accessibility. `Desktop` only refers to them; the executable
// and the terminal host use linux_desktop(), tests FakeDesktop.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiroe/platform/accessibility.hpp"
#include "kiroe/platform/geometry.hpp"

namespace kiroe::platform {

using MonitorToken = std::uint64_t;

// Main thread only; monitor handlers are called on the main thread.
class Mouse {
 public:
  virtual ~Mouse() = default;
  virtual Point location() const = 0;
  // Bit i set while button i is down (0 left, 1 right, 2 other).
  virtual std::uint32_t pressed_buttons() const = 0;
  // Watches left, right and other button presses in every application; nullopt when
  // the platform gives no monitor.
  virtual std::optional<MonitorToken> add_mouse_down_monitor(std::function<void()> handler) = 0;
  virtual void remove_monitor(MonitorToken token) = 0;
};

struct Screen {
  Rect frame;
  Rect visible_frame;  // without menu bar and Dock
  friend bool operator==(const Screen&, const Screen&) = default;
};

class Screens {
 public:
  virtual ~Screens() = default;
  virtual std::vector<Screen> screens() const = 0;
  virtual std::optional<Screen> main_screen() const = 0;
};

enum class FontWeight : std::uint8_t { Regular, Medium, Semibold };

struct TextStyle {
  double point_size = 13;
  FontWeight weight = FontWeight::Regular;
  bool monospaced = false;
};

// The size of one line of text in the system font. Thread-safe.
class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  virtual Size measure(std::string_view text, const TextStyle& style) const = 0;
};

// Widths from character classes (wide East Asian characters one em, monospaced
// characters 0.6 em, others 0.55 em), line height 1.2 em: deterministic, so layouts
// are the same on every machine.
class ApproximateTextMeasurer final : public TextMeasurer {
 public:
  Size measure(std::string_view text, const TextStyle& style) const override;
};

// Thread-safe. (Not the settings' Workspace of workspace.hpp: the two meet in the
// executable, so each needs a name of its own.)
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Hands the URL to the desktop's opener; false when it could not be started.
  virtual bool open_url(const std::string& url) = 0;
};

// "file://" and the absolute path with every byte outside the unreserved set and "/"
// percent-encoded.
std::string file_url(const std::filesystem::path& path);

struct Desktop {
  Mouse& mouse;
  Screens& screens;
  const TextMeasurer& text_measurer;
  UrlOpener& workspace;
  Accessibility& accessibility;
};

// The Linux desktop: no mouse monitor (a terminal sees no other program's clicks), one
// 1440 by 900 screen, the approximate measurer, xdg-open started without a shell, no
// accessibility.
Desktop& linux_desktop();

}  // namespace kiroe::platform
