// Hit testing, notifications by name and the controls' state: buttons,
// options and groups, hot tracking, timers, scrolling, lists, trees, menus.
#include <gtest/gtest.h>

#include <algorithm>

#include "uiframework/list.h"
#include "uiframework/menu.h"
#include "uiframework/tests/ui_test_support.h"
#include "uiframework/tree.h"

using namespace DuiLib;
using uitest::Centre;
using uitest::TestWindow;

namespace {

// A 400 x 300 window: a 30-pixel row holding two buttons (one disabled), two options grouped as
// steps, an ungrouped option, a mouse-transparent label and a button floating at 0,0-20,20; below
// it a 100-pixel column scrolling three 60-pixel buttons, then a progress bar.
const char* kControls = R"(<Window size="400,300">
  <Font name="Tahoma" size="12"/>
  <VerticalLayout name="root">
    <HorizontalLayout height="30">
      <Button name="btn" text="Go"/>
      <Button name="off" enabled="false"/>
      <Option name="tab1" group="steps" selected="true"/>
      <Option name="tab2" group="steps"/>
      <Option name="check"/>
      <Label name="passive" mouse="false"/>
      <Button name="over" float="true" pos="0,0,20,20"/>
    </HorizontalLayout>
    <VerticalLayout name="scroller" vscrollbar="true" height="100">
      <Button name="s1" height="60"/>
      <Button name="s2" height="60"/>
      <Button name="s3" height="60"/>
    </VerticalLayout>
    <Progress name="progress" height="10"/>
    <Control/>
  </VerticalLayout>
</Window>)";

}  // namespace

TEST(Controls, ClicksHitTheTopmostControlAndNotifyByName) {
  TestWindow w;
  w.AddFile("c.xml", kControls);
  ASSERT_EQ(w.Build("c.xml"), "");
  EXPECT_EQ(w.manager.FindControl(UiPoint{5, 5})->GetName(), "over");  // float lies on top
  // The label's mouse="false" makes hit testing pass over it to the unnamed row, whose name is
  // empty.
  EXPECT_EQ(w.manager.FindControl(Centre(w.Pos("passive")))->GetName(), "");  // falls through to the row
  w.ClickOn("btn");
  w.ClickOn("off");  // disabled: silent
  // Notes read as type:name; the disabled button adds none.
  EXPECT_EQ(w.Types(), std::vector<std::string>({"click:btn"}));

  // Pressed on one control and released elsewhere is no click.
  w.notes.clear();
  // Pressing marks btn pushed; the release at the far corner lies outside it, so nothing is sent.
  w.manager.OnButtonDown(Centre(w.Pos("btn")));
  EXPECT_TRUE(w.Find("btn")->IsPushed());
  w.manager.OnButtonUp(UiPoint{399, 299});
  EXPECT_TRUE(w.notes.empty());
}

TEST(Controls, OptionGroupsKeepOneSelected) {
  TestWindow w;
  w.AddFile("c.xml", kControls);
  ASSERT_EQ(w.Build("c.xml"), "");
  auto opt = [&](const char* n) { return static_cast<COptionUI*>(w.Find(n)->GetInterface("Option")); };
  // tab1 starts selected; clicking tab2 moves the group's selection to it.
  w.ClickOn("tab2");
  EXPECT_TRUE(opt("tab2")->IsSelected());
  EXPECT_FALSE(opt("tab1")->IsSelected());
  w.ClickOn("tab2");  // a selected member of a group stays selected
  EXPECT_TRUE(opt("tab2")->IsSelected());
  w.ClickOn("check");
  w.ClickOn("check");  // an option without a group toggles
  EXPECT_FALSE(opt("check")->IsSelected());
  // Each click notifies before the selection change. The second click on tab2 changes nothing, so
  // it sends click alone, while check changes on both of its clicks.
  EXPECT_EQ(w.Types(), std::vector<std::string>({"click:tab2", "selectchanged:tab2", "click:tab2", "click:check",
                                                 "selectchanged:check", "click:check", "selectchanged:check"}));
  // Selecting from code also clears the other member of the group.
  opt("tab1")->Selected(true);
  EXPECT_FALSE(opt("tab2")->IsSelected());
}

TEST(Controls, ASelectedTabKeepsItsIcon) {
  TestWindow w;
  w.AddFile("t.xml", R"(<Window size="300,60"><Font name="Tahoma" size="12"/><HorizontalLayout>
    <Option name="tab" selected="true" foreimage="file='icon.png' dest='4,4,20,20'" selectedimage="tab.png"/>
    <Option name="own" selected="true" foreimage="icon.png" selectedforeimage="chosen.png" selectedimage="tab.png"/>
  </HorizontalLayout></Window>)");
  ASSERT_EQ(w.Build("t.xml"), "");
  // tab has no selectedforeimage, so its foreimage is drawn; own has one, and it replaces
  // icon.png.
  for (auto [name, fore] : {std::pair{"tab", "icon.png"}, {"own", "chosen.png"}}) {
    uitest::RecordingRender render;
    // Sizes for the recording render, so each of these images counts as loaded.
    render.images = {{"icon.png", {16, 16}}, {"chosen.png", {16, 16}}, {"tab.png", {10, 10}}};
    w.Find(name)->Paint(render, w.Find(name)->GetPos());
    std::vector<std::string> drawn;
    for (const auto& op : render.ops)
      if (op.what == "image") drawn.push_back(op.detail);
    // The selected background is drawn first, then the fore image over it.
    EXPECT_EQ(drawn, (std::vector<std::string>{"tab.png", fore})) << name;
  }
}

TEST(Controls, HotTrackingEntersAndLeaves) {
  TestWindow w;
  w.AddFile("c.xml", kControls);
  ASSERT_EQ(w.Build("c.xml"), "");
  w.manager.OnMouseMove(Centre(w.Pos("btn")));
  EXPECT_TRUE(w.Find("btn")->IsHot());
  w.manager.OnMouseMove(Centre(w.Pos("off")));
  EXPECT_FALSE(w.Find("btn")->IsHot());
  EXPECT_FALSE(w.Find("off")->IsHot());  // disabled controls never turn hot
  w.manager.OnMouseMove(Centre(w.Pos("tab1")));
  // Leaving the window clears the hot control.
  w.manager.OnMouseLeave();
  EXPECT_FALSE(w.Find("tab1")->IsHot());
}

TEST(Controls, TimersDeliverTimerNotificationsUntilKilled) {
  TestWindow w;
  w.AddFile("c.xml", kControls);
  ASSERT_EQ(w.Build("c.xml"), "");
  CControlUI* root = w.Find("root");
  // w.timers holds what the host was asked to start, keyed by timer key; calling OnTimer with that
  // key stands in for the timer firing.
  ASSERT_TRUE(w.manager.SetTimer(root, 7, 50));
  ASSERT_EQ(w.timers.size(), 1u);
  w.manager.OnTimer(w.timers.begin()->first);
  ASSERT_EQ(w.notes.size(), 1u);
  EXPECT_EQ(w.notes[0].type, "timer");
  // wParam carries the control's own id 7, not the host key.
  EXPECT_EQ(w.notes[0].wParam, 7u);
  EXPECT_TRUE(w.manager.KillTimer(root, 7));
  EXPECT_TRUE(w.timers.empty());
  // A control that goes away takes its timers with it.
  CControlUI* s1 = w.Find("s1");
  w.manager.SetTimer(s1, 1, 10);
  // Removing s1 from its container also stops its timer at the host.
  static_cast<CContainerUI*>(w.Find("scroller")->GetInterface("Container"))->Remove(s1);
  EXPECT_TRUE(w.timers.empty());
}

TEST(Controls, ScrollingMovesChildrenAndHitTesting) {
  TestWindow w;
  w.AddFile("c.xml", kControls);
  ASSERT_EQ(w.Build("c.xml"), "");
  auto* scroller = static_cast<CContainerUI*>(w.Find("scroller")->GetInterface("Container"));
  UiRect area = scroller->GetPos();
  // Just below the 30-pixel row, and 100 tall.
  EXPECT_EQ(area, UiRect(0, 30, 400, 130));
  EXPECT_TRUE(scroller->IsVScrollVisible());
  EXPECT_EQ(scroller->GetScrollRange(), 80);  // 180 of content in 100
  EXPECT_EQ(w.Pos("s1").right, 392);          // the 8-pixel bar takes its column
  w.manager.OnMouseWheel(Centre(w.Pos("s1")), -120);
  EXPECT_EQ(scroller->GetScrollPos(), 72);
  // s2 sits 60 below the content top at 30, less the 72 scrolled: 18.
  EXPECT_EQ(w.Pos("s2").top, 30 + 60 - 72);
  scroller->SetScrollPos(1000);
  // Positions are clamped to the range 0 to 80.
  EXPECT_EQ(scroller->GetScrollPos(), 80);
  // At position 80, s3 spans 30 + 120 - 80 = 70 to 130, so y 125 lands in it.
  EXPECT_EQ(w.manager.FindControl(UiPoint{100, 125})->GetName(), "s3");
  // The bar itself belongs to the container.
  EXPECT_EQ(w.manager.FindControl(UiPoint{396, 40}), scroller);
  w.Resize({400, 600});
  // The scroller keeps its fixed height of 100, so a taller window leaves its range and position
  // as they were.
  EXPECT_EQ(scroller->GetScrollPos(), 80);
}

TEST(Controls, ProgressStaysWithinZeroToHundred) {
  TestWindow w;
  w.AddFile("c.xml", kControls);
  ASSERT_EQ(w.Build("c.xml"), "");
  auto* p = static_cast<CProgressUI*>(w.Find("progress")->GetInterface("Progress"));
  // Each tuple holds the value set, the value kept and the fore width. Values clamp to 0..100, and
  // the width is that share of the 400-pixel bar, so 50 gives 200.
  for (auto [in, out, width] : {std::tuple{50, 50, 200}, {-5, 0, 0}, {250, 100, 400}}) {
    p->SetValue(in);
    EXPECT_EQ(p->GetValue(), out);
    EXPECT_EQ(p->ForeRect().Width(), width);
  }
}

TEST(PicturePane, FitsPicturesCentredAndTellsWhenOneCannotBeShown) {
  // Each case places a picture in a 400 x 400 pane; 100 x 50 fits as it is and sits at (400 - 100)
  // / 2 = 150, (400 - 50) / 2 = 175.
  struct Case {
    UiSize picture;
    UiRect expected;
  } cases[] = {
      {{100, 50}, UiRect(150, 175, 250, 225)},  // small: natural size, centred
      {{800, 400}, UiRect(0, 100, 400, 300)},   // wide: the width decides
      {{300, 600}, UiRect(100, 0, 300, 400)},   // tall: the height decides
      {{400, 400}, UiRect(0, 0, 400, 400)},     // exactly the pane
      {{0, 10}, UiRect()},                      // nothing to place
  };
  for (const Case& c : cases)
    EXPECT_EQ(FitPictureCentred(c.picture, UiRect(0, 0, 400, 400)), c.expected) << c.picture.cx << "x" << c.picture.cy;
  // 40000 x 1 scales to a height of 1 * 400 / 40000 = 0, which is raised to 1.
  EXPECT_EQ(FitPictureCentred({40000, 1}, UiRect(0, 0, 400, 400)).Height(), 1);  // never collapses to nothing

  UiSize huge = ScaledDownSize({6000, 4000}, 2048);
  EXPECT_EQ(huge.cx, 2048);
  // 4000 * 2048 / 6000 truncates to 1365.
  EXPECT_EQ(huge.cy, 1365);
  EXPECT_EQ(ScaledDownSize({640, 480}, 2048).cx, 640);
  // 1 * 2048 / 100000 is 0, which is raised to 1.
  EXPECT_EQ(ScaledDownSize({100000, 1}, 2048).cy, 1);

  TestWindow w;
  w.AddFile("p.xml", R"(<Window size="400,300"><Font name="Tahoma" size="12"/>
    <RichEdit name="pane" readonly="true"/></Window>)");
  ASSERT_EQ(w.Build("p.xml"), "");
  auto* pane = static_cast<CRichEditUI*>(w.Find("pane")->GetInterface("RichEdit"));
  auto photo = std::make_shared<PictureBitmap>();
  photo->width = 800;
  photo->height = 200;
  // 800 x 200 pixels, matching the size, so the picture is displayable.
  photo->pixels.assign(800 * 200, 0xFF336699u);
  EXPECT_TRUE(pane->ShowPicture(photo, "cannot be shown"));
  // Showing a picture leaves the pane's text empty.
  EXPECT_EQ(pane->GetText(), "");
  // The pane fills 400 x 300; 800 x 200 shrinks to 400 x 100 and is centred at top (300 - 100) / 2
  // = 100.
  EXPECT_EQ(pane->PictureRect(), UiRect(0, 100, 400, 200));
  uitest::RecordingRender render;
  pane->Paint(render, UiRect(0, 0, 400, 300));
  auto drawn = std::find_if(render.ops.begin(), render.ops.end(), [](auto& op) { return op.what == "picture"; });
  ASSERT_NE(drawn, render.ops.end());
  EXPECT_EQ(drawn->rect, UiRect(0, 100, 400, 200));

  // A 2 x 2 picture, no picture, or pixels that do not match the size: the text instead.
  auto tiny = std::make_shared<PictureBitmap>();
  tiny->width = tiny->height = 2;
  tiny->pixels.assign(4, 0);
  // torn copies the photo but keeps only 10 pixels for 800 x 200.
  auto torn = std::make_shared<PictureBitmap>(*photo);
  torn->pixels.resize(10);
  for (auto bad : {tiny, std::shared_ptr<PictureBitmap>(), torn}) {
    EXPECT_FALSE(pane->ShowPicture(bad, "cannot be shown"));
    // Each failure leaves no picture and shows the given text.
    EXPECT_EQ(pane->GetPicture(), nullptr);
    EXPECT_EQ(pane->GetText(), "cannot be shown");
  }
  pane->ClearPane();
  EXPECT_EQ(pane->GetText(), "");
}

// ------------------------------------------------------------------ lists

namespace {

// Columns are 21 (check box), 180, 80 and the rest; the header is 24 tall and each row 20.
const char* kList = R"(<Window size="600,400">
  <List name="list" itemheight="20" itemcheckbox="true" itemcheckboxsize="17,17" itemiconsize="18,18" itemaltbkcolor="#FFF3F6FA">
    <ListHeader height="24">
      <ListHeaderItem name="CheckAll" width="21" dragable="false" showhtml="true" text="{i unchecked.png 1 0}"/>
      <ListHeaderItem name="FileName" width="180" text="File Name"/>
      <ListHeaderItem name="Size" width="80"/>
      <ListHeaderItem name="Path"/>
    </ListHeader>
  </List>
</Window>)";

// Column 0 is the check-box column, so a row's texts go in columns 1 and 2.
std::unique_ptr<CListTextElementUI> Row(const std::string& name, const std::string& size) {
  auto r = std::make_unique<CListTextElementUI>();
  r->SetText(1, name);
  r->SetText(2, size);
  return r;
}

}  // namespace

TEST(List, RowsSortSelectAndTick) {
  TestWindow w;
  w.AddFile("l.xml", kList);
  ASSERT_EQ(w.Build("l.xml"), "");
  auto* list = static_cast<CListUI*>(w.Find("list")->GetInterface("List"));
  list->AddRow(Row("b.jpg", "3"));
  list->AddRow(Row("a.jpg", "10"));
  list->AddRow(Row("c.jpg", "1"));
  w.manager.LayoutIfNeeded();
  EXPECT_EQ(list->GetRow(0)->GetPos(), UiRect(0, 24, 600, 44));  // no scroll bar for three rows
  // Column 2 starts after 21 + 180 = 201 and is 80 wide.
  EXPECT_EQ(list->ColumnRect(2, list->GetRow(0)->GetPos()), UiRect(201, 24, 281, 44));

  // Rows run from y 24 in steps of 20, so y 54 is row 1; x 300 is in the path column.
  w.Click(UiPoint{300, 54});  // second row, away from its check box
  EXPECT_EQ(list->GetCurSel(), 1);
  ASSERT_EQ(w.notes.size(), 2u);
  EXPECT_EQ(w.notes[0].type, "itemclick");
  EXPECT_EQ(w.notes[1].type, "itemselect");
  // The select note's wParam is the new index.
  EXPECT_EQ(w.notes[1].wParam, 1u);

  // Sorting by size (numerically) keeps the selected row selected.
  list->SortItems([](const CListElementUI& a, const CListElementUI& b) {
    auto size = [](const CListElementUI& r) {
      // Sizes compare as numbers, so 1, 3, 10 gives the order c, b, a; a text compare would put
      // "10" before "3".
      return std::stoi(static_cast<const CListTextElementUI&>(r).GetText(2));
    };
    return size(a) < size(b);
  });
  w.manager.LayoutIfNeeded();
  auto text = [&](int i) { return static_cast<CListTextElementUI*>(list->GetRow(i))->GetText(1); };
  EXPECT_EQ(text(0) + text(1) + text(2), "c.jpgb.jpga.jpg");
  // a.jpg was row 1 and is now row 2.
  EXPECT_EQ(list->GetCurSel(), 2);
  EXPECT_TRUE(list->GetRow(2)->IsSelected());

  // The check box in the first column ticks without selecting.
  w.notes.clear();
  w.Click(Centre(list->GetRow(0)->CheckBoxRect()));
  EXPECT_TRUE(list->GetRow(0)->IsChecked());
  ASSERT_EQ(w.notes.size(), 1u);
  EXPECT_EQ(w.notes[0].type, "list_check_click");
  EXPECT_EQ(list->GetCurSel(), 2);

  w.notes.clear();
  w.ClickOn("Size");
  EXPECT_EQ(w.Types(), std::vector<std::string>({"headerclick:Size"}));

  list->RemoveRow(0);
  // Removing row 0 shifts the selected row from 2 to 1.
  EXPECT_EQ(list->GetCurSel(), 1);
  list->RemoveAllRows();
  EXPECT_EQ(list->GetCurSel(), -1);
  // With no rows, the selection is -1 and selecting row 0 fails.
  EXPECT_FALSE(list->SelectItem(0));
}

TEST(List, HeaderItemsResizeByDraggingTheirEdge) {
  TestWindow w;
  w.AddFile("l.xml", kList);
  ASSERT_EQ(w.Build("l.xml"), "");
  UiRect name = w.Pos("FileName");
  // Pressing 1 pixel inside FileName's right edge grabs that edge; moving 40 to the right widens
  // 180 to 220.
  w.manager.OnButtonDown(UiPoint{name.right - 1, 10});
  w.manager.OnMouseMove(UiPoint{name.right + 39, 10});
  w.manager.OnButtonUp(UiPoint{name.right + 39, 10});
  w.manager.LayoutIfNeeded();
  EXPECT_EQ(w.Pos("FileName").Width(), 220);
  EXPECT_TRUE(w.notes.empty());  // a drag is no header click
  // The check-all item is not draggable: pressing its edge is a click.
  UiRect all = w.Pos("CheckAll");
  // CheckAll has dragable="false", so the same spot just inside its edge is a plain click.
  w.Click(UiPoint{all.right - 1, 10});
  EXPECT_EQ(w.Types(), std::vector<std::string>({"headerclick:CheckAll"}));
}

// ------------------------------------------------------------------ trees

namespace {

// photo starts expanded with two children and audio collapsed with one; each row is 24 tall.
const char* kTree = R"(<Window size="250,400">
  <TreeView name="tree" visiblecheckbtn="true" itemheight="24">
    <TreeNode name="photo" text="Photo" expanded="true" folderbtnsize="16,16" checkboxsize="17,17">
      <TreeNode name="jpg" text="jpg"/>
      <TreeNode name="png" text="png"/>
    </TreeNode>
    <TreeNode name="audio" text="Audio">
      <TreeNode name="mp3" text="mp3"/>
    </TreeNode>
  </TreeView>
</Window>)";

}  // namespace

TEST(Tree, CheckBoxesHaveThreeStatesThatPropagate) {
  TestWindow w;
  w.AddFile("t.xml", kTree);
  ASSERT_EQ(w.Build("t.xml"), "");
  auto node = [&](const char* n) { return static_cast<CTreeNodeUI*>(w.Find(n)->GetInterface("TreeNode")); };
  // Ticking a parent ticks its children.
  node("photo")->SetCheck(true);
  EXPECT_EQ(node("jpg")->GetCheckState(), CheckState::Checked);
  // Unticking one of two ticked children leaves the parent partly ticked.
  w.Click(Centre(node("png")->CheckBoxRect()));
  EXPECT_EQ(node("png")->GetCheckState(), CheckState::Unchecked);
  EXPECT_EQ(node("photo")->GetCheckState(), CheckState::Partial);
  // Clicking a partly ticked box ticks everything below it.
  w.Click(Centre(node("photo")->CheckBoxRect()));
  EXPECT_EQ(node("photo")->GetCheckState(), CheckState::Checked);
  EXPECT_EQ(node("png")->GetCheckState(), CheckState::Checked);
  // With both children unticked from code, the parent is unticked too.
  node("jpg")->SetCheck(false);
  node("png")->SetCheck(false);
  EXPECT_EQ(node("photo")->GetCheckState(), CheckState::Unchecked);
  // Only the two clicks notify; the SetCheck calls send nothing.
  EXPECT_EQ(w.Types(), std::vector<std::string>({"checkboxselectchanged:png", "checkboxselectchanged:photo"}));
}

TEST(Tree, ExpandButtonsShowAndHideChildren) {
  TestWindow w;
  w.AddFile("t.xml", kTree);
  ASSERT_EQ(w.Build("t.xml"), "");
  auto node = [&](const char* n) { return static_cast<CTreeNodeUI*>(w.Find(n)->GetInterface("TreeNode")); };
  // photo 0-24, jpg 24-48, png 48-72; audio follows at 72 because mp3 is hidden.
  EXPECT_EQ(w.Pos("png"), UiRect(0, 48, 250, 72));
  EXPECT_EQ(w.Pos("audio").top, 72);
  EXPECT_EQ(node("png")->FolderButtonRect().left, 18);  // one level of indent
  EXPECT_EQ(w.manager.FindControl(UiPoint{100, 60})->GetName(), "png");
  // Collapsing photo hides jpg and png, so audio moves up to 24.
  w.Click(Centre(node("photo")->FolderButtonRect()));
  EXPECT_FALSE(node("photo")->IsExpanded());
  EXPECT_EQ(w.Pos("audio").top, 24);
  EXPECT_EQ(w.manager.FindControl(UiPoint{100, 36})->GetName(), "audio");
  // A click at x 200 on audio's row selects it.
  w.Click(UiPoint{200, 36});
  EXPECT_TRUE(node("audio")->IsSelected());
  EXPECT_EQ(w.Types(), std::vector<std::string>({"itemexpand:photo", "itemclick:audio", "itemselect:audio"}));
  // The expand note sent after collapsing carries wParam 0.
  EXPECT_EQ(w.notes[0].wParam, 0u);
}

// ------------------------------------------------------------------ menus

namespace {

// Logs the chain's open and close requests with their level, so their order can be checked.
class RecordingMenuHost : public IMenuLevelHost {
 public:
  std::vector<std::string> log;
  void OpenSubmenu(CMenuElementUI* e, int level) override {
    log.push_back("open " + std::to_string(level) + " " + e->GetName());
  }
  void CloseLevel(int level) override { log.push_back("close " + std::to_string(level)); }
};

// Three 26-pixel items and a 1-pixel separator; Language holds a floating control and two sub
// elements, and Deutsch holds one more.
const char* kMenu = R"(<Menu name="menu_assist" inset="2,2,2,0">
  <MenuElement name="item_help" text="Help" height="26"/>
  <MenuElement name="item_language" text="Language" height="26">
    <Control float="true" pos="120,5,136,21"/>
    <MenuElement name="en" text="English"/>
    <MenuElement name="de" text="Deutsch">
      <MenuElement name="deep" text="Deeper"/>
    </MenuElement>
  </MenuElement>
  <MenuElement name="sep" height="1" mouse="false" bkcolor="#FF999999"/>
  <MenuElement name="item_exit" text="Exit" height="26"/>
</Menu>)";

}  // namespace

TEST(Menu, SubmenusOpenAndCloseByTheRules) {
  TestWindow w;
  w.AddFile("m.xml", kMenu);
  // 81 is the 2-pixel inset at the top, plus 26 + 26 + 1 + 26, with no inset below.
  ASSERT_EQ(w.Build("m.xml", {150, 81}), "");
  auto elem = [&](const char* n) { return static_cast<CMenuElementUI*>(w.Find(n)->GetInterface("MenuElement")); };
  CMenuElementUI* language = elem("item_language");
  ASSERT_TRUE(language->HasSubmenu());
  // The floating control is not counted, only en and de.
  EXPECT_EQ(language->GetSubItemCount(), 2);
  EXPECT_EQ(w.Find("en"), nullptr);  // submenu items are not part of the menu itself
  EXPECT_EQ(static_cast<CMenuUI*>(w.Find("menu_assist")->GetInterface("Menu"))->MeasureHeight(), 81);

  RecordingMenuHost host;
  CMenuChain chain(host);
  chain.OpenRoot();
  chain.OnItemEnter(0, language);
  chain.OnItemEnter(0, language);  // already open: nothing more
  CMenuElementUI* de = language->GetSubItem(1);
  chain.OnItemEnter(1, de);
  EXPECT_EQ(chain.OpenLevels(), 3);
  chain.OnItemEnter(0, elem("item_help"));  // another item of the top menu closes both submenus
  // Closing goes deepest first: close 2, then close 1.
  EXPECT_EQ(chain.OpenLevels(), 1);
  EXPECT_FALSE(chain.OnItemPress(0, language));  // pressing it opens the submenu
  EXPECT_TRUE(chain.OnItemPress(1, language->GetSubItem(0)));  // choosing closes every menu
  EXPECT_FALSE(chain.IsOpen());
  // The log reads: hovering opens levels 1 and 2, hovering Help closes both, pressing reopens
  // level 1, and choosing closes level 1 and then the root.
  EXPECT_EQ(host.log, std::vector<std::string>({"open 1 item_language", "open 2 de", "close 2", "close 1",
                                                "open 1 item_language", "close 1", "close 0"}));

  // Escape, focus lost elsewhere, and focus lost to the submenu followed by CloseAll must each
  // leave the same log.
  for (auto close : {0, 1, 2}) {
    host.log.clear();
    chain.OpenRoot();
    chain.OnItemEnter(0, language);
    if (close == 0) chain.OnEscape();
    if (close == 1) chain.OnFocusLost(false);
    if (close == 2) {
      chain.OnFocusLost(true);  // focus moving to the submenu keeps everything open
      EXPECT_EQ(chain.OpenLevels(), 2);
      chain.CloseAll();
    }
    EXPECT_EQ(host.log, std::vector<std::string>({"open 1 item_language", "close 1", "close 0"}));
  }
}

TEST(Menu, ChoosingAnItemNotifiesAndSeparatorsIgnoreTheMouse) {
  TestWindow w;
  w.AddFile("m.xml", kMenu);
  ASSERT_EQ(w.Build("m.xml", {150, 81}), "");
  // The separator sits inside the 2-pixel side insets, below 2 + 26 + 26 = 54.
  EXPECT_EQ(w.Pos("sep"), UiRect(2, 54, 148, 55));
  // Its mouse="false" makes the point fall through to the menu.
  EXPECT_EQ(w.manager.FindControl(UiPoint{50, 54})->GetName(), "menu_assist");
  w.ClickOn("item_exit");
  w.ClickOn("item_language");  // opens its submenu: no itemclick
  EXPECT_EQ(w.Types(), std::vector<std::string>({"itemclick:item_exit"}));

  auto* language = static_cast<CMenuElementUI*>(w.Find("item_language")->GetInterface("MenuElement"));
  // TakeSubItems hands over both sub elements; RestoreSubItems below gives them back.
  auto taken = language->TakeSubItems();
  EXPECT_EQ(taken.size(), 2u);
  EXPECT_TRUE(language->HasSubmenu());  // lent out, still its submenu
  w.notes.clear();
  w.ClickOn("item_language");           // pressing it while it is shown chooses nothing
  EXPECT_TRUE(w.notes.empty());
  language->RestoreSubItems(std::move(taken));
  EXPECT_EQ(language->GetSubItemCount(), 2);
}
