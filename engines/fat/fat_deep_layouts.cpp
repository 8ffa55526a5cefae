/*
 * Maps clusters to absolute sectors and back under a FatLayout, and keeps a table of known
 * layouts. A boot layout is put at the front, while layouts inferred from pairs of folder starts
 * are appended. Find and Containing return the first matching layout in table order, so the boot
 * layout wins when it matches. Nearest skips the boot layout whenever other layouts exist. Each
 * new folder start is paired against the kept starts until one pair yields a layout, and at most
 * kMaxObservations starts are kept.
 */
#include "engines/fat/fat_deep_layouts.h"

#include <limits>

namespace {

// Inferred cluster numbers above this cannot be stored in a uint32_t and are refused.
constexpr uint64_t kMaxCluster = std::numeric_limits<uint32_t>::max();
// Sector numbers above this cannot come from a real source; keeping below it
// lets the pairing use signed arithmetic without overflow.
constexpr uint64_t kMaxSector = uint64_t(1) << 62;

bool IsClusterSize(uint64_t sectors) {
  // Accepts powers of two from 1 to 128. For example, 8 & 7 == 0 passes, while 6 & 5 == 4 fails.
  return sectors >= 1 && sectors <= 128 && (sectors & (sectors - 1)) == 0;
}

}  // namespace

uint64_t SectorOfCluster(const FatLayout& layout, uint32_t cluster) {
  if (cluster == 0) {
    const uint64_t start = layout.DataStart();
    // Cluster 0 is placed rootDirSectors before the data area, clamped to sector 0.
    return start >= layout.rootDirSectors ? start - layout.rootDirSectors : 0;
  }
  return GeneralSectorOfCluster(layout, cluster);
}

uint64_t GeneralSectorOfCluster(const FatLayout& layout, uint32_t cluster) {
  const uint64_t start = layout.DataStart();
  // With DataStart 1000 and 8 sectors per cluster, cluster 5 begins at 1000 + 3*8 = 1024.
  if (cluster >= 2) return start + uint64_t(cluster - 2) * layout.sectorsPerCluster;
  // Cluster 1 lies one cluster and cluster 0 two clusters before the data area, clamped at 0.
  const uint64_t before = uint64_t(2 - cluster) * layout.sectorsPerCluster;
  return start >= before ? start - before : 0;
}

bool ClusterStartingAt(const FatLayout& layout, uint64_t sector, uint32_t* cluster) {
  if (!layout.IsSet()) return false;
  const uint64_t start = layout.DataStart();
  if (sector < start) {
    // Two clusters before the data area is where cluster 0 maps to.
    if (start - sector != 2 * uint64_t(layout.sectorsPerCluster)) return false;
    *cluster = 0;
    return true;
  }
  const uint64_t offset = sector - start;
  // Sector 1024 under the same layout gives offset 24, which divides by 8, so it is cluster 5.
  if (offset % layout.sectorsPerCluster != 0) return false;
  const uint64_t number = offset / layout.sectorsPerCluster + 2;
  if (number > kMaxCluster) return false;
  *cluster = static_cast<uint32_t>(number);
  return true;
}

uint32_t ClusterHolding(const FatLayout& layout, uint64_t sector) {
  const uint64_t start = layout.DataStart();
  // An unset layout returns 0 before any division by its zero cluster size.
  if (!layout.IsSet() || sector < start) return 0;
  const uint64_t number = (sector - start) / layout.sectorsPerCluster + 2;
  return number > kMaxCluster ? 0 : static_cast<uint32_t>(number);
}

void CFatLayoutTable::Clear() {
  layouts_.clear();
  observations_.clear();
  bootRegistered_ = false;
}

void CFatLayoutTable::AddBootLayout(const FatLayout& layout) {
  // Inserting at the front makes the in-order lookups try the boot layout first.
  layouts_.insert(layouts_.begin(), layout);
  bootRegistered_ = true;
}

FatLayout CFatLayoutTable::Find(uint64_t sector, uint32_t cluster) const {
  for (const FatLayout& layout : layouts_) {
    if (SectorOfCluster(layout, cluster) == sector) return layout;
  }
  return FatLayout();
}

FatLayout CFatLayoutTable::Containing(uint64_t sector, uint32_t cluster) const {
  for (const FatLayout& layout : layouts_) {
    const uint64_t first = SectorOfCluster(layout, cluster);
    // The subtraction cannot wrap, because first <= sector has already been checked.
    if (first <= sector && sector - first < layout.sectorsPerCluster) return layout;
  }
  return FatLayout();
}

FatLayout CFatLayoutTable::Nearest(uint64_t sector) const {
  if (layouts_.empty()) return FatLayout();
  if (layouts_.size() == 1) return layouts_.front();
  const FatLayout* best = nullptr;
  for (size_t i = bootRegistered_ ? 1 : 0; i < layouts_.size(); ++i) {
    const FatLayout& layout = layouts_[i];
    if (layout.DataStart() > sector) continue;
    if (best == nullptr || layout.DataStart() > best->DataStart()) best = &layout;
  }
  // When no other layout starts at or below the sector, the front layout is returned, which is the
  // boot layout if one was added.
  return best != nullptr ? *best : layouts_.front();
}

void CFatLayoutTable::ObserveFolderStart(uint32_t cluster, uint64_t sector,
                                         uint64_t volumeStart) {
  const Observation added{cluster, sector};
  for (const Observation& earlier : observations_) {
    // Pairing stops at the first earlier start that yields a layout, and runs even after the table
    // of starts is full.
    if (InferFromPair(added, earlier, volumeStart)) break;
  }
  // The new start is kept even when it just produced a layout.
  if (observations_.size() < kMaxObservations) observations_.push_back(added);
}

// Two folder starts of one volume: the cluster distance times the cluster
// size is the sector distance, and both give the same start of cluster 2.
bool CFatLayoutTable::InferFromPair(const Observation& a, const Observation& b,
                                    uint64_t volumeStart) {
  // Equal clusters would divide by zero; sectors below kMaxSector keep the int64_t arithmetic
  // below from overflowing.
  if (a.cluster == b.cluster || a.sector >= kMaxSector || b.sector >= kMaxSector) return false;
  const uint64_t highCluster = a.cluster > b.cluster ? a.cluster : b.cluster;
  const uint64_t lowCluster = a.cluster > b.cluster ? b.cluster : a.cluster;
  const uint64_t highSector = a.sector > b.sector ? a.sector : b.sector;
  const uint64_t lowSector = a.sector > b.sector ? b.sector : a.sector;
  const uint64_t sectorDistance = highSector - lowSector;
  const uint64_t clusterDistance = highCluster - lowCluster;
  // Example: starts (cluster 5, sector 1024) and (cluster 3, sector 1008) give 16 / 2 = 8 sectors
  // per cluster. The base is then 1008 - 8*1 = 1000, and 1024 - 8*3 = 1000 confirms it.
  if (sectorDistance % clusterDistance != 0) return false;
  const uint64_t spc = sectorDistance / clusterDistance;
  if (!IsClusterSize(spc)) return false;
  const int64_t base = int64_t(lowSector) - int64_t(spc) * (int64_t(lowCluster) - 2);
  // A negative base would put cluster 2 before sector 0 of the source.
  if (base < 0) return false;
  if (int64_t(highSector) - int64_t(spc) * (int64_t(highCluster) - 2) != base) return false;
  FatLayout layout;
  layout.sectorsPerCluster = static_cast<uint32_t>(spc);
  // A data area that begins before the scanned range's start is kept as an
  // absolute position rather than wrapped.
  layout.volumeStart = uint64_t(base) >= volumeStart ? volumeStart : 0;
  // With volumeStart 2048 and base 1000, volumeStart becomes 0 and dataAreaStart becomes 1000.
  layout.dataAreaStart = uint64_t(base) - layout.volumeStart;
  // The layout is appended without comparing it against layouts already in the table.
  layouts_.push_back(layout);
  return true;
}
