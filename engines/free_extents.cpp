/*
 * Walks a volume's free runs through its quick engine, one run per call, keeping where the next
 * question starts between calls. That one walk serves both to check whether the engine keeps a map
 * and to add up the free sectors.
 */
#include "engines/free_extents.h"

bool CFreeExtentWalk::Next(ReadExtent* extent) {
  if (ended_) return false;
  uint64_t position = position_;
  uint64_t count = 0;
  hasMap_ = engine_.NextFreeExtent(&position, &count) != 0;
  // A run must start at or after the asked position and end inside the volume.
  if (!hasMap_ || count == 0 || position < position_ || position >= volumeSectors_ ||
      count > volumeSectors_ - position) {
    ended_ = true;
    return false;
  }
  extent->firstSector = position;
  extent->sectorCount = count;
  // The next question starts after this run. An engine that hands back the same run again
  // therefore fails the position check on the next call and ends the walk.
  position_ = position + count;
  return true;
}

bool LoadFreeSpaceMap(IFileRecoveryParse* engine) {
  if (engine == nullptr || engine->LoadAllocationMap() != kErrorSuccess) return false;
  uint64_t position = 0;
  uint64_t count = 0;
  return engine->NextFreeExtent(&position, &count) != 0;
}

uint64_t CountFreeSectors(IFileRecoveryParse& engine, uint64_t volumeSectors) {
  CFreeExtentWalk walk(engine, volumeSectors);
  uint64_t total = 0;
  ReadExtent extent;
  while (walk.Next(&extent)) total += extent.sectorCount;
  return total;
}
