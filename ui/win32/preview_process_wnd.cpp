/*
 * Shows the selected entry's name in the preview progress window and starts a worker thread that
 * runs the preview job for that entry with its engine and request.
 */
#include "ui/win32/preview_process_wnd.h"

#include <cstring>

#include "platform/platform.h"
#include "ui/ui_texts.h"
#include "ui/win32/preview_players.h"

namespace varnelle {

CPreviewProcessWnd::CPreviewProcessWnd(const FoundEntry& entry, IFileRecoveryParse* engine, PreviewRequest& request)
    : CJobWindow(L"xml\\PreviewProcessWnd.xml", "PreviewProcessWnd", "MSG0903", 350, 150),
      entry_(entry),
      engine_(engine),
      request_(request) {}

void CPreviewProcessWnd::StartJob() {
  // The name field is a fixed-size byte array that need not end in a zero, so strnlen stops at
  // kFoundEntryNameBytes before the ANSI text is widened and turned into UTF-8.
  const std::string name = platform::Utf16ToUtf8(
      platform::AnsiToWide(std::string(entry_.name, strnlen(entry_.name, kFoundEntryNameBytes))));
  SetLabel("FileName", name);
  SetLabel("stage", UiText("Messages", "MSG0902") + " " + name);
  // Defer keeps the order of calls, so the two labels queued above are applied before anything the
  // worker queues; EndStartedPlayers is handed to the worker as a callable.
  StartWorker([this] { RunPreviewWorker(entry_, engine_, request_, Job(), *this, EndStartedPlayers); });
}

}  // namespace varnelle
