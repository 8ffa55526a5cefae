// Drives the FAT deep engine in tests the way the composite deep scan does:
// a fresh deep log, the boot layout, then the source's sectors in ascending
// order (each offered to the folder-start test first, then to the
// directory-data test), then the final pass.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engines/fat/fat_deep_scan.h"
#include "scanlog/scan_history.h"
#include "storage/sector_source.h"
#include "tests/test_support.h"

namespace fat_deep_test {

// A range of sectors to offer: first sector and count.
using SectorRange = std::pair<uint64_t, uint64_t>;

// Offers the sectors of `ranges` (ascending, not overlapping) of `path`,
// read in 64 KiB chunks as the composite reads them.
inline void OfferSectors(CProfessionalFatRecovery& engine, const std::u16string& path,
                         const std::vector<SectorRange>& ranges) {
  SectorSource source;
  ASSERT_EQ(OpenImageSource(source, path), 0);
  const uint32_t sectorBytes = engine.BytesPerSector();
  const uint32_t chunk = 65536 / sectorBytes;
  std::vector<uint8_t> buffer(65536);
  for (const SectorRange& range : ranges) {
    for (uint64_t at = range.first; at < range.first + range.second;) {
      const uint32_t count =
          static_cast<uint32_t>(std::min<uint64_t>(chunk, range.first + range.second - at));
      uint32_t got = 0;
      ReadSectors(source, buffer.data(), at, count, sectorBytes, &got);
      for (uint32_t i = 0; i < got; ++i) {
        const uint8_t* sector = buffer.data() + size_t(i) * sectorBytes;
        if (engine.IsFolderStartSector(sector)) {
          ASSERT_EQ(engine.OnFolderStartSector(sector, at + i), 0);
        } else if (engine.IsDirectoryDataSector(sector)) {
          ASSERT_EQ(engine.OnDirectoryDataSector(sector, at + i), 0);
        }
      }
      at += count;  // an unreadable chunk is skipped whole
    }
  }
  CloseSource(source);
}

// A whole deep scan of an image (or of `ranges` of it) into a fresh
// application-data folder.
inline void RunDeepScan(CProfessionalFatRecovery& engine, const std::u16string& path,
                        std::vector<SectorRange> ranges = {}) {
  test_support::UseFreshDataFolder();
  ReloadScanHistory();
  ASSERT_EQ(engine.BeginDeepLog(nullptr), 0);
  ASSERT_EQ(engine.RegisterBootLayout(), 0);
  if (ranges.empty()) {
    uint64_t bytes = 0;
    ASSERT_EQ(GetFileLength(path, &bytes), 0);
    ranges.push_back({0, bytes / engine.BytesPerSector()});
  }
  OfferSectors(engine, path, ranges);
  ASSERT_EQ(engine.FinishDeepScan(), 0);
}

}  // namespace fat_deep_test
