// The carver as the deep scan drives it: every sector of the input offered
// in ascending order, skipping what a carved file consumed, with the input
// behind it as the source its size rules and structure walks read on from;
// then restore of what was carved into memory, as the preview does.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "carving/file_type_recovery.h"
#include "fuzz/fuzz_support.h"
#include "storage/sector_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 512) return 0;
  fuzz::UseScratchDataFolder();
  fuzz::MemoryImage image(data, size);
  if (!image.ok()) return 0;
  CFileTypeRecovery carver;
  if (carver.OpenImage(image.path().c_str(), 1000) != 0) return 0;
  SectorSource source;
  if (OpenImageSource(source, image.path()) != 0) return 0;
  carver.ResetCarveState();
  const uint64_t sectors = size / 512;
  uint64_t filesFound = 0;
  for (uint64_t sector = 0; sector < sectors;) {
    uint64_t consumed = 1;
    carver.CarveSector(512, data + sector * 512, (sectors - sector) * 512, sector, sector, sectors,
                       -1, &source, &consumed, &filesFound);
    sector += consumed == 0 ? 1 : consumed;
  }
  fuzz::ExerciseResults(carver);
  CloseSource(source);
  return 0;
}
