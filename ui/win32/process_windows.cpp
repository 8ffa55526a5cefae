/*
 * Implements the job windows' cross-thread control updates and the scan and search windows that
 * start their workers. A worker's SetLabel, ShowLabel and SetProgress calls become closures queued
 * under a mutex. Only the call that finds the queue empty posts kApplyChangesMessage. The
 * user-interface thread then swaps the whole queue out and runs it in order. Before its worker
 * starts, the scan window may ask the user about each target's stopped deep scan.
 */
#include "ui/win32/process_windows.h"

#include "platform/platform.h"
#include "ui/ui_texts.h"
#include "ui/view_texts.h"
#include "ui/win32/message_box.h"

namespace varnelle {

namespace {

// It is in the WM_APP range, which a program may use for its own messages; HandleCustomMessage
// claims only this one and passes every other message to the base window.
constexpr UINT kApplyChangesMessage = WM_APP + 0x31;

// "E:", "3:" or the image's file name.
std::string SourceName(const ScanTarget& target) {
  // A volume is named by its tag and a colon. An image is named by the text after its last slash
  // or backslash, e.g. a path ending "\img\disk.img" gives "disk.img"; a path with neither
  // separator is used whole.
  if (!target.isVolume) {
    const size_t cut = target.imagePath.find_last_of(u"\\/");
    return platform::Utf16ToUtf8(cut == std::u16string::npos ? target.imagePath : target.imagePath.substr(cut + 1));
  }
  return TagText(target.tag) + ":";
}

}  // namespace

void CJobWindow::Defer(std::function<void()> change) {
  bool first = false;
  {
    std::lock_guard<std::mutex> hold(changesLock_);
    // Only the call that finds the queue empty posts. Calls made before the user-interface thread
    // swaps the queue out ride on that same message, so one post serves a burst of changes.
    first = changes_.empty();
    changes_.push_back(std::move(change));
  }
  if (first) ::PostMessageW(GetHWND(), kApplyChangesMessage, 0, 0);
}

LRESULT CJobWindow::HandleCustomMessage(UINT msg, WPARAM w, LPARAM l, bool& handled) {
  if (msg != kApplyChangesMessage) return CPopUpWnd::HandleCustomMessage(msg, w, l, handled);
  handled = true;
  std::vector<std::function<void()>> changes;
  {
    std::lock_guard<std::mutex> hold(changesLock_);
    // The queue is swapped out under the lock and run outside it. A slow change then never holds
    // the mutex against the worker. Changes queued meanwhile find the queue empty again and post a
    // new message.
    changes.swap(changes_);
  }
  for (const auto& change : changes) change();
  return 1;
}

void CJobWindow::SetLabel(const std::string& name, const std::string& text) {
  // The name and text are captured by value, because the caller's strings may be gone by the time
  // the queued change runs.
  Defer([this, name, text] { SetControlText(pm_, name, text); });
}

void CJobWindow::ShowLabel(const std::string& name, bool visible) {
  Defer([this, name, visible] {
    if (DuiLib::CControlUI* c = pm_.FindControl(name)) c->SetVisible(visible);
  });
}

void CJobWindow::SetProgress(int percent) {
  Defer([this, percent] {
    // Nothing happens when there is no "progress" control or when it does not answer to
    // "Progress".
    DuiLib::CControlUI* c = pm_.FindControl("progress");
    if (auto* bar = c ? static_cast<DuiLib::CProgressUI*>(c->GetInterface("Progress")) : nullptr)
      bar->SetValue(percent);
  });
}

void CJobWindow::PostToOwner(unsigned message) {
  // The message is posted, not sent, so the calling thread never waits on the owner's thread. A
  // window without an owner drops the message.
  if (HWND owner = GetWindow(GetHWND(), GW_OWNER)) ::PostMessageW(owner, message, 0, 0);
}

CScanProcessWnd::CScanProcessWnd(std::vector<ScanTarget*> targets, bool deep)
    : CJobWindow(L"xml\\ScanProcessWnd.xml", "ScanWnd", "MSG0709", 350, 130), targets_(std::move(targets)),
      deep_(deep) {}

void CScanProcessWnd::StartJob() {
  ShowLabel("sectors", false);
  ShowLabel("totalfile", false);
  if (deep_) {
    for (ScanTarget* target : targets_) {
      // Only targets with a stopped deep scan are asked about. Any answer but 1 forgets the
      // stopped scan.
      if (!HasStoppedDeepScan(*target)) continue;
      // Named, so that with several sources the user knows which one is meant.
      const std::string question = SourceName(*target) + ": " + UiText("Messages", "MSG1206");
      if (CMessageBox::Show(static_cast<int>(MessageBoxKind::Question), GetHWND(), question, 350, 150) != 1)
        ForgetDeepScan(*target);
    }
  }
  // The questions are modal and all run before the worker starts. The worker therefore sees each
  // target's deep-scan state as the user left it.
  StartWorker([this] { RunScanWorker(targets_, deep_, Job(), *this, nullptr); });
}

CSearchProcessWnd::CSearchProcessWnd(std::vector<ScanTarget*> targets, std::set<std::u16string> keys,
                                     std::vector<ResultFile>* results)
    : CJobWindow(L"xml\\SearchProcessWnd.xml", "SearchProcessWnd", "MSG1205", 350, 150),
      targets_(std::move(targets)),
      keys_(std::move(keys)),
      results_(results) {}

void CSearchProcessWnd::StartJob() {
  StartWorker([this] { RunSearchWorker(targets_, keys_, Job(), *this, results_); });
}

}  // namespace varnelle
