// The workers of the scan and search windows, apart from the windows: what
// they show while the job runs (as label texts), how they end (every way out
// sets the finished flag before the window is closed, so a user waiting on a
// confirmed cancel is never stuck), and what they tell the main window.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engines/file_condition.h"
#include "engines/job_observer.h"
#include "engines/scan_job.h"
#include "ui/popup_job.h"
#include "ui/result_views.h"

namespace varnelle {

// Messages the workers post to the main window (both parameters 0).
constexpr unsigned kScanFinishedMessage = 0x0401;
constexpr unsigned kSearchFinishedMessage = 0x0402;

// What a worker needs of its window; every call comes from the worker
// thread, label changes inside the job's lock.
class IProgressWindow {
 public:
  virtual ~IProgressWindow() = default;
  virtual void SetLabel(const std::string& name, const std::string& text) = 0;
  virtual void ShowLabel(const std::string& name, bool visible) = 0;
  virtual void SetProgress(int percent) = 0;
  virtual void PostToOwner(unsigned message) = 0;
  virtual void Close(int code) = 0;
};

// The stage line of a job's target (MSG0701/0702/0703 for a scan,
// MSG1201/1202/1203 for a search).
std::string StageText(const JobStage& stage);

// What every window's observer shares: the job whose lock its reports take
// and whose cancel flag it passes on, and the window it reports to.
class CLockedWindowObserver : public IJobObserver {
 public:
  CLockedWindowObserver(CPopUpJob& job, IProgressWindow& window) : job_(job), window_(window) {}
  bool IsCancelRequested() override { return job_.IsCancelRequested(); }

 protected:
  CPopUpJob& job_;
  IProgressWindow& window_;
};

// Reports a scan or a search to its window.
class CWindowJobObserver : public CLockedWindowObserver {
 public:
  using CLockedWindowObserver::CLockedWindowObserver;
  void OnStage(const JobStage& stage) override;
  void OnProgress(const JobProgress& progress) override;

 private:
  JobKind kind_ = JobKind::Scan;
};

// The scan window's worker: scans `targets` (deep: the composite deep scan)
// and ends the window: 1 after the last target or a cancel (the main window
// is told with kScanFinishedMessage first), 3 when a target got no engine,
// 1 at once without a message for an empty list.
void RunScanWorker(const std::vector<ScanTarget*>& targets, bool deep, CPopUpJob& job, IProgressWindow& window,
                   const EngineMaker& makeEngine);

// The search window's worker: searches the targets for `keys`, judges each
// hit's condition and ends the window: 1 (2 after a cancel) with
// kSearchFinishedMessage posted first; 1 at once without a message when no
// target has an engine.
void RunSearchWorker(const std::vector<ScanTarget*>& targets, const std::set<std::u16string>& keys,
                     CPopUpJob& job, IProgressWindow& window, std::vector<ResultFile>* results);

}  // namespace varnelle
