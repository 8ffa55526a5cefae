#include "ui/win32/assist_menu_wnd.h"

#include <shellapi.h>

#include "ui/assist_menu.h"
#include "ui/ui_texts.h"
#include "uiframework/win32/win32_text.h"

namespace varnelle {

void CAssistMenuWnd::ShowAssistMenu(HWND mainWindow, DuiLib::CControlUI* button, CLanguageTable& languages) {
  // Just below the button: its left edge, its top plus its height.
  DuiLib::UiRect r = button->GetPos();
  POINT anchor{r.left, r.top + r.Height()};
  ClientToScreen(mainWindow, &anchor);
  auto* menu = new CAssistMenuWnd(mainWindow, languages);
  menu->Init(mainWindow, button, anchor, L"xml\\menu_assist_reg.xml", DuiLib::UILIB_FILE);
  // The main window's caption stays drawn as active while the menu has the focus.
  ::SendMessageW(GetAncestor(mainWindow, GA_ROOT), WM_NCACTIVATE, TRUE, 0);
}

bool CAssistMenuWnd::IsLanguage(const std::string& name) const {
  for (const LanguageEntry& language : languages_.GetLanguages())
    if (language.languageId == name) return true;
  return false;
}

void CAssistMenuWnd::ApplyTextsAndLanguages() {
  if (IUiTexts* texts = GetUiTexts()) {
    for (const auto& [key, text] : texts->Section("MenuWnd"))
      if (DuiLib::CControlUI* control = pm_.FindControl(key)) control->SetText(text);
  }
  // Rebuilt each time the menu opens, so the dot marks the current language.
  DuiLib::CControlUI* item = pm_.FindControl("item_language");
  if (auto* element = item ? static_cast<DuiLib::CMenuElementUI*>(item->GetInterface("MenuElement")) : nullptr)
    BuildLanguageSubmenu(*element, languages_.GetLanguages(), languages_.GetCurrentLanguage());
}

void CAssistMenuWnd::OnItemChosen(DuiLib::CControlUI& item) {
  auto* element = static_cast<DuiLib::CMenuElementUI*>(item.GetInterface("MenuElement"));
  DuiLib::CMenuUI* list = element ? element->GetOwnerMenu() : nullptr;
  if (!list || list->GetName() != "menu_assist") return;
  const std::string name = item.GetName();
  AssistAction action = AssistActionOf(name, IsLanguage(name));
  if (unsigned message = AssistMessageOf(action)) {
    // Handled after the notification returns; it arrives before the close.
    ::PostMessageW(hwnd_, message, 0, 0);
  } else if (action == AssistAction::Exit) {
    // Ends the message loop; the main window's own close handling does not run.
    PostQuitMessage(0);
  } else if (action == AssistAction::SwitchLanguage) {
    languages_.SetLanguage(name);
    ::PostMessageW(main_, kLanguageChangedMessage, 0, 0);
  }
}

void CAssistMenuWnd::Notify(DuiLib::TNotifyUI& msg) {
  // Submenu windows pass their notifications here too: only the top menu's
  // own start applies the texts and builds the submenu.
  if (msg.type == "windowinit" && msg.sender == pm_.GetRoot()) ApplyTextsAndLanguages();
  else if (msg.type == "itemclick" && msg.sender) OnItemChosen(*msg.sender);
  CMenuWindow::Notify(msg);
}

LRESULT CAssistMenuWnd::HandleCustomMessage(UINT msg, WPARAM w, LPARAM l, bool& handled) {
  const std::string page = AssistWebPageOf(msg);
  if (page.empty()) return CMenuWindow::HandleCustomMessage(msg, w, l, handled);
  handled = true;
  // A missing browser shows nothing; the result is not looked at.
  ShellExecuteW(nullptr, L"open", DuiLib::Utf8ToWide(page).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return 0;
}

}  // namespace varnelle
