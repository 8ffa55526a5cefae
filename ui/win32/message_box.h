// The skinned modal message box, in five kinds (message_box_kind.h). Made
// with new for each message; it deletes itself when its window goes.
#pragma once

#include <string>

#include "ui/message_box_kind.h"
#include "uiframework/win32/window_impl.h"

namespace varnelle {

class CMessageBox : public DuiLib::WindowImplBase {
 public:
  // Shows `text` in a box of `kind` over `owner` (or the screen) and returns
  // how it was closed: 1 OK (or Escape but in a Confirm box), 2 closed,
  // cancelled or no. A box whose window cannot be made answers 2.
  static int Show(int kind, HWND owner, const std::string& text, int width, int height);

  void Notify(DuiLib::TNotifyUI& msg) override;

 protected:
  explicit CMessageBox(int kind) : style_(StyleOfKind(kind)) {}
  LPCWSTR GetWindowClassName() const override { return L"UIMessageBox"; }
  UINT GetClassStyle() const override { return CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_SAVEBITS; }
  std::wstring GetSkinFolder() override { return L"Skins\\"; }
  std::wstring GetSkinFile() override;
  DuiLib::UILIB_RESOURCETYPE GetResourceType() const override { return DuiLib::UILIB_ZIPRESOURCE; }
  int GetResourceID() const override { return 101; }
  bool ResponseDefaultKeyEvent(WPARAM key) override;
  void OnFinalMessage(HWND hwnd) override;

 private:
  const MessageBoxStyle& style_;
};

// Sets a control's text by name (UTF-8), if the window has it.
void SetControlText(DuiLib::CPaintManagerUI& pm, const std::string& name, const std::string& text);
// Every key of a language section that names a control sets its text.
void ApplyLanguageSection(DuiLib::CPaintManagerUI& pm, const std::string& section);

}  // namespace varnelle
