// The content check the FAT engine asks about a file's first data sector:
// 1 when the bytes agree with the type the extension names (or the type is
// not known), 0 when they do not.
#pragma once

#include <cstdint>
#include <functional>

#include "engines/found_entry.h"

#include "storage/sector_source.h"

using ContentCheckFn = int32_t (*)(const uint8_t* sector, uint32_t bytes, const char* extension,
                                   const SectorSource* source, uint32_t sectorSize,
                                   uint64_t sectorNumber);

// The signature probes' answer (the default check of the FAT engines).
int32_t ProbeFileContent(const uint8_t* sector, uint32_t bytes, const char* extension,
                         const SectorSource* source, uint32_t sectorSize, uint64_t sectorNumber);

// The condition of a found file by its first data sector, as the FAT and
// exFAT engines judge it: intact for a file without an extension or
// without data; not intact when it has data but no usable first cluster
// (`hasFirstCluster`); else the check's answer on the sector that
// `readFirst` reads into its buffer of `sectorBytes` (intact when it cannot
// be read). `absoluteSector` is that sector on `source`, for checks that
// read on.
uint32_t CheckFirstSectorContent(const FoundEntry& record, bool hasFirstCluster,
                                 uint32_t sectorBytes,
                                 const std::function<bool(uint8_t* sector)>& readFirst,
                                 ContentCheckFn check, const SectorSource* source,
                                 uint64_t absoluteSector);
