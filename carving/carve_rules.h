// Identification of a carvable file at a sector and the measurement of its
// length: the probes in table order, then the type's structure walk (an
// exact length from the file's own structure) or, when the walk cannot
// tell, the type's size rule (a length field, an end marker, or a forward
// scan up to the next recognisable thing within a budget).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "carving/carve_context.h"
#include "carving/signature_table.h"
#include "storage/sector_source.h"

// The deep scan's progress, handed to the size rules so that their reading
// ahead shows in the scan window.
struct CarveProgressState {
  uint64_t sectorsDone = 0;
  uint64_t sectorsTotal = 0;
  int32_t secondsLeft = -1;
  uint64_t filesFound = 0;
};

// A file found at a sector.
struct CarvedFileInfo {
  std::string name;  // "<start sector>.<extension of the type's first row>"
  uint32_t type = kTypeNotRecognized;
  uint64_t size = 0;  // bytes
};

// Whether a carvable file begins in `bytes` (n bytes, the sector at
// `startSector` of `source`): 0 and `out` filled when it does; 87 when no
// probe recognises the sector or its type is never carved; 13 when a probe
// does but the type's structure walk fails within the first sector (a
// header followed by no file: junk, not offered); -9527 when the user
// cancelled while the file was measured.
int32_t IdentifyFileAtSector(CarveContext& context, uint32_t sectorSize, const SectorSource* source,
                             const uint8_t* bytes, size_t n, uint64_t startSector,
                             const CarveProgressState& progress, CarvedFileInfo* out);
// The same on the process-wide context.
int32_t IdentifyFileAtSector(uint32_t sectorSize, const SectorSource* source, const uint8_t* bytes,
                             size_t n, uint64_t startSector, const CarveProgressState& progress,
                             CarvedFileInfo* out);

// Whether a sector holds file-system metadata: NTFS file, index and log
// records, the attribute definition table, a FAT/NTFS/exFAT boot sector, or
// FAT directory entries.
bool IsFileSystemStructure(const uint8_t* bytes, size_t n);

// The index of the first sector of `chunk` (`sectors` sectors of the
// context's sector size) at which another known file or a file-system
// structure begins, or `sectors` when none does. Moves the context's running
// sector on by one for each sector examined. `ignoreMpeg`: a sector that the
// MPEG probe recognises does not count as a file start.
uint32_t FindNextFileStart(CarveContext& context, const uint8_t* chunk, uint32_t sectors,
                           bool ignoreMpeg);

// Reports the reading ahead of a size rule (`sectorsRead` so far) through
// the deep scan's progress callback; the answer is remembered in the context
// and returned (non-zero: stop).
int32_t ReportRuleProgress(CarveContext& context, uint64_t sectorsRead);
