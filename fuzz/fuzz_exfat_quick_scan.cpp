// The exFAT quick scan of an image held in memory: boot region (and its
// backup), FAT, bitmap, every directory and entry set, then listing, paths,
// search and preview.
#include <cstddef>
#include <cstdint>

#include "engines/exfat/exfat_quick_scan.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CFastExfatRecovery engine;
  fuzz::ScanImage(engine, data, size);
  return 0;
}
