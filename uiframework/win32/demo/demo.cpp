// The framework's demo window: a layout from the skin package in this
// executable's resources, with a list, a tree, options, a progress bar, rich
// text and a menu with a submenu. For developers:
//   uiframework_demo.exe               opens the window
//   uiframework_demo.exe --shot=DIR    drives it through real window messages
//                                      (a tab, an option, a header, the menu and
//                                      its submenu), saves a screen grab of each
//                                      step into DIR and exits; the exit code is
//                                      the number of failed checks.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <string>

#include "uiframework/list.h"
#include "uiframework/tree.h"
#include "uiframework/win32/gdi_render.h"
#include "uiframework/win32/menu_window.h"
#include "uiframework/win32/ui_app.h"
#include "uiframework/win32/ui_probe.h"
#include "uiframework/win32/win32_text.h"

using namespace DuiLib;

namespace {

// The id of the timer that drives Step. It is only set in --shot mode and fires every 400 ms.
constexpr UINT_PTR kStepTimer = 1;

class DemoMenu : public CMenuWindow {
 public:
  explicit DemoMenu(std::string* chosen) : chosen_(chosen) {}
  // Records the chosen item's name and then leaves all further handling, including closing, to
  // CMenuWindow.
  void Notify(TNotifyUI& msg) override {
    if (msg.type == "itemclick" && msg.sender) {
      std::printf("menu item chosen: %s\n", msg.sender->GetName().c_str());
      if (chosen_) *chosen_ = msg.sender->GetName();
    }
    CMenuWindow::Notify(msg);
  }

 private:
  // Points at the owning DemoWindow's chosen_; when it is null, the name is only printed.
  std::string* chosen_;
};

class DemoWindow : public WindowImplBase {
 public:
  // shotDir_ is declared before probe_, so it is copied from the parameter before the parameter is
  // moved into the probe.
  explicit DemoWindow(std::wstring shotDir) : shotDir_(shotDir), probe_(std::move(shotDir)) {}

  void Notify(TNotifyUI& msg) override {
    std::string name = msg.sender ? msg.sender->GetName() : "";
    // Timer notifications are not printed, which keeps the log readable.
    if (msg.type != "timer") std::printf("notify %s from %s\n", msg.type.c_str(), name.c_str());
    if (msg.type == "selectchanged" && (name == "tab_list" || name == "tab_tree")) {
      // The tab_list option shows page 0 of "pages"; tab_tree shows page 1.
      static_cast<CTabLayoutUI*>(pm_.FindControl("pages")->GetInterface("TabLayout"))->SelectItem(name == "tab_list" ? 0 : 1);
    } else if (msg.type == "headerclick") {
      SortBy(msg.sender);
    } else if (msg.type == "click" && name == "menubtn") {
      OpenMenu();
    } else if (msg.type == "click" && name == "go") {
      auto* p = static_cast<CProgressUI*>(pm_.FindControl("progress")->GetInterface("Progress"));
      // Each press of "go" raises the progress value by 10.
      p->SetValue(p->GetValue() + 10);
    }
    WindowImplBase::Notify(msg);
  }

 protected:
  LPCWSTR GetWindowClassName() const override { return L"VarnelleUiDemo"; }
  std::wstring GetSkinFolder() override { return L""; }
  std::wstring GetSkinFile() override { return L"xml\\demo.xml"; }
  UILIB_RESOURCETYPE GetResourceType() const override { return UILIB_ZIPRESOURCE; }
  // The resource with this id holds the zipped skin package that GetSkinFile's path refers into.
  int GetResourceID() const override { return 101; }

  void InitWindow() override {
    list_ = static_cast<CListUI*>(pm_.FindControl("list")->GetInterface("List"));
    const char* rows[][4] = {
        {"IMG_0412.JPG", "3.2 MB", "2024-06-01 10:12", "\\DCIM\\100CANON\\"},
        {"holiday.png", "812 KB", "2024-05-18 19:40", "\\Pictures\\"},
        {"voice memo.m4a", "1.1 MB", "2023-12-02 08:03", "\\Recordings\\"},
        {"clip_0007.mp4", "48.9 MB", "2024-06-02 14:55", "\\DCIM\\100CANON\\"},
        {"scan.tif", "22.4 MB", "2022-03-30 11:21", "\\Documents\\Scans\\"},
        {"song.mp3", "6.0 MB", "2021-07-14 21:09", "\\Music\\"},
        {"<c #FFD9534F>damaged.avi</c>", "0 B", "2020-01-01 00:00", "\\LostFolder1\\"},
    };
    for (const auto& r : rows) {
      auto row = std::make_unique<CListTextElementUI>();
      for (int c = 0; c < 4; ++c) row->SetText(c, r[c]);
      list_->AddRow(std::move(row));
    }
    list_->GetRow(1)->SetCheck(true);
    list_->SelectItem(0, false);
    auto* tree = pm_.FindControl("jpg");
    // Ticks the "jpg" node and everything below it, and brings its ancestors' boxes in line.
    static_cast<CTreeNodeUI*>(tree->GetInterface("TreeNode"))->SetCheck(true);
    // The step timer runs only when a screenshot folder was given.
    if (!shotDir_.empty()) ::SetTimer(hwnd_, kStepTimer, 400, nullptr);
  }

  LRESULT HandleCustomMessage(UINT msg, WPARAM w, LPARAM l, bool& handled) override {
    if (msg == WM_TIMER && w == kStepTimer) {
      handled = true;
      Step();
      return 0;
    }
    return WindowImplBase::HandleCustomMessage(msg, w, l, handled);
  }

  LRESULT MessageHandler(UINT msg, WPARAM w, LPARAM l, bool& handled) override {
    // The step timer is ours, not a control's.
    if (msg == WM_TIMER && w == kStepTimer) return HandleCustomMessage(msg, w, l, handled);
    return WindowImplBase::MessageHandler(msg, w, l, handled);
  }

  void OnFinalMessage(HWND hwnd) override {
    WindowImplBase::OnFinalMessage(hwnd);
    PostQuitMessage(probe_.Failures());
  }

 private:
  void SortBy(CControlUI* header) {
    // The column is the clicked header's position among the header's items.
    int column = static_cast<CContainerUI*>(list_->GetHeader())->GetItemIndex(header);
    // Clicking the same header again flips the order. A different header, or the first click
    // (sortColumn_ starts at -1), sorts ascending.
    ascending_ = column == sortColumn_ ? !ascending_ : true;
    sortColumn_ = column;
    bool asc = ascending_;
    // Compares cell text as plain strings, so sizes sort by text, not by number: "0 B" < "1.1 MB"
    // < "22.4 MB" < "3.2 MB".
    list_->SortItems([column, asc](const CListElementUI& a, const CListElementUI& b) {
      const std::string& ta = static_cast<const CListTextElementUI&>(a).GetText(column);
      const std::string& tb = static_cast<const CListTextElementUI&>(b).GetText(column);
      return asc ? ta < tb : tb < ta;
    });
  }

  void OpenMenu() {
    CControlUI* btn = pm_.FindControl("menubtn");
    UiRect r = btn->GetPos();
    // The button's bottom-left corner, turned into screen coordinates, so the menu opens just
    // beneath the button.
    POINT pt{r.left, r.bottom};
    ClientToScreen(hwnd_, &pt);
    auto* menu = new DemoMenu(&chosen_);
    menu->Init(hwnd_, btn, pt, L"xml\\demo_menu.xml", UILIB_FILE);
    // Keep this window's caption drawn as active while the menu has the focus.
    ::SendMessageW(hwnd_, WM_NCACTIVATE, TRUE, 0);
  }

  // Clicks through real window messages, as a user's mouse would.
  void ClickOn(const char* name) { probe_.ClickOn(*this, name); }
  void Check(bool ok, const char* what) { probe_.Check(ok, what); }
  // A screen grab of the window (and whatever lies on top of it, the menu).
  void Shot(const wchar_t* name, int extraWidth = 0) { probe_.Shot(hwnd_, name, extraWidth); }

  // Each timer tick runs one case and moves to the next. Once step 5 has closed the window, any
  // further tick falls to the default case and does nothing.
  void Step() {
    switch (step_++) {
      case 0:
        Shot(L"demo_list.png");
        break;
      case 1: {
        ClickOn("Size");  // sort by the Size column
        auto* first = static_cast<CListTextElementUI*>(list_->GetRow(0));
        // An ascending text sort puts "0 B" first, because '0' is below every other leading digit
        // in the column.
        Check(first->GetText(1) == "0 B", "clicking a header sorts the list");
        ClickOn("tab_tree");
        Check(pm_.FindControl("tree")->IsVisible(), "clicking a tab shows its page");
        ClickOn("chk2");
        Check(static_cast<COptionUI*>(pm_.FindControl("chk2")->GetInterface("Option"))->IsSelected(),
              "clicking an option ticks it");
        ClickOn("go");
        break;
      }
      case 2:
        Shot(L"demo_tree.png");
        ClickOn("menubtn");
        break;
      case 3: {
        HWND menu = FindWindowW(L"MenuWindow", nullptr);
        Check(menu != nullptr, "the menu window opens");
        if (menu) {
          // Enter the language item: its submenu opens beside it.
          ::SendMessageW(menu, WM_MOUSEMOVE, 0, MAKELPARAM(60, 2 + 26 + 13));
        }
        break;
      }
      case 4:
        Shot(L"demo_menu.png", 160);
        {
          // The submenu is the menu window further right; choose its second item.
          HWND a = FindWindowW(L"MenuWindow", nullptr);
          // Searches the top-level windows after `a` for a second window of the menu class.
          HWND b = a ? FindWindowExW(nullptr, a, L"MenuWindow", nullptr) : nullptr;
          HWND sub = nullptr;
          if (a && b) {
            RECT ra, rb;
            GetWindowRect(a, &ra);
            GetWindowRect(b, &rb);
            // The submenu is whichever of the two windows starts further right.
            sub = ra.left > rb.left ? a : b;
          }
          Check(sub != nullptr, "entering the language item opens the submenu");
          if (sub) CUiProbe::ClickAt(sub, POINT{60, 2 + 26 + 13});
        }
        break;
      case 5:
        // "de" is the name of the submenu item clicked in step 4, which DemoMenu::Notify stored in
        // chosen_.
        Check(chosen_ == "de", "choosing a submenu item notifies it");
        Check(FindWindowW(L"MenuWindow", nullptr) == nullptr, "choosing an item closes every menu");
        // Closing the window leads to OnFinalMessage, which posts the failure count as the quit
        // code.
        Close(IDOK);
        break;
      default:
        break;
    }
  }

  std::wstring shotDir_;
  CListUI* list_ = nullptr;
  int sortColumn_ = -1;
  bool ascending_ = true;
  int step_ = 0;
  CUiProbe probe_;
  std::string chosen_;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  // Declared first so that GDI+ starts before the window is created and shuts down only after the
  // window is deleted and CUIApp::Term has run.
  CGdiplusSession gdiplus;
  CUIApp::SetInstance(instance);
  std::wstring shotDir;
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  for (int i = 1; argv && i < argc; ++i) {
    std::wstring a = argv[i];
    // A prefix test; the text after the 7 characters of "--shot=" is the folder, and a later
    // --shot replaces an earlier one.
    if (a.rfind(L"--shot=", 0) == 0) shotDir = a.substr(7);
  }
  LocalFree(argv);
  // A failure here, such as the folder already existing, is ignored.
  if (!shotDir.empty()) CreateDirectoryW(shotDir.c_str(), nullptr);
  auto* window = new DemoWindow(shotDir);
  if (!window->Create(nullptr, L"Varnelle UI demo", WS_POPUP | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_SYSMENU, 0)) {
    delete window;
    // A window that cannot be created ends the program with exit code 100.
    return 100;
  }
  window->CenterWindow();
  window->ShowWindow(true);
  int code = CUIApp::MessageLoop();
  delete window;
  CUIApp::Term();
  return code;
}
