/*
 * Shows skinned modal message boxes and fills control texts from language sections. Show creates
 * each box with new, titles it from the Messages section under its style's key, focuses OK and
 * runs it modally. Clicks and Escape close it with a code chosen from the control name or from the
 * kind, and the final message deletes the box.
 */
#include "ui/win32/message_box.h"

#include <cstdio>

#include "ui/ui_texts.h"
#include "uiframework/win32/win32_text.h"

namespace varnelle {

void SetControlText(DuiLib::CPaintManagerUI& pm, const std::string& name, const std::string& text) {
  if (DuiLib::CControlUI* c = pm.FindControl(name)) c->SetText(text);
}

void ApplyLanguageSection(DuiLib::CPaintManagerUI& pm, const std::string& section) {
  IUiTexts* texts = GetUiTexts();
  if (!texts) return;
  // Keys that name no control in this window are skipped by SetControlText; with no text table,
  // nothing changes.
  for (const auto& entry : texts->Section(section)) SetControlText(pm, entry.first, entry.second);
}

int CMessageBox::Show(int kind, HWND owner, const std::string& text, int width, int height) {
  auto* box = new CMessageBox(kind);
  if (!box->Create(owner, L"", WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU,
                   WS_EX_TOOLWINDOW | WS_EX_DLGMODALFRAME, 0, 0, width, height)) {
    std::fprintf(stderr, "message box not shown: %s\n", box->GetLastError().c_str());
    delete box;  // a window that was never made sends no final message
    return 2;
  }
  SetWindowPos(box->GetHWND(), nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetControlText(box->GetPaintManager(), "title", UiText("Messages", box->style_.titleKey));
  SetControlText(box->GetPaintManager(), "message", text);
  // As in a system message box, OK is the default button: Enter answers it.
  box->GetPaintManager().SetFocus(box->GetPaintManager().FindControl("okbtn"));
  box->CenterWindow();
  // ShowModal returns the code that Notify or the Escape handler gave to Close.
  return static_cast<int>(box->ShowModal());  // the box has deleted itself by now
}

std::wstring CMessageBox::GetSkinFile() { return L"xml\\" + DuiLib::Utf8ToWide(style_.skinFile); }

void CMessageBox::Notify(DuiLib::TNotifyUI& msg) {
  if (msg.type == "windowinit") {
    ApplyLanguageSection(pm_, "MessageBox");
  } else if (msg.type == "click" && msg.sender) {
    int code = CloseCodeOfClick(msg.sender->GetName());
    // A zero code means the click was on a control that does not close the box.
    if (code) Close(static_cast<UINT>(code));
  }
}

bool CMessageBox::ResponseDefaultKeyEvent(WPARAM key) {
  if (key != VK_ESCAPE) return false;
  Close(static_cast<UINT>(CloseCodeOfEscape(style_.kind)));
  return true;
}

void CMessageBox::OnFinalMessage(HWND hwnd) {
  WindowImplBase::OnFinalMessage(hwnd);
  // The box must have been made with new, as Show does; nothing may touch it after this.
  delete this;
}

}  // namespace varnelle
