/*
 * Every method except OpenDisk and LoadAllocationMap ignores its arguments and returns success or
 * zero. A quick scan of an ext volume therefore ends at once with nothing found, and callers see
 * no error.
 */
#include "engines/fast_ext_recovery.h"

// Succeeds without opening anything, so IsDiskOpen stays false after an image is "opened".
WinError CFastExtRecovery::OpenImage(const char16_t*, uint16_t) { return kErrorSuccess; }

WinError CFastExtRecovery::OpenDisk(uint32_t disk, uint64_t firstSector, uint64_t sectorCount,
                                    uint16_t) {
  // The range is stored before the open, so FirstSector and SectorCount report the request even
  // when opening fails.
  firstSector_ = firstSector;
  sectorCount_ = sectorCount;
  // The handle is opened read-only and lands in disk_, which backs IsDiskOpen; the platform error
  // is passed through unchanged.
  return platform::OpenPhysicalDisk(disk, platform::Access::Read, disk_.Receive());
}

WinError CFastExtRecovery::SetCallbacks(ScanProgressFn, FileProgressFn, void*, int32_t) {
  return kErrorSuccess;
}

WinError CFastExtRecovery::Scan(const char16_t*) { return kErrorSuccess; }

WinError CFastExtRecovery::ListFolder(const FoundEntry*, uint32_t, std::vector<FoundEntry>*) {
  return kErrorSuccess;
}

WinError CFastExtRecovery::CountFiles(const FoundEntry*, uint32_t, uint32_t*) {
  return kErrorSuccess;
}

// Zero, in keeping with a Scan that records nothing.
uint64_t CFastExtRecovery::GetEntryCount() { return 0; }

WinError CFastExtRecovery::GetEntryPath(const FoundEntry*, char16_t*, uint32_t) {
  return kErrorSuccess;
}

WinError CFastExtRecovery::Restore(const FoundEntry*, const char16_t*, uint32_t) {
  return kErrorSuccess;
}

// No allocation map: 0, outputs untouched.
int32_t CFastExtRecovery::NextFreeExtent(uint64_t*, uint64_t*) { return 0; }

WinError CFastExtRecovery::SetSearchCallback(SearchProgressFn, void*) { return kErrorSuccess; }

int32_t CFastExtRecovery::Search(const char16_t*, std::vector<SearchHit>*) { return 0; }

// No allocation map to load: the deep scan sees the failure and scans the
// whole volume.
WinError CFastExtRecovery::LoadAllocationMap() { return kErrorNotSupported; }

WinError CFastExtRecovery::ExtractForPreview(const FoundEntry*, char16_t*, uint8_t*, uint32_t*,
                                             PreviewProgressFn, void*) {
  return kErrorSuccess;
}
