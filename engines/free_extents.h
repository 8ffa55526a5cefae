// The walk over a volume's free extents through its quick engine's
// NextFreeExtent, safe against engines that keep no map and against answers
// that would never end: the walk stops when the engine answers 0 ("no map"),
// gives a length of 0, or gives a run that does not lie after the previous
// one inside the volume. The deep scan's pass reads these extents, or the
// whole volume when the engine keeps no map.
#pragma once

#include <cstdint>

#include "engines/engine_contract.h"
#include "engines/read_ahead.h"

class CFreeExtentWalk {
 public:
  // `volumeSectors` is the volume's length; positions count from its start.
  CFreeExtentWalk(IFileRecoveryParse& engine, uint64_t volumeSectors)
      : engine_(engine), volumeSectors_(volumeSectors) {}

  // The next free run (sectors from the volume's start); false at the end.
  bool Next(ReadExtent* extent);
  // Whether the engine answered the first question with a map.
  bool EngineHasMap() const { return hasMap_; }

 private:
  IFileRecoveryParse& engine_;
  uint64_t volumeSectors_;
  uint64_t position_ = 0;
  bool ended_ = false;
  bool hasMap_ = false;
};

// Loads the engine's allocation map: true when the pass can walk free
// extents (LoadAllocationMap gave 0 and NextFreeExtent answers with a map),
// false when the whole volume is to be scanned (no engine, no map, or a map
// that failed to load).
bool LoadFreeSpaceMap(IFileRecoveryParse* engine);

// The sum of the free runs' lengths: the pass's total.
uint64_t CountFreeSectors(IFileRecoveryParse& engine, uint64_t volumeSectors);
