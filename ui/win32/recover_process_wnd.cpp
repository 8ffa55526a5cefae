/*
 * Runs the recovery of the chosen entries on a worker and lets the user follow it. Each finished
 * file is queued as a row of the details list, with failed rows inserted at the top. The end of
 * the job swaps Cancel for Finish. The window records its starting size so the details toggle can
 * grow it by fixed amounts and shrink it back. Cancel, the close button and Escape share one path:
 * it closes a finished window with 1, or asks before cancelling and closes with 2.
 */
#include "ui/win32/recover_process_wnd.h"

#include <shellapi.h>

#include "ui/ui_texts.h"
#include "ui/win32/message_box.h"
#include "uiframework/list.h"
#include "uiframework/win32/win32_text.h"

namespace varnelle {

namespace {

// The detail rows grow the window by this much.
constexpr int kDetailsWider = 150;
constexpr int kDetailsTaller = 300;

// The system's own text for a Win32 code, in English.
std::string SystemErrorText(WinError code) {
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text and store its address
  // through the buffer argument, hence the pointer-to-pointer cast; LocalFree releases that
  // allocation afterwards.
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(code), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                     reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // A zero length means the system has no text for the code, and the result is then an empty
  // string.
  std::wstring message = length && text ? std::wstring(text, length) : std::wstring();
  if (text) LocalFree(text);
  // Trailing line breaks and spaces are stripped so the text fits on one line of a result cell.
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' '))
    message.pop_back();
  return DuiLib::WideToUtf8(message);
}

}  // namespace

CRecoverProcessWnd::CRecoverProcessWnd(std::vector<FoundEntry> selection, EngineLookup findEngine,
                                       std::u16string root)
    : CJobWindow(L"xml\\RecoverProcessWnd.xml", "RecoverProcessWnd", "MSG1103", 350, 150),
      selection_(std::move(selection)),
      findEngine_(std::move(findEngine)),
      root_(std::move(root)) {}

void CRecoverProcessWnd::StartJob() {
  RECT rc;
  GetWindowRect(GetHWND(), &rc);
  // The size is recorded before any toggle, so ToggleDetails always works from the window's size
  // without the details.
  skinSize_ = SIZE{rc.right - rc.left, rc.bottom - rc.top};
  StartWorker([this] {
    // The window is passed twice, as the progress window and as the outcome sink. SystemErrorText
    // is handed over as the function that turns a WinError into text.
    RunRecoveryWorker(selection_, findEngine_, root_, Job(), *this, *this, SystemErrorText);
  });
}

void CRecoverProcessWnd::AddOutcome(const OutcomeRow& row) {
  // The row is copied into the closure. If the window has no "DetailList" control, the row is
  // dropped.
  Defer([this, row] {
    auto* list = pm_.FindControl<DuiLib::CListUI>("DetailList");
    if (!list) return;
    auto element = std::make_unique<DuiLib::CListTextElementUI>();
    element->SetText(0, row.path);
    element->SetText(1, row.result);
    // Failures are inserted at index 0, so they gather on top with the newest first; every other
    // row is appended at the end.
    if (row.failed) list->AddAt(std::move(element), 0);
    else list->AddRow(std::move(element));
  });
}

void CRecoverProcessWnd::ShowFinished() {
  Defer([this] {
    // Set on the user-interface thread when this change runs, so Cancel can close at once from
    // then on.
    finished_ = true;
    if (DuiLib::CControlUI* finish = pm_.FindControl("FinishBtn")) finish->SetVisible(true);
    if (DuiLib::CControlUI* cancel = pm_.FindControl("CancelBtn")) cancel->SetVisible(false);
  });
}

void CRecoverProcessWnd::Notify(DuiLib::TNotifyUI& msg) {
  // Only a click with a sender has a name. Every other notification gets an empty name and goes to
  // the base class.
  const std::string name = msg.type == "click" && msg.sender ? msg.sender->GetName() : std::string();
  if (name == "CancelBtn" || name == "closebtn") Cancel();
  else if (name == "FinishBtn") Close(1);
  else if (name == "DetailBtn") ToggleDetails();
  else if (name == "OpenBtn")
    ShellExecuteW(nullptr, L"open", reinterpret_cast<const wchar_t*>(root_.c_str()), nullptr, nullptr, SW_SHOWNORMAL);
  else CJobWindow::Notify(msg);
}

bool CRecoverProcessWnd::ResponseDefaultKeyEvent(WPARAM key) {
  if (key != VK_ESCAPE) return false;
  Cancel();
  return true;
}

void CRecoverProcessWnd::Cancel() {
  // Either flag is enough to close. finished_ is set only when the queued ShowFinished change
  // runs, and Job().IsFinished() may already be true before that.
  if (finished_ || Job().IsFinished()) {
    Close(1);
    return;
  }
  HWND hwnd = GetHWND();
  // The window handle, not this, is captured for the question's owner, and an answer of 1
  // confirms. The window closes with 2 only when AskToCancel returns true.
  const bool cancelled = Job().AskToCancel([hwnd] {
    return CMessageBox::Show(static_cast<int>(MessageBoxKind::Question), hwnd, UiText("Messages", "MSG1103"), 350,
                             150) == 1;
  });
  if (cancelled) Close(2);
}

void CRecoverProcessWnd::ToggleDetails() {
  detailsShown_ = !detailsShown_;
  if (DuiLib::CControlUI* list = pm_.FindControl("DetailList")) list->SetVisible(detailsShown_);
  // The skinned window has no frame: its window size is its client size.
  SetWindowPos(GetHWND(), nullptr, 0, 0, skinSize_.cx + (detailsShown_ ? kDetailsWider : 0),
               skinSize_.cy + (detailsShown_ ? kDetailsTaller : 0), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // SWP_NOMOVE kept the top-left corner in place, so the resized window is centred again.
  CenterWindow();
}

}  // namespace varnelle
