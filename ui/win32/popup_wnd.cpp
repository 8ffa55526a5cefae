/*
 * Gives progress pop-ups their shared behaviour: at "windowinit" the window takes its texts from
 * its language section, then the subclass's StartJob launches at most one worker thread.
 * Cancelling closes at once when there is no worker; otherwise it hands the job a callback that
 * asks a Question box. The destructor joins the worker, so Destroy waits for it.
 */
#include "ui/win32/popup_wnd.h"

#include "ui/win32/message_box.h"
#include "ui/ui_texts.h"

namespace varnelle {

CPopUpWnd::CPopUpWnd(std::wstring skinFile, std::string languageSection, std::string cancelQuestionKey,
                     int questionWidth, int questionHeight)
    : skinFile_(std::move(skinFile)),
      section_(std::move(languageSection)),
      questionKey_(std::move(cancelQuestionKey)),
      questionWidth_(questionWidth),
      questionHeight_(questionHeight) {}

CPopUpWnd::~CPopUpWnd() {
  if (worker_.joinable()) worker_.join();
}

HWND CPopUpWnd::CreatePopUp(HWND owner, int width, int height) {
  HWND hwnd = Create(owner, L"", WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU,
                     WS_EX_TOOLWINDOW | WS_EX_DLGMODALFRAME, 0, 0, width, height);
  if (!hwnd) return nullptr;
  SetWindowPos(hwnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CenterWindow();
  return hwnd;
}

void CPopUpWnd::Notify(DuiLib::TNotifyUI& msg) {
  if (msg.type == "windowinit") {
    // The job is reset before the texts are applied and the worker starts.
    job_.Reset();
    ApplyLanguageSection(pm_, section_);
    StartJob();
    return;
  }
  if (msg.type != "click" || !msg.sender) return;
  const std::string& name = msg.sender->GetName();
  if (name == "closebtn" || name == "cancelbtn") AskToCancel();
  else if (name == "okbtn") Close(1);
}

bool CPopUpWnd::ResponseDefaultKeyEvent(WPARAM key) {
  if (key != VK_ESCAPE) return false;
  AskToCancel();
  return true;
}

void CPopUpWnd::StartWorker(std::function<void()> body) {
  // A thread stays joinable after its body ends until it is joined, so a second call is ignored
  // for the whole life of the window, not just while a worker runs.
  if (worker_.joinable()) return;  // one worker per window
  worker_ = std::thread(std::move(body));
}

void CPopUpWnd::AskToCancel() {
  if (!worker_.joinable()) {
    Close(2);
    return;
  }
  HWND hwnd = GetHWND();
  job_.AskToCancel([this, hwnd] {
    // Only answer 1 (OK) counts as consent to cancel.
    return CMessageBox::Show(static_cast<int>(MessageBoxKind::Question), hwnd, UiText("Messages", questionKey_),
                             questionWidth_, questionHeight_) == 1;
  });
}

}  // namespace varnelle
