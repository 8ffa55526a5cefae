// The FAT quick scan of an image held in memory: boot sector, FAT, every
// directory and deleted entry, then listing, paths, search and preview.
#include <cstddef>
#include <cstdint>

#include "engines/fat/fat_quick_scan.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CFastFatRecovery engine;
  fuzz::ScanImage(engine, data, size);
  return 0;
}
