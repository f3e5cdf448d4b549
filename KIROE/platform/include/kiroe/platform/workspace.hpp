// Opening a URL in its default handler and a folder in the file browser. Nothing goes
// through a shell: the opener is started directly with the URL or path as one argument,
// so no character of it is ever interpreted. Both return false when the text is not a
// URL (or the folder does not exist) or the opener could not be started; they do not
// wait for it. Thread-safe.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kiroe::platform {

class Workspace {
 public:
  virtual ~Workspace() = default;
  virtual bool open_url(std::string_view url) = 0;
  virtual bool open_folder(const std::filesystem::path& folder) = 0;
};

// Starts `opener` (xdg-open by default, found on PATH) with the target as its only
// argument; its exit is collected on a background thread.
class LinuxWorkspace final : public Workspace {
 public:
  explicit LinuxWorkspace(std::string opener = "xdg-open") : opener_(std::move(opener)) {}
  bool open_url(std::string_view url) override;
  bool open_folder(const std::filesystem::path& folder) override;

 private:
  bool spawn(const std::string& argument);
  std::string opener_;
};

// True when `text` is an absolute URL: a scheme (a letter, then letters, digits, "+",
// "-", "."), a colon and at least one more character, with no control character or
// space anywhere.
bool is_openable_url(std::string_view text);

}  // namespace kiroe::platform
