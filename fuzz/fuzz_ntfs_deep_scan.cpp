// The deep NTFS engine over an image held in memory, driven as the deep
// scan's pass drives it: every sector in 64 KiB chunks, candidates parsed
// with the bytes left in their chunk (a record cut by the chunk's end is
// read again from the image), then the folder pass, listing, paths, search
// and preview.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engines/ntfs/ntfs_deep_scan.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kSectorBytes = 512;
  constexpr size_t kChunkBytes = 65536;
  fuzz::UseScratchDataFolder();
  fuzz::MemoryImage image(data, size);
  if (!image.ok()) return 0;
  CProfessionalNtfsRecovery engine;
  if (engine.OpenImage(image.path().c_str(), 1) != kErrorSuccess ||
      engine.BeginDeepLog(nullptr) != kErrorSuccess) {
    return 0;
  }
  for (size_t chunk = 0; chunk + kSectorBytes <= size; chunk += kChunkBytes) {
    const size_t bytes = std::min(kChunkBytes, size - chunk) / kSectorBytes * kSectorBytes;
    for (size_t at = 0; at < bytes; at += kSectorBytes) {
      const uint8_t* sector = data + chunk + at;
      if (engine.IsCandidateRecord(sector, bytes - at)) {
        engine.ParseCandidateRecord(sector, bytes - at, (chunk + at) / kSectorBytes);
      }
    }
  }
  engine.RunFolderPass();
  fuzz::ExerciseResults(engine);
  return 0;
}
