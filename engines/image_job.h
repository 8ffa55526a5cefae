// The image job: copies a source (a volume or whole disk, an image file, a
// block device) sector by sector into an image file, after checking the
// destination. Progress and the cancel request go through the job observer,
// as in the other jobs.
#pragma once

#include <cstdint>
#include <string>

#include "engines/job_observer.h"
#include "engines/scan_job.h"
#include "storage/image_destination.h"
#include "storage/sector_source.h"

struct ImageJobResult {
  // Not Ok: the destination was refused before anything was written.
  ImageDestinationVerdict verdict = ImageDestinationVerdict::Ok;
  // 0 when every sector was copied; kErrorPartialCopy when the image is
  // complete but the sectors in `unreadable` are zeros in it; ScanCancelled;
  // or the error that ended the copy (the file keeps what was written).
  WinError result = kErrorSuccess;
  uint32_t sectorSize = 0;
  uint64_t sectorCount = 0;   // sectors the image holds when complete
  uint64_t sectorsDone = 0;   // sectors written
  UnreadableSectors unreadable;
};

// Copies the target's range (a volume: its disk range; a path: from
// firstSector, sectorCount sectors, 0 = to its end) into `destination`.
ImageJobResult RunImageJob(const ScanTarget& source, const std::u16string& destination,
                           IJobObserver& observer);

// The same source opened and the destination judged, nothing written: the
// front end checks a destination this way before its progress window opens
// (`verdict`, or in `result` why the source could not be opened).
ImageJobResult CheckImageJob(const ScanTarget& source, const std::u16string& destination);
