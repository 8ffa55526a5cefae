/*
 * Turns a pass's sector counts into the percent shown and an estimate of the seconds left; both
 * depend on their arguments alone.
 */
#include "engines/pass_progress.h"

#include <algorithm>

int32_t PassProgressPercent(uint64_t sectorsDone, uint64_t totalSectors) {
  if (totalSectors == 0) return 0;
  const uint64_t done = std::min(sectorsDone, totalSectors);
  // done x 100 would wrap for counts above 2^57; such totals lose nothing by
  // being divided first.
  const uint64_t percent = totalSectors > UINT64_MAX / 100 ? done / (totalSectors / 100)
                                                           : done * 100 / totalSectors;
  // Example: 250 of 1000 sectors gives 25, returned as 35.
  return static_cast<int32_t>(std::min<uint64_t>(percent, 100)) + 10;
}

int32_t PassSecondsLeft(uint64_t sectorsDone, uint64_t totalSectors, uint32_t bytesPerSector,
                        uint64_t elapsedMs) {
  if (sectorsDone >= totalSectors) return 0;
  const uint64_t elapsed = elapsedMs / 1000;
  if (elapsed == 0) return -1;
  const long double rate = std::max<long double>(
      1.0L, static_cast<long double>(sectorsDone) * bytesPerSector / static_cast<long double>(elapsed));
  const long double left =
      static_cast<long double>(totalSectors - sectorsDone) * bytesPerSector / rate;
  // Example: 1000 sectors of 512 bytes in 10 s is 51200 bytes/s; with 3000 in all, the 2000 left
  // take 20 s. Anything from INT32_MAX up is capped.
  return left >= 2147483647.0L ? INT32_MAX : static_cast<int32_t>(left);
}
