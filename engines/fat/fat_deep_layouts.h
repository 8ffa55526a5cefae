// Volume geometries of the FAT deep scan. A layout says where cluster 2 of
// some FAT volume begins and how many sectors a cluster has; the deep scan
// learns layouts from the boot sector, from pairs of folder starts whose "."
// entries name their own clusters, and falls back to the nearest one known.
// Every sector number here is absolute on the scanned source and 64-bit, so
// volumes that lie terabytes into a whole disk keep their true positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct FatLayout {
  uint32_t sectorsPerCluster = 0;  // 1, 2, 4, ... 128; 0 means "no layout"
  uint64_t dataAreaStart = 0;      // sectors from volumeStart to cluster 2
  uint64_t volumeStart = 0;        // absolute first sector of the volume
  uint32_t rootDirSectors = 32;    // FAT12/16 root directory just before cluster 2

  bool IsSet() const { return sectorsPerCluster != 0; }
  uint64_t DataStart() const { return volumeStart + dataAreaStart; }
  bool SameAs(const FatLayout& other) const {
    return sectorsPerCluster == other.sectorsPerCluster && DataStart() == other.DataStart();
  }
};

// The first sector of a cluster; cluster 0 is the FAT12/16 root directory.
uint64_t SectorOfCluster(const FatLayout& layout, uint32_t cluster);
// The same by the plain formula, cluster 0 and 1 not special (they lie
// before cluster 2). Sectors below 0 come out as 0.
uint64_t GeneralSectorOfCluster(const FatLayout& layout, uint32_t cluster);
// The cluster whose first sector is `sector` under `layout` (sectors in the
// root area before the data area give cluster 0 only at exactly two clusters
// before it); false when `sector` does not begin a cluster.
bool ClusterStartingAt(const FatLayout& layout, uint64_t sector, uint32_t* cluster);
// The cluster that holds `sector` (0 for sectors before the data area).
uint32_t ClusterHolding(const FatLayout& layout, uint64_t sector);

// The known layouts and the folder starts that no layout explains yet.
class CFatLayoutTable {
 public:
  // Folder starts kept for pairing; beyond this many a new start is still
  // paired with the kept ones but not kept itself, so hostile data cannot
  // make the pairing quadratic without bound.
  static constexpr size_t kMaxObservations = 4096;

  void Clear();
  // The volume's own layout, first in the table.
  void AddBootLayout(const FatLayout& layout);
  bool Empty() const { return layouts_.empty(); }
  const std::vector<FatLayout>& Layouts() const { return layouts_; }

  // The first layout under which `cluster` begins at `sector`.
  FatLayout Find(uint64_t sector, uint32_t cluster) const;
  // The first layout under which `cluster` holds `sector`.
  FatLayout Containing(uint64_t sector, uint32_t cluster) const;
  // The layout whose data area starts closest at or below `sector` (the boot
  // layout left out when others exist); the first layout when none starts
  // below it; none without layouts.
  FatLayout Nearest(uint64_t sector) const;

  // A folder start: `cluster` (named by its "." entry) at `sector`. Pairs it
  // with each earlier unexplained start until one pair gives a layout of
  // the volume that begins at `volumeStart`; keeps it for later pairs.
  void ObserveFolderStart(uint32_t cluster, uint64_t sector, uint64_t volumeStart);

 private:
  struct Observation {
    uint32_t cluster;
    uint64_t sector;
  };
  bool InferFromPair(const Observation& a, const Observation& b, uint64_t volumeStart);

  std::vector<FatLayout> layouts_;
  std::vector<Observation> observations_;
  bool bootRegistered_ = false;
};
