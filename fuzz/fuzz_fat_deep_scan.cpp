// The FAT deep scan of an image held in memory: the boot layout, every
// sector offered in ascending order as the composite deep scan offers it
// (folder-start test first, then the directory-data test), the final pass,
// then listing, paths, search and preview.
#include <cstddef>
#include <cstdint>

#include "engines/fat/fat_deep_scan.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::UseScratchDataFolder();
  fuzz::MemoryImage image(data, size);
  if (!image.ok()) return 0;
  CProfessionalFatRecovery engine;
  if (engine.OpenImage(image.path().c_str(), 1) != 0) return 0;
  if (engine.BeginDeepLog(nullptr) != 0) return 0;
  engine.RegisterBootLayout();
  const size_t sectorBytes = engine.BytesPerSector();
  for (size_t at = 0; at + sectorBytes <= size; at += sectorBytes) {
    const uint8_t* sector = data + at;
    if (engine.IsFolderStartSector(sector)) {
      engine.OnFolderStartSector(sector, at / sectorBytes);
    } else if (engine.IsDirectoryDataSector(sector)) {
      engine.OnDirectoryDataSector(sector, at / sectorBytes);
    }
  }
  engine.FinishDeepScan();
  fuzz::ExerciseResults(engine);
  return 0;
}
