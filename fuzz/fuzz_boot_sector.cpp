// Boot-sector classification: the first 16 KiB of a volume decide whether it
// is NTFS, exFAT, FAT, ext or unrecognised.
#include <cstddef>
#include <cstdint>

#include "engines/boot_sector.h"
#include "engines/exfat/exfat_format.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ClassifyVolume(data, size);
  const auto sector = fuzz::PaddedCopy(data, size, 512);
  IsNtfsBootSector(sector.data(), size);
  IsFatBootSector(sector.data(), size);
  IsBitLockerVolume(sector.data(), size);
  ExfatGeometry geometry;
  ParseExfatBootSector(data, size, &geometry);
  ExfatBootRegionChecksumMatches(data, size);
  ExfatEntrySet set;
  ParseExfatEntrySet(data, size, &set);
  return 0;
}
