#include "engines/image_job.h"

#include "platform/platform.h"

namespace {

struct ImageProgress {
  IJobObserver* observer;
  uint64_t sectorsDone;
};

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
  return source.isVolume ? platform::PhysicalDiskPath(source.diskNumber) : source.imagePath;
}

// Opens the source's range and judges the destination; the source stays
// open in `task` only when the verdict is Ok and the open succeeded.
ImageJobResult PrepareImageJob(const ScanTarget& source, const std::u16string& destination,
                               DiskCopyTask& task) {
  ImageJobResult result;
  result.result =
      source.isVolume
          ? OpenCopyDisk(task, source.diskNumber, source.firstSector, source.sectorCount)
          : OpenCopySource(task, source.imagePath, source.firstSector, source.sectorCount);
  if (result.result != kErrorSuccess) return result;
  result.sectorSize = task.sectorSize;
  result.sectorCount = task.sectorCount;

  ImageSourceRange range;
  range.path = SourcePath(source);
  range.offset = ImageBytes(task.startSector, task.sectorSize);
  range.length = ImageBytes(task.sectorCount, task.sectorSize);
  result.verdict = CheckImageDestination(range, destination, range.length);
  if (result.verdict != ImageDestinationVerdict::Ok) platform::CloseFile(task.diskHandle);
  return result;
}

}  // namespace

ImageJobResult CheckImageJob(const ScanTarget& source, const std::u16string& destination) {
  DiskCopyTask task;
  const ImageJobResult result = PrepareImageJob(source, destination, task);
  if (result.result == kErrorSuccess && result.verdict == ImageDestinationVerdict::Ok)
    platform::CloseFile(task.diskHandle);
  return result;
}

ImageJobResult RunImageJob(const ScanTarget& source, const std::u16string& destination,
                           IJobObserver& observer) {
  DiskCopyTask task;
  ImageJobResult result = PrepareImageJob(source, destination, task);
  if (result.result != kErrorSuccess || result.verdict != ImageDestinationVerdict::Ok) return result;

  observer.OnStage(DescribeTarget(source, JobKind::Image, 0, 1));
  ImageProgress progress {&observer, 0};
  task.progress = OnCopyProgress;
  task.userData = &progress;
  result.result = CopySectorsToFile(task, destination);
  result.sectorsDone = progress.sectorsDone;
  result.unreadable = task.unreadable;
  return result;
}
