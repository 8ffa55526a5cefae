// Raw sector access to disks and image files, and the copy of a disk range
// into an image file. Every transfer moves at most 64 KiB per system call,
// straight into (or out of) the caller's buffer.
#include "storage/sector_source.h"

#include <algorithm>
#include <climits>
#include <vector>

using platform::DiskGeometry;
using platform::FileHandle;
using platform::kInvalidHandle;

namespace {

constexpr uint32_t kMaxTransfer = 65536;
constexpr uint32_t kImageSectorSize = 512;
constexpr uint32_t kDefaultSectorSize = 512;
constexpr uint32_t kEstimateIntervalMs = 5000;
// How often a copy with a map file saves its map: a crash repeats at most
// this much of the copy.
constexpr uint32_t kMapSaveIntervalMs = 1000;
constexpr char16_t kImageRangeMark = u'\x1F';
// How much of an image's view one question about its residency covers.
constexpr uint64_t kResidencyWindow = uint64_t{1} << 18;

// Closes a handle when it goes out of scope.
class ScopedHandle {
 public:
  ScopedHandle() = default;
  ~ScopedHandle() { platform::CloseFile(handle_); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  FileHandle* Out() { return &handle_; }
  FileHandle Get() const { return handle_; }

 private:
  FileHandle handle_ = kInvalidHandle;
};

void CloseAndReset(FileHandle& handle) {
  platform::CloseFile(handle);
  handle = kInvalidHandle;
}

// Closes both handles of a copy task on every exit of the copy.
class TaskHandlesCloser {
 public:
  explicit TaskHandlesCloser(DiskCopyTask& task) : task_(task) {}
  ~TaskHandlesCloser() {
    CloseAndReset(task_.diskHandle);
    CloseAndReset(task_.fileHandle);
  }
  TaskHandlesCloser(const TaskHandlesCloser&) = delete;
  TaskHandlesCloser& operator=(const TaskHandlesCloser&) = delete;

 private:
  DiskCopyTask& task_;
};

uint32_t PieceSize(uint64_t remaining) {
  return static_cast<uint32_t>(std::min<uint64_t>(remaining, kMaxTransfer));
}

// Reads `bytes` from the current position; a failed read ends it with the
// system's error, an empty one (the end of the data) with 38. *done counts
// the bytes that arrived.
WinError ReadPieces(FileHandle handle, uint8_t* buffer, uint64_t bytes, uint64_t* done) {
  *done = 0;
  while (*done < bytes) {
    uint32_t got = 0;
    const WinError error = platform::ReadSome(handle, buffer + *done, PieceSize(bytes - *done), &got);
    if (error != kErrorSuccess) return error;
    if (got == 0) return kErrorHandleEof;
    *done += got;
  }
  return kErrorSuccess;
}

// The answer of a read that the plain readers give: 30 for any failure.
WinError AsReadFault(WinError error) {
  return error == kErrorSuccess ? kErrorSuccess : kErrorReadFault;
}

// Writes `bytes` at the current position, again after a partial write; a
// failed write ends it with the system error, an empty one with 29 (there is
// no system error to report, and the data did not reach the file).
WinError WritePieces(FileHandle handle, const uint8_t* buffer, uint64_t bytes, uint64_t* done) {
  *done = 0;
  while (*done < bytes) {
    uint32_t put = 0;
    const WinError error =
        platform::WriteSome(handle, buffer + *done, PieceSize(bytes - *done), &put);
    if (error != kErrorSuccess) return error;
    if (put == 0) return kErrorWriteFault;
    *done += put;
  }
  return kErrorSuccess;
}

// A geometry that reports 0 bytes per sector is taken as 512.
uint32_t SectorSizeOf(const DiskGeometry& geometry) {
  return geometry.bytesPerSector != 0 ? geometry.bytesPerSector : kDefaultSectorSize;
}

uint64_t GeometrySectors(const DiskGeometry& geometry) {
  if (geometry.cylinders <= 0) return 0;
  return static_cast<uint64_t>(geometry.cylinders) * geometry.tracksPerCylinder *
         geometry.sectorsPerTrack;
}

// The disk's sectors from the length query, or from the geometry when the
// query fails or answers 0.
uint64_t DiskSectorCount(FileHandle disk, const DiskGeometry& geometry) {
  uint64_t bytes = 0;
  if (platform::GetDiskLengthInfo(disk, &bytes) == kErrorSuccess) {
    const uint64_t sectors = bytes / SectorSizeOf(geometry);
    if (sectors != 0) return sectors;
  }
  return GeometrySectors(geometry);
}

// Opens disk N for reading and asks its geometry. On a geometry failure the
// handle stays in *disk for its owner to close.
WinError OpenDiskWithGeometry(uint32_t diskNumber, FileHandle* disk, DiskGeometry* geometry) {
  const WinError error = platform::OpenPhysicalDisk(diskNumber, platform::Access::Read, disk);
  if (error != kErrorSuccess) return error;
  return platform::GetDiskGeometry(*disk, geometry);
}

int32_t Percent(uint64_t done, uint64_t total) {
  if (done <= UINT64_MAX / 100) return static_cast<int32_t>(done * 100 / total);
  return static_cast<int32_t>(done / (total / 100));
}

// The remaining-time estimate of a copy, renewed every 5 seconds from the
// average rate since the start; -1 until the first estimate.
class TimeLeftEstimate {
 public:
  explicit TimeLeftEstimate(TickSource clock)
      : clock_(clock), start_(clock()), lastEstimate_(start_) {}

  int32_t Update(uint64_t bytesDone, uint64_t bytesTotal) {
    const uint32_t now = clock_();
    if (static_cast<uint32_t>(now - lastEstimate_) >= kEstimateIntervalMs) {
      const uint64_t seconds = static_cast<uint32_t>(now - start_) / 1000u;
      uint64_t rate = bytesDone / seconds;
      if (rate == 0) rate = 1;
      const uint64_t left = (bytesTotal - bytesDone) / rate;
      secondsLeft_ = static_cast<int32_t>(std::min<uint64_t>(left, INT32_MAX));
      lastEstimate_ = now;
    }
    return secondsLeft_;
  }

 private:
  TickSource clock_;
  uint32_t start_;
  uint32_t lastEstimate_;
  int32_t secondsLeft_ = -1;
};

// Errors of the medium itself (a bad sector), after which the copy reads
// on; anything else (the device gone, no access) ends it.
bool IsMediumError(WinError error) {
  constexpr WinError kErrorSectorNotFound = 27;
  constexpr WinError kErrorDeviceHardwareError = 483;
  return error == kErrorReadFault || error == kErrorCrc || error == kErrorSeek ||
         error == kErrorSectorNotFound || error == kErrorIoDevice ||
         error == kErrorDeviceHardwareError;
}

// The chunk loop of a copy whose handles are open: it walks the runs that
// the map leaves to do, in order, and marks every sector it reaches.
class ChunkCopier {
 public:
  ChunkCopier(DiskCopyTask& task, CImageMap& map, TickSource clock)
      : task_(task),
        map_(map),
        clock_(clock),
        estimate_(clock),
        chunkSectors_(std::max<uint32_t>(1, kMaxTransfer / task.sectorSize)),
        buffer_(static_cast<size_t>(chunkSectors_) * task.sectorSize) {}

  WinError Run() {
    const std::vector<MapRange> work = Work();
    for (const MapRange& run : work) toDo_ += run.count;
    WinError error = SaveMap();
    for (const MapRange& run : work) {
      if (error != kErrorSuccess) break;
      error = CopyRun(run);
    }
    // Whatever ended the copy, the map says how far it got.
    const WinError saved = SaveMap();
    if (error == kErrorSuccess) error = saved;
    for (const MapRange& bad : map_.RangesIn(SectorState::Bad)) {
      task_.unreadable.Add(task_.startSector + bad.first, bad.count);
    }
    if (error != kErrorSuccess) return error;
    return task_.unreadable.sectorCount == 0 ? kErrorSuccess : kErrorPartialCopy;
  }

 private:
  // The runs to copy: the untried ones, and the bad ones too on a retry.
  std::vector<MapRange> Work() const {
    std::vector<MapRange> work;
    for (const MapRange& run : map_.Ranges()) {
      if (run.state == SectorState::Untried || (task_.retryBad && run.state == SectorState::Bad)) {
        work.push_back(run);
      }
    }
    return work;
  }

  WinError SeekBoth(uint64_t sector) {
    const uint32_t size = task_.sectorSize;
    const WinError error = platform::Seek(task_.diskHandle, (task_.startSector + sector) * size);
    if (error != kErrorSuccess) return error;
    return platform::Seek(task_.fileHandle, sector * size);
  }

  WinError CopyRun(const MapRange& run) {
    position_ = run.first;
    const uint64_t end = run.first + run.count;
    WinError error = SeekBoth(position_);
    while (error == kErrorSuccess && position_ < end) {
      const auto want = static_cast<uint32_t>(std::min<uint64_t>(chunkSectors_, end - position_));
      uint64_t bytes = 0;
      const WinError readError =
          ReadPieces(task_.diskHandle, buffer_.data(), uint64_t{want} * task_.sectorSize, &bytes);
      const auto got = static_cast<uint32_t>(bytes / task_.sectorSize);
      error = Write(got, SectorState::Done);
      if (error != kErrorSuccess) return error;
      if (readError == kErrorSuccess) {
        error = Report();
      } else if (IsMediumError(readError)) {
        error = CopyOneByOne(want - got);
      } else {
        // The data ran out before the range did, or the device is gone.
        return readError == kErrorHandleEof ? kErrorReadFault : readError;
      }
    }
    return error;
  }

  // Writes the first `sectors` of the buffer at the current sector, and
  // marks them in the map.
  WinError Write(uint32_t sectors, SectorState state) {
    if (sectors == 0) return kErrorSuccess;
    uint32_t put = 0;
    WinError error =
        WriteWholeSectors(task_.fileHandle, buffer_.data(), sectors, task_.sectorSize, &put);
    if (error != kErrorSuccess) return error;
    map_.Mark(position_, sectors, state);
    position_ += sectors;
    processed_ += sectors;
    if (!task_.mapPath.empty() &&
        static_cast<uint32_t>(clock_() - lastSave_) >= kMapSaveIntervalMs) {
      error = SaveMap();
    }
    return error;
  }

  // After a failed chunk: each of its next `sectors` is read on its own; one
  // that still fails is written as zeros and marked bad.
  WinError CopyOneByOne(uint32_t sectors) {
    const uint32_t size = task_.sectorSize;
    for (uint32_t i = 0; i < sectors; ++i) {
      WinError error = platform::Seek(task_.diskHandle, (task_.startSector + position_) * size);
      uint64_t bytes = 0;
      if (error == kErrorSuccess) error = ReadPieces(task_.diskHandle, buffer_.data(), size, &bytes);
      if (error == kErrorHandleEof) return kErrorReadFault;
      if (error != kErrorSuccess && !IsMediumError(error)) return error;
      const bool unreadable = error != kErrorSuccess;
      if (unreadable) std::fill(buffer_.begin(), buffer_.begin() + size, uint8_t {0});
      error = Write(1, unreadable ? SectorState::Bad : SectorState::Done);
      if (error == kErrorSuccess) error = Report();
      if (error != kErrorSuccess) return error;
    }
    // A failed read leaves the position undefined: the next chunk starts here.
    return platform::Seek(task_.diskHandle, (task_.startSector + position_) * size);
  }

  // Forces the image to the disk, then saves the map (when it has a file).
  WinError SaveMap() {
    if (task_.mapPath.empty()) return kErrorSuccess;
    lastSave_ = clock_();
    const WinError error = platform::FlushFile(task_.fileHandle);
    if (error != kErrorSuccess) return error;
    return SaveImageMap(task_.mapPath, map_);
  }

  // The progress report after every write; its non-zero answer stops the
  // copy. Sectors done count what earlier copies did; the time left comes
  // from this copy's own pace.
  WinError Report() {
    const uint64_t size = task_.sectorSize;
    const int32_t secondsLeft = estimate_.Update(processed_ * size, toDo_ * size);
    if (task_.progress == nullptr) return kErrorSuccess;
    const uint64_t done = task_.sectorCount - toDo_ + processed_;
    return task_.progress(task_.userData, Percent(done, task_.sectorCount), done,
                          task_.sectorCount, secondsLeft);
  }

  DiskCopyTask& task_;
  CImageMap& map_;
  TickSource clock_;
  TimeLeftEstimate estimate_;
  const uint32_t chunkSectors_;
  std::vector<uint8_t> buffer_;
  uint64_t toDo_ = 0;       // sectors this copy set out to copy
  uint64_t processed_ = 0;  // of those, the ones written
  uint64_t position_ = 0;   // the next sector, counted from the image's start
  uint32_t lastSave_ = 0;
};

// The copy's range checked against a source of `totalSectors` sectors (0:
// unknown); a count of 0 becomes the rest of the source.
WinError FixCopyRange(DiskCopyTask& task, uint64_t startSector, uint64_t sectorCount,
                      uint64_t totalSectors) {
  task.startSector = startSector;
  task.sectorCount = sectorCount;
  if (totalSectors == 0) return sectorCount == 0 ? kErrorNotReady : kErrorSuccess;
  if (startSector > totalSectors || sectorCount > totalSectors - startSector) {
    return kErrorInvalidParameter;
  }
  if (sectorCount == 0) task.sectorCount = totalSectors - startSector;
  // Nothing left to copy of a source that has a size: not a whole-disk copy
  // of a disk that reports none, but an empty range all the same.
  return task.sectorCount == 0 ? kErrorInvalidParameter : kErrorSuccess;
}

// Whether `path` names the file or device that `handle` has open.
bool IsSameFile(FileHandle handle, const std::u16string& path) {
  platform::FileIdentity open;
  platform::FileIdentity named;
  ScopedHandle other;
  return platform::GetFileIdentity(handle, &open) == kErrorSuccess &&
         platform::OpenFile(path, platform::Access::Read, platform::Disposition::OpenExisting,
                            other.Out()) == kErrorSuccess &&
         platform::GetFileIdentity(other.Get(), &named) == kErrorSuccess && open == named;
}

}  // namespace

void CloseSource(SectorSource& source) {
  platform::UnmapFileView(source.view, source.viewBytes);
  source.view = nullptr;
  source.viewBytes = 0;
  std::fill(std::begin(source.residentWindows), std::end(source.residentWindows), 0);
  source.nextWindowSlot = 0;
  std::fill(std::begin(source.stretches), std::end(source.stretches), SectorSource::FileStretch());
  source.nextStretchSlot = 0;
  source.holesUnknown = false;
  CloseAndReset(source.handle);
  source.totalSectors = 0;
  source.firstByte = 0;
}

WinError OpenDiskSource(SectorSource& source, uint32_t diskNumber) {
  CloseSource(source);
  DiskGeometry geometry;
  const WinError error = OpenDiskWithGeometry(diskNumber, &source.handle, &geometry);
  if (error != kErrorSuccess) return error;
  source.totalSectors = DiskSectorCount(source.handle, geometry);
  return kErrorSuccess;
}

WinError OpenImageSource(SectorSource& source, const std::u16string& path) {
  CloseSource(source);
  std::u16string file;
  uint64_t firstSector = 0;
  uint64_t sectorCount = 0;
  const bool isRange = SplitImageRangePath(path, &file, &firstSector, &sectorCount);
  WinError error = platform::OpenFile(file, platform::Access::Read,
                                      platform::Disposition::OpenExisting, &source.handle);
  if (error != kErrorSuccess) return error;
  uint64_t bytes = 0;
  error = platform::GetFileSize(source.handle, &bytes);
  if (error != kErrorSuccess) return error;
  const uint64_t fileSectors = bytes / kImageSectorSize;
  // Without a view the source is read with system calls alone.
  if (platform::MapFileView(source.handle, bytes, &source.view) == kErrorSuccess)
    source.viewBytes = bytes;
  if (!isRange) {
    source.totalSectors = fileSectors;
    return kErrorSuccess;
  }
  if (firstSector > fileSectors || sectorCount > fileSectors - firstSector) {
    return kErrorInvalidParameter;
  }
  source.firstByte = firstSector * kImageSectorSize;
  source.totalSectors = sectorCount;
  return kErrorSuccess;
}

std::u16string ImageRangePath(const std::u16string& imagePath, uint64_t firstSector,
                              uint64_t sectorCount) {
  const std::string range = std::to_string(firstSector) + "+" + std::to_string(sectorCount);
  return imagePath + kImageRangeMark + std::u16string(range.begin(), range.end());
}

bool SplitImageRangePath(const std::u16string& path, std::u16string* imagePath,
                         uint64_t* firstSector, uint64_t* sectorCount) {
  *imagePath = path;
  *firstSector = 0;
  *sectorCount = 0;
  const size_t mark = path.rfind(kImageRangeMark);
  if (mark == std::u16string::npos) return false;
  uint64_t numbers[2] = {0, 0};
  size_t index = 0;
  bool digitSeen = false;
  for (size_t i = mark + 1; i < path.size(); ++i) {
    const char16_t c = path[i];
    if (c == u'+' && index == 0 && digitSeen) {
      index = 1;
      digitSeen = false;
    } else if (c >= u'0' && c <= u'9' && numbers[index] <= (UINT64_MAX - 9) / 10) {
      numbers[index] = numbers[index] * 10 + static_cast<uint64_t>(c - u'0');
      digitSeen = true;
    } else {
      return false;
    }
  }
  if (index != 1 || !digitSeen || numbers[0] > UINT64_MAX / kImageSectorSize) return false;
  *imagePath = path.substr(0, mark);
  *firstSector = numbers[0];
  *sectorCount = numbers[1];
  return true;
}

namespace {

// Whether the sectors lie inside the source (compared without forming
// start + count, which could wrap), and then their byte offset in the file.
bool SectorsInSource(const SectorSource& source, uint64_t start, uint32_t count,
                     uint32_t sectorSize, uint64_t* fileOffset) {
  if (sectorSize == 0 || count > source.totalSectors || start > source.totalSectors - count ||
      start > UINT64_MAX / sectorSize)
    return false;
  const uint64_t offset = start * sectorSize;
  if (offset > UINT64_MAX - source.firstByte) return false;
  *fileOffset = source.firstByte + offset;
  return true;
}

// Whether window `window` of the view (kResidencyWindow bytes) is in memory
// (brought in where needed); a window found so is remembered. Asked of the
// system once for many reads.
bool WindowResident(const SectorSource& source, uint64_t window) {
  const uint64_t* remembered = std::begin(source.residentWindows);
  const uint64_t* end = std::end(source.residentWindows);
  if (std::find(remembered, end, window + 1) != end) return true;
  const uint64_t start = window * kResidencyWindow;
  const uint64_t bytes = std::min(kResidencyWindow, source.viewBytes - start);
  if (!platform::FileViewReady(source.view, start, bytes)) return false;
  // The window it replaces is let go, so that the memory a source's view
  // takes stays small whatever the size of the image.
  if (const uint64_t replaced = source.residentWindows[source.nextWindowSlot]) {
    const uint64_t replacedStart = (replaced - 1) * kResidencyWindow;
    platform::ReleaseFileView(source.view, replacedStart,
                              std::min(kResidencyWindow, source.viewBytes - replacedStart));
  }
  source.residentWindows[source.nextWindowSlot] = window + 1;
  source.nextWindowSlot = (source.nextWindowSlot + 1) % SectorSource::kRememberedWindows;
  return true;
}

// Whether the view's bytes [offset, offset + bytes) (inside the view, not
// empty) are in memory: by their windows, else asked for them alone (a
// window with an unreadable page).
bool ViewResident(const SectorSource& source, uint64_t offset, uint64_t bytes) {
  // A remembered window holds only while the system still offers the view
  // (an empty question: no read filter of a test is set).
  if (!platform::FileViewReady(source.view, offset, 0)) return false;
  const uint64_t last = (offset + bytes - 1) / kResidencyWindow;
  for (uint64_t window = offset / kResidencyWindow; window <= last; ++window) {
    if (!WindowResident(source, window))
      return platform::FileViewReady(source.view, offset, bytes);
  }
  return true;
}

}  // namespace

const uint8_t* ViewSectors(const SectorSource& source, uint64_t start, uint32_t count,
                           uint32_t sectorSize) {
  static constexpr uint8_t kZeros[65536] = {};
  if (uint64_t{count} * sectorSize <= sizeof kZeros && count != 0 &&
      KnownZeroSectors(source, start, count, sectorSize) == count)
    return kZeros;
  uint64_t offset = 0;
  if (source.view == nullptr || !SectorsInSource(source, start, count, sectorSize, &offset))
    return nullptr;
  const uint64_t bytes = uint64_t{count} * sectorSize;
  if (bytes == 0 || offset > source.viewBytes || bytes > source.viewBytes - offset ||
      !ViewResident(source, offset, bytes))
    return nullptr;
  return source.view + offset;
}

WinError ReadSectors(const SectorSource& source, void* buffer, uint64_t start, uint32_t count,
                     uint32_t sectorSize, uint32_t* sectorsRead) {
  *sectorsRead = 0;
  uint64_t offset = 0;
  if (!SectorsInSource(source, start, count, sectorSize, &offset)) return kErrorInvalidParameter;
  if (const uint8_t* inPlace = ViewSectors(source, start, count, sectorSize)) {
    std::copy_n(inPlace, size_t{count} * sectorSize, static_cast<uint8_t*>(buffer));
    *sectorsRead = count;
    return kErrorSuccess;
  }
  const WinError error = platform::Seek(source.handle, offset);
  if (error != kErrorSuccess) return error;
  return ReadWholeSectors(source.handle, buffer, count, sectorSize, sectorsRead);
}

uint64_t KnownZeroSectors(const SectorSource& source, uint64_t start, uint64_t count,
                          uint32_t sectorSize) {
  if (sectorSize == 0 || count == 0 || start >= source.totalSectors ||
      start > UINT64_MAX / sectorSize || source.handle == platform::kInvalidHandle)
    return 0;
  // A test's read filter sees every read, holes included.
  if (source.holesUnknown || platform::ReadsFiltered()) return 0;
  const uint64_t offset = source.firstByte + start * sectorSize;
  const SectorSource::FileStretch* stretch = std::find_if(
      std::begin(source.stretches), std::end(source.stretches),
      [offset](const SectorSource::FileStretch& known) {
        return known.dataEnd != 0 && offset >= known.holeStart && offset < known.dataEnd;
      });
  if (stretch == std::end(source.stretches)) {
    SectorSource::FileStretch asked;
    asked.holeStart = offset;
    platform::FileDataStretch(source.handle, offset, &asked.dataStart, &asked.dataEnd);
    if (asked.dataStart == offset && asked.dataEnd == UINT64_MAX) {
      source.holesUnknown = true;
      return 0;
    }
    SectorSource::FileStretch& slot = source.stretches[source.nextStretchSlot];
    source.nextStretchSlot = (source.nextStretchSlot + 1) % SectorSource::kRememberedStretches;
    slot = asked;
    stretch = &slot;
  }
  if (offset >= stretch->dataStart) return 0;
  // A sector that the hole ends inside holds data.
  const uint64_t zeros = (stretch->dataStart - offset) / sectorSize;
  return std::min({zeros, count, source.totalSectors - start});
}

void FlushVolume(char16_t driveLetter) {
  if (driveLetter == 0) return;  // a partition without a letter
  (void)platform::FlushVolumeByLetter(driveLetter);
}

WinError ReadWholeSectors(FileHandle handle, void* buffer, uint32_t sectorCount,
                          uint32_t sectorSize, uint32_t* sectorsRead) {
  *sectorsRead = 0;
  if (sectorSize == 0) return kErrorInvalidParameter;
  uint64_t done = 0;
  const WinError error = ReadPieces(handle, static_cast<uint8_t*>(buffer),
                                    uint64_t{sectorCount} * sectorSize, &done);
  *sectorsRead = static_cast<uint32_t>(done / sectorSize);
  return AsReadFault(error);
}

WinError ReadFully(FileHandle handle, void* buffer, uint32_t byteCount, uint32_t* bytesRead) {
  uint64_t done = 0;
  const WinError error = ReadPieces(handle, static_cast<uint8_t*>(buffer), byteCount, &done);
  *bytesRead = static_cast<uint32_t>(done);
  return AsReadFault(error);
}

bool ReadBytesAt(FileHandle handle, uint64_t offset, uint8_t* buffer, size_t bytes) {
  uint32_t read = 0;
  return bytes <= UINT32_MAX && platform::Seek(handle, offset) == kErrorSuccess &&
         ReadFully(handle, buffer, static_cast<uint32_t>(bytes), &read) == kErrorSuccess &&
         read == bytes;
}

WinError WriteWholeSectors(FileHandle handle, const void* buffer, uint32_t sectorCount,
                           uint32_t sectorSize, uint32_t* sectorsWritten) {
  *sectorsWritten = 0;
  if (sectorSize == 0) return kErrorInvalidParameter;
  uint64_t done = 0;
  const WinError error = WritePieces(handle, static_cast<const uint8_t*>(buffer),
                                     uint64_t{sectorCount} * sectorSize, &done);
  *sectorsWritten = static_cast<uint32_t>(done / sectorSize);
  return error;
}

void UnreadableSectors::Add(uint64_t sector, uint64_t count) {
  if (count == 0) return;
  const bool continuesRun = sectorCount != 0 && sector == lastSector_ + 1;
  if (!continuesRun) {
    ++rangeCount;
    if (ranges.size() < kMaxListedRanges) ranges.push_back({sector, 0});
  }
  if (rangeCount <= kMaxListedRanges) ranges.back().count += count;
  sectorCount += count;
  lastSector_ = sector + count - 1;
}

WinError CopySectorsToFile(DiskCopyTask& task, const std::u16string& destination,
                           TickSource clock) {
  TaskHandlesCloser closer(task);
  task.unreadable = UnreadableSectors();
  const uint32_t sectorSize = task.sectorSize;
  if (sectorSize == 0 || task.sectorCount > UINT64_MAX / sectorSize ||
      task.startSector > UINT64_MAX / sectorSize ||
      task.sectorCount > UINT64_MAX / sectorSize - task.startSector) {
    return kErrorInvalidParameter;
  }
  // Creating the destination truncates it: never the source itself.
  if (IsSameFile(task.diskHandle, destination)) return kErrorInvalidParameter;
  CImageMap ownMap;
  CImageMap* map = task.map;
  if (map == nullptr) {
    ownMap.Reset({std::string(), task.startSector, task.sectorCount, sectorSize});
    map = &ownMap;
  }
  const ImageMapHeader& header = map->Header();
  if (header.firstSector != task.startSector || header.sectorCount != task.sectorCount ||
      header.sectorSize != sectorSize) {
    return kErrorInvalidParameter;
  }
  // Truncated on open: an image written over a larger old file must not keep
  // the old file's tail. A failed or cancelled copy leaves what was written;
  // an image that a map records is continued in place.
  const bool continued = map->Count(SectorState::Untried) != task.sectorCount;
  const WinError error = platform::OpenFile(
      destination, platform::Access::ReadWrite,
      continued ? platform::Disposition::OpenAlways : platform::Disposition::CreateAlways,
      &task.fileHandle);
  if (error != kErrorSuccess) return error;
  return ChunkCopier(task, *map, clock).Run();
}

WinError OpenCopyDisk(DiskCopyTask& task, uint32_t diskNumber, uint64_t startSector,
                      uint64_t sectorCount) {
  DiskGeometry geometry;
  WinError error = OpenDiskWithGeometry(diskNumber, &task.diskHandle, &geometry);
  if (error == kErrorSuccess) {
    task.sectorSize = SectorSizeOf(geometry);
    // A whole disk that reports no size at all is not ready; an empty image
    // of it would pass for a finished copy.
    error = FixCopyRange(task, startSector, sectorCount,
                         DiskSectorCount(task.diskHandle, geometry));
  }
  if (error != kErrorSuccess) CloseAndReset(task.diskHandle);
  return error;
}

WinError OpenCopySource(DiskCopyTask& task, const std::u16string& sourcePath,
                        uint64_t startSector, uint64_t sectorCount) {
  WinError error = platform::OpenFile(sourcePath, platform::Access::Read,
                                      platform::Disposition::OpenExisting, &task.diskHandle);
  if (error != kErrorSuccess) return error;
  // A device has its own sector size; an image file counts 512-byte sectors.
  DiskGeometry geometry;
  task.sectorSize = platform::GetDiskGeometry(task.diskHandle, &geometry) == kErrorSuccess
                        ? SectorSizeOf(geometry)
                        : kImageSectorSize;
  uint64_t bytes = 0;
  error = platform::GetFileSize(task.diskHandle, &bytes);
  if (error == kErrorSuccess) {
    error = FixCopyRange(task, startSector, sectorCount, bytes / task.sectorSize);
  }
  if (error != kErrorSuccess) CloseAndReset(task.diskHandle);
  return error;
}

WinError CopyDiskToFile(DiskCopyTask& task, uint32_t diskNumber, uint64_t startSector,
                        uint64_t sectorCount, const std::u16string& destination,
                        DiskCopyProgress progress, void* userData) {
  task.progress = progress;
  task.userData = userData;
  const WinError error = OpenCopyDisk(task, diskNumber, startSector, sectorCount);
  if (error != kErrorSuccess) return error;
  return CopySectorsToFile(task, destination);
}

WinError GetFileLength(const std::u16string& path, uint64_t* bytes) {
  ScopedHandle file;
  const WinError error = platform::OpenFile(path, platform::Access::Read,
                                            platform::Disposition::OpenExisting, file.Out());
  if (error != kErrorSuccess) return error;
  return platform::GetFileSize(file.Get(), bytes);
}

bool IsRemovableDisk(uint32_t diskNumber) {
  ScopedHandle disk;
  DiskGeometry geometry;
  return OpenDiskWithGeometry(diskNumber, disk.Out(), &geometry) == kErrorSuccess &&
         geometry.mediaType == platform::kMediaRemovable;
}

WinError GetDiskLength(uint64_t* bytes, uint32_t diskNumber) {
  ScopedHandle disk;
  const WinError error =
      platform::OpenPhysicalDisk(diskNumber, platform::Access::Read, disk.Out());
  if (error != kErrorSuccess) return error;
  return platform::GetDiskLengthInfo(disk.Get(), bytes);
}

WinError GetVolumeFreeBytes(uint64_t* bytes, char16_t driveLetter) {
  return platform::GetVolumeFreeBytes(driveLetter, bytes);
}

WinError GetVolumeFileSystem(std::u16string* name, char16_t driveLetter) {
  return platform::GetVolumeFileSystem(driveLetter, name);
}
