// The view tree's lookups and actions: labels and placeholders find nodes, paths
// address them, and "disabled" on any ancestor makes a control inoperable.
#include <gtest/gtest.h>

#include "kiroe/settings/view_tree.hpp"

namespace kiroe::settings {
namespace {

struct Log {
  std::vector<std::string> events;
};

ViewTree sample(Log& log, bool block_off) {
  auto record = [&log](std::string what) { return [&log, what] { log.events.push_back(what); }; };
  return ViewTree(form(
      700, 800,
      {section("A", {toggle("switch", false, [&log](bool on) { log.events.push_back(on ? "on" : "off"); }),
                     vstack({button("inner", record("inner")),
                             hstack({text_field(
                                 "prompt", "", [&log](const std::string& t) { log.events.push_back("typed " + t); })})})
                         .disable_if(block_off)}),
       section("B", {picker("style", "x", {{"X", "x"}, {"Y", "y"}},
                            [&log](const std::string& t) { log.events.push_back("pick " + t); }),
                     button("inner", record("second"))})}));
}

TEST(ViewTree, FindsByLabelAndPlaceholderInDrawingOrder) {
  Log log;
  const ViewTree t = sample(log, false);
  EXPECT_EQ(t.find_all("inner"), (std::vector<std::string>{"0.1.0", "1.1"}));
  EXPECT_EQ(t.find("inner", *t.section_path("B")), "1.1");
  EXPECT_EQ(t.find("prompt"), "0.1.1.0");
  EXPECT_EQ(t.find("missing"), std::nullopt);
  EXPECT_EQ(t.section_path("B"), "1");
}

TEST(ViewTree, ActionsReachTheirNodesOnly) {
  Log log;
  const ViewTree t = sample(log, false);
  EXPECT_TRUE(t.toggle("0.0", true));
  EXPECT_TRUE(t.click("0.1.0"));
  EXPECT_TRUE(t.type("0.1.1.0", "abc"));
  EXPECT_TRUE(t.pick_label("1.0", "Y"));
  EXPECT_FALSE(t.pick("1.0", "z"));    // no such option
  EXPECT_FALSE(t.click("0.0"));        // a switch is not a button
  EXPECT_FALSE(t.type("0.1.0", "x"));  // a button is not a field
  for (const char* bad : {"9", "0.x", "0..1", "-1", "0.1.1.0.0"}) EXPECT_FALSE(t.click(bad)) << bad;
  EXPECT_EQ(log.events, (std::vector<std::string>{"on", "inner", "typed abc", "pick y"}));
}

TEST(ViewTree, DisabledIsInheritedFromEveryAncestor) {
  Log log;
  const ViewTree t = sample(log, true);
  EXPECT_TRUE(t.is_disabled("0.1"));
  EXPECT_TRUE(t.is_disabled("0.1.0"));
  EXPECT_TRUE(t.is_disabled("0.1.1.0"));  // two levels below the disabled stack
  EXPECT_FALSE(t.is_disabled("0.0"));
  EXPECT_FALSE(t.click("0.1.0"));
  EXPECT_FALSE(t.type("0.1.1.0", "x"));
  EXPECT_TRUE(t.click("1.1"));
  EXPECT_EQ(log.events, (std::vector<std::string>{"second"}));
}

}  // namespace
}  // namespace kiroe::settings
