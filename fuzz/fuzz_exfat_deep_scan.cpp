// The exFAT deep part on an image held in memory: the boot layout, every
// sector offered in ascending order as the composite deep scan offers it,
// the final filing into folders, then listing, paths, search and preview.
#include <cstddef>
#include <cstdint>

#include "engines/exfat/exfat_deep_scan.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::UseScratchDataFolder();
  fuzz::MemoryImage image(data, size);
  if (!image.ok()) return 0;
  CProfessionalExfatRecovery engine;
  if (engine.OpenImage(image.path().c_str(), 1) != 0) return 0;
  if (engine.BeginDeepLog(nullptr) != 0) return 0;
  engine.RegisterBootLayout();
  constexpr size_t kSectorBytes = 512;
  for (size_t at = 0; at + kSectorBytes <= size; at += kSectorBytes)
    engine.OnSector(data + at, size - at, at / kSectorBytes);
  engine.FinishDeepScan();
  fuzz::ExerciseResults(engine);
  return 0;
}
