// The image window: copies a volume, a disk or a loaded image into an image
// file on its worker, with progress, time left and sectors; cancel and close
// ask first and wait for the worker; Escape does nothing.
#pragma once

#include "ui/image_flow.h"
#include "ui/win32/process_windows.h"

namespace varnelle {

class CCreateImageProcessWnd : public CJobWindow {
 public:
  CCreateImageProcessWnd(ScanTarget source, std::u16string destination);
  // How the copy ended; complete once RunModal has returned.
  const ImageOutcome& Outcome() const { return outcome_; }

 protected:
  LPCWSTR GetWindowClassName() const override { return L"UIScanProcessWnd"; }
  void StartJob() override;
  bool ResponseDefaultKeyEvent(WPARAM key) override { return key == VK_ESCAPE; }

 private:
  ScanTarget source_;
  std::u16string destination_;
  ImageOutcome outcome_;
};

}  // namespace varnelle
