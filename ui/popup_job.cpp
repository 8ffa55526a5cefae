#include "ui/popup_job.h"

#include <thread>

namespace varnelle {

void CPopUpJob::Reset() {
  cancel_.store(false);
  finished_.store(false);
}

WinError CPopUpJob::Report(const std::function<void()>& update) {
  std::lock_guard<std::mutex> hold(lock_);
  if (cancel_.load()) return ScanCancelled;
  if (update) update();
  return 0;
}

bool CPopUpJob::AskToCancel(const std::function<bool()>& confirm, std::chrono::milliseconds poll) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (finished_.load()) return false;  // nothing left to cancel
    if (!confirm()) return false;
    cancel_.store(true);
  }
  // The window and its lock stay alive until the worker is done with them.
  while (!finished_.load()) std::this_thread::sleep_for(poll);
  return true;
}

}  // namespace varnelle
