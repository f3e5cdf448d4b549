// Opening URLs and folders: what counts as a URL, and the refusals that never start
// the opener.
#include <gtest/gtest.h>

#include "kiroe/platform/workspace.hpp"
#include "kiroe/test/temp_dir.hpp"

namespace kiroe::platform {
namespace {

TEST(Workspace, OnlyAbsoluteUrlsWithoutSpacesOrControlsOpen) {
  struct Case {
    const char* text;
    bool ok;
  };
  for (const Case& c : {Case{"https://kiroe.dev/privacy", true},
                        Case{"x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility", true},
                        Case{"file:///tmp", true}, Case{"", false}, Case{"no-scheme", false}, Case{":x", false},
                        Case{"https:", false}, Case{"1http://x", false}, Case{"https://a b", false},
                        Case{"https://a\nb", false}, Case{"-o:x", false}, Case{"ht_tp://x", false}}) {
    EXPECT_EQ(is_openable_url(c.text), c.ok) << c.text;
  }
}

TEST(Workspace, RefusesWhatCannotBeOpenedWithoutStartingTheOpener) {
  kiroe::test::TempDir dir;
  LinuxWorkspace ws("/nonexistent/opener");
  EXPECT_FALSE(ws.open_url("not a url"));
  EXPECT_FALSE(ws.open_folder(dir.path() / "missing"));
  EXPECT_FALSE(ws.open_url("https://kiroe.dev/"));  // the opener cannot be started
  EXPECT_FALSE(ws.open_folder(dir.path()));
}

}  // namespace
}  // namespace kiroe::platform
