// The Linux desktop facilities that can be checked without opening anything: the
// opener refuses what xdg-open would read as an option, and the measurer's
// character classes.
#include <gtest/gtest.h>

#include "kiroe/platform/desktop.hpp"

namespace kiroe::platform {
namespace {

TEST(LinuxDesktop, RefusesUrlsThatReadAsOptions) {
  for (const char* url : {"", "-", "--help", "-a file:///tmp"})
    EXPECT_FALSE(linux_desktop().workspace.open_url(url)) << url;
  EXPECT_FALSE(linux_desktop().accessibility.is_process_trusted());
  EXPECT_EQ(linux_desktop().screens.screens().size(), 1u);
}

TEST(ApproximateTextMeasurer, WideCharactersAreOneEm) {
  const ApproximateTextMeasurer m;
  const TextStyle style{10, FontWeight::Regular, false};
  EXPECT_EQ(m.measure("今日", style).width, 20);
  EXPECT_EQ(m.measure("ab", style).width, 11);
  EXPECT_EQ(m.measure("e\u0301", style).width, 5.5);  // the accent takes no room
  EXPECT_EQ(m.measure("ab", {10, FontWeight::Regular, true}).width, 12);
  EXPECT_EQ(m.measure("", style).height, 12);
}

}  // namespace
}  // namespace kiroe::platform
