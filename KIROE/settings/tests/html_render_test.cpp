// The HTML drawing: texts from the view model are escaped wherever they land (content,
// attribute values, option labels), disabled controls carry the attribute inherited
// from their ancestors, and each control posts its own path and action.
#include <gmock/gmock.h>

#include "kiroe/settings/html_render.hpp"

namespace kiroe::settings {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(HtmlRender, EscapesTheFiveSpecialCharacters) {
  EXPECT_EQ(html_escape(R"(<a href="x">'&'</a> 猫)"), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt; 猫");
}

TEST(HtmlRender, TextFromTheModelNeverBecomesMarkup) {
  const std::string evil = R"("><script>alert(1)</script>)";
  const ViewTree t(
      form(700, 800,
           {section(evil, {text(evil), labeled(evil, evil), text_field(evil, evil, [](const std::string&) {}),
                           menu("m", {{evil, evil}}, [](const std::string&) {}), keyed(evil, hstack({}))})}));
  const std::string html = render_html(t, "tok");
  EXPECT_THAT(html, Not(HasSubstr("<script>")));
  EXPECT_THAT(html, Not(HasSubstr(R"("><)"
                                  "script")));
  EXPECT_THAT(html, HasSubstr("&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;"));
}

TEST(HtmlRender, ControlsPostTheirPathAndDisabledIsInherited) {
  const ViewTree t(form(700, 800,
                        {section("S", {vstack({toggle("on?", true, [](bool) {}), button("go", [] {})}).disable_if(true),
                                       button("free", [] {})})}));
  const std::string html = render_html(t, "abc123");
  EXPECT_THAT(html, HasSubstr(R"(action="/action?t=abc123#s0")"));
  EXPECT_THAT(html, HasSubstr(R"(name="path" value="0.0.0"><input type="hidden" name="op" value="toggle">)"));
  EXPECT_THAT(html, HasSubstr(R"(checked disabled><span>on?</span>)"));
  EXPECT_THAT(html, HasSubstr(R"(" disabled>go</button>)"));
  EXPECT_THAT(html, HasSubstr(R"(name="path" value="0.1"><input type="hidden" name="op" value="click">)"));
  EXPECT_THAT(html, HasSubstr(R"(">free</button>)"));
  EXPECT_THAT(html, HasSubstr("<h2>S</h2>"));
}

}  // namespace
}  // namespace kiroe::settings
