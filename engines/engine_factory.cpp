#include "engines/engine_factory.h"

#include <vector>

#include "engines/deep_scan.h"
#include "engines/file_system_table.h"
#include "engines/scoped_file.h"
#include "storage/sector_source.h"

namespace {

// The quick engine of the volume's file system (null when it has none), or
// for any volume, an unrecognised one too, the composite deep engine.
std::unique_ptr<IFileRecoveryParse> ChooseEngine(VolumeClass volumeClass, bool deep) {
  if (deep) return std::make_unique<CProfessionalRecovery>();
  const FileSystemRow* row = FileSystemRowOf(volumeClass);
  return row != nullptr ? row->makeQuickEngine() : nullptr;
}

// Reads the first 16 KiB of the volume at byte `offset` and classifies them.
WinError ClassifyAt(platform::FileHandle handle, uint64_t offset, VolumeClass* volumeClass) {
  std::vector<uint8_t> buffer(kClassifyBytes);
  WinError result = platform::Seek(handle, offset);
  if (result != kErrorSuccess) return result;
  uint32_t got = 0;
  result = ReadFully(handle, buffer.data(), static_cast<uint32_t>(buffer.size()), &got);
  if (result == kErrorSuccess && got != buffer.size()) result = kErrorReadFault;
  if (result != kErrorSuccess) return result;
  *volumeClass = ClassifyVolume(buffer.data(), buffer.size());
  return kErrorSuccess;
}

// Opens an image file (or a range of one, see ImageRangePath) and classifies
// it; the handle stays open in `file`.
WinError OpenAndClassifyImage(const std::u16string& path, ScopedFile* file,
                              SourceReport* report) {
  SectorSource source;
  const WinError result = OpenImageSource(source, path);
  *file->Receive() = source.handle;
  if (result != kErrorSuccess) return result;
  report->bytesPerSector = 512;
  report->sectorCount = source.totalSectors;
  report->sizeBytes = source.totalSectors * 512;
  return ClassifyAt(file->get(), source.firstByte, &report->volumeClass);
}

// Opens disk N for reading and classifies the volume at `firstSector`; the
// handle stays open in `disk`. The volume is not flushed first: that would
// open the source for writing, and a source is only ever read.
WinError OpenAndClassifyDisk(uint32_t diskNumber, uint64_t firstSector, uint64_t sectorCount,
                             ScopedFile* disk, SourceReport* report) {
  WinError result =
      platform::OpenPhysicalDisk(diskNumber, platform::Access::Read, disk->Receive());
  if (result != kErrorSuccess) return result;
  platform::DiskGeometry geometry;
  report->bytesPerSector = 512;
  if (platform::GetDiskGeometry(disk->get(), &geometry) == kErrorSuccess &&
      geometry.bytesPerSector != 0) {
    report->bytesPerSector = geometry.bytesPerSector;
  }
  if (firstSector > UINT64_MAX / report->bytesPerSector) return kErrorInvalidParameter;
  uint64_t diskBytes = 0;
  if (sectorCount == 0 && platform::GetDiskLengthInfo(disk->get(), &diskBytes) == kErrorSuccess) {
    const uint64_t diskSectors = diskBytes / report->bytesPerSector;
    sectorCount = diskSectors > firstSector ? diskSectors - firstSector : 0;
  }
  report->sectorCount = sectorCount;
  report->sizeBytes = sectorCount * report->bytesPerSector;
  return ClassifyAt(disk->get(), firstSector * report->bytesPerSector, &report->volumeClass);
}

}  // namespace

std::unique_ptr<IFileRecoveryParse> CreateDiskEngine(uint32_t disk, uint64_t firstSector,
                                                     uint64_t sectorCount, char16_t driveLetter,
                                                     bool deep) {
  ScopedFile handle;
  SourceReport report;
  if (OpenAndClassifyDisk(disk, firstSector, sectorCount, &handle, &report) !=
      kErrorSuccess) {
    return nullptr;
  }
  std::unique_ptr<IFileRecoveryParse> engine = ChooseEngine(report.volumeClass, deep);
  if (engine != nullptr) engine->OpenDisk(disk, firstSector, sectorCount, driveLetter);
  return engine;
}

std::unique_ptr<IFileRecoveryParse> CreateImageEngine(const std::u16string& path, uint16_t tag,
                                                      bool deep) {
  ScopedFile handle;
  SourceReport report;
  if (OpenAndClassifyImage(path, &handle, &report) != kErrorSuccess) return nullptr;
  std::unique_ptr<IFileRecoveryParse> engine = ChooseEngine(report.volumeClass, deep);
  if (engine != nullptr) engine->OpenImage(path.c_str(), tag);
  return engine;
}

WinError ClassifyImage(const std::u16string& path, SourceReport* report) {
  ScopedFile handle;
  return OpenAndClassifyImage(path, &handle, report);
}

WinError ClassifyDisk(uint32_t disk, uint64_t firstSector, uint64_t sectorCount,
                      char16_t driveLetter, SourceReport* report) {
  (void)driveLetter;  // the volume is read as it is on the disk
  ScopedFile handle;
  return OpenAndClassifyDisk(disk, firstSector, sectorCount, &handle, report);
}
