// The contract between a progress window and its worker, without the window:
// the lock the worker holds while it updates the window and the user-interface
// thread holds while it asks whether to cancel, the cancel flag, the finished
// flag, and the wait for the worker after a confirmed cancel.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>

#include "platform/win32_errors.h"

namespace varnelle {

class CPopUpJob {
 public:
  // A fresh job: neither cancelled nor finished.
  void Reset();

  // Worker: one progress report. Returns ScanCancelled when the user
  // confirmed cancelling (the engine then stops), else runs `update` under the
  // lock and returns 0.
  WinError Report(const std::function<void()>& update);
  // Worker: the job has ended (set before the window is closed).
  void MarkFinished() { finished_.store(true); }
  bool IsFinished() const { return finished_.load(); }
  bool IsCancelRequested() const { return cancel_.load(); }

  // User-interface thread: asks `confirm` with the lock held (the worker
  // pauses at its next report). On yes, sets the cancel flag and waits until
  // the worker has finished, checking every `poll`. Returns whether the job
  // was cancelled.
  bool AskToCancel(const std::function<bool()>& confirm,
                   std::chrono::milliseconds poll = std::chrono::milliseconds(50));

 private:
  std::mutex lock_;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> finished_{false};
};

}  // namespace varnelle
