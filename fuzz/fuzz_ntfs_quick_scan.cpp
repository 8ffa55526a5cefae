// The NTFS quick scan of an image held in memory: boot sector, $MFT runs,
// bitmap, every record, the folder chains, then listing, paths, search and
// preview.
#include <cstddef>
#include <cstdint>

#include "engines/ntfs/ntfs_quick_scan.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CFastNtfsRecovery engine;
  fuzz::ScanImage(engine, data, size);
  return 0;
}
