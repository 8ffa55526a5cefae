/*
 * Drives the deep NTFS engine over an image the way the composite deep scan does, then reads back
 * what it found. DriveNtfsDeepScan opens a fresh deep log, reads the given sector ranges in 64 KiB
 * chunks and feeds each candidate record to the engine before running the folder pass.
 * NtfsFreeExtents asks the quick engine's allocation map for free extents to use as those ranges.
 * CollectFoundTree walks the engine's listing from the root into a map keyed by path.
 */
#include "tests/ntfs_deep_driver.h"

#include <algorithm>
#include <functional>

#include "engines/ntfs/ntfs_quick_scan.h"
#include "storage/sector_source.h"
#include "tests/test_support.h"

namespace test_support {

namespace {

constexpr uint32_t kChunkBytes = 65536;

}  // namespace

WinError DriveNtfsDeepScan(CProfessionalNtfsRecovery& engine, const std::u16string& image,
                           std::vector<SectorRange> ranges) {
  WinError result = engine.BeginDeepLog(nullptr);
  if (result != kErrorSuccess) return result;
  SectorSource source;
  result = OpenImageSource(source, image);
  if (result != kErrorSuccess) return result;
  // An empty range list means the whole image, from sector 0 to its last sector.
  if (ranges.empty()) ranges.push_back({0, source.totalSectors});
  const uint32_t sectorBytes = engine.BytesPerSector();
  std::vector<uint8_t> chunk(kChunkBytes);
  for (const SectorRange& range : ranges) {
    for (uint64_t done = 0; done < range.count;) {
      // With 512-byte sectors a chunk holds 65536 / 512 = 128 sectors; the last chunk of a range
      // is cut to what remains.
      const uint32_t sectors = static_cast<uint32_t>(
          std::min<uint64_t>(kChunkBytes / sectorBytes, range.count - done));
      uint32_t got = 0;
      ReadSectors(source, chunk.data(), range.first + done, sectors, sectorBytes, &got);
      for (uint32_t i = 0; i < got; ++i) {
        const uint8_t* sector = chunk.data() + uint64_t{i} * sectorBytes;
        // A record may span the sectors after this one, so the engine gets every byte read from
        // here to the chunk's end. For example, with got = 128 and i = 126 that is 2 x 512 = 1024
        // bytes.
        const size_t left = uint64_t{got - i} * sectorBytes;
        if (!engine.IsCandidateRecord(sector, left)) continue;
        engine.ParseCandidateRecord(sector, left, range.first + done + i);
        // The first log error stops the pass, and the source is closed before it is returned.
        if (engine.LogError() != kErrorSuccess) {
          CloseSource(source);
          return engine.LogError();
        }
      }
      done += sectors;
    }
  }
  CloseSource(source);
  return engine.RunFolderPass();
}

std::vector<SectorRange> NtfsFreeExtents(const std::u16string& image) {
  std::vector<SectorRange> ranges;
  CFastNtfsRecovery quick;
  if (quick.OpenImage(image.c_str(), 0) != kErrorSuccess ||
      quick.LoadAllocationMap() != kErrorSuccess) {
    return ranges;
  }
  uint64_t position = 0;
  uint64_t count = 0;
  for (;;) {
    // Each call looks for the next free extent from `position`; a count of 0 ends the list.
    quick.NextFreeExtent(&position, &count);
    if (count == 0) break;
    ranges.push_back({position, count});
    position += count;
  }
  return ranges;
}

std::map<std::string, FoundEntry> CollectFoundTree(IFileRecoveryParse& engine) {
  std::map<std::string, FoundEntry> tree;
  std::function<void(const FoundEntry*, uint32_t, const std::string&)> walk =
      [&](const FoundEntry* folder, uint32_t level, const std::string& prefix) {
        std::vector<FoundEntry> children;
        // The walk stops below level 16, so deeper folders are not listed.
        if (level > 16 || engine.ListFolder(folder, level, &children) != kErrorSuccess) return;
        for (const FoundEntry& child : children) {
          const std::string path = prefix + AnsiNameToUtf8(child.name, sizeof child.name);
          tree[path] = child;
          // Passing the map's own copy gives the child walk a pointer that stays valid, since
          // std::map does not move its elements on insertion.
          if (child.isFolder) walk(&tree[path], level + 1, path + "/");
        }
      };
  walk(nullptr, 0, "");
  return tree;
}

}  // namespace test_support
