// Drives the deep NTFS engine the way the composite deep scan's pass does:
// the sectors of the given ranges in ascending order, read in 64 KiB
// chunks; each sector that passes the candidate test is handed to the
// engine with the bytes left in the chunk, then the folder pass runs.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engines/ntfs/ntfs_deep_scan.h"

namespace test_support {

struct SectorRange {
  uint64_t first = 0;  // absolute sector
  uint64_t count = 0;
};

// Begins a new deep log, passes over `ranges` of `image` (the whole image
// when empty) and runs the folder pass. Returns the first log error, or the
// folder pass's result.
WinError DriveNtfsDeepScan(CProfessionalNtfsRecovery& engine, const std::u16string& image,
                           std::vector<SectorRange> ranges = {});

// The free extents of an NTFS image as its quick engine's bitmap gives them
// (what the composite scans on a recognised volume).
std::vector<SectorRange> NtfsFreeExtents(const std::u16string& image);

// Every entry an engine lists, by its path below the root ("a/b/c", UTF-8),
// walked through ListFolder from the root down.
std::map<std::string, FoundEntry> CollectFoundTree(IFileRecoveryParse& engine);

}  // namespace test_support
