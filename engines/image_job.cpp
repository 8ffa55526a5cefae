/*
 * Copies a source range into an image file. It opens the range into a DiskCopyTask, judges the
 * destination, then runs the copy while the copy's callback forwards progress and cancel to the
 * job observer. With a map, the map is either loaded and checked against the range and the image's
 * length, or reset and saved before anything is written. The copy then works with it, and it is
 * deleted only after a copy that succeeds. Every early return after a successful open closes the
 * task's disk handle.
 */
#include "engines/image_job.h"

#include "platform/platform.h"

namespace {

struct ImageProgress {
  IJobObserver* observer;
  uint64_t sectorsDone;
};

// Stores the sectors done before anything else, so the caller keeps the count even after a cancel.
// A cancel returns ScanCancelled without reporting; otherwise 0 lets the copy go on.
int32_t VARNELLE_CALLBACK OnCopyProgress(void* userData, int32_t percent, uint64_t sectorsDone,
                                         uint64_t sectorsTotal, int32_t secondsLeft) {
  auto& progress = *static_cast<ImageProgress*>(userData);
  progress.sectorsDone = sectorsDone;
  if (progress.observer->IsCancelRequested()) return ScanCancelled;
  JobProgress report;
  report.percent = percent;
  report.secondsLeft = secondsLeft;
  report.currentSector = sectorsDone;
  report.totalSectors = sectorsTotal;
  progress.observer->OnProgress(report);
  return 0;
}

std::u16string SourcePath(const ScanTarget& source) {
  // A volume is read through its whole physical disk, so the destination check and the map header
  // both name the disk, and the range's offset places the volume on it.
  return source.isVolume ? platform::PhysicalDiskPath(source.diskNumber) : source.imagePath;
}

// Loads the map beside `destination` for a copy of `wanted`'s range and
// checks that it describes the image there.
ImageMapVerdict LoadMapToContinue(const std::u16string& destination, const ImageMapHeader& wanted,
                                  CImageMap* map) {
  const WinError loaded = LoadImageMap(ImageMapPath(destination), map);
  if (loaded == kErrorFileNotFound) return ImageMapVerdict::Missing;
  if (loaded != kErrorSuccess) return ImageMapVerdict::Unreadable;
  const ImageMapHeader& header = map->Header();
  if (header.firstSector != wanted.firstSector || header.sectorCount != wanted.sectorCount ||
      header.sectorSize != wanted.sectorSize) {
    return ImageMapVerdict::OtherRange;
  }
  uint64_t bytes = 0;
  // The image must reach at least as far as its map records. For example, with 512-byte sectors
  // and a recorded end of 1000, an image of 511,999 bytes holds 999 whole sectors and is judged
  // changed.
  if (GetFileLength(destination, &bytes) != kErrorSuccess ||
      bytes / header.sectorSize < map->RecordedEnd()) {
    return ImageMapVerdict::ImageChanged;
  }
  return ImageMapVerdict::Ok;
}

// Opens the copy of the target's range; 0 or the error.
WinError OpenImageSourceRange(const ScanTarget& source, DiskCopyTask& task) {
  return source.isVolume
             ? OpenCopyDisk(task, source.diskNumber, source.firstSector, source.sectorCount)
             : OpenCopySource(task, source.imagePath, source.firstSector, source.sectorCount);
}

// The destination checks; false (with the verdict in `result`) when the
// destination is refused.
bool DestinationPasses(const ScanTarget& source, const std::u16string& destination,
                       const DiskCopyTask& task, ImageJobResult& result) {
  ImageSourceRange range;
  range.path = SourcePath(source);
  // The destination is judged against the range as the task opened it, in bytes, and the space it
  // must hold is that range's length.
  range.offset = ImageBytes(task.startSector, task.sectorSize);
  range.length = ImageBytes(task.sectorCount, task.sectorSize);
  result.verdict = CheckImageDestination(range, destination, range.length);
  return result.verdict == ImageDestinationVerdict::Ok;
}

// Runs the opened copy with the observer's progress and cancel.
void RunCopy(const ScanTarget& source, const std::u16string& destination, IJobObserver& observer,
             DiskCopyTask& task, ImageJobResult& result) {
  // Reported as target 0 of 1, since this job copies a single source.
  observer.OnStage(DescribeTarget(source, JobKind::Image, 0, 1));
  ImageProgress progress {&observer, 0};
  task.progress = OnCopyProgress;
  task.userData = &progress;
  result.result = CopySectorsToFile(task, destination);
  result.sectorsDone = progress.sectorsDone;
  result.unreadable = task.unreadable;
}

}  // namespace

ImageJobResult CheckImageJob(const ScanTarget& source, const std::u16string& destination) {
  ImageJobResult result;
  DiskCopyTask task;
  result.result = OpenImageSourceRange(source, task);
  if (result.result != kErrorSuccess) return result;
  result.sectorSize = task.sectorSize;
  result.sectorCount = task.sectorCount;
  // The verdict stays in `result`; the handle is closed whether the destination passes or not.
  DestinationPasses(source, destination, task, result);
  platform::CloseFile(task.diskHandle);
  return result;
}

ImageJobResult RunImageJob(const ScanTarget& source, const std::u16string& destination,
                           IJobObserver& observer) {
  return RunImageJob(source, destination, observer, ImageJobOptions());
}

ImageJobResult RunImageJob(const ScanTarget& source, const std::u16string& destination,
                           IJobObserver& observer, const ImageJobOptions& options) {
  ImageJobResult result;
  DiskCopyTask task;
  result.result = OpenImageSourceRange(source, task);
  if (result.result != kErrorSuccess) return result;
  result.sectorSize = task.sectorSize;
  result.sectorCount = task.sectorCount;
  if (!DestinationPasses(source, destination, task, result)) {
    platform::CloseFile(task.diskHandle);
    return result;
  }
  // Without a map the copy starts afresh, and sectorsDone is whatever the last progress report
  // gave.
  if (!options.keepMap) {
    RunCopy(source, destination, observer, task, result);
    return result;
  }

  const std::u16string mapPath = ImageMapPath(destination);
  const ImageMapHeader header {platform::Utf16ToUtf8(SourcePath(source)), task.startSector,
                               task.sectorCount, task.sectorSize};
  CImageMap map;
  if (options.continueImage) {
    result.mapVerdict = LoadMapToContinue(destination, header, &map);
    // The header is stored even when the map is refused, so the caller can show which source that
    // map was for.
    result.mapHeader = map.Header();
    if (result.mapVerdict != ImageMapVerdict::Ok) {
      platform::CloseFile(task.diskHandle);
      return result;
    }
    result.badBefore = map.Count(SectorState::Bad);
    // Every sector that is not Untried was handled by an earlier run, copied or Bad. For example,
    // 1000 sectors with 300 Untried give doneBefore 700.
    result.doneBefore = task.sectorCount - map.Count(SectorState::Untried);
  } else {
    // The new map takes the old one's place before the image is made or
    // cut: whenever an image stands beside its map, the map tells its state.
    map.Reset(header);
    result.result = SaveImageMap(mapPath, map);
    if (result.result != kErrorSuccess) {
      platform::CloseFile(task.diskHandle);
      return result;
    }
  }
  if (options.onStart) options.onStart(result);
  task.map = &map;
  task.mapPath = mapPath;
  // Sectors marked unreadable are read again only when continuing; on a fresh run retryBad has no
  // effect.
  task.retryBad = options.continueImage && options.retryBad;
  RunCopy(source, destination, observer, task, result);
  // With a map, the count is taken from the map and not from the progress callback, so it includes
  // the work of earlier runs.
  result.sectorsDone = task.sectorCount - map.Count(SectorState::Untried);
  // The map is kept while it has a use: to continue, or to retry.
  if (result.result == kErrorSuccess) platform::DeleteFile(mapPath);
  // Read from the disk after the delete attempt, so a delete that fails still shows the map as
  // kept.
  result.mapKept = platform::PathExists(mapPath);
  return result;
}
