// The program's layouts (ui/skin/xml) read through the portable layout
// builder from the source folder: every layout builds, the main window holds
// every control its window looks up with the sizes, fonts and states it
// starts in, its bands land where they belong at two window sizes, the
// file-type page offers exactly the selectable types of the type table, and
// the progress windows, message boxes and the assist menu hold what their
// windows use.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/profile_file.h"
#include "carving/type_lists.h"
#include "platform/platform.h"
#include "ui/button_ex.h"
#include "uiframework/dialog_builder.h"
#include "uiframework/list.h"
#include "uiframework/menu.h"
#include "uiframework/paint_manager.h"
#include "uiframework/tree.h"

using namespace DuiLib;

namespace {

// VARNELLE_SOURCE_DIR comes from the build, so the layouts are read straight from the source tree
// and not from an installed copy.
const std::string kSkinDir = std::string(VARNELLE_SOURCE_DIR) + "/ui/skin";

// The main window's factory for the program's classes, with plain framework
// controls standing in for the result views' list and tree.
class SkinFactory : public IDialogBuilderCallback {
 public:
  std::unique_ptr<CControlUI> CreateControl(const std::string& className) override {
    // The program's own factory is asked first. FileTree and DiskList then get plain framework
    // controls, so their layouts build without the program's derived classes. Any other unknown
    // class gets null.
    if (std::unique_ptr<CControlUI> c = main_.CreateControl(className)) return c;
    if (className == "FileTree") return std::make_unique<CTreeViewUI>();
    if (className == "DiskList") return std::make_unique<CListUI>();
    return nullptr;
  }

 private:
  varnelle::CMainControlFactory main_;
};

// A window without a screen on the skin folder of the sources.
struct SkinWindow {
  CPaintManagerUI manager;
  SkinFactory factory;

  explicit SkinWindow(const std::string& file) {
    // Images and layouts are found under the skin folder. Each message handed to the
    // lookup-failure handler becomes a test failure.
    manager.SetResourceSource(std::make_shared<CFolderResourceSource>(kSkinDir));
    manager.SetLookupFailureHandler([](const std::string& m) { ADD_FAILURE() << "control lookup: " << m; });
    CDialogBuilder builder;
    BuildError error;
    // The layout path uses a backslash separator before the file name. On success the root is
    // attached and laid out at the window's declared size, so positions are real before any case
    // reads them. A failed build leaves `built` false and keeps the builder's message for the
    // assertion.
    std::unique_ptr<CControlUI> root = builder.Create("xml\\" + file, manager, &factory, error);
    built = root != nullptr;
    message = error.ToString();
    if (root) {
      manager.AttachDialog(std::move(root));
      Resize(manager.GetWindowInfo().size);
    }
  }
  void Resize(UiSize size) {
    // Layout runs straight after the size change, so Pos reads positions for the new size.
    manager.SetClientSize(size);
    manager.LayoutIfNeeded();
  }
  CControlUI* Find(const std::string& name) const { return manager.FindControl(name); }
  template <typename T>
  T* As(const std::string& name, const char* iface) const {
    CControlUI* c = Find(name);
    return c ? static_cast<T*>(c->GetInterface(iface)) : nullptr;
  }
  // Formats a rectangle as "left,top,right,bottom" (e.g. "0,0,1000,97") so a case can compare a
  // whole position as one string. A missing control gives "missing".
  std::string Pos(const std::string& name) const {
    CControlUI* c = Find(name);
    if (!c) return "missing";
    const UiRect& r = c->GetPos();
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
  }
  const WindowInfo& Info() { return manager.GetWindowInfo(); }

  bool built = false;
  std::string message;
};

std::string Narrow(const char16_t* text) {
  std::string out;
  // Each UTF-16 unit is cut to one char, which holds only while the type table's texts are ASCII.
  for (; *text; ++text) out += static_cast<char>(*text);  // the table is ASCII
  return out;
}

// Formats a size as "1000x650".
std::string SizeOf(const UiSize& s) { return std::to_string(s.cx) + "x" + std::to_string(s.cy); }

// Only these are built as windows of their own. The pages are not built alone, though all fifteen
// files together must match the folder's contents.
const char* kTopLevelLayouts[] = {
    "skin.xml", "ScanProcessWnd.xml", "SearchProcessWnd.xml", "PreviewProcessWnd.xml", "RecoverProcessWnd.xml",
    "CreateImageProcessWnd.xml", "MessageBox_Error.xml", "MessageBox_Confirm.xml", "MessageBox_Information.xml",
    "MessageBox_Warning.xml", "MessageBox_Question.xml", "menu_assist_reg.xml"};
const char* kPages[] = {"ScanDisk.xml", "FileType.xml", "RecoverFile.xml"};

// Puts the main window on the scan page as the window does when a mode is chosen.
void ShowScanPage(SkinWindow& w) {
  // ShowScanPage looks up each band without a null check, so every one of these names must exist
  // in skin.xml. Item 1 of TabPage is ScanPage (see the page order below).
  for (const char* name : {"ToolBar2", "ToolBar3", "SubBar2", "Txt1", "Txt2"}) w.Find(name)->SetVisible(true);
  w.Find("SubBar1")->SetVisible(false);
  w.As<CTabLayoutUI>("TabPage", "TabLayout")->SelectItem(1);
}

}  // namespace

TEST(SkinLayouts, EveryLayoutOfTheFolderBuilds) {
  std::set<std::string> expected(std::begin(kTopLevelLayouts), std::end(kTopLevelLayouts));
  expected.insert(std::begin(kPages), std::end(kPages));
  // Comparing whole sets fails both on a file the lists lack and on a listed file the folder
  // lacks.
  std::set<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(kSkinDir + "/xml"))
    found.insert(entry.path().filename().string());
  EXPECT_EQ(found, expected) << "every layout of the folder is one of the package's";
  for (const char* file : kTopLevelLayouts) {
    SkinWindow w(file);
    EXPECT_TRUE(w.built) << file << ": " << w.message;
  }
}

TEST(SkinLayouts, MainWindowHoldsEveryControlItsWindowLooksUp) {
  SkinWindow w("skin.xml");
  ASSERT_TRUE(w.built) << w.message;
  EXPECT_EQ(SizeOf(w.Info().size), "1000x650");
  // The minimum size equals the starting size, 1000x650.
  EXPECT_EQ(SizeOf(w.Info().minSize), "1000x650");
  EXPECT_EQ(w.Info().caption.bottom, 90);
  EXPECT_EQ(w.Info().sizeBox.left, 4);
  EXPECT_EQ(w.Info().sizeBox.bottom, 4);
  EXPECT_EQ(SizeOf(w.Info().roundCorner), "4x4");

  struct FontCase { int size; bool bold; };
  const FontCase fonts[] = {{10, false}, {10, true}, {11, false}, {11, true}, {12, false},
                            {12, true},  {13, false}, {13, true}, {20, true}, {28, true}};
  // The ten fonts are all Tahoma. Font indexes follow the table order, so the default font 2 is 11
  // regular and font 3 is 11 bold.
  ASSERT_EQ(w.manager.GetFonts().size(), 10u);
  for (int i = 0; i < 10; ++i) {
    const FontSpec& f = w.manager.GetFont(i);
    EXPECT_EQ(f.face, "Tahoma") << i;
    EXPECT_EQ(f.size, fonts[i].size) << i;
    EXPECT_EQ(f.bold, fonts[i].bold) << i;
  }
  EXPECT_EQ(w.manager.GetDefaultFont(), 2);
  for (const char* style : {"HeaderItem", "treenode", "filetype", "BtnGreen", "BtnBlue", "BtnLightBlue", "OptFileType"})
    EXPECT_NE(w.manager.GetStyle(style), nullptr) << style;

  // Every name the main window looks up, with its kind, fixed size (0: not
  // fixed / not checked), font (-2: not checked) and initial states.
  struct Case {
    const char* name;
    const char* kind;
    int width, height, font;
    bool visible, enabled;
  };
  // 0 skips a width or height check and -2 skips the font check. Note the starting states:
  // restorebtn is hidden; TabFileType and TabRecover are disabled; BtnRecover is both hidden and
  // disabled; the SubBar2, ToolBar2, ToolBar3 and SelectedFileInfo bands start hidden until
  // ShowScanPage or the page's own code shows them.
  const Case table[] = {
      {"BtnAssist", "Button", 28, 19, -2, true, true},
      {"minbtn", "Button", 0, 19, -2, true, true},
      {"maxbtn", "Button", 0, 19, -2, true, true},
      {"restorebtn", "Button", 0, 19, -2, false, true},
      {"closebtn", "Button", 39, 19, -2, true, true},
      {"LblProductName", "Label", 0, 0, 7, true, true},
      {"ToolBar1", "HorizontalLayout", 0, 0, -2, true, true},
      {"SubBar1", "HorizontalLayout", 0, 0, -2, true, true},
      {"MainTitle", "Label", 0, 0, 6, true, true},
      {"SubBar2", "HorizontalLayout", 0, 0, -2, false, true},
      {"TabScan", "Option", 130, 0, -2, true, true},
      {"TabFileType", "Option", 130, 0, -2, true, false},
      {"TabRecover", "Option", 130, 0, -2, true, false},
      {"ToolBar2", "HorizontalLayout", 0, 70, -2, false, true},
      {"ToolBar2Logo", "Control", 70, 70, -2, true, true},
      {"Txt1", "Label", 0, 0, 3, true, true},
      {"Txt2", "Label", 0, 0, -2, true, true},
      {"SelectedFileInfo", "Label", 0, 0, 3, false, true},
      {"TabPage", "TabLayout", 0, 0, -2, true, true},
      {"BtnRecoverMode", "ButtonEx", 480, 100, 9, true, true},
      {"BtnCreateImageMode", "ButtonEx", 225, 50, 8, true, true},
      {"TxtMainInfo", "Text", 560, 0, 5, true, true},
      {"ToolBar3", "HorizontalLayout", 0, 40, -2, false, true},
      {"BtnPrev", "Button", 80, 26, 3, true, true},
      {"BtnLoadImage", "Button", 100, 35, 3, true, true},
      {"ToolBtn", "HorizontalLayout", 0, 0, -2, true, true},
      {"BtnRecover", "Button", 100, 35, 3, false, false},
      {"BtnAdvanceScan", "Button", 100, 35, 3, true, false},
      {"BtnScan", "Button", 100, 35, 3, true, true},
      {"BtnCreateImage", "Button", 100, 35, 3, false, true},
      {"FooterBar", "HorizontalLayout", 0, 37, -2, true, true},
      {"PartitionListBar", "Container", 0, 0, -2, true, true},
      {"DiskList", "List", 0, 0, -2, true, true},
      {"DiskListHeader", "ListHeader", 0, 0, -2, true, true},
      {"ListHeaderName", "ListHeaderItem", 250, 0, -2, true, true},
      {"ListHeaderType", "ListHeaderItem", 270, 0, -2, true, true},
      {"ListHeaderSize", "ListHeaderItem", 0, 0, -2, true, true},
      {"LabelDiskInfo", "Label", 0, 0, 5, true, true},
      {"FileTypePhoto", "VerticalLayout", 0, 0, -2, true, true},  // height: by its rows, below
      {"FileTypeAudio", "VerticalLayout", 0, 0, -2, true, true},  // height: by its rows, below
      {"FileTypeVideo", "VerticalLayout", 0, 0, -2, true, true},  // height: by its rows, below
      {"LblPhotoType", "Label", 0, 0, 5, true, true},
      {"LblAudioType", "Label", 0, 0, 5, true, true},
      {"LblVideoType", "Label", 0, 0, 5, true, true},
      {"OptPhotoFile", "Option", 18, 18, -2, true, true},
      {"OptAudioFile", "Option", 18, 18, -2, true, true},
      {"OptVideoFile", "Option", 18, 18, -2, true, true},
      {"TxtAdvancedScan", "Label", 0, 0, -2, true, true},
      {"BtnPhoto", "Button", 60, 80, 3, true, true},
      {"BtnAudio", "Button", 60, 80, 3, true, true},
      {"BtnVideo", "Button", 60, 80, 3, true, true},
      {"TypeTree", "TreeView", 250, 0, -2, true, true},
      {"NodePhoto", "TreeNode", 0, 0, -2, true, true},
      {"NodeAudio", "TreeNode", 0, 0, -2, true, true},
      {"NodeVideo", "TreeNode", 0, 0, -2, true, true},
      {"FileList", "List", 0, 0, -2, true, true},
      {"CheckAll", "ListHeaderItem", 21, 0, -2, true, true},
      {"FileName", "ListHeaderItem", 180, 0, -2, true, true},
      {"Size", "ListHeaderItem", 80, 0, -2, true, true},
      {"ModifiedTime", "ListHeaderItem", 120, 0, -2, true, true},
      {"CreatedTime", "ListHeaderItem", 120, 0, -2, true, true},
      {"Path", "ListHeaderItem", 190, 0, -2, true, true},
      {"Type", "ListHeaderItem", 100, 0, -2, true, true},
      {"PreviewEdit", "RichEdit", 0, 0, -2, true, false},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    CControlUI* control = w.Find(c.name);
    ASSERT_NE(control, nullptr);
    EXPECT_NE(control->GetInterface(c.kind), nullptr) << "is a " << c.kind;
    if (c.width) {
      EXPECT_EQ(control->GetFixedWidth(), c.width);
    }
    if (c.height) {
      EXPECT_EQ(control->GetFixedHeight(), c.height);
    }
    if (c.font != -2) {
      EXPECT_EQ(control->GetFont(), c.font);
    }
    EXPECT_EQ(control->IsVisible(), c.visible);
    EXPECT_EQ(control->IsEnabled(), c.enabled);
  }
  for (int i = 1; i <= 10; ++i) {
    // Label1 to Label10 all cut off with an ellipsis, and the first nine use font 2. Label10's
    // font is not checked.
    auto* label = w.As<CLabelUI>("Label" + std::to_string(i), "Label");
    ASSERT_NE(label, nullptr) << i;
    EXPECT_TRUE(label->GetTextStyle() & kEndEllipsis) << i;
    if (i < 10) {
      EXPECT_EQ(label->GetFont(), 2) << i;
    }
  }

  // Looks taken from the shared styles and the footer's version line.
  for (const char* name : {"BtnRecoverMode", "BtnCreateImageMode"})
    EXPECT_EQ(w.Find(name)->GetTextColor(), 0xFFF7F7F7u) << name;
  // Colours are ARGB values taken from the shared styles. The two mode buttons and the two action
  // buttons each share one text colour.
  for (const char* name : {"BtnLoadImage", "BtnScan"}) EXPECT_EQ(w.Find(name)->GetTextColor(), 0xFFF8FFF3u) << name;
  EXPECT_EQ(w.Find("SelectedFileInfo")->GetTextColor(), 0xFF316D1Eu);
  // The version label ships empty.
  EXPECT_EQ(w.Find("LblVersion")->GetText(), "");  // the program writes its own version there
  EXPECT_EQ(w.Find("ToolBar2")->GetBkImage().file, "banner_bg.png");
  EXPECT_EQ(w.Find("FooterBar")->GetBkImage().file, "footer_bg.png");
  EXPECT_EQ(w.Find("LblProductName")->GetBkImage().file, "logo.png");

  // The step tabs form one group; the scan tab starts selected.
  for (const char* tab : {"TabScan", "TabFileType", "TabRecover"})
    EXPECT_EQ(w.As<COptionUI>(tab, "Option")->GetGroup(), "TabStep") << tab;
  // All three step tabs share the "TabStep" group, and only the scan tab starts selected.
  EXPECT_TRUE(w.As<COptionUI>("TabScan", "Option")->IsSelected());
  EXPECT_FALSE(w.As<COptionUI>("TabFileType", "Option")->IsSelected());

  // The four pages in order, the home page showing.
  auto* pages = w.As<CTabLayoutUI>("TabPage", "TabLayout");
  // The page order is relied on elsewhere: index 1 (ScanPage) is used by ShowScanPage, index 2 by
  // the file-type side and index 3 by the recover page's controls.
  ASSERT_EQ(pages->GetCount(), 4);
  const char* pageNames[] = {"HomePage", "ScanPage", "FileTypePage", "RecoverPage"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pages->GetItemAt(i)->GetName(), pageNames[i]);
  EXPECT_EQ(pages->GetCurSel(), 0);
  for (const char* owner : {"PartitionListBar", "DiskList"})
    EXPECT_EQ(pages->GetItemAt(1)->FindByName(owner), w.Find(owner)) << owner << " lies on the scan page";
  EXPECT_EQ(pages->GetItemAt(3)->FindByName("PreviewEdit"), w.Find("PreviewEdit"));

  // The recover page's list, tree and preview pane.
  auto* check = w.As<CListHeaderItemUI>("CheckAll", "ListHeaderItem");
  // The header's text is inline image markup for the unticked box, and its user data holds the
  // matching state, "unchecked". It shows HTML and cannot be dragged.
  EXPECT_EQ(check->GetText(), "{i unchecked.png 1 0}");
  EXPECT_EQ(check->GetUserData(), "unchecked");
  EXPECT_TRUE(check->IsShowHtml());
  EXPECT_FALSE(check->IsDragable());
  EXPECT_TRUE(w.As<CListHeaderItemUI>("FileName", "ListHeaderItem")->GetTextStyle() & kEndEllipsis);
  EXPECT_TRUE(w.As<CListHeaderItemUI>("Path", "ListHeaderItem")->GetTextStyle() & kEndEllipsis);
  EXPECT_EQ(w.Find("FileName")->GetText(), "File Name");
  const ListInfo& files = w.As<CListUI>("FileList", "List")->GetListInfo();
  // The file list shows check boxes. DiskList instead renders HTML, uses a wider check box area
  // and shows the same image when hot or selected.
  EXPECT_TRUE(files.showCheckBox);
  EXPECT_EQ(SizeOf(files.checkBoxSize), "17x17");
  EXPECT_EQ(SizeOf(files.iconSize), "18x18");
  EXPECT_EQ(files.altBkColor, 0xFFF3F6FAu);
  EXPECT_TRUE(files.textStyle & kAlignCenter);
  const ListInfo& disks = w.As<CListUI>("DiskList", "List")->GetListInfo();
  EXPECT_TRUE(disks.showHtml);
  EXPECT_EQ(SizeOf(disks.checkBoxSize), "30x17");
  EXPECT_EQ(SizeOf(disks.iconSize), "50x24");
  EXPECT_EQ(disks.hotImage.file, "itembg2.png");
  EXPECT_EQ(disks.selectedImage.file, "itembg2.png");
  EXPECT_EQ(w.Find("ListHeaderName")->GetText(), "Media Name");
  auto* tree = w.As<CTreeViewUI>("TypeTree", "TreeView");
  // The type tree shows both folder buttons and check boxes, which the result views' tree ticks
  // depend on.
  EXPECT_TRUE(tree->IsFolderButtonVisible());
  EXPECT_TRUE(tree->IsCheckBoxVisible());
  auto* edit = w.As<CRichEditUI>("PreviewEdit", "RichEdit");
  // The preview pane is a read-only, multi-line rich edit with both scroll bars and auto vertical
  // scrolling. It also starts disabled (see the table).
  EXPECT_TRUE(edit->IsReadOnly());
  EXPECT_TRUE(edit->IsMultiLine());
  EXPECT_TRUE(edit->IsRich());
  EXPECT_TRUE(edit->HasVScrollBar());
  EXPECT_TRUE(edit->HasHScrollBar());
  EXPECT_TRUE(edit->IsAutoVScroll());
}

TEST(SkinLayouts, MainWindowBandsAtTwoSizes) {
  SkinWindow w("skin.xml");
  ASSERT_TRUE(w.built) << w.message;
  // The home page: header, the page, the footer.
  struct Case {
    const char* name;
    const char* at1000x650;
    const char* at1280x800;
  };
  // At 1000x650 the page runs from the 97-pixel header down to 613 = 650 - 37, the footer's fixed
  // height; at 800 it ends at 763. closebtn stays 4 pixels from the right edge. BtnRecoverMode is
  // centred both ways: (1000 - 480) / 2 = 260 across, and it moves down 75 pixels, half the extra
  // 150 in height.
  const Case home[] = {
      {"Header", "0,0,1000,97", "0,0,1280,97"},
      {"closebtn", "957,0,996,19", "1237,0,1276,19"},
      {"BtnAssist", "873,0,901,19", "1153,0,1181,19"},
      {"TabPage", "0,97,1000,613", "0,97,1280,763"},
      {"FooterBar", "0,613,1000,650", "0,763,1280,800"},
      {"LblVersion", "800,613,1000,650", "1080,763,1280,800"},
      {"BtnRecoverMode", "260,225,740,325", "400,300,880,400"},
      {"BtnCreateImageMode", "387,345,612,395", "527,420,752,470"},
      {"TxtMainInfo", "220,415,780,485", "360,490,920,560"},
  };
  for (const Case& c : home) EXPECT_EQ(w.Pos(c.name), c.at1000x650) << c.name;
  w.Resize({1280, 800});
  for (const Case& c : home) EXPECT_EQ(w.Pos(c.name), c.at1280x800) << c.name;

  // A step page: banner and tool bar shown, the page between them.
  ShowScanPage(w);
  // Once ToolBar2 (70 high) and ToolBar3 (40 high) are shown, the page spans 97 + 70 = 167 down to
  // 613 - 40 = 573. The tabs, the left buttons and ListHeaderName keep fixed places, while the
  // right-hand buttons and Label1 follow the right edge.
  const Case step[] = {
      {"ToolBar2", "0,97,1000,167", "0,97,1280,167"},
      {"ToolBar2Logo", "0,97,70,167", "0,97,70,167"},
      {"TabPage", "0,167,1000,573", "0,167,1280,723"},
      {"ToolBar3", "0,573,1000,613", "0,723,1280,763"},
      {"FooterBar", "0,613,1000,650", "0,763,1280,800"},
      {"TabScan", "20,35,150,97", "20,35,150,97"},
      {"TabFileType", "152,35,282,97", "152,35,282,97"},
      {"BtnPrev", "10,580,90,606", "10,730,90,756"},
      {"BtnLoadImage", "100,575,200,610", "100,725,200,760"},
      {"BtnAdvanceScan", "780,575,880,610", "1060,725,1160,760"},
      {"BtnScan", "890,575,990,610", "1170,725,1270,760"},
      {"PartitionListBar", "10,177,740,563", "10,177,1020,713"},
      {"DiskList", "10,177,740,563", "10,177,1020,713"},
      {"ListHeaderName", "10,177,260,203", "10,177,260,203"},
      {"Label1", "765,221,985,243", "1045,221,1265,243"},
  };
  // The home cases left the window at 1280x800, so it goes back to 1000x650 before the step cases
  // are read.
  w.Resize({1000, 650});
  for (const Case& c : step) EXPECT_EQ(w.Pos(c.name), c.at1000x650) << c.name;
  w.Resize({1280, 800});
  for (const Case& c : step) EXPECT_EQ(w.Pos(c.name), c.at1280x800) << c.name;

  // The file-type and recover pages: the columns fill the middle.
  const Case pages[] = {
      {"FileTypeSide", "750,177,1000,563", "1030,177,1280,713"},
      {"TypeTree", "10,177,260,563", "10,177,260,713"},
      {"FileList", "270,177,640,563", "270,177,920,713"},
      {"PreviewPanel", "640,177,990,563", "920,177,1270,713"},
      {"PreviewEdit", "660,177,990,563", "940,177,1270,713"},
  };
  // The tree keeps 250 pixels and the preview panel 350 (640..990 and 920..1270). Only the file
  // list takes the extra width: it grows from 370 to 650 pixels as the window gains 280.
  auto* tabs = w.As<CTabLayoutUI>("TabPage", "TabLayout");
  for (UiSize size : {UiSize{1000, 650}, UiSize{1280, 800}}) {
    w.Resize(size);
    for (const Case& c : pages) {
      // FileTypeSide lies on the file-type page (index 2) and the others on the recover page
      // (index 3). The tab is selected per case and laid out before its position is read.
      tabs->SelectItem(std::string(c.name) == "FileTypeSide" ? 2 : 3);
      w.manager.LayoutIfNeeded();
      EXPECT_EQ(w.Pos(c.name), size.cx == 1000 ? c.at1000x650 : c.at1280x800) << c.name;
    }
  }
}

// At the smallest window the file list's columns are wider than its pane:
// a bar scrolls them, sizes stand right-aligned, and Tab skips the caption
// buttons on its way through the page.
TEST(SkinLayouts, TheFileListScrollsToItsLastColumnAndTabSkipsTheCaptionButtons) {
  SkinWindow w("skin.xml");
  ASSERT_TRUE(w.built) << w.message;
  // On a fresh window the first Tab moves focus to BtnRecoverMode, not to a caption button, and
  // draws a visible focus mark.
  w.manager.OnKeyDown(kKeyTab);
  ASSERT_NE(w.manager.GetFocus(), nullptr);
  EXPECT_EQ(w.manager.GetFocus()->GetName(), "BtnRecoverMode");
  EXPECT_FALSE(w.manager.FocusMarkRect().IsEmpty());

  ShowScanPage(w);
  w.As<CTabLayoutUI>("TabPage", "TabLayout")->SelectItem(3);
  auto* list = w.manager.FindControl<CListUI>("FileList");
  ASSERT_NE(list, nullptr);
  // A single row whose size column (2) holds a long size text is enough for the list to lay out
  // its columns.
  auto row = std::make_unique<CListTextElementUI>();
  row->SetText(2, "237.87 GB");
  list->AddRow(std::move(row));
  w.Resize({1000, 650});
  // The listed header widths alone add up to 811 pixels (21 + 180 + 80 + 120 + 120 + 190 + 100).
  // That is more than the file list's 370-pixel pane at 1000x650, so the horizontal bar shows.
  ASSERT_TRUE(list->IsHScrollVisible());
  // Scrolled to the end of its range, the Type column's right edge lines up with the body's view.
  list->SetHScrollPos(list->GetHScrollRange());
  const UiRect view = list->GetBody()->ViewRect();
  EXPECT_EQ(w.Find("Type")->GetPos().right, view.right) << "the last column comes into view whole";
  // The size column is right-aligned and not centred, and the name column is neither, even though
  // the list's own text style centres.
  EXPECT_EQ(list->ColumnTextStyle(2) & (kAlignCenter | kAlignRight), static_cast<unsigned>(kAlignRight));
  EXPECT_EQ(list->ColumnTextStyle(1) & (kAlignCenter | kAlignRight), 0u);
  w.Resize({1600, 900});
  EXPECT_FALSE(list->IsHScrollVisible()) << "wide enough for every column";
}

TEST(SkinLayouts, FileTypePageOffersTheSelectableTypesInOrder) {
  SkinWindow w("skin.xml");
  ASSERT_TRUE(w.built) << w.message;
  // Icons shared by several types, by the first extension an option names;
  // every other type has an icon of its own.
  struct Shared {
    TypeGroup group;
    const char* icon;
    std::set<std::string> extensions;
  };
  // An option's first extension decides its icon. "rm" is listed under both Audio ("real") and
  // Video ("rmvb"), and the group tells them apart.
  const Shared shared[] = {
      {TypeGroup::Photo, "photo_default", {"pcx", "dng", "raw", "pct", "tga", "heic", "webp"}},
      {TypeGroup::Photo, "nikon", {"nef", "nrw"}},
      {TypeGroup::Photo, "canon", {"crw", "cr2"}},
      {TypeGroup::Photo, "sony", {"sr2", "arw", "srf", "djvu", "pgm"}},
      {TypeGroup::Photo, "kodak", {"k25", "kdc", "dcr"}},
      {TypeGroup::Photo, "fuji", {"raf", "iff", "pbm"}},
      {TypeGroup::Photo, "mamiya", {"mef", "jp2", "mos"}},
      {TypeGroup::Photo, "sigma", {"x3f"}},
      {TypeGroup::Photo, "olympus", {"orf"}},
      {TypeGroup::Photo, "epson", {"erf"}},
      {TypeGroup::Photo, "pentax", {"pef"}},
      {TypeGroup::Photo, "minolta", {"mrw"}},
      {TypeGroup::Audio, "mp3", {"m4a"}},
      {TypeGroup::Audio, "au", {"wav", "au"}},
      {TypeGroup::Audio, "real", {"rm", "ra"}},
      {TypeGroup::Audio, "acid", {"acd"}},
      {TypeGroup::Audio, "audio_default", {"amr", "caf", "m4r", "nra", "snd", "ape", "flac", "mmf", "mp1", "mp2"}},
      {TypeGroup::Video, "rmvb", {"rm"}},
      {TypeGroup::Video, "mpeg", {"m4v", "3gp", "3g2", "mqv", "mxf"}},
      {TypeGroup::Video, "ogg", {"ogm"}},
      {TypeGroup::Video, "dv", {"lrv"}},
      {TypeGroup::Video, "video_default",
       {"m4b", "mkv", "mts", "moi", "ajp", "f4v", "svi", "vid", "hdmov", "mod", "flv", "swf", "ts"}},
  };
  auto iconOf = [&](TypeGroup group, const std::string& text) {
    // Takes the text after the first "(." up to the next space or ')', e.g. an option text ending
    // "(.nef)" gives "nef" and so the "nikon" icon. An extension with no shared entry names its
    // own icon file.
    size_t dot = text.find("(.") + 2;
    std::string ext = text.substr(dot, text.find_first_of(" )", dot) - dot);
    for (const Shared& s : shared)
      if (s.group == group && s.extensions.count(ext)) return std::string(s.icon);
    return ext;
  };

  struct Group {
    TypeGroup group;
    const char* name;
    const char* caption;
    const char* groupSwitch;
    size_t options;
  };
  // Each option is named so that the language files give its text.
  varnelle::CProfileFile english;
  // The English language file must hold each option's name as a key in its MainWnd section, with
  // the option's text as the value.
  ASSERT_TRUE(english.Load(platform::Utf8ToUtf16(VARNELLE_SOURCE_DIR) + u"/app/package/Languages/English.ini"));
  const auto& types = SelectableTypes();
  // Counts the selectable types of one group in the type table; each group's count must match the
  // options found on the page.
  auto optionsOf = [&types](TypeGroup group) {
    return static_cast<size_t>(std::count_if(types.begin(), types.end(),
                                             [group](const SelectableType& t) { return t.group == group; }));
  };
  // The fixed 38 photo, 19 audio and 29 video options, and the options the
  // formats declare for the media types those do not offer.
  EXPECT_GT(optionsOf(TypeGroup::Photo), 38u);
  EXPECT_GT(optionsOf(TypeGroup::Audio), 19u);
  EXPECT_GT(optionsOf(TypeGroup::Video), 29u);
  const Group groups[] = {
      {TypeGroup::Photo, "FileTypePhoto", "LblPhotoType", "OptPhotoFile", optionsOf(TypeGroup::Photo)},
      {TypeGroup::Audio, "FileTypeAudio", "LblAudioType", "OptAudioFile", optionsOf(TypeGroup::Audio)},
      {TypeGroup::Video, "FileTypeVideo", "LblVideoType", "OptVideoFile", optionsOf(TypeGroup::Video)}};
  // One running index covers all three groups. The page must therefore show every type in the
  // table's exact order, with photo, audio and video each as one unbroken run.
  size_t next = 0;
  for (const Group& g : groups) {
    SCOPED_TRACE(g.name);
    auto* group = w.As<CContainerUI>(g.name, "Container");
    ASSERT_NE(group, nullptr);
    // Child 0 of each group is its head, holding the caption label followed by the group switch
    // option. The type rows start at child 1.
    auto* head = static_cast<CContainerUI*>(group->GetItemAt(0)->GetInterface("Container"));
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->GetItemAt(0)->GetName(), g.caption);
    auto* groupSwitch = static_cast<COptionUI*>(head->GetItemAt(1)->GetInterface("Option"));
    ASSERT_NE(groupSwitch, nullptr);
    EXPECT_EQ(groupSwitch->GetName(), g.groupSwitch);
    // The switch name the type table gives each group must be the one the layout uses.
    EXPECT_EQ(Narrow(TypeGroupSwitchName(g.group)), g.groupSwitch);
    EXPECT_TRUE(groupSwitch->IsSelected());
    size_t count = 0;
    for (int r = 1; r < group->GetCount(); ++r) {
      auto* row = static_cast<CContainerUI*>(group->GetItemAt(r)->GetInterface("HorizontalLayout"));
      ASSERT_NE(row, nullptr) << "row " << r;
      // Each row is 20 pixels high, padded 10 from the left, and holds at most four options.
      EXPECT_EQ(row->GetFixedHeight(), 20);
      EXPECT_EQ(row->GetPadding().left, 10);
      EXPECT_LE(row->GetCount(), 4);
      for (int i = 0; i < row->GetCount(); ++i, ++count, ++next) {
        ASSERT_LT(next, types.size());
        const SelectableType& type = types[next];
        auto* option = static_cast<COptionUI*>(row->GetItemAt(i)->GetInterface("Option"));
        ASSERT_NE(option, nullptr);
        const std::string text = Narrow(type.text);
        SCOPED_TRACE(text);
        EXPECT_EQ(type.group, g.group);
        EXPECT_EQ(option->GetText(), text);
        EXPECT_EQ(option->GetUserData(), Narrow(type.key));
        EXPECT_FALSE(option->GetName().empty());
        EXPECT_EQ(english.GetString("MainWnd", option->GetName(), ""), text) << option->GetName();
        EXPECT_TRUE(option->IsSelected());
        EXPECT_EQ(option->GetFixedWidth(), 180);
        EXPECT_EQ(option->GetTextPadding().left, 40);
        // The icon file is "FileIcon/<icon>.png", drawn at 20,3 to 38,21, an 18x18 box inside the
        // option's 40-pixel left text padding.
        EXPECT_EQ(option->GetBkImage().file, "FileIcon/" + iconOf(type.group, text) + ".png");
        const UiRect& dest = option->GetBkImage().dest;
        EXPECT_TRUE(dest.left == 20 && dest.top == 3 && dest.right == 38 && dest.bottom == 21);
        // The result views cut the icon's file part out of this text at its first space.
        EXPECT_EQ(option->GetBkImage().file.find(' '), std::string::npos);
      }
    }
    EXPECT_EQ(count, g.options);
    // The group's fixed height is 20 per child, the head included. A head with three rows gives
    // 80.
    EXPECT_EQ(group->GetFixedHeight(), static_cast<int>(20 * (group->GetCount())));
  }
  // Every selectable type must have been placed; no table entry may be left off the page.
  EXPECT_EQ(next, types.size());
}

TEST(SkinLayouts, ProgressWindowsHoldTheControlsTheirWindowsLookUp) {
  struct Case {
    const char* file;
    const char* size;
    std::vector<const char*> names;
  };
  // Each window lists the names its window code looks up. Only the recovery window uses
  // capitalised button names and has no "stage" label.
  const Case table[] = {
      {"ScanProcessWnd.xml", "350x250", {"stage", "percent", "time", "progress", "sectors", "totalfile", "cancelbtn"}},
      {"SearchProcessWnd.xml", "370x200", {"stage", "percent", "progress", "cancelbtn"}},
      {"PreviewProcessWnd.xml", "370x200", {"stage", "percent", "progress", "FileName", "cancelbtn"}},
      {"RecoverProcessWnd.xml", "500x220",
       {"current", "recovered", "percent", "progress", "OpenBtn", "FinishBtn", "CancelBtn", "DetailBtn", "DetailList"}},
      {"CreateImageProcessWnd.xml", "450x250", {"stage", "percent", "time", "progress", "sectors", "cancelbtn"}},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.file);
    SkinWindow w(c.file);
    ASSERT_TRUE(w.built) << w.message;
    EXPECT_EQ(SizeOf(w.Info().size), c.size);
    EXPECT_EQ(w.Info().caption.bottom, 40);
    EXPECT_EQ(SizeOf(w.Info().roundCorner), "4x4");
    EXPECT_EQ(w.manager.GetFonts().size(), 8u);
    EXPECT_EQ(w.manager.GetDefaultFont(), 2);
    // Every progress window has a 58-pixel title band as wide as the window, and eight fonts with
    // font 2 as the default.
    EXPECT_EQ(w.Pos("TitleBand"), "0,0," + std::to_string(w.Info().size.cx) + ",58");
    EXPECT_NE(w.As<CLabelUI>("Title", "Label"), nullptr);
    // Only the part after the left coordinate is compared: top 0, right edge 4 pixels in from the
    // window's width, bottom 19.
    EXPECT_EQ(w.Pos("closebtn").substr(w.Pos("closebtn").find(',') + 1), "0," +
              std::to_string(w.Info().size.cx - 4) + ",19");
    EXPECT_NE(w.As<CProgressUI>("progress", "Progress"), nullptr);
    for (const char* name : c.names) {
      CControlUI* control = w.Find(name);
      ASSERT_NE(control, nullptr) << name;
      const UiRect& r = control->GetPos();
      // A hidden control is exempt from this check. A visible one must lie inside the window and
      // be non-empty.
      if (control->IsVisible()) {
        EXPECT_TRUE(r.left >= 0 && r.right <= w.Info().size.cx && r.bottom <= w.Info().size.cy && !r.IsEmpty())
            << name << " lies inside the window";
      }
    }
  }
  // The recovery window: finished-only button and the outcome list start hidden.
  SkinWindow recover("RecoverProcessWnd.xml");
  // FinishBtn and DetailList start hidden, and DetailList has two columns.
  EXPECT_FALSE(recover.Find("FinishBtn")->IsVisible());
  EXPECT_FALSE(recover.Find("DetailList")->IsVisible());
  EXPECT_TRUE(recover.Find("CancelBtn")->IsVisible());
  EXPECT_EQ(recover.As<CListUI>("DetailList", "List")->GetColumnCount(), 2);
  // Showing the list with the window grown gives it the new room.
  recover.Find("DetailList")->SetVisible(true);
  // Once shown and given a 650x520 window, the outcome list grows taller than 250 pixels.
  recover.Resize({650, 520});
  EXPECT_GT(recover.Find("DetailList")->GetPos().Height(), 250);
}

TEST(SkinLayouts, MessageBoxesShareOneLayout) {
  struct Case {
    const char* kind;
    const char* minSize;
    const char* icon;
    std::vector<std::pair<const char*, const char*>> buttons;
  };
  const Case table[] = {
      {"Error", "300x130", "MessageBox/error.png", {{"okbtn", "OK"}}},
      {"Confirm", "300x150", "MessageBox/confirmation.png", {{"okbtn", "OK"}, {"cancelbtn", "Cancel"}}},
      {"Information", "300x130", "MessageBox/information.png", {{"okbtn", "OK"}}},
      {"Warning", "300x130", "MessageBox/warning.png", {{"okbtn", "OK"}}},
      {"Question", "300x150", "MessageBox/question.png", {{"okbtn", "OK"}, {"cancelbtn", "No"}}},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.kind);
    SkinWindow w(std::string("MessageBox_") + c.kind + ".xml");
    ASSERT_TRUE(w.built) << w.message;
    // Every box is laid out at 400x150, so the fixed positions below hold for each kind.
    w.Resize({400, 150});
    EXPECT_EQ(w.Info().caption.bottom, 36);
    EXPECT_EQ(SizeOf(w.Info().roundCorner), "5x5");
    EXPECT_EQ(w.Info().sizeBox.right, 4);
    EXPECT_EQ(SizeOf(w.Info().minSize), c.minSize);
    EXPECT_EQ(w.Find("MsgFrame")->GetBkImage().file, "msgbox_bg.png");
    EXPECT_EQ(w.Pos("TitleBand"), "0,0,400,28");
    EXPECT_EQ(w.Find("title")->GetText(), "Message Box");
    EXPECT_EQ(w.Pos("closebtn"), "357,0,396,19");
    EXPECT_EQ(w.Find("icon")->GetBkImage().file, c.icon);
    EXPECT_EQ(w.Pos("icon"), "10,33,58,81");
    EXPECT_EQ(w.Pos("message"), "60,38,390,105");
    EXPECT_EQ(w.Find("message")->GetFont(), 2);
    EXPECT_EQ(w.Pos("ButtonBand"), "0,105,400,150");
    // The buttons, 100 x 25 and 10 apart, centred in the band.
    const int count = static_cast<int>(c.buttons.size());
    // One button gives (400 - 100) / 2 = 150, so 150..250. Two give (400 - 210) / 2 = 95, so
    // 95..195 and then 205..305, 110 further on.
    int left = (400 - (100 * count + 10 * (count - 1))) / 2;
    for (const auto& b : c.buttons) {
      EXPECT_EQ(w.Pos(b.first), std::to_string(left) + ",115," + std::to_string(left + 100) + ",140") << b.first;
      EXPECT_EQ(w.Find(b.first)->GetText(), b.second);
      left += 110;
    }
    // cancelbtn exists only in the two-button boxes. The Question box's cancel button reads "No".
    EXPECT_EQ(w.Find("cancelbtn") != nullptr, count == 2);
  }
}

TEST(SkinLayouts, AssistMenuListsItsItemsInOrder) {
  SkinWindow w("menu_assist_reg.xml");
  ASSERT_TRUE(w.built) << w.message;
  auto* menu = w.As<CMenuUI>("menu_assist", "Menu");
  ASSERT_NE(menu, nullptr);
  // The menu itself is the layout's root, not a child inside a window frame.
  EXPECT_EQ(menu, w.manager.GetRoot());
  EXPECT_EQ(SizeOf(w.Info().roundCorner), "4x4");
  EXPECT_EQ(w.manager.GetFont(-1).size, 11);
  EXPECT_EQ(menu->GetInset().left, 2);
  EXPECT_EQ(menu->GetInset().bottom, 0);
  EXPECT_EQ(menu->GetItemTextPadding().left, 25);
  EXPECT_EQ(menu->GetItemHotBkColor(), 0xFFCED5DDu);
  EXPECT_EQ(menu->GetItemHotTextColor(), 0xFFFFFFFFu);
  EXPECT_EQ(menu->GetBkImage().file, "top_menu_bk.png");

  // An item: name, caption, icon cut; a separator line: "-"; a blank: "".
  struct Case {
    const char* name;
    const char* caption;
    const char* iconSource;
  };
  // A null iconSource marks a one-pixel spacer row. A "-" spacer also holds the grey line, while a
  // "" spacer holds nothing. The icons are 18-pixel cells of one strip, so "Language" uses cell 7
  // (126..144).
  const Case table[] = {
      {"item_help", "Help", "0,0,18,18"},      {"item_language", "Language", "126,0,144,18"},
      {"item_faq", "FAQ", "18,0,36,18"},       {"", "", nullptr},
      {"-", "", nullptr},                      {"", "", nullptr},
      {"item_about", "About", "72,0,90,18"},   {"item_support", "Support", "90,0,108,18"},
      {"", "", nullptr},                       {"-", "", nullptr},
      {"", "", nullptr},                       {"item_exit", "Exit", "108,0,126,18"},
      {"", "", nullptr},
  };
  // The element count must equal the table's 13 entries, so an added or dropped element fails here
  // before any entry is compared.
  ASSERT_EQ(menu->GetCount(), static_cast<int>(std::size(table)));
  for (int i = 0; i < menu->GetCount(); ++i) {
    const Case& c = table[i];
    SCOPED_TRACE(i);
    auto* element = static_cast<CMenuElementUI*>(menu->GetItemAt(i)->GetInterface("MenuElement"));
    ASSERT_NE(element, nullptr);
    if (!c.iconSource) {
      EXPECT_EQ(element->GetFixedHeight(), 1);
      EXPECT_FALSE(element->IsMouseEnabled());
      EXPECT_TRUE(element->GetText().empty());
      // A separator's line is its single child, painted 0xFF999999; a blank spacer has no such
      // child.
      bool line = element->GetCount() == 1 && element->GetItemAt(0)->GetBkColor() == 0xFF999999u;
      EXPECT_EQ(line, std::string(c.name) == "-");
      continue;
    }
    EXPECT_EQ(element->GetName(), c.name);
    std::string caption = c.caption;
    // Captions are padded with spaces to 14 characters, e.g. "Help" plus ten spaces.
    caption.resize(14, ' ');
    EXPECT_EQ(element->GetText(), caption) << "padded to 14 characters";
    const ImageSpec& icon = element->GetBkImage();
    EXPECT_EQ(icon.file, "menu_assist.png");
    const UiRect& s = icon.source;
    EXPECT_EQ(std::to_string(s.left) + "," + std::to_string(s.top) + "," + std::to_string(s.right) + "," +
                  std::to_string(s.bottom),
              c.iconSource);
    // Every item icon is drawn in the same 18x18 box at 2,4.
    EXPECT_TRUE(icon.dest.left == 2 && icon.dest.top == 4 && icon.dest.right == 20 && icon.dest.bottom == 22);
  }
  // The language item shows its arrow at its right end.
  auto* language = w.As<CMenuElementUI>("item_language", "MenuElement");
  // The language item holds one 16x16 child, the arrow image, which ends no more than 4 pixels
  // from the item's right edge.
  ASSERT_EQ(language->GetCount(), 1);
  CControlUI* arrow = language->GetItemAt(0);
  EXPECT_EQ(arrow->GetBkImage().file, "right_arrow.png");
  EXPECT_EQ(arrow->GetPos().Width(), 16);
  EXPECT_EQ(arrow->GetPos().Height(), 16);
  EXPECT_LE(language->GetPos().right - arrow->GetPos().right, 4);
}

TEST(SkinLayouts, EveryWindowSectionOfTheLanguageFileNamesAControlWithThatEnglishText) {
  // Section -> the layouts whose controls it names.
  const std::map<std::string, std::vector<std::string>> layouts = {
      {"MainWnd", {"skin.xml"}},
      {"MenuWnd", {"menu_assist_reg.xml"}},
      {"MessageBox", {"MessageBox_Error.xml", "MessageBox_Confirm.xml", "MessageBox_Information.xml",
                      "MessageBox_Warning.xml", "MessageBox_Question.xml"}},
      {"ScanWnd", {"ScanProcessWnd.xml"}},
      {"SearchProcessWnd", {"SearchProcessWnd.xml"}},
      {"RecoverProcessWnd", {"RecoverProcessWnd.xml"}},
      {"PreviewProcessWnd", {"PreviewProcessWnd.xml"}},
      {"CreateImageWnd", {"CreateImageProcessWnd.xml"}},
  };
  // The file is read line by line. A trailing '\r' is dropped, and blank lines and lines starting
  // with ';' are skipped. A '[' line starts a section. Any other line with '=' becomes a key and
  // value split at the first '=', so a value may itself contain '='. Sections missing from the map
  // above are not checked.
  std::ifstream in(std::string(VARNELLE_SOURCE_DIR) + "/app/package/Languages/English.ini");
  ASSERT_TRUE(in.good());
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> sections;
  std::string line, section;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      section = line.substr(1, line.find(']') - 1);
      continue;
    }
    size_t eq = line.find('=');
    if (eq != std::string::npos) sections[section].emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
  for (const auto& [name, files] : layouts) {
    // Each listed section must exist in the English file.
    ASSERT_TRUE(sections.count(name)) << name;
    for (const std::string& file : files) {
      SkinWindow w(file);
      ASSERT_TRUE(w.built) << file << ": " << w.message;
      for (const auto& [key, text] : sections[name]) {
        CControlUI* control = w.Find(key);
        ASSERT_NE(control, nullptr) << file << " has no control " << key;
        // Each key must name a control in every layout of its section. Trailing spaces are trimmed
        // before the comparison, so the menu's padded captions equal their plain texts.
        std::string shown = control->GetText();
        while (!shown.empty() && shown.back() == ' ') shown.pop_back();  // menu captions are padded
        EXPECT_EQ(shown, text) << file << ": " << key;
      }
    }
  }
}
