// The progress reports of a quick scan's walk through a volume's folders,
// as the FAT and exFAT quick scans give them: (1, -1) at the start, then
// every 5 seconds one step more (alone, weight 100: from 2 with a countdown
// from 99; inside the deep scan: from 21 without an estimate), (80, 10) when
// the walk is done and (100, 0) at the end. No sector counts.
#pragma once

#include <cstdint>

#include "engines/engine_contract.h"
#include "platform/platform.h"

class CWalkProgress {
 public:
  void SetCallback(ScanProgressFn progress, void* userData, int32_t weight) {
    progress_ = progress;
    userData_ = userData;
    weight_ = weight;
  }
  // A new walk: the periodic reports count from the start again.
  void Restart() { periodicReports_ = 0; }

  int32_t Report(int32_t progress, int32_t secondsLeft) {
    lastReportTick_ = platform::TickCount();
    if (progress_ == nullptr) return 0;
    return progress_(userData_, progress, weight_, secondsLeft, 0, 0, 0, 0);
  }
  // The report due every 5 seconds of walking; 0 when none is due.
  int32_t Periodic() {
    if (platform::TickCount() - lastReportTick_ < kIntervalMs) return 0;
    const bool alone = weight_ >= 100;
    const int32_t progress = (alone ? 2 : 21) + periodicReports_;
    const int32_t secondsLeft = alone ? 99 - periodicReports_ : -1;
    ++periodicReports_;
    return Report(progress, secondsLeft);
  }

 private:
  static constexpr uint32_t kIntervalMs = 5000;
  ScanProgressFn progress_ = nullptr;
  void* userData_ = nullptr;
  int32_t weight_ = 100;
  uint32_t lastReportTick_ = 0;
  int32_t periodicReports_ = 0;
};
