// The progress figures of the deep scan's pass: the percent it reports with
// weight 90 (10 to 110, so the bar runs from 9 to 99 percent after the quick
// phase) and the estimate of the time left. Both stay defined for a pass
// with nothing to scan and for counts past the total (a resumed pass).
#pragma once

#include <cstdint>

// done x 100 / total + 10, done taken as at most total; 0 when total is 0.
int32_t PassProgressPercent(uint64_t sectorsDone, uint64_t totalSectors);

// Seconds left at the rate so far: (total - done) x bytesPerSector / rate,
// rate = done x bytesPerSector / elapsed seconds (0 taken as 1 byte/s);
// 0 when nothing is left, -1 (no estimate) before a whole second passed.
int32_t PassSecondsLeft(uint64_t sectorsDone, uint64_t totalSectors, uint32_t bytesPerSector,
                        uint64_t elapsedMs);
