// The scan and search windows: progress windows whose workers run the scan
// job over the chosen targets and the search over their scan logs, and tell
// the main window when they are done.
#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ui/progress_jobs.h"
#include "ui/win32/popup_wnd.h"

namespace varnelle {

// A progress window whose controls its worker sets by name. The worker's
// changes are queued and applied on the user-interface thread (posted before
// the close, so every one is applied): the control tree is only ever touched
// by the thread that paints it.
class CJobWindow : public CPopUpWnd, public IProgressWindow {
 public:
  using CPopUpWnd::CPopUpWnd;
  void SetLabel(const std::string& name, const std::string& text) override;
  void ShowLabel(const std::string& name, bool visible) override;
  void SetProgress(int percent) override;
  void PostToOwner(unsigned message) override;
  void Close(int code) override { CPopUpWnd::Close(static_cast<UINT>(code)); }

 protected:
  // Runs `change` on the user-interface thread, in the order of the calls.
  void Defer(std::function<void()> change);
  LRESULT HandleCustomMessage(UINT msg, WPARAM w, LPARAM l, bool& handled) override;

 private:
  std::mutex changesLock_;
  std::vector<std::function<void()>> changes_;
};

class CScanProcessWnd : public CJobWindow {
 public:
  // Scans `targets` (not owned; they outlive the window) with the composite
  // deep scan when `deep`.
  CScanProcessWnd(std::vector<ScanTarget*> targets, bool deep);

 protected:
  LPCWSTR GetWindowClassName() const override { return L"UIScanProcessWnd"; }
  // Before the worker starts, a target whose deep scan was stopped is offered
  // to be continued; "no" forgets it and the scan starts afresh.
  void StartJob() override;

 private:
  std::vector<ScanTarget*> targets_;
  bool deep_;
};

class CSearchProcessWnd : public CJobWindow {
 public:
  // Searches the targets for the type keys; the hits go to `results` (owned
  // by the main window, read after the finished message).
  CSearchProcessWnd(std::vector<ScanTarget*> targets, std::set<std::u16string> keys,
                    std::vector<ResultFile>* results);

 protected:
  LPCWSTR GetWindowClassName() const override { return L"UISearchProcessWnd"; }
  void StartJob() override;

 private:
  std::vector<ScanTarget*> targets_;
  std::set<std::u16string> keys_;
  std::vector<ResultFile>* results_;
};

}  // namespace varnelle
