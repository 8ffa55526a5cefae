// The image job: copies a source (a volume or whole disk, an image file, a
// block device) sector by sector into an image file, after checking the
// destination. Progress and the cancel request go through the job observer,
// as in the other jobs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engines/job_observer.h"
#include "engines/scan_job.h"
#include "storage/image_destination.h"
#include "storage/sector_source.h"

// Why a map beside the image cannot be continued.
enum class ImageMapVerdict {
  Ok,
  Missing,       // there is no map beside the image
  Unreadable,    // the map cannot be read, or is not a whole map
  OtherRange,    // the map is of another range or sector size than the source gives
  ImageChanged,  // the image is missing, or shorter than its map records
};

struct ImageJobResult {
  // Not Ok: the destination was refused before anything was written.
  ImageDestinationVerdict verdict = ImageDestinationVerdict::Ok;
  // 0 when every sector was copied; kErrorPartialCopy when the image is
  // complete but the sectors in `unreadable` are zeros in it; ScanCancelled;
  // or the error that ended the copy (the file keeps what was written).
  WinError result = kErrorSuccess;
  uint32_t sectorSize = 0;
  uint64_t sectorCount = 0;   // sectors the image holds when complete
  uint64_t sectorsDone = 0;   // sectors written (with a map: by this and earlier runs)
  UnreadableSectors unreadable;

  // With a map (ImageJobOptions::keepMap):
  ImageMapVerdict mapVerdict = ImageMapVerdict::Ok;  // not Ok: nothing was written
  ImageMapHeader mapHeader;    // of the map that was continued (its source)
  uint64_t doneBefore = 0;     // sectors earlier runs had copied or found unreadable
  uint64_t badBefore = 0;      // of those, the unreadable ones
  bool mapKept = false;        // the map file stays beside the image
};

// How an image job uses a map file beside the image (ImageMapPath).
struct ImageJobOptions {
  // Keep a map beside the image for as long as the image is incomplete or
  // holds unreadable sectors; it is deleted once every sector is copied.
  bool keepMap = false;
  // Continue the image that its map describes instead of starting afresh.
  bool continueImage = false;
  // Read again the sectors that the map has as unreadable (when continuing).
  bool retryBad = false;
  // Called once the map is loaded (or made) and the copy is about to start,
  // with the result so far (the map's header and what was done before).
  std::function<void(const ImageJobResult& soFar)> onStart;
};

// Copies the target's range (a volume: its disk range; a path: from
// firstSector, sectorCount sectors, 0 = to its end) into `destination`,
// afresh and without a map.
ImageJobResult RunImageJob(const ScanTarget& source, const std::u16string& destination,
                           IJobObserver& observer);
// The same with a map beside the image, as `options` ask.
ImageJobResult RunImageJob(const ScanTarget& source, const std::u16string& destination,
                           IJobObserver& observer, const ImageJobOptions& options);

// The same source opened and the destination judged, nothing written: the
// front end checks a destination this way before its progress window opens
// (`verdict`, or in `result` why the source could not be opened).
ImageJobResult CheckImageJob(const ScanTarget& source, const std::u16string& destination);
