// Keyboard use (Tab order, the focus mark, keys on buttons, options, lists
// and trees), lists wider than their pane (the horizontal bar), alignment
// per list column and the typed lookup of controls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uiframework/list.h"
#include "uiframework/tests/ui_test_support.h"
#include "uiframework/tree.h"

using namespace DuiLib;
using uitest::Centre;
using uitest::RecordingRender;
using uitest::TestWindow;

namespace {

const char* kForm = R"(<Window size="600,400">
  <Default name="HScrollBar" height="10" thumbcolor="#FF808080"/>
  <VerticalLayout>
    <HorizontalLayout height="30">
      <Button name="first" text="First"/>
      <Button name="off" enabled="false"/>
      <Button name="hidden" visible="false"/>
      <Button name="skip" tabstop="false"/>
      <Option name="tick"/>
      <Label name="label" text="not a stop"/>
      <Control name="stop" tabstop="true"/>
      <Option name="typeopt" tabstop="false" width="100" textpadding="40,5,0,0"/>
    </HorizontalLayout>
    <HorizontalLayout>
      <List name="list" width="300" itemheight="20" itemcheckbox="true" vscrollbar="true">
        <ListHeader height="20">
          <ListHeaderItem name="CheckAll" width="21"/>
          <ListHeaderItem name="FileName" width="180"/>
          <ListHeaderItem name="Size" width="80" itemalign="right"/>
          <ListHeaderItem name="Path" width="120"/>
        </ListHeader>
      </List>
      <TreeView name="tree" visiblecheckbtn="true" itemheight="20" vscrollbar="true">
        <TreeNode name="photo" text="Photo">
          <TreeNode name="jpg" text="jpg"/>
          <TreeNode name="png" text="png"/>
        </TreeNode>
        <TreeNode name="audio" text="Audio"/>
      </TreeView>
    </HorizontalLayout>
  </VerticalLayout>
</Window>)";

struct Form : TestWindow {
  Form() {
    AddFile("f.xml", kForm);
    EXPECT_EQ(Build("f.xml"), "");
    list = manager.FindControl<CListUI>("list");
    tree = manager.FindControl<CTreeViewUI>("tree");
  }
  void AddRows(int count) {
    for (int i = 0; i < count; ++i) {
      auto row = std::make_unique<CListTextElementUI>();
      row->SetText(1, "file" + std::to_string(i));
      row->SetText(2, std::to_string(i) + " KB");
      list->AddRow(std::move(row));
    }
    manager.LayoutIfNeeded();
  }
  std::string Focus() const { return manager.GetFocus() ? manager.GetFocus()->GetName() : "(none)"; }
  std::vector<std::string> Tabs(int count, bool forward) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
      manager.OnKeyDown(kKeyTab, !forward);
      out.push_back(Focus());
    }
    return out;
  }
  bool Key(int key) {
    bool used = manager.OnKeyDown(key);
    manager.LayoutIfNeeded();
    return used;
  }
  CListUI* list = nullptr;
  CTreeViewUI* tree = nullptr;
};

}  // namespace

TEST(Keyboard, TabVisitsEnabledVisibleStopsInLayoutOrderBothWays) {
  Form f;
  EXPECT_EQ(f.Tabs(5, true), std::vector<std::string>({"first", "tick", "stop", "list", "tree"}));
  EXPECT_EQ(f.Tabs(2, true), std::vector<std::string>({"first", "tick"}));  // wraps round
  EXPECT_EQ(f.Tabs(3, false), std::vector<std::string>({"first", "tree", "list"}));

  // A control that goes away while it has the focus: Tab carries on from its place.
  f.manager.SetFocus(f.manager.FindControl("tick"));
  f.manager.FindControl("tick")->SetVisible(false);
  f.manager.LayoutIfNeeded();
  EXPECT_EQ(f.Tabs(1, true), std::vector<std::string>({"stop"}));
}

TEST(Keyboard, TheFocusMarkShowsOnceTheKeyboardIsUsed) {
  Form f;
  f.ClickOn("first");
  EXPECT_EQ(f.Focus(), "first");  // a click focuses, but shows no mark yet
  EXPECT_TRUE(f.manager.FocusMarkRect().IsEmpty());
  f.manager.OnKeyDown(kKeyTab);
  EXPECT_EQ(f.Focus(), "tick");
  UiRect tick = f.Pos("tick");
  EXPECT_EQ(f.manager.FocusMarkRect(), UiRect(tick.left + 3, tick.top + 3, tick.right - 3, tick.bottom - 3));

  // The mark is drawn as dashes along the outline, after the controls.
  RecordingRender render;
  f.manager.Paint(render, UiRect(0, 0, 600, 400));
  int dashes = 0;
  for (const auto& op : render.ops)
    if (op.what == "fill" && (op.rect.Width() == 1 || op.rect.Height() == 1) && tick.Intersect(op.rect) == op.rect)
      ++dashes;
  EXPECT_GT(dashes, tick.Width());
  EXPECT_EQ(render.clipDepth, 0);

  // An option with its box in a wide text padding gets the mark round its text.
  f.manager.SetFocus(f.manager.FindControl("typeopt"));
  UiRect option = f.Pos("typeopt");
  EXPECT_EQ(f.manager.FocusMarkRect(), UiRect(option.left + 37, option.top + 1, option.right - 1, option.bottom - 1));

  // Clicking a row focuses its list; the mark moves to the selected row.
  f.AddRows(3);
  f.Click(Centre(f.list->GetRow(1)->GetPos()));
  EXPECT_EQ(f.Focus(), "list");
  UiRect row = f.list->GetRow(1)->GetPos();
  EXPECT_EQ(f.manager.FocusMarkRect().top, row.top + 1);
}

TEST(Keyboard, SpaceAndEnterPressTheFocusedButtonSpaceTicksAnOption) {
  Form f;
  f.manager.SetFocus(f.manager.FindControl("first"));
  EXPECT_TRUE(f.Key(kKeyReturn));
  EXPECT_TRUE(f.Key(kKeySpace));
  EXPECT_FALSE(f.Key('A'));  // a key nobody uses
  auto* tick = f.manager.FindControl<COptionUI>("tick");
  ASSERT_NE(tick, nullptr);
  f.manager.SetFocus(tick);
  f.Key(kKeySpace);
  EXPECT_TRUE(tick->IsSelected());
  EXPECT_EQ(f.Types(), std::vector<std::string>({"click:first", "click:first", "click:tick", "selectchanged:tick"}));
  f.notes.clear();
  f.manager.FindControl("first")->SetEnabled(false);
  f.manager.SetFocus(f.manager.FindControl("first"));
  EXPECT_FALSE(f.Key(kKeyReturn));  // a disabled button takes no key
  EXPECT_TRUE(f.notes.empty());
}

TEST(Keyboard, ArrowsMoveAlongAGroupOfOptionsSkippingDisabledOnes) {
  TestWindow w;
  w.AddFile("g.xml", R"(<Window size="300,40"><HorizontalLayout>
    <Option name="a" group="steps" selected="true"/><Option name="b" group="steps" enabled="false"/>
    <Option name="c" group="steps"/></HorizontalLayout></Window>)");
  ASSERT_EQ(w.Build("g.xml"), "");
  auto* c = w.manager.FindControl<COptionUI>("c");
  ASSERT_NE(c, nullptr);
  w.manager.SetFocus(w.Find("a"));
  EXPECT_TRUE(w.manager.OnKeyDown(kKeyRight));
  EXPECT_EQ(w.manager.GetFocus(), c);
  EXPECT_TRUE(c->IsSelected());
  w.manager.OnKeyDown(kKeyRight);  // wraps round to the first
  EXPECT_EQ(w.manager.GetFocus(), w.Find("a"));
  EXPECT_EQ(w.Types(), std::vector<std::string>({"click:c", "selectchanged:c", "click:a", "selectchanged:a"}));
}

TEST(Keyboard, ListKeysMoveTheSelectionScrollAndTick) {
  Form f;
  f.AddRows(40);  // far more than the list shows
  f.manager.SetFocus(f.list);
  f.list->GetRow(5)->SetVisible(false);  // a row under a collapsed node
  f.manager.LayoutIfNeeded();
  struct Step {
    int key;
    int selected;
  } steps[] = {{kKeyDown, 0},  {kKeyDown, 1}, {kKeyEnd, 39},    {kKeyHome, 0}, {kKeyPageDown, -1},
               {kKeyUp, -2},   {kKeyUp, -3},  {kKeyPageUp, 0},  {kKeyUp, 0}};
  const int page = f.list->GetBody()->ViewRect().Height() / 20;
  ASSERT_GT(page, 3);
  for (const Step& s : steps) {
    f.Key(s.key);
    int expected = s.selected;
    // Page Down moves a page of visible rows (row 5 is hidden), then Up skips row 5.
    if (s.selected == -1) expected = page + 1;
    if (s.selected == -2) expected = page;
    if (s.selected == -3) expected = page - 1;
    EXPECT_EQ(f.list->GetCurSel(), expected) << "key " << s.key;
    UiRect row = f.list->GetRow(f.list->GetCurSel())->GetPos();
    UiRect view = f.list->GetBody()->ViewRect();
    EXPECT_TRUE(row.top >= view.top && row.bottom <= view.bottom) << "the selected row is in view, key " << s.key;
  }
  f.Key(kKeyDown);
  f.Key(kKeyDown);
  f.Key(kKeyDown);
  f.Key(kKeyDown);
  f.Key(kKeyDown);
  EXPECT_EQ(f.list->GetCurSel(), 6);  // 4 -> 6: the hidden row is stepped over

  f.notes.clear();
  f.Key(kKeySpace);
  EXPECT_TRUE(f.list->GetRow(6)->IsChecked());
  EXPECT_EQ(f.Types(), std::vector<std::string>({"list_check_click:"}));
  EXPECT_EQ(f.notes[0].wParam, 6u);
}

TEST(Keyboard, TreeKeysWalkExpandCollapseAndTick) {
  Form f;
  f.manager.SetFocus(f.tree);
  auto selected = [&] { return f.tree->GetSelectedNode() ? f.tree->GetSelectedNode()->GetName() : "(none)"; };
  auto* photo = f.manager.FindControl<CTreeNodeUI>("photo");
  auto* png = f.manager.FindControl<CTreeNodeUI>("png");
  ASSERT_TRUE(photo && png);
  f.Key(kKeyDown);
  EXPECT_EQ(selected(), "photo");
  f.Key(kKeyDown);
  EXPECT_EQ(selected(), "audio");  // photo is collapsed: its children are skipped
  f.Key(kKeyUp);
  f.Key(kKeyRight);
  EXPECT_TRUE(photo->IsExpanded());
  f.Key(kKeyRight);
  EXPECT_EQ(selected(), "jpg");
  f.Key(kKeyEnd);
  EXPECT_EQ(selected(), "audio");
  f.Key(kKeyUp);
  EXPECT_EQ(selected(), "png");
  f.Key(kKeyLeft);
  EXPECT_EQ(selected(), "photo");  // a leaf goes to its parent
  f.notes.clear();
  f.Key(kKeySpace);
  EXPECT_EQ(png->GetCheckState(), CheckState::Checked);  // ticking reaches the children
  f.Key(kKeyLeft);
  EXPECT_FALSE(photo->IsExpanded());
  EXPECT_EQ(f.Types(), std::vector<std::string>({"checkboxselectchanged:photo", "itemexpand:photo"}));
}

TEST(List, ColumnsWiderThanThePaneScrollSideways) {
  Form f;
  f.AddRows(3);
  // 21 + 180 + 80 + 120 = 401 pixels of columns in a 300-pixel list.
  ASSERT_TRUE(f.list->IsHScrollVisible());
  UiRect bar = f.list->GetHScrollBarRect();
  UiRect listPos = f.list->GetPos();
  EXPECT_EQ(bar, UiRect(listPos.left, listPos.bottom - 10, listPos.right, listPos.bottom));  // the default's height
  EXPECT_EQ(f.list->GetHScrollRange(), 401 - 300);
  EXPECT_EQ(f.list->GetRow(0)->GetPos().Width(), 401);
  EXPECT_LE(f.list->GetBody()->GetPos().bottom, bar.top);

  // Scrolling moves the header and the rows together.
  f.list->SetHScrollPos(60);
  EXPECT_EQ(f.Pos("CheckAll").left, listPos.left - 60);
  EXPECT_EQ(f.list->GetRow(0)->GetPos().left, listPos.left - 60);
  EXPECT_EQ(f.list->ColumnRect(3, f.list->GetRow(0)->GetPos()).right, listPos.left + 341);

  // Dragging the thumb to the end shows the last column whole; the rows see no click.
  f.notes.clear();
  f.manager.OnButtonDown(UiPoint{bar.left + bar.Width() / 2, bar.top + 5});
  f.manager.OnMouseMove(UiPoint{bar.right + 200, bar.top + 5});
  f.manager.OnButtonUp(UiPoint{bar.right + 200, bar.top + 5});
  f.manager.LayoutIfNeeded();
  EXPECT_EQ(f.list->GetHScrollPos(), 101);
  EXPECT_EQ(f.Pos("Path").right, listPos.right);
  EXPECT_TRUE(f.notes.empty());
  EXPECT_EQ(f.list->GetCurSel(), -1);

  // Left and Right scroll by a line; a layout keeps the position.
  f.manager.SetFocus(f.list);
  f.Key(kKeyLeft);
  EXPECT_EQ(f.list->GetHScrollPos(), 101 - 24);
  f.Resize(UiSize{600, 300});
  EXPECT_EQ(f.list->GetHScrollPos(), 101 - 24);

  // Once the columns fit there is no bar and nothing is shifted.
  f.manager.FindControl("list")->SetFixedWidth(450);
  f.manager.LayoutIfNeeded();
  EXPECT_FALSE(f.list->IsHScrollVisible());
  EXPECT_EQ(f.Pos("CheckAll").left, f.list->GetPos().left);
  EXPECT_TRUE(f.list->GetHScrollBarRect().IsEmpty());
}

TEST(List, AColumnAlignsItsCellsAsItsHeaderItemSays) {
  Form f;
  f.AddRows(1);
  RecordingRender render;
  f.manager.Paint(render, UiRect(0, 0, 600, 400));
  unsigned nameFlags = 99, sizeFlags = 99;
  for (const auto& op : render.ops) {
    if (op.what != "text") continue;
    if (op.detail == "file0") nameFlags = op.flags;
    if (op.detail == "0 KB") sizeFlags = op.flags;
  }
  EXPECT_EQ(nameFlags & (kAlignCenter | kAlignRight), 0u);  // the list's own alignment: left
  EXPECT_EQ(sizeFlags & (kAlignCenter | kAlignRight), static_cast<unsigned>(kAlignRight));
}

TEST(Lookup, TypedLookupFailsLoudlyOnAMissingOrMistypedControl) {
  Form f;
  std::vector<std::string> reported;
  f.manager.SetLookupFailureHandler([&](const std::string& m) { reported.push_back(m); });
  EXPECT_EQ(f.manager.FindControl<CListUI>("list"), f.list);
  EXPECT_EQ(f.manager.FindControl<CControlUI>("first"), f.manager.FindControl("first"));  // a base class fits
  EXPECT_TRUE(reported.empty());
  EXPECT_EQ(f.manager.FindControl<CTreeViewUI>("list"), nullptr);
  EXPECT_EQ(f.manager.FindControl<CButtonUI>("FileList"), nullptr);
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_EQ(reported[0], "control \"list\" is a ListUI, not a DuiLib::CTreeViewUI");
  EXPECT_EQ(reported[1], "no control \"FileList\" (wanted a DuiLib::CButtonUI)");
  EXPECT_EQ(f.manager.GetLookupFailures(), reported);
}
