// The Linux desktop facilities, the approximate text measurer and the text helpers of
// the client protocol.
#include "kiroe/platform/desktop.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <thread>

#include "kiroe/platform/panel.hpp"
#include "kiroe/platform/text_input_client.hpp"

// POSIX leaves this declaration to the program. open_url hands it to posix_spawnp so that the
// child inherits the environment of this process.
extern char** environ;

namespace kiroe::platform {
namespace {

// Decodes one code point at `i`, advancing it; an invalid byte is returned as itself.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  // The caller must pass an `i` below s.size(). The byte is made unsigned because the comparisons
  // and shifts below would go wrong on a negative char.
  const auto b0 = static_cast<unsigned char>(s[i]);
  // The high bits of the lead byte give the sequence length: 0xC3 >> 5 is 6, so two bytes. A stray
  // continuation byte such as 0xA9 matches no case and gets 0.
  int len = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return b0;
  }
  char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    // Only the lead byte is consumed here, so the byte that broke the sequence is decoded on its
    // own next. Every path moves `i` forward, which is what ends the callers' loops.
    if ((b & 0xC0) != 0x80) {
      ++i;
      return b0;
    }
    // Each continuation byte adds six bits: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    cp = (cp << 6) | (b & 0x3F);
  }
  i += len;
  return cp;
}

bool is_wide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) || (c >= 0x20000 && c <= 0x3FFFD);
}

// The range 0x1F3FB to 0x1F3FF also lies inside one of is_wide's ranges, so a caller that uses
// both has to ask this one first, as measure does.
bool is_extending(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x3099 && c <= 0x309A) || (c >= 0xFE00 && c <= 0xFE0F) ||
         (c >= 0x1F3FB && c <= 0x1F3FF) || c == 0x200D || (c >= 0xE0100 && c <= 0xE01EF);
}

class NoMouse final : public Mouse {
 public:
  Point location() const override { return {}; }
  std::uint32_t pressed_buttons() const override { return 0; }
  // No monitor is ever installed, so no token is handed out and remove_monitor has nothing to
  // undo.
  std::optional<MonitorToken> add_mouse_down_monitor(std::function<void()>) override { return std::nullopt; }
  void remove_monitor(MonitorToken) override {}
};

class OneScreen final : public Screens {
 public:
  std::vector<Screen> screens() const override { return {screen()}; }
  std::optional<Screen> main_screen() const override { return screen(); }

 private:
  // Both queries report this one fixed screen. Its second rectangle is 25 units shorter than the
  // first (900 - 875).
  static Screen screen() { return {{0, 0, 1440, 900}, {0, 0, 1440, 875}}; }
};

class XdgOpenWorkspace final : public UrlOpener {
 public:
  bool open_url(const std::string& url) override {
    // The URL is one argument of xdg-open; no shell ever sees it, and one that starts
    // with "-" would be read as an option.
    if (url.empty() || url.front() == '-') return false;
    std::string program = "xdg-open";
    // The spawn call wants mutable char pointers but does not write through them, so the cast is
    // sound. The array must end with a null pointer.
    std::vector<char*> argv{program.data(), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    // posix_spawnp returns the error number itself, and on failure there is no child to wait for.
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ) != 0) return false;
    // The child has to be waited for or it would stay a zombie. A detached thread does that, so
    // the caller gets true as soon as xdg-open has started, whatever its exit status turns out to
    // be.
    std::thread([pid] {
      int status = 0;
      waitpid(pid, &status, 0);
    }).detach();
    return true;
  }
};

class Untrusted final : public Accessibility {
 public:
  bool is_process_trusted() const override { return false; }
  std::shared_ptr<AccessibleElement> focused_element(Duration) override { return nullptr; }
};

}  // namespace

Size ApproximateTextMeasurer::measure(std::string_view text, const TextStyle& style) const {
  const double em = style.point_size;
  const double narrow = style.monospaced ? 0.6 : style.weight == FontWeight::Regular ? 0.55 : 0.58;
  double width = 0;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = next_code_point(text, i);
    if (is_extending(c)) continue;
    width += (is_wide(c) ? 1.0 : narrow) * em;
  }
  return {width, em * 1.2};
}

std::string file_url(const std::filesystem::path& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  // The bytes are taken as unsigned so that c >> 4 stays within 0 to 15 as an index. A space
  // (0x20) becomes %20, and a two-byte character becomes two escapes. Slashes stay as they are,
  // because they separate the path's components.
  for (unsigned char c : std::filesystem::absolute(path).string()) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

Accessibility& system_accessibility() {
  static Untrusted a;
  return a;
}

Desktop& linux_desktop() {
  static NoMouse mouse;
  static OneScreen screens;
  static ApproximateTextMeasurer measurer;
  static XdgOpenWorkspace workspace;
  // Built last because it is put together from the statics above, which are created in this order
  // on the first call. Later calls return the same object.
  static Desktop desktop{mouse, screens, measurer, workspace, system_accessibility()};
  return desktop;
}

std::int64_t utf16_length(const std::string& text) {
  std::int64_t n = 0;
  // Code points from 0x10000 up need a surrogate pair in UTF-16 and count as two units.
  for (std::size_t i = 0; i < text.size();) n += next_code_point(text, i) >= 0x10000 ? 2 : 1;
  return n;
}

// `start` and `length` count UTF-16 units, while the result is cut from the UTF-8 bytes at code
// point boundaries.
std::string utf16_slice(const std::string& text, std::int64_t start, std::int64_t length) {
  std::int64_t unit = 0;
  std::size_t from = text.size(), to = text.size();
  // The test is made by subtraction so that a very large length is capped at kNotFound before the
  // sum could overflow.
  const std::int64_t end = length > kNotFound - start ? kNotFound : start + length;
  for (std::size_t i = 0; i < text.size();) {
    // An offset inside a surrogate pair moves to the next code point. In "a" + U+1F600 + "b",
    // whose characters start at units 0, 1 and 3, start 0 with length 2 returns the first two
    // characters whole.
    if (unit >= start && from == text.size()) from = i;
    if (unit >= end) {
      to = i;
      break;
    }
    unit += next_code_point(text, i) >= 0x10000 ? 2 : 1;
  }
  // A negative length can end the scan before `start` is reached, which leaves `from` at the end
  // of the text and past `to`.
  if (from > to) return {};
  return text.substr(from, to - from);
}

// Counts what a reader sees as one character, approximately: "e" followed by U+0301 is 1, and two
// emoji linked by U+200D are also 1.
std::int64_t perceived_length(const std::string& text) {
  std::int64_t n = 0;
  bool after_joiner = false;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = next_code_point(text, i);
    if (c == 0x200D) {
      after_joiner = true;
      continue;
    }
    // A code point right after a joiner belongs to the character before it. The flag is cleared
    // afterwards, so a joiner reaches no further than the next code point.
    if (!is_extending(c) && !after_joiner) ++n;
    after_joiner = false;
  }
  return n;
}

void FloatingPanel::set_frame(Rect frame) {
  // The new value is stored before changed() runs, so whatever reacts to the change reads the
  // current state. The two methods below keep the same order.
  frame_ = frame;
  changed();
}

void FloatingPanel::order_front_regardless() {
  visible_ = true;
  changed();
}

void FloatingPanel::order_out() {
  visible_ = false;
  changed();
}

}  // namespace kiroe::platform
