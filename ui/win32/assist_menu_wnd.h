// The assist menu behind the main window's "BtnAssist" button: help and web
// pages, the language submenu with a dot before the current language, and
// Exit. The window deletes itself when it closes.
#pragma once

#include <windows.h>

#include "app/language_table.h"
#include "uiframework/win32/menu_window.h"

namespace varnelle {

class CAssistMenuWnd : public DuiLib::CMenuWindow {
 public:
  // Opens the menu just below `button`, a control of `mainWindow`. Switching
  // the language goes through `languages`; the main window is then told
  // with kLanguageChangedMessage.
  static void ShowAssistMenu(HWND mainWindow, DuiLib::CControlUI* button, CLanguageTable& languages);

  void Notify(DuiLib::TNotifyUI& msg) override;

 protected:
  LRESULT HandleCustomMessage(UINT msg, WPARAM w, LPARAM l, bool& handled) override;

 private:
  CAssistMenuWnd(HWND mainWindow, CLanguageTable& languages) : main_(mainWindow), languages_(languages) {}
  void ApplyTextsAndLanguages();
  void OnItemChosen(DuiLib::CControlUI& item);
  bool IsLanguage(const std::string& name) const;

  HWND main_;
  CLanguageTable& languages_;
};

}  // namespace varnelle
