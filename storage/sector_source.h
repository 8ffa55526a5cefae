// Raw access to a physical disk or an image file, sector by sector, and the
// copy of a disk range into an image file. Synchronous, uncached, one handle
// per open source.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/calling_convention.h"
#include "platform/platform.h"
#include "storage/image_map.h"

// One open source. The sector size is not part of it: every read names the
// sector size it uses; an image counts its sectors in 512-byte units.
// `firstByte` is where the source's sector 0 lies in the file: 0, except for
// a volume that is a range of an image file (see ImageRangePath).
// An image file is also mapped read-only where the system allows it
// (`view`, the whole file): reads of data the system holds in memory
// already are then served from the view, without a system call, and the
// deep scan's pass looks at them in place (ViewSectors). Not copyable: the
// handle and the view belong to one source.
struct SectorSource {
  SectorSource() = default;
  SectorSource(const SectorSource&) = delete;
  SectorSource& operator=(const SectorSource&) = delete;

  platform::FileHandle handle = platform::kInvalidHandle;
  uint64_t totalSectors = 0;
  uint64_t firstByte = 0;
  const uint8_t* view = nullptr;
  uint64_t viewBytes = 0;
  // The windows of the view (numbers + 1 of its 256 KiB stretches, 0 =
  // none) last found in memory, so that reads near them do not ask the
  // system again; only these are kept mapped. A source is used by one
  // thread at a time.
  static constexpr size_t kRememberedWindows = 16;
  mutable uint64_t residentWindows[kRememberedWindows] = {};
  mutable size_t nextWindowSlot = 0;
  // What the system said of the file's holes, for the last few places asked
  // about (byte offsets): a hole [holeStart, dataStart), then stored data
  // [dataStart, dataEnd); an empty slot has dataEnd 0. `holesUnknown`: the
  // system cannot tell (a disk), every byte counts as data.
  struct FileStretch {
    uint64_t holeStart = 0;
    uint64_t dataStart = 0;
    uint64_t dataEnd = 0;
  };
  static constexpr size_t kRememberedStretches = 4;
  mutable FileStretch stretches[kRememberedStretches] = {};
  mutable size_t nextStretchSlot = 0;
  mutable bool holesUnknown = false;
};

// Closes the source's handle (if open) and resets it.
void CloseSource(SectorSource& source);

// Opens physical disk N for reading only, shared; totalSectors from the
// length query, or from the geometry when that gives nothing. A source is
// never written, so a write-protected card reads like any other.
WinError OpenDiskSource(SectorSource& source, uint32_t diskNumber);
// Opens an image file (or a block device) for reading only, shared;
// totalSectors = size / 512. A path made by ImageRangePath opens that range
// of the image as the source: its sector 0 is the range's first sector and
// totalSectors its length (87 when the range does not lie inside the file).
WinError OpenImageSource(SectorSource& source, const std::u16string& path);

// A volume inside an image file (a partition or a stretch of unallocated
// space of a whole-disk image), in 512-byte sectors, named as one path so
// that every engine opens it through OpenImage like a whole image. The form
// is the image path, a U+001F separator (a character no Windows file name
// may hold), then "first+count" in decimal.
std::u16string ImageRangePath(const std::u16string& imagePath, uint64_t firstSector,
                              uint64_t sectorCount);
// Splits such a path; a plain path gives itself with first 0 and count 0
// (the whole file) and returns false.
bool SplitImageRangePath(const std::u16string& path, std::u16string* imagePath,
                         uint64_t* firstSector, uint64_t* sectorCount);

// The sectors of `sectorSize` bytes that `bytes` fill (the last one partly),
// without the wrap of rounding up near 2^64.
inline uint64_t SectorsHolding(uint64_t bytes, uint32_t sectorSize) {
  return bytes / sectorSize + (bytes % sectorSize != 0 ? 1 : 0);
}

// Reads `count` sectors of `sectorSize` bytes from `start`. 87 without any I/O
// when the range passes totalSectors; 30 when a read fails or delivers
// nothing, with *sectorsRead telling how many whole sectors did arrive.
WinError ReadSectors(const SectorSource& source, void* buffer, uint64_t start, uint32_t count,
                     uint32_t sectorSize, uint32_t* sectorsRead);

// The `count` sectors from `start` in place, when the source has a view and
// they are in memory now, or when they lie in a hole of the file (a shared
// block of zeros, for up to 64 KiB); null otherwise (read them with
// ReadSectors, which reports what cannot be read). Valid until the source is
// closed.
const uint8_t* ViewSectors(const SectorSource& source, uint64_t start, uint32_t count,
                           uint32_t sectorSize);

// How many of the `count` sectors from `start` are known to read as zeros
// without being read, because they lie in a hole of a sparse image file; 0
// when the first of them holds stored data or when the system cannot tell
// (a disk, a file system without holes). Asks the system once per stretch.
uint64_t KnownZeroSectors(const SectorSource& source, uint64_t start, uint64_t count,
                          uint32_t sectorSize);

// Flushes the cached writes of the volume with this drive letter; failures
// are ignored (a partition without letter does nothing). It opens the volume
// for writing, so it is never called on a source being scanned or copied.
void FlushVolume(char16_t driveLetter);

// Reads / writes from the handle's current position in pieces of at most
// 64 KiB. A failed or empty read ends the read with 30; a failed or empty
// write ends the write with the system error.
WinError ReadWholeSectors(platform::FileHandle handle, void* buffer, uint32_t sectorCount,
                          uint32_t sectorSize, uint32_t* sectorsRead);
WinError ReadFully(platform::FileHandle handle, void* buffer, uint32_t byteCount,
                   uint32_t* bytesRead);
// Reads `bytes` bytes at byte `offset` of the handle; false unless all were read.
bool ReadBytesAt(platform::FileHandle handle, uint64_t offset, uint8_t* buffer, size_t bytes);
WinError WriteWholeSectors(platform::FileHandle handle, const void* buffer, uint32_t sectorCount,
                           uint32_t sectorSize, uint32_t* sectorsWritten);

// Progress of a disk copy; a non-zero answer stops the copy and becomes its
// result (-9527 to cancel). secondsLeft is -1 until the first estimate.
using DiskCopyProgress = int32_t(VARNELLE_CALLBACK*)(void* userData, int32_t percent, uint64_t sectorsDone,
                                     uint64_t sectorsTotal, int32_t secondsLeft);

// A run of consecutive sectors.
struct SectorRange {
  uint64_t first = 0;
  uint64_t count = 0;
};

// The sectors of a copy that could not be read and were written as zeros.
struct UnreadableSectors {
  // Only the first runs are listed: a dying disk must not make the list
  // grow without bound.
  static constexpr size_t kMaxListedRanges = 1000;
  uint64_t sectorCount = 0;          // every unreadable sector
  uint64_t rangeCount = 0;           // every run of them
  std::vector<SectorRange> ranges;   // the first kMaxListedRanges runs, in order
  // Records `count` more sectors from `sector`; sectors come in increasing
  // order.
  void Add(uint64_t sector, uint64_t count = 1);

 private:
  uint64_t lastSector_ = 0;
};

// State of one copy of a disk range into a file; single use.
struct DiskCopyTask {
  uint32_t sectorSize = 512;
  uint64_t startSector = 0;
  uint64_t sectorCount = 0;  // 0 = the whole disk
  platform::FileHandle diskHandle = platform::kInvalidHandle;
  platform::FileHandle fileHandle = platform::kInvalidHandle;
  DiskCopyProgress progress = nullptr;
  void* userData = nullptr;
  // Filled by the copy: the sectors that are zeros in the image because
  // they could not be read (absolute numbers on the source); with a map,
  // every sector the map has as bad when the copy ends.
  UnreadableSectors unreadable;
  // When set, the copy follows this map, which must be a map of the task's
  // range: it copies only the sectors the map has as untried (and those it
  // has as bad, with retryBad), into a destination that it does not
  // truncate once the map records anything, and marks every sector it
  // reaches done or bad. With mapPath the map is saved there when the copy
  // starts, about every second and when it ends, each time after the image
  // is forced to the disk, so the saved map never claims more than the
  // image holds. Not owned.
  CImageMap* map = nullptr;
  std::u16string mapPath;
  bool retryBad = false;
};

// Copies `sectorCount` sectors (0 = from `startSector` to the end of the
// disk) of disk N from `startSector` into `destination`. The disk is only
// read. A chunk that cannot be read is read again sector by sector; a sector
// that still fails is written as zeros and listed in task.unreadable, and the
// copy goes on. Returns 0 when every sector was copied, kErrorPartialCopy
// when all were written but some as zeros, the progress answer when it
// stopped the copy, or the first other error (the file keeps what was
// written). A task with a map copies what its map leaves to do (see
// DiskCopyTask::map).
WinError CopyDiskToFile(DiskCopyTask& task, uint32_t diskNumber, uint64_t startSector,
                        uint64_t sectorCount, const std::u16string& destination,
                        DiskCopyProgress progress, void* userData);

// Opens a copy's source for reading only and fixes task.sectorSize (the
// device's bytes per sector; 512 for an image file), task.startSector and
// task.sectorCount (0: to the end of the source). 87 when the range passes
// the source's end. On failure no handle stays open.
WinError OpenCopyDisk(DiskCopyTask& task, uint32_t diskNumber, uint64_t startSector,
                      uint64_t sectorCount);
WinError OpenCopySource(DiskCopyTask& task, const std::u16string& sourcePath,
                        uint64_t startSector, uint64_t sectorCount);

// The copy loop of CopyDiskToFile, on a source that is already open:
// task.diskHandle (any file or device), task.sectorSize and task.sectorCount
// (already resolved, not 0 = whole disk) must be set. Creates or truncates
// `destination` (never the source itself: 87; a task whose map records
// copied or bad sectors keeps it as it is), copies, and closes both handles
// on every exit. `clock` stands in for the tick count (tests).
using TickSource = uint32_t (*)();
WinError CopySectorsToFile(DiskCopyTask& task, const std::u16string& destination,
                           TickSource clock = platform::TickCount);

// Device queries for the user interface; each opens what it needs and
// releases it again.
WinError GetFileLength(const std::u16string& path, uint64_t* bytes);
bool IsRemovableDisk(uint32_t diskNumber);
WinError GetDiskLength(uint64_t* bytes, uint32_t diskNumber);
WinError GetVolumeFreeBytes(uint64_t* bytes, char16_t driveLetter);
WinError GetVolumeFileSystem(std::u16string* name, char16_t driveLetter);
