// The recovery window: restores the ticked files on its worker and shows
// the file being written, the bar, the counters and, behind "Details", a
// row per finished file (failures on top, in red).
#pragma once

#include <string>
#include <vector>

#include "ui/recovery_window_job.h"
#include "ui/win32/process_windows.h"

namespace varnelle {

class CRecoverProcessWnd : public CJobWindow, public IRecoveryOutcomes {
 public:
  // `findEngine` gives each entry's engine (the targets outlive the window).
  CRecoverProcessWnd(std::vector<FoundEntry> selection, EngineLookup findEngine, std::u16string root);

  void AddOutcome(const OutcomeRow& row) override;
  void ShowFinished() override;
  void Notify(DuiLib::TNotifyUI& msg) override;

 protected:
  LPCWSTR GetWindowClassName() const override { return L"UIRecoverProcessWnd"; }
  void StartJob() override;
  // Escape is the cancel button.
  bool ResponseDefaultKeyEvent(WPARAM key) override;

 private:
  // "CancelBtn" and "closebtn": once finished the window closes with 1;
  // before, the user is asked, and a confirmed cancel waits for the worker
  // and closes with 2.
  void Cancel();
  void ToggleDetails();

  std::vector<FoundEntry> selection_;
  EngineLookup findEngine_;
  std::u16string root_;
  bool finished_ = false;  // user-interface thread: Finish is shown
  bool detailsShown_ = false;
  SIZE skinSize_ = {};  // the window's size without the details
};

}  // namespace varnelle
