// The preview window: the selected file is copied out by its engine for the
// preview pane or a player, with its progress; cancel, close and Escape ask
// first and wait for the worker, so the request outlives it.
#pragma once

#include "ui/preview_job.h"
#include "ui/win32/process_windows.h"

namespace varnelle {

class CPreviewProcessWnd : public CJobWindow {
 public:
  // `engine` may be null (the file's scan is gone); `request` outlives the window.
  CPreviewProcessWnd(const FoundEntry& entry, IFileRecoveryParse* engine, PreviewRequest& request);

 protected:
  LPCWSTR GetWindowClassName() const override { return L"UIPreviewProcessWnd"; }
  void StartJob() override;

 private:
  FoundEntry entry_;
  IFileRecoveryParse* engine_;
  PreviewRequest& request_;
};

}  // namespace varnelle
