// The recovery window's worker, apart from the window: the recovery job
// reported as the window shows it (the file being written, the bar, the
// counters, one outcome row per finished file), and how the job ends (every
// way out sets the finished flag; after a cancel the window is closed by
// the user-interface thread, which waits for that flag).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engines/recovery_job.h"
#include "ui/popup_job.h"
#include "ui/progress_jobs.h"

namespace varnelle {

// One row of the outcome list: the file's path and what became of it.
struct OutcomeRow {
  std::string path;  // below the recovery root ("photo\\IMG_0001.JPG"): the root is the user's choice
  std::string result;  // "Success", or the error's text shown in red
  bool failed = false;  // failures go to the top of the list, successes to its end
};

// The system's text for an error code (the window uses FormatMessageW).
using ErrorTextFn = std::function<std::string(WinError code)>;

OutcomeRow MakeOutcomeRow(const FileOutcome& outcome, const std::u16string& root, const ErrorTextFn& errorText);

// MSG1102 with the files finished, the selection's size, those recovered
// and those failed.
std::string RecoveryCountsText(uint32_t done, uint32_t total, uint32_t failed);

// What the worker needs of the recovery window besides labels and the bar.
class IRecoveryOutcomes {
 public:
  virtual ~IRecoveryOutcomes() = default;
  virtual void AddOutcome(const OutcomeRow& row) = 0;
  // The job ended (not cancelled): "FinishBtn" shows, "CancelBtn" goes.
  virtual void ShowFinished() = 0;
};

// Reports the recovery job to its window under the job's lock.
class CRecoveryWindowObserver : public CLockedWindowObserver {
 public:
  CRecoveryWindowObserver(CPopUpJob& job, IProgressWindow& window, IRecoveryOutcomes& outcomes,
                          std::u16string root, ErrorTextFn errorText)
      : CLockedWindowObserver(job, window),
        outcomes_(outcomes),
        root_(std::move(root)),
        errorText_(std::move(errorText)) {}
  void OnProgress(const JobProgress& progress) override;
  void OnFileOutcome(const FileOutcome& outcome) override;

 private:
  IRecoveryOutcomes& outcomes_;
  std::u16string root_;
  ErrorTextFn errorText_;
};

// The worker: restores `selection` below `root` through the engines
// `findEngine` gives (a file whose engine is gone fails with 87 in its own
// row, and the job goes on). Ends with the finished flag set; unless the
// job was cancelled, the window shows Finish first, under the title MSG1104.
RecoveryJobResult RunRecoveryWorker(const std::vector<FoundEntry>& selection, const EngineLookup& findEngine,
                                    const std::u16string& root, CPopUpJob& job, IProgressWindow& window,
                                    IRecoveryOutcomes& outcomes, const ErrorTextFn& errorText);

// The recovery destination made of the folder the chooser returned: without
// a trailing separator (of a drive's root only "X:" stays).
std::u16string RecoveryRootOf(const std::u16string& chosen);

// Whether a recovery into `root` writes onto a scanned volume: a target with
// an engine whose drive letter (the tag of a volume target) is the root's
// first character, in either case.
bool IsOnScannedVolume(const std::vector<ScanTarget*>& targets, const std::u16string& root);

}  // namespace varnelle
