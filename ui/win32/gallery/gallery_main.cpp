/*
 * Builds the main window's skin with sample disks, file types and files from a fixed table, and
 * can drive it through a scripted check of its pages. RunMainWindowGallery creates MainGalleryWnd,
 * shows it and runs the message loop. InitWindow fills the disk list, type tree and file list;
 * when `drive` is set it also starts a 500 ms timer. Each tick runs one Step, moving through
 * hovers, clicks, key presses and the assist menu, checking each result with the probe and saving
 * screen grabs. ApplyTexts runs on windowinit and again on kLanguageChangedMessage, so the sample
 * rows are relabelled after a language change. The last step sets English back and closes the
 * window, whose OnFinalMessage posts the quit that ends the loop.
 */
#include "ui/win32/gallery/gallery_main.h"

#include <cstdio>
#include <memory>

#include "ui/assist_menu.h"
#include "ui/button_ex.h"
#include "ui/text_format.h"
#include "ui/ui_texts.h"
#include "ui/win32/assist_menu_wnd.h"
#include "ui/main_pages.h"
#include "ui/win32/message_box.h"
#include "uiframework/list.h"
#include "uiframework/tree.h"
#include "uiframework/win32/gdi_render.h"
#include "uiframework/win32/ui_app.h"

namespace varnelle {

namespace {

using namespace DuiLib;

// Timer id of the driven sequence. MessageHandler consumes only WM_TIMER with this id and passes
// every other message on to the base class.
constexpr UINT_PTR kStepTimer = 7;

// One sample row of the file list. Each field is one column's text, except two: conditionKey is
// looked up in the "Messages" section, and icon names FileIcon/<icon>.png.
struct SampleFile {
  const char* name;
  const char* size;
  const char* conditionKey;  // the condition's text in the language file
  const char* modified;
  const char* created;
  const char* path;
  const char* type;
  const char* icon;
};

// The row count here is kHits, which is passed to ShowMainPage and shown in the group node counts.
// FillConditionTexts finds rows again by their name column, so it relies on the names differing.
const SampleFile kSampleFiles[] = {
    {"IMG_0412.JPG", "3.21 MB", "MSG0810", "2024-06-01 10:12", "2024-06-01 10:12", "\\DCIM\\100CANON\\", "JPG", "jpg"},
    {"IMG_0413.JPG", "2.87 MB", "MSG0810", "2024-06-01 10:14", "2024-06-01 10:14", "\\DCIM\\100CANON\\", "JPG", "jpg"},
    {"holiday.png", "812 KB", "MSG0810", "2024-05-18 19:40", "2024-05-18 19:38", "\\Pictures\\", "PNG", "png"},
    {"beach panorama.tif", "22.4 MB", "MSG0811", "2023-08-30 11:21", "2023-08-30 11:20", "\\Pictures\\Scans\\", "TIF", "tif"},
    {"FILE0007.JPG", "1.02 MB", "MSG0813", "-", "-", "\\LostFolder1\\", "JPG", "jpg"},
};

// The file list's column of the condition (after the check box, name and size).
constexpr int kConditionColumn = 3;

// The stand-ins for the result views' own classes until they join the
// program's factory: a list and a tree of the framework.
class GalleryFactory : public IDialogBuilderCallback {
 public:
  // Asks the program's own factory first, so its classes win over the fallbacks. "DiskList" and
  // "FileTree" then get a plain framework list and tree. Any other unknown class name yields null.
  std::unique_ptr<CControlUI> CreateControl(const std::string& className) override {
    if (auto control = program_.CreateControl(className)) return control;
    if (className == "DiskList") return std::make_unique<CListUI>();
    if (className == "FileTree") return std::make_unique<CTreeViewUI>();
    return nullptr;
  }

 private:
  CMainControlFactory program_;
};

class MainGalleryWnd : public WindowImplBase {
 public:
  // The language table and probe are held by reference, so both must outlive the window.
  MainGalleryWnd(CLanguageTable& languages, CUiProbe& probe, bool drive)
      : languages_(languages), probe_(probe), drive_(drive) {}

  // Every message reaches WindowImplBase::Notify after the branch below, because no branch returns
  // early.
  void Notify(TNotifyUI& msg) override {
    const std::string name = msg.sender ? msg.sender->GetName() : "";
    if (msg.type == "windowinit") {
      ApplyTexts();
      // The home page starts with zero hits, because no sample has been "found" yet.
      ShowMainPage(pm_, MainPage::Home, MainMode::Recovery, 0);
    } else if (msg.type == "selectchanged" && name.rfind("Tab", 0) == 0) {
      ShowPageOfTab(name);
    } else if (msg.type == "itemselect" && name == "DiskList") {
      // The result of FindControl is used without a null check. A missing name is reported through
      // the lookup failure handler set in InitWindow.
      pm_.FindControl("TabFileType")->SetEnabled(true);  // a volume was chosen
    } else if (msg.type == "onhot" && (name == "BtnRecoverMode" || name == "BtnCreateImageMode")) {
      // Hovering either mode button puts its explanation in TxtMainInfo. Step 0 relies on this
      // after moving the pointer over the image button.
      pm_.FindControl("TxtMainInfo")->SetText(UiText("Messages", name == "BtnRecoverMode" ? "MSG0101" : "MSG0102"));
    } else if (msg.type == "headerclick" && msg.sender) {
      // A header click re-sorts the file list by that header's column.
      SortFiles(*msg.sender);
    } else if (msg.type == "click") {
      OnGalleryClick(name);
    }
    WindowImplBase::Notify(msg);
  }

 protected:
  LPCWSTR GetWindowClassName() const override { return L"FileRecoveryWnd"; }
  std::wstring GetSkinFolder() override { return L"Skins\\"; }
  std::wstring GetSkinFile() override { return L"xml\\skin.xml"; }
  UILIB_RESOURCETYPE GetResourceType() const override { return UILIB_ZIPRESOURCE; }
  // Together with the two overrides above, the skin is read from resource 101 as a zip, starting
  // at xml\skin.xml under Skins\.
  int GetResourceID() const override { return 101; }
  std::unique_ptr<CControlUI> CreateControl(const std::string& className) override {
    return factory_.CreateControl(className);
  }

  void InitWindow() override {
    // Any control lookup that fails anywhere in the window becomes a failed probe check naming the
    // control, rather than going unnoticed.
    pm_.SetLookupFailureHandler([this](const std::string& m) { probe_.Check(false, "control lookup: " + m); });
    FillDiskList();
    FillTypeTree();
    FillFileList();
    // The timer runs only in driven mode, leaving 500 ms of message processing and painting
    // between steps.
    if (drive_) ::SetTimer(hwnd_, kStepTimer, 500, nullptr);
  }

  LRESULT HandleCustomMessage(UINT msg, WPARAM w, LPARAM l, bool& handled) override {
    if (msg == kLanguageChangedMessage) {
      handled = true;
      ApplyTexts();
      // After a language change, the current page is shown again with the sample hit count, so
      // page texts that depend on the count are rebuilt.
      ShowMainPage(pm_, CurrentMainPage(pm_), MainMode::Recovery, kHits);
      return 1;
    }
    return WindowImplBase::HandleCustomMessage(msg, w, l, handled);
  }

  LRESULT MessageHandler(UINT msg, WPARAM w, LPARAM l, bool& handled) override {
    if (msg == WM_TIMER && w == kStepTimer) {
      handled = true;
      Step();
      return 0;
    }
    return WindowImplBase::MessageHandler(msg, w, l, handled);
  }

  // The posted quit ends CUIApp::MessageLoop in RunMainWindowGallery, which then deletes the
  // window. This override does not delete it.
  void OnFinalMessage(HWND hwnd) override {
    WindowImplBase::OnFinalMessage(hwnd);
    PostQuitMessage(0);
  }

 private:
  // The element count of kSampleFiles: 5 for the table above.
  static constexpr int kHits = static_cast<int>(sizeof(kSampleFiles) / sizeof(kSampleFiles[0]));

  template <typename T>
  T* Find(const char* name) {
    return pm_.FindControl<T>(name);
  }

  // Every text the window shows, the sample rows' words included, from the
  // current language.
  void ApplyTexts() {
    ApplyLanguageSection(pm_, "MainWnd");
    SetControlText(pm_, "LblProductName", UiText("Messages", "MSG1209"));
    SetControlText(pm_, "LblVersion", VersionText());
    FillDiskTexts();
    FillTypeGroupTexts();
    FillConditionTexts();
    // One file is ticked: the summary reads in the singular.
    SetControlText(pm_, "SelectedFileInfo", FormatText(CountText("MSG0804", 1), {FormatArg::Str("812 KB"), FormatArg::Int(1)}));
  }

  // SendMessageW returns only after the window has handled the key, so a check on the next line
  // already sees the key's effect.
  void SendKey(WPARAM key) { ::SendMessageW(hwnd_, WM_KEYDOWN, key, 0); }

  void ShowPageOfTab(const std::string& tab) {
    // Any tab name other than TabScan and TabFileType maps to the recover page.
    MainPage page = tab == "TabScan" ? MainPage::Scan : tab == "TabFileType" ? MainPage::FileTypes : MainPage::Recover;
    ShowMainPage(pm_, page, MainMode::Recovery, kHits);
  }

  void OnGalleryClick(const std::string& name) {
    if (name == "BtnRecoverMode") ShowMainPage(pm_, MainPage::Scan, MainMode::Recovery, kHits);
    else if (name == "BtnAssist") CAssistMenuWnd::ShowAssistMenu(hwnd_, pm_.FindControl("BtnAssist"), languages_);
  }

  // Rows 0 and 3 are empty group headers that FillDiskTexts fills in. The other rows carry
  // formatting markup in braces.
  void FillDiskList() {
    auto* list = Find<CListUI>("DiskList");
    if (!list) return;
    const char* rows[][3] = {
        {"", "", ""},
        {"{f 5}{x 2}C:\\ System{/f}", "{f 5}NTFS{/f}", "{f 5}237.87 GB{/f}"},
        {"{f 5}{x 2}D:\\ Data{/f}", "{f 5}NTFS{/f}", "{f 5}931.51 GB{/f}"},
        {"", "", ""},
        {"{f 5}{x 2}E:\\ CANON_DC{/f}", "{f 5}FAT32{/f}", "{f 5}29.72 GB{/f}"},
    };
    for (const auto& r : rows) {
      auto row = std::make_unique<CListTextElementUI>();
      for (int c = 0; c < 3; ++c) row->SetText(c, r[c]);
      // Only rows with a file-system column get a drive icon, so the two empty header rows stay
      // without one.
      if (r[1][0]) row->SetIcon(r[0][9] == 'E' ? "file='drive_usb.png' dest='28,0,50,24'" : "file='drive.png' dest='28,0,50,24'");
      list->AddRow(std::move(row));
    }
  }

  // The disk rows' headers and the information panel, in the current language.
  void FillDiskTexts() {
    auto* list = Find<CListUI>("DiskList");
    // Expects the five rows FillDiskList added; with fewer, nothing is relabelled.
    if (!list || list->GetRowCount() < 5) return;
    // Builds a header cell, for example the text of MSG0201 followed by " 1", with the icon and
    // spacing markup around it.
    auto header = [](const char* key, const char* icon, int number) {
      return std::string("{f 5}{x 5}{i ") + icon + " 1 0}{x 2}" + UiText("Messages", key) + " " +
             std::to_string(number) + "{/f}";
    };
    static_cast<CListTextElementUI*>(list->GetRow(0))->SetText(0, header("MSG0201", "physical_drive.png", 1));
    static_cast<CListTextElementUI*>(list->GetRow(3))->SetText(0, header("MSG0202", "removable_drive.png", 2));
    // Label1 to Label10 are cleared first, so only the four lines for the sample volume below show
    // text.
    for (int i = 1; i <= 10; ++i) SetControlText(pm_, "Label" + std::to_string(i), "");
    SetControlText(pm_, "Label1", UiText("Messages", "MSG0203") + " E:");
    SetControlText(pm_, "Label2", UiText("Messages", "MSG0204") + " CANON_DC");
    SetControlText(pm_, "Label3", UiText("Messages", "MSG0205") + " FAT32");
    SetControlText(pm_, "Label4", UiText("Messages", "MSG0206") + " 29.72 GB");
  }

  // Adds three type children under NodePhoto. If the skin has no such node, the entry is skipped.
  void FillTypeTree() {
    struct Node {
      const char* parent;
      const char* text;
      const char* icon;
    } nodes[] = {{"NodePhoto", "JPG (3)", "jpg"}, {"NodePhoto", "PNG (1)", "png"}, {"NodePhoto", "TIF (1)", "tif"}};
    for (const Node& n : nodes) {
      auto* parent = Find<CTreeNodeUI>(n.parent);
      if (!parent) continue;
      auto node = std::make_unique<CTreeNodeUI>();
      // The raw pointer is taken before the node is moved into its parent; it stays usable because
      // the parent now owns the node.
      CTreeNodeUI* raw = node.get();
      parent->Add(std::move(node));
      raw->SetAttribute("style", "filetype");
      raw->SetText(n.text);
      raw->SetFolderButtonImage(std::string("FileIcon/") + n.icon + ".png");
      // The parent is expanded so the new children are visible on the recover page.
      parent->SetExpanded(true);
    }
  }

  // The group nodes: the language's name and, where it has types, their count.
  void FillTypeGroupTexts() {
    const std::pair<const char*, const char*> groups[] = {
        {"NodePhoto", "MSG0807"}, {"NodeAudio", "MSG0808"}, {"NodeVideo", "MSG0809"}};
    for (const auto& g : groups) {
      auto* node = Find<CTreeNodeUI>(g.first);
      if (!node) continue;
      std::string text = UiText("Messages", g.second);
      // Only a group that has children gets a count. The count shown is kHits, all sample rows,
      // whichever group it is.
      if (node->GetChildNodeCount() > 0) text += " (" + std::to_string(kHits) + ")";
      node->SetText(text);
    }
  }

  void FillFileList() {
    auto* list = Find<CListUI>("FileList");
    if (!list) return;
    for (const SampleFile& f : kSampleFiles) {
      auto row = std::make_unique<CListTextElementUI>();
      const std::string condition = UiText("Messages", f.conditionKey);
      // Eight columns: an empty check-box column, then name, size, condition, modified, created,
      // path and type. condition.c_str() stays valid until the row's texts have been set in this
      // iteration.
      const char* cells[] = {"", f.name, f.size, condition.c_str(), f.modified, f.created, f.path, f.type};
      for (int c = 0; c < 8; ++c) row->SetText(c, cells[c]);
      row->SetIcon(std::string("file='FileIcon/") + f.icon + ".png'");
      list->AddRow(std::move(row));
    }
    // Ticks row 2 (holiday.png, 812 KB). This matches the singular summary "812 KB, 1" that
    // ApplyTexts writes.
    list->GetRow(2)->SetCheck(true);
    auto* photo = Find<CTreeNodeUI>("NodePhoto");
    // Child 1 of NodePhoto is the PNG node added by FillTypeTree.
    if (CTreeNodeUI* png = photo ? photo->GetChildNode(1) : nullptr) png->SetCheck(true);  // partly ticked above
    if (auto* recover = Find<CButtonUI>("BtnRecover")) recover->SetEnabled(true);  // a file is ticked
  }

  // The condition column of the sample rows, in the current language.
  void FillConditionTexts() {
    auto* list = Find<CListUI>("FileList");
    if (!list) return;
    // Rows are matched by their name in column 1, not by index, because SortFiles may have
    // reordered them since FillFileList.
    for (int i = 0; i < list->GetRowCount(); ++i) {
      auto* row = static_cast<CListTextElementUI*>(list->GetRow(i));
      for (const SampleFile& f : kSampleFiles)
        if (row->GetText(1) == f.name) row->SetText(kConditionColumn, UiText("Messages", f.conditionKey));
    }
  }

  void SortFiles(CControlUI& header) {
    auto* list = Find<CListUI>("FileList");
    if (!list || !list->GetHeader()) return;
    int column = list->GetHeader()->GetItemIndex(&header);
    // Column 0 is the check-box column, and a negative index means the header was not found;
    // neither is sorted.
    if (column <= 0) return;
    // The comparison is between column texts, so sizes order as strings. "1.02 MB" < "2.87 MB" <
    // "22.4 MB" < "3.21 MB" < "812 KB", which puts FILE0007.JPG first, as step 7 expects.
    list->SortItems([column](const CListElementUI& a, const CListElementUI& b) {
      return static_cast<const CListTextElementUI&>(a).GetText(column) <
             static_cast<const CListTextElementUI&>(b).GetText(column);
    });
  }

  // An open menu window of this thread by its level (0 the top menu).
  static HWND MenuLevel(int level) {
    // Walks every top-level window of class MenuWindow. The dynamic_cast keeps only CMenuWindow
    // objects, and the first one with the wanted level is returned.
    for (HWND w = FindWindowW(L"MenuWindow", nullptr); w; w = FindWindowExW(nullptr, w, L"MenuWindow", nullptr)) {
      auto* menu = dynamic_cast<CMenuWindow*>(CWindowWnd::FromHandle(w));
      if (menu && menu->GetLevel() == level) return w;
    }
    return nullptr;
  }

  // The first option of a file-type group that carries a type key.
  static COptionUI* FirstTypeOption(CControlUI& control) {
    // Depth-first search. An option counts only if its user data (the type key) is non-empty;
    // otherwise a container's children are searched in order.
    auto* option = static_cast<COptionUI*>(control.GetInterface("Option"));
    if (option && !control.GetUserData().empty()) return option;
    auto* container = static_cast<CContainerUI*>(control.GetInterface("Container"));
    for (int i = 0; container && i < container->GetCount(); ++i)
      if (COptionUI* found = FirstTypeOption(*container->GetItemAt(i))) return found;
    return nullptr;
  }

  // With press false the pointer only moves onto the item, which step 10 uses to open the language
  // submenu. With press true the item is clicked.
  static bool ClickMenuItem(HWND menuWindow, const std::string& name, bool press) {
    auto* window = dynamic_cast<WindowImplBase*>(CWindowWnd::FromHandle(menuWindow));
    POINT pt;
    if (!window || !CUiProbe::CentreOf(*window, name, pt)) return false;
    if (press) CUiProbe::ClickAt(menuWindow, pt);
    else CUiProbe::MoveTo(menuWindow, pt);
    return true;
  }

  void Step();

  CLanguageTable& languages_;
  CUiProbe& probe_;
  bool drive_;
  GalleryFactory factory_;
  // Index of the next step to run. Ticks after the last case fall to default and do nothing.
  int step_ = 0;
};

// One step a timer tick: between steps the message loop runs, so what a
// step changed is painted and on the screen before the next one looks at it.
void MainGalleryWnd::Step() {
  // The post-increment runs the current step and moves on, even when the step's checks fail or it
  // breaks early.
  switch (step_++) {
    case 0: {
      probe_.Shot(hwnd_, L"main_home.png");
      probe_.CheckDrawn(*this, {"LblProductName", "BtnAssist", "closebtn", "BtnRecoverMode", "BtnCreateImageMode",
                                "FooterBar", "MainTitle"});
      POINT pt;
      // Moving the pointer makes the framework send onhot to the image button; Notify answers it
      // by setting TxtMainInfo, which is checked just below.
      if (CUiProbe::CentreOf(*this, "BtnCreateImageMode", pt)) CUiProbe::MoveTo(hwnd_, pt);
      probe_.Check(pm_.FindControl("TxtMainInfo")->GetText() == UiText("Messages", "MSG0102"),
                   "pointing at the image button explains it");
      break;
    }
    case 1:
      probe_.CheckDrawn(*this, {"TxtMainInfo"});
      probe_.Shot(hwnd_, L"main_home_explained.png");
      // Tab must focus BtnRecoverMode and show the focus mark, so that Enter in step 2 acts on it.
      SendKey(VK_TAB);
      probe_.Check(pm_.GetFocus() == pm_.FindControl("BtnRecoverMode") && pm_.IsFocusMarkShown(),
                   "Tab puts the focus, with its mark, on the first button of the page");
      break;
    case 2:
      probe_.Shot(hwnd_, L"main_home_keyboard.png");
      SendKey(VK_RETURN);
      probe_.Check(CurrentMainPage(pm_) == MainPage::Scan, "Enter on the focused recovery button shows the scan page");
      break;
    case 3: {
      probe_.CheckDrawn(*this, {"TabScan", "DiskList", "DiskListHeader", "LabelDiskInfo", "Label1", "BtnScan",
                                "BtnLoadImage", "BtnPrev", "Txt1", "ToolBar2Logo"});
      auto* disks = Find<CListUI>("DiskList");
      // Clicks the centre of row 4, the E: volume. The resulting itemselect also enables
      // TabFileType through Notify.
      if (disks && disks->GetRowCount() > 4) {
        UiRect row = disks->GetRow(4)->GetPos();
        CUiProbe::ClickAt(hwnd_, POINT{(row.left + row.right) / 2, (row.top + row.bottom) / 2});
      }
      probe_.Check(disks && disks->GetCurSel() == 4, "clicking a volume row selects it");
      break;
    }
    case 4:
      probe_.Shot(hwnd_, L"main_scan.png");
      probe_.ClickOn(*this, "TabFileType");
      probe_.Check(CurrentMainPage(pm_) == MainPage::FileTypes, "the file-type tab shows its page");
      break;
    case 5: {
      probe_.CheckDrawn(*this, {"LblPhotoType", "OptPhotoFile", "FileTypePhoto", "FileTypeAudio",
                                "BtnPhoto", "BtnAudio", "BtnVideo", "TxtAdvancedScan"});
      CControlUI* photo = pm_.FindControl("FileTypePhoto");
      COptionUI* first = photo ? FirstTypeOption(*photo) : nullptr;
      if (first) {
        bool before = first->IsSelected();
        UiRect r = first->GetPos();
        // Clicks 12 px in from the option's left edge, at half its height. The check expects the
        // option to have been ticked before the click and cleared after it.
        CUiProbe::ClickAt(hwnd_, POINT{r.left + 12, (r.top + r.bottom) / 2});
        probe_.Check(before && !first->IsSelected(), "clicking a ticked type option clears it");
      } else {
        probe_.Check(false, "the file-type page has type options");
      }
      break;
    }
    case 6:
      probe_.Shot(hwnd_, L"main_filetype.png");
      pm_.FindControl("TabRecover")->SetEnabled(true);  // as after a search
      probe_.ClickOn(*this, "TabRecover");
      probe_.Check(CurrentMainPage(pm_) == MainPage::Recover, "the recover tab shows its page");
      break;
    case 7: {
      // Size is column 2. Its text sort puts "1.02 MB", FILE0007.JPG, at row 0.
      probe_.ClickOn(*this, "Size");
      auto* files = Find<CListUI>("FileList");
      probe_.Check(files && static_cast<CListTextElementUI*>(files->GetRow(0))->GetText(1) == "FILE0007.JPG",
                   "clicking the Size header sorts the files");
      // The home page's grab, read back from its file, is the picture the pane shows.
      auto* pane = Find<CRichEditUI>("PreviewEdit");
      // Reads back the grab that step 0 saved, so the preview check depends on that shot having
      // been written.
      auto picture = LoadPictureFile(probe_.ShotPath(L"main_home.png"));
      probe_.Check(pane && picture && pane->ShowPicture(picture, UiText("Messages", "MSG0905")),
                   "a picture file is shown in the preview pane");
      break;
    }
    case 8: {
      probe_.CheckDrawn(*this, {"TypeTree", "FileList", "CheckAll", "FileName", "PreviewEdit", "BtnRecover",
                                "SelectedFileInfo", "Txt2"});
      probe_.Shot(hwnd_, L"main_recover.png");
      // The keyboard in the file list: a click focuses it, Down selects the
      // next row, Space ticks it, Right scrolls to the last columns.
      auto* files = Find<CListUI>("FileList");
      // Breaking here ends only this step; the next tick still runs step 9.
      if (!files || files->GetRowCount() < 2) break;
      UiRect row = files->GetRow(0)->GetPos();
      // Clicking 120 px into the first row, past the check box, gives the list focus without
      // toggling a tick.
      CUiProbe::ClickAt(hwnd_, POINT{row.left + 120, (row.top + row.bottom) / 2});
      SendKey(VK_DOWN);
      bool wasTicked = files->GetRow(1)->IsChecked();
      SendKey(VK_SPACE);
      // Thirty presses. The check below needs the horizontal position to reach the full scroll
      // range.
      for (int i = 0; i < 30; ++i) SendKey(VK_RIGHT);
      probe_.Check(files->GetCurSel() == 1 && files->GetRow(1)->IsChecked() != wasTicked,
                   "Down selects the next file and Space ticks it");
      probe_.Check(files->IsHScrollVisible() && files->GetHScrollPos() == files->GetHScrollRange(),
                   "the file list scrolls sideways to its last column");
      break;
    }
    case 9: {
      probe_.CheckDrawn(*this, {"Type", "ModifiedTime"});
      probe_.Shot(hwnd_, L"main_recover_keyboard.png");
      // Scrolls back to the first columns before opening the assist menu, whose window is looked
      // for on the next tick.
      for (int i = 0; i < 30; ++i) SendKey(VK_LEFT);
      probe_.ClickOn(*this, "BtnAssist");
      break;
    }
    case 10: {
      HWND menu = MenuLevel(0);
      probe_.Check(menu != nullptr, "the assist menu opens");
      // Only hovers the language item; step 11 expects the submenu that opens at level 1.
      probe_.Check(menu && ClickMenuItem(menu, "item_language", false), "the menu has its language item");
      break;
    }
    case 11: {
      HWND sub = MenuLevel(1);
      probe_.Check(sub != nullptr, "entering the language item opens the submenu");
      probe_.Shot(hwnd_, L"assist_menu.png", 200);
      probe_.Check(sub && ClickMenuItem(sub, "Deutsch", true), "the submenu offers Deutsch");
      break;
    }
    case 12: {
      // Choosing a language must close both menu levels, so no MenuWindow remains.
      probe_.Check(FindWindowW(L"MenuWindow", nullptr) == nullptr, "choosing a language closes every menu");
      probe_.Check(languages_.GetCurrentLanguage() == "Deutsch", "the chosen language is current");
      // The text is read after the switch, so it is the new language's. The empty check stops an
      // empty text from matching an empty button.
      const std::string recover = UiText("MainWnd", "BtnRecover");
      probe_.Check(!recover.empty() && pm_.FindControl("BtnRecover")->GetText() == recover,
                   "the main window shows the new language's texts");
      break;
    }
    case 13:
      probe_.CheckDrawn(*this, {"LblVersion", "SelectedFileInfo"});
      probe_.Check(pm_.FindControl("LblVersion")->GetText() == VersionText() &&
                       VersionText().find(ProgramVersion()) != std::string::npos,
                   "the footer shows the program's own version");
      probe_.Shot(hwnd_, L"main_recover_deutsch.png");
      // The language is set back to English before the window closes.
      languages_.SetLanguage("English");
      Close(IDOK);
      break;
    default:
      break;
  }
}

}  // namespace

void RunMainWindowGallery(CLanguageTable& languages, CUiProbe& probe, bool drive) {
  // Allocated with new and deleted by this function, either on a failed create or after the loop
  // ends.
  auto* window = new MainGalleryWnd(languages, probe, drive);
  // Check returns the condition it records. A failed create is reported together with the window's
  // last error text.
  if (!probe.Check(window->Create(nullptr, L"Varnelle", WS_POPUP | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_SYSMENU, 0) !=
                       nullptr,
                   "the main window opens: " + window->GetLastError())) {
    delete window;
    return;
  }
  window->CenterWindow();
  window->ShowWindow(true);
  // Returns once OnFinalMessage has posted the quit message.
  CUIApp::MessageLoop();
  delete window;
}

}  // namespace varnelle
