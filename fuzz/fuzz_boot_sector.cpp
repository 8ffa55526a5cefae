// Boot-sector classification: the first 16 KiB of a volume decide whether it
// is NTFS, exFAT, FAT, ext or unrecognised; an exFAT volume's label and
// up-case table are read from the same bytes.
#include <algorithm>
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
  if (ParseExfatEntrySet(data, size, &set)) ExfatNameHashAgrees(set, ExfatUpcase());
  ExfatUpcase upcase;
  upcase.Load(data, size, ExfatUpcaseChecksum(data, size));
  ExfatLabelOfRoot(data, size);
  ReadExfatVolumeLabel(data, size, [&](uint64_t offset, uint8_t* buffer, size_t bytes) {
    if (offset > size || bytes > size - offset) return false;
    std::copy(data + offset, data + offset + bytes, buffer);
    return true;
  });
  return 0;
}
