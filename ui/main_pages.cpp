/*
 * Switches the main window's "TabPage" to a page and reshapes the controls around it by name.
 * ShowMainPage selects the tab. For home it hides the step chrome; otherwise it shows the chrome,
 * hides the home bar and file info, and lets a page routine adjust buttons, banner texts and
 * images. That order matters, because the recover page re-shows "SelectedFileInfo" after the
 * shared step hides it. Controls missing from the layout are skipped silently.
 */
#include "ui/main_pages.h"

#include <initializer_list>
#include <string>

#include "ui/text_format.h"
#include "ui/ui_texts.h"

namespace varnelle {

namespace {

using DuiLib::CControlUI;
using DuiLib::CPaintManagerUI;

void Show(CPaintManagerUI& pm, std::initializer_list<const char*> names, bool visible) {
  for (const char* name : names)
    if (CControlUI* c = pm.FindControl(name)) c->SetVisible(visible);
}

void Set(CPaintManagerUI& pm, const char* name, const char* attribute, const std::string& value) {
  if (CControlUI* c = pm.FindControl(name)) {
    c->SetAttribute(attribute, value);
    // Each attribute change is followed by Invalidate so the control is redrawn with it.
    c->Invalidate();
  }
}

void SetText(CPaintManagerUI& pm, const char* name, const std::string& text) {
  if (CControlUI* c = pm.FindControl(name)) c->SetText(text);
}

std::string Message(const char* key) { return UiText("Messages", key); }

// The banner of pages 1 to 3: its background and its page icon.
void SetBanner(CPaintManagerUI& pm, const char* background, const char* icon) {
  Set(pm, "ToolBar2", "bkimage", std::string("file='") + background + "' corner='0,0,0,70'");
  Set(pm, "ToolBar2Logo", "bkimage", std::string("file='") + icon + "' dest='15,5,65,55'");
}

void ShowHome(CPaintManagerUI& pm) {
  Show(pm, {"ToolBar2", "ToolBar3", "ToolBtn", "SubBar2", "Txt1", "Txt2"}, false);
  Show(pm, {"SubBar1"}, true);
}

void ShowScan(CPaintManagerUI& pm, MainMode mode) {
  const bool recovery = mode == MainMode::Recovery;
  // The navigation buttons and later step tabs appear only in recovery mode; image mode shows the
  // create-image button instead.
  Show(pm, {"BtnLoadImage", "BtnAdvanceScan", "BtnScan", "TabFileType", "TabRecover"}, recovery);
  Show(pm, {"BtnRecover"}, false);
  Show(pm, {"BtnCreateImage"}, !recovery);
  Set(pm, "TabScan", "foreimage",
      recovery ? "file='btn_scan.png' dest='49,5,81,37'" : "file='btn_create_image.png' dest='49,5,77,37'");
  // The tab, banner texts and tab icon read as a scan in recovery mode and as create-image in
  // image mode.
  SetText(pm, "TabScan", Message(recovery ? "MSG0503" : "MSG0211"));
  SetText(pm, "Txt1", Message(recovery ? "MSG0501" : "MSG0212"));
  SetText(pm, "Txt2", Message(recovery ? "MSG0502" : "MSG0213"));
  Set(pm, "Txt1", "textcolor", "#FF0089BE");
  SetBanner(pm, "banner_bg.png", "scan_files.png");
}

void ShowFileTypes(CPaintManagerUI& pm) {
  Show(pm, {"BtnScan"}, true);
  Show(pm, {"BtnAdvanceScan", "BtnLoadImage", "BtnRecover", "SelectedFileInfo"}, false);
  Set(pm, "Txt1", "textcolor", "#FFE47100");
  SetText(pm, "Txt1", Message("MSG0601"));
  SetText(pm, "Txt2", Message("MSG0602"));
  SetBanner(pm, "banner_bg2.png", "advance_scan.png");
}

void ShowRecover(CPaintManagerUI& pm, int hitCount) {
  Show(pm, {"BtnScan", "BtnAdvanceScan", "BtnLoadImage"}, false);
  Show(pm, {"BtnRecover", "SelectedFileInfo"}, true);
  Set(pm, "Txt1", "textcolor", "#FF316D1E");
  SetText(pm, "Txt1", Message("MSG0801"));
  // The count is marked up in the banner's green; the text around it is the language's.
  std::string count = "{f 7}<c #FF316D1E>" + std::to_string(hitCount) + "</c>{/f}";
  // showhtml makes the label render that markup instead of printing it.
  Set(pm, "Txt2", "showhtml", "true");
  SetText(pm, "Txt2", FormatText(CountText("MSG0802", hitCount), {FormatArg::Str(count)}));
  SetBanner(pm, "banner_bg1.png", "recover_file.png");
}

}  // namespace

void ShowMainPage(CPaintManagerUI& pm, MainPage page, MainMode mode, int hitCount) {
  // Page values are used directly as tab indices. A missing "TabPage", or one that is not a tab
  // layout, leaves the tab as it is, but the controls are still updated.
  if (CControlUI* tabs = pm.FindControl("TabPage"))
    if (auto* layout = static_cast<DuiLib::CTabLayoutUI*>(tabs->GetInterface("TabLayout")))
      layout->SelectItem(static_cast<int>(page));
  if (page == MainPage::Home) {
    ShowHome(pm);
    return;
  }
  Show(pm, {"ToolBar2", "ToolBar3", "ToolBtn", "SubBar2", "Txt1", "Txt2"}, true);
  Show(pm, {"SubBar1", "SelectedFileInfo"}, false);
  if (page == MainPage::Scan) ShowScan(pm, mode);
  else if (page == MainPage::FileTypes) ShowFileTypes(pm);
  else ShowRecover(pm, hitCount);
}

MainPage CurrentMainPage(CPaintManagerUI& pm) {
  CControlUI* tabs = pm.FindControl("TabPage");
  auto* layout = tabs ? static_cast<DuiLib::CTabLayoutUI*>(tabs->GetInterface("TabLayout")) : nullptr;
  int index = layout ? layout->GetCurSel() : 0;
  // A missing layout reads as index 0, and any index outside 0 to 3, such as -1, also gives Home.
  return index >= 0 && index <= 3 ? static_cast<MainPage>(index) : MainPage::Home;
}

}  // namespace varnelle
