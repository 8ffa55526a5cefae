/*
 * Sets up the image-copy progress window and starts the copy on its worker thread.
 */
#include "ui/win32/create_image_wnd.h"

#include "ui/ui_texts.h"

namespace varnelle {

CCreateImageProcessWnd::CCreateImageProcessWnd(ScanTarget source, std::u16string destination)
    : CJobWindow(L"xml\\CreateImageProcessWnd.xml", "CreateImageWnd", "MSG0306", 350, 130),
      source_(std::move(source)),
      destination_(std::move(destination)) {}

void CCreateImageProcessWnd::StartJob() {
  SetLabel("time", UiText("Messages", "MSG0304"));
  // The worker fills outcome_ through the pointer it gets, and Outcome() then exposes it.
  StartWorker([this] { RunImageWorker(source_, destination_, Job(), *this, &outcome_); });
}

}  // namespace varnelle
