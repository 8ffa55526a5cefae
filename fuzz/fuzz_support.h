// Shared pieces of the fuzz targets: an image held in memory that the engines
// open by path like any image file, and a scratch application-data folder in
// memory for the scan logs a target makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engines/engine_contract.h"

namespace fuzz {

// The bytes of one input as an image file: an anonymous in-memory file whose
// /proc/self/fd path every open of the core accepts. Closed on destruction.
class MemoryImage {
 public:
  MemoryImage(const uint8_t* data, size_t size);
  ~MemoryImage();
  MemoryImage(const MemoryImage&) = delete;
  MemoryImage& operator=(const MemoryImage&) = delete;

  bool ok() const { return fd_ >= 0; }
  const std::u16string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::u16string path_;
};

// Points VARNELLE_DATA_DIR at a folder in memory (made once per process) and
// empties the scan folders left by the previous input, so every input starts
// from the same state and memory stays flat.
void UseScratchDataFolder();

// Walks what an engine found, the way the result views and the search job
// do: every folder's listing down to a bounded depth, each entry's path and
// count, and a search by extension.
void ExerciseResults(IFileRecoveryParse& engine);

// Runs one engine over an image: open, scan, then ExerciseResults.
void ScanImage(IFileRecoveryParse& engine, const uint8_t* data, size_t size);

// A sector-sized copy of the input padded with zeros (for parsers that need a
// whole sector or record).
std::vector<uint8_t> PaddedCopy(const uint8_t* data, size_t size, size_t minimum);

}  // namespace fuzz
