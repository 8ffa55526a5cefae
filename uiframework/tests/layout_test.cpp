// Layouts read into control trees and laid out at two window sizes; broken
// layouts end in an error naming the file and line.
#include <gtest/gtest.h>

#include "uiframework/control.h"
#include "uiframework/tests/ui_test_support.h"

using namespace DuiLib;
using uitest::TestWindow;

namespace {

const char* kMain = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="1000,650" mininfo="1000,650" caption="0,0,0,90" sizebox="4,4,4,4" roundcorner="4,4">
  <Font id="0" name="Tahoma" size="10"/>
  <Font id="1" name="Tahoma" size="11" bold="true" default="true"/>
  <Default name="VScrollBar" value="width=&quot;8&quot;"/>
  <Default name="Label" value="textcolor=&quot;#FF101010&quot;"/>
  <Styles>
    <Style name="BtnGreen" value="textcolor=&quot;#FFF8FFF3&quot; normalimage=&quot;file='buttons_green.png' source='0,72,100,108' corner='4,4,4,4'&quot;"/>
  </Styles>
  <Style name="Wide" width="300"/>
  <VerticalLayout name="root" bkcolor="#FFFFFFFF">
    <HorizontalLayout name="header" height="97">
      <Label name="title" text="T"/>
      <Button name="closebtn" width="39" height="19"/>
    </HorizontalLayout>
    <TabLayout name="pages" inset="10,10,10,10">
      <Include source="xml\page.xml"/>
      <VerticalLayout name="page2"/>
    </TabLayout>
    <HorizontalLayout name="footer" height="40" childpadding="10" inset="5,2,5,3">
      <Button name="prev" width="60" padding="0,7,0,7"/>
      <Control/>
      <Button name="scan" style="BtnGreen" width="100"/>
      <Option name="opt1" group="g" selected="true" width="50"/>
      <Option name="opt2" group="g" width="50"/>
      <Label name="floaty" float="true" pos="5,5,25,15"/>
    </HorizontalLayout>
  </VerticalLayout>
</Window>
)";

const char* kPage = R"(<HorizontalLayout name="page1">
  <VerticalLayout name="leftcol" width="250"/>
  <VerticalLayout name="middle" minwidth="100"/>
  <VerticalLayout name="rightcol" style="Wide"/>
</HorizontalLayout>
)";

void AddSkin(TestWindow& w) {
  w.AddFile("xml/main.xml", kMain);
  w.AddFile("xml/page.xml", kPage);
}

}  // namespace

TEST(Layout, BuildsTheTreeAndPlacesItAtTwoSizes) {
  TestWindow w;
  AddSkin(w);
  // Build returns an empty string on success; here the name is given with a backslash and still
  // reaches the file registered as xml/main.xml.
  ASSERT_EQ(w.Build("xml\\main.xml"), "");
  const WindowInfo& info = w.manager.GetWindowInfo();
  EXPECT_EQ(info.size.cx, 1000);
  EXPECT_EQ(info.minSize.cy, 650);
  EXPECT_EQ(info.caption.bottom, 90);
  // Font 1 is marked default, so the default font index is 1 and GetFont(-1) hands back that bold
  // font.
  EXPECT_EQ(w.manager.GetDefaultFont(), 1);
  EXPECT_TRUE(w.manager.GetFont(-1).bold);
  EXPECT_EQ(w.Find("title")->GetTextColor(), 0xFF101010u);    // from Default
  EXPECT_EQ(w.Find("scan")->GetTextColor(), 0xFFF8FFF3u);     // from the style
  EXPECT_FALSE(w.Find("page2")->IsVisible());                 // tab pages but the first are hidden

  // Each row holds the expected rectangle at the first size and after resizing to 1200x800. The
  // pages span 97 to 610, and the 10-pixel inset puts page1 at 10,107,990,600; leftcol takes 250
  // and rightcol 300, so middle gets 980 − 550 = 430 pixels (260 to 690), and 630 at the wider
  // size.
  struct Expect {
    const char* name;
    // The footer's 5,2,5,3 inset leaves 5,612 to 995,647. From the right come opt2 50, a 10 gap,
    // opt1 50, another 10, then scan 100 at 775..875; prev's 7-pixel vertical padding shrinks it
    // to 619..640. floaty's pos counts from the footer's own corner, not its inset: 0 + 5, 610 +
    // 5.
    UiRect at1000x650, at1200x800;
  } table[] = {
      {"header", {0, 0, 1000, 97}, {0, 0, 1200, 97}},
      {"title", {0, 0, 961, 97}, {0, 0, 1161, 97}},
      {"closebtn", {961, 0, 1000, 19}, {1161, 0, 1200, 19}},
      {"page1", {10, 107, 990, 600}, {10, 107, 1190, 750}},
      {"leftcol", {10, 107, 260, 600}, {10, 107, 260, 750}},
      {"middle", {260, 107, 690, 600}, {260, 107, 890, 750}},
      {"rightcol", {690, 107, 990, 600}, {890, 107, 1190, 750}},
      {"footer", {0, 610, 1000, 650}, {0, 760, 1200, 800}},
      {"prev", {5, 619, 65, 640}, {5, 769, 65, 790}},
      {"scan", {775, 612, 875, 647}, {975, 762, 1075, 797}},
      {"opt2", {945, 612, 995, 647}, {1145, 762, 1195, 797}},
      {"floaty", {5, 615, 25, 625}, {5, 765, 25, 775}},
  };
  for (const Expect& e : table) EXPECT_EQ(w.Pos(e.name), e.at1000x650) << e.name;
  // Resizing relays out the whole tree: fixed-size parts keep their size, controls pinned to the
  // right edge shift by 200, and the flexible title and middle column grow.
  w.Resize({1200, 800});
  for (const Expect& e : table) EXPECT_EQ(w.Pos(e.name), e.at1200x800) << e.name;
}

TEST(Layout, MinimumSizesHoldWhenTheWindowIsTooSmall) {
  TestWindow w;
  AddSkin(w);
  // At 500 pixels wide the page has 480 pixels to share, less than the fixed 550 its other two
  // columns take.
  ASSERT_EQ(w.Build("xml/main.xml", {500, 400}), "");
  EXPECT_EQ(w.Pos("middle").Width(), 100);  // minwidth beats the share (-70)
  EXPECT_EQ(w.Pos("leftcol").Width(), 250);
}

TEST(Layout, TabPagesSwitchAndHiddenControlsGiveUpTheirSpace) {
  TestWindow w;
  AddSkin(w);
  ASSERT_EQ(w.Build("xml/main.xml"), "");
  // The control is reached through its TabLayout interface; a null result stops the test before
  // SelectItem is called.
  auto* tab = static_cast<CTabLayoutUI*>(w.Find("pages")->GetInterface("TabLayout"));
  ASSERT_TRUE(tab);
  EXPECT_TRUE(tab->SelectItem(1));
  // Only two pages exist, so index 2 is refused.
  EXPECT_FALSE(tab->SelectItem(2));
  w.manager.LayoutIfNeeded();
  EXPECT_FALSE(w.Find("page1")->IsVisible());
  // page2 takes exactly the rect page1 had, since both fill the inset tab area.
  EXPECT_EQ(w.Pos("page2"), UiRect(10, 107, 990, 600));
  w.Find("closebtn")->SetVisible(false);
  w.manager.LayoutIfNeeded();
  // With closebtn hidden, the title takes the header's full 1000 pixels instead of 961.
  EXPECT_EQ(w.Pos("title"), UiRect(0, 0, 1000, 97));
}

// Each case gives a main layout and where the error must point: the resolved file name, its
// 1-based line and a fragment the message must contain.
TEST(Layout, BrokenLayoutsNameFileLineAndReason) {
  struct Case {
    const char* main;
    const char* file;
    int line;
    const char* reason;
  } cases[] = {
      {"<Window>\n<VerticalLayout>\n<Include source=\"missing.xml\"/>\n</VerticalLayout></Window>",
       "xml/main.xml", 3, "no file \"xml/missing.xml\""},
      {"<Window>\n<VerticalLayout>\n<Include source=\"a.xml\"/>\n</VerticalLayout></Window>", "xml/b.xml", 2,
       "includes itself"},
      {"<Window size=\"99999999,10\">\n<Control/></Window>", "xml/main.xml", 1, "size"},
      {"<Window>\n<VerticalLayout>\n\n<Label width=\"wide\"/></VerticalLayout></Window>", "xml/main.xml", 4,
       "bad value \"wide\" for attribute 'width'"},
      {"<Window>\n<Gizmo/></Window>", "xml/main.xml", 2, "unknown control class <Gizmo>"},
      {"<Window>\n<Button style=\"Nope\"/></Window>", "xml/main.xml", 2, "unknown style"},
      {"<Window>\n<Button>\n<Label/></Button></Window>", "xml/main.xml", 3, "cannot hold controls"},
      {"<Window>\n<VerticalLayout><Include source=\"a.xml\" count=\"100000\"/></VerticalLayout></Window>",
       "xml/main.xml", 2, "count"},
      {"<Window>\n<VerticalLayout><Include source=\"broken.xml\"/></VerticalLayout></Window>", "xml/broken.xml", 3,
       "does not match"},
      {"<Window>\n<Label bkimage=\"file='x.png' source='1,2'\"/></Window>", "xml/main.xml", 2, "bkimage"},
      {"<Window>\n<TreeNode>\n<Label/></TreeNode></Window>", "xml/main.xml", 3, "cannot hold <Label>"},
      {"<Window>\n<Font size=\"0\"/><Control/></Window>", "xml/main.xml", 2, "font attribute 'size'"},
      {"<Window>\n</Window>", "xml/main.xml", 1, "no control"},
      // A typo in a layout is an error wherever it stands.
      {"<Window>\n<VerticalLayout>\n<Label widht=\"5\"/></VerticalLayout></Window>", "xml/main.xml", 3,
       "<Label>: unknown attribute 'widht'"},
      {"<Window sise=\"10,10\">\n<Control/></Window>", "xml/main.xml", 1, "unknown window attribute 'sise'"},
      {"<Window>\n<Font nmae=\"Tahoma\"/><Control/></Window>", "xml/main.xml", 2, "unknown font attribute 'nmae'"},
      {"<Window>\n<Default name=\"VScrollBar\" thumbcolour=\"#FF000000\"/><Control/></Window>", "xml/main.xml", 2,
       "unknown attribute 'thumbcolour'"},
      {"<Window>\n<Style name=\"s\" hotimgae=\"a.png\"/>\n<VerticalLayout><Button style=\"s\"/></VerticalLayout>"
       "</Window>",
       "xml/main.xml", 3, "unknown attribute 'hotimgae'"},
      {"<Window>\n<List>\n<ListHeader><ListHeaderItem itemalign=\"middle\"/></ListHeader></List></Window>",
       "xml/main.xml", 3, "bad value \"middle\""},
  };
  for (const Case& c : cases) {
    TestWindow w;
    w.AddFile("xml/main.xml", c.main);
    w.AddFile("xml/a.xml", "<VerticalLayout>\n<Include source=\"b.xml\"/></VerticalLayout>");
    w.AddFile("xml/b.xml", "<VerticalLayout>\n<Include source=\"a.xml\"/></VerticalLayout>");
    w.AddFile("xml/broken.xml", "<VerticalLayout>\n<Label/>\n</HorizontalLayout>");
    EXPECT_NE(w.Build("xml/main.xml"), "") << c.main;
    EXPECT_EQ(w.error.file, c.file) << c.main;
    EXPECT_EQ(w.error.line, c.line) << c.main;
    EXPECT_NE(w.error.message.find(c.reason), std::string::npos) << c.main << " -> " << w.error.message;
    // A failed build leaves the manager with no root rather than a half-built tree.
    EXPECT_EQ(w.manager.GetRoot(), nullptr);
  }
}

TEST(Layout, EveryTruncationOfALayoutEndsInAnErrorOrATree) {
  std::string main = kMain;
  // The layout is cut every third character. Stopping 12 short of the end keeps each cut before
  // the closing Window tag is complete.
  for (size_t len = 0; len + 12 < main.size(); len += 3) {
    TestWindow w;
    w.AddFile("xml/main.xml", main.substr(0, len));
    w.AddFile("xml/page.xml", kPage);
    std::string result = w.Build("xml/main.xml");
    EXPECT_NE(result, "") << len;  // the root never closes before the end
  }
}

TEST(Layout, IncludesThatMultiplyStopAtTheControlLimit) {
  TestWindow w;
  // Three nested Includes of 100 each would make 100 × 100 × 100 = 1,000,000 Controls. The build
  // must stop on the control limit; a count of 100 on its own is accepted.
  w.AddFile("xml/main.xml", "<Window>\n<VerticalLayout><Include source=\"a.xml\" count=\"100\"/></VerticalLayout></Window>");
  w.AddFile("xml/a.xml", "<VerticalLayout><Include source=\"b.xml\" count=\"100\"/></VerticalLayout>");
  w.AddFile("xml/b.xml", "<VerticalLayout><Include source=\"c.xml\" count=\"100\"/></VerticalLayout>");
  w.AddFile("xml/c.xml", "<Control/>");
  EXPECT_NE(w.Build("xml/main.xml"), "");
  EXPECT_NE(w.error.message.find("too many controls"), std::string::npos) << w.error.message;
}

// The demo's layouts, read from the source folder as the demo reads its
// package: each builds, so none carries an attribute its control does not know.
TEST(Layout, EveryDemoLayoutBuilds) {
  const std::string folder = std::string(VARNELLE_SOURCE_DIR) + "/uiframework/win32/demo/skin";
  for (const char* file : {"xml/demo.xml", "xml/demo_menu.xml"}) {  // demo.xml includes demo_list.xml
    CPaintManagerUI manager;
    manager.SetResourceSource(std::make_shared<CFolderResourceSource>(folder));
    CDialogBuilder builder;
    BuildError error;
    // Create returns null on failure and fills error, whose ToString is printed so a broken demo
    // layout names its file and line.
    EXPECT_NE(builder.Create(file, manager, nullptr, error), nullptr) << error.ToString();
  }
}
