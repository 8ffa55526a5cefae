/*
 * Works out whether a found file's data is still free on its volume. CClusterMapQuery counts how
 * many sectors of a range a cluster bitmap marks as in use, and FatEntryDataRuns lays a FAT
 * entry's data out as one contiguous run from its first cluster. JudgeFileCondition turns the
 * in-use count and a content verdict into a FileCondition. CFileConditionJudge picks the run
 * provider for the entry's engine kind, asks it for runs and a verdict, and judges them against
 * its one map.
 */
#include "engines/file_condition.h"

#include <algorithm>
#include <utility>

namespace {

// Cluster sizes above this cannot be real.
constexpr uint64_t kMaxConditionClusterBytes = 104857600;

// FAT has at most 2^28 clusters: a longer run can only come from a size
// that is not real.
constexpr uint64_t kMaxFatFileClusters = 1ull << 28;

// Sums clamp at UINT64_MAX instead of wrapping, so a huge run count can never come out as a small
// total.
uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

uint64_t DataSectors(const std::vector<SectorRun>& runs) {
  uint64_t total = 0;
  for (const SectorRun& run : runs) total = SaturatingAdd(total, run.count);
  return total;
}

}  // namespace

const char* FileConditionName(FileCondition condition) {
  switch (condition) {
    case FileCondition::Intact: return "intact";
    case FileCondition::PartlyOverwritten: return "partly overwritten";
    case FileCondition::Overwritten: return "overwritten";
    case FileCondition::Unknown: break;
  }
  return "unknown";
}

CClusterMapQuery::CClusterMapQuery(const Layout& layout, std::function<bool(uint64_t)> inUse)
    : layout_(layout), inUse_(std::move(inUse)) {
  // A zero sector count per cluster would divide by zero in AllocatedSectors, so it is forced to
  // 1.
  if (layout_.sectorsPerCluster == 0) layout_.sectorsPerCluster = 1;
}

uint64_t CClusterMapQuery::AllocatedSectors(uint64_t first, uint64_t count) const {
  const uint64_t spc = layout_.sectorsPerCluster;
  const uint64_t areaStart = layout_.clusterAreaStart;
  // The map's sectors, cut so that no product below can wrap.
  const uint64_t areaSectors =
      layout_.clusterCount > UINT64_MAX / spc ? UINT64_MAX : layout_.clusterCount * spc;
  const uint64_t areaEnd = areaSectors > UINT64_MAX - areaStart ? UINT64_MAX : areaStart + areaSectors;
  const uint64_t end = count > UINT64_MAX - first ? UINT64_MAX : first + count;
  const uint64_t inside0 = std::max(first, areaStart);
  const uint64_t inside1 = std::min(end, areaEnd);
  // The range misses the cluster area entirely, so all of it counts as in use. For example, first
  // 10 and count 5 with the area starting at 100 gives 5.
  if (inside0 >= inside1) return end - first;
  // Sectors outside the area count as in use. The loop then adds the clipped overlap of each
  // in-use cluster. For example, with 8 sectors per cluster, an area at 100 and a range of
  // 104..120, it visits indexes 0, 1 and 2, adding up to 4, 8 and 4 sectors.
  uint64_t allocated = (inside0 - first) + (end - inside1);
  for (uint64_t index = (inside0 - areaStart) / spc; index * spc < inside1 - areaStart; ++index) {
    if (!inUse_(layout_.firstCluster + index)) continue;
    const uint64_t clusterStart = areaStart + index * spc;
    allocated += std::min(inside1, clusterStart + spc) - std::max(inside0, clusterStart);
  }
  return allocated;
}

FileCondition JudgeFileCondition(const FoundEntry& entry, const std::vector<SectorRun>* runs,
                                 const IAllocationQuery* map, ContentVerdict content) {
  // Folders and carved entries return before the map is looked at, so they are Intact even without
  // a map.
  if (entry.isFolder != 0 || entry.engineKind == kEngineCarving) return FileCondition::Intact;
  if (map == nullptr || runs == nullptr) return FileCondition::Unknown;
  const uint64_t total = DataSectors(*runs);
  uint64_t allocated = 0;
  for (const SectorRun& run : *runs) {
    allocated = SaturatingAdd(allocated, map->AllocatedSectors(run.first, run.count));
  }
  // The total > 0 test keeps a file with no runs from counting as Overwritten. Such a file falls
  // through to the content rules.
  if (total > 0 && allocated >= total) return FileCondition::Overwritten;
  if (allocated > 0 || content == ContentVerdict::Fails) return FileCondition::PartlyOverwritten;
  // With no whole-content check, a failed first-sector check from the scan (dataIntact 0) is
  // enough to downgrade.
  if (content == ContentVerdict::Unchecked && entry.dataIntact == 0) {
    return FileCondition::PartlyOverwritten;
  }
  return FileCondition::Intact;
}

bool FatEntryDataRuns(const FoundEntry& entry, uint32_t sectorBytes, std::vector<SectorRun>* runs) {
  runs->clear();
  const int64_t clusterBytes = entry.clusterBytes;
  const uint64_t size = entry.size;
  // An empty file has no data, which is a success with no runs.
  if (size == 0) return true;
  if (sectorBytes == 0 || clusterBytes <= 0 ||
      static_cast<uint64_t>(clusterBytes) > kMaxConditionClusterBytes ||
      clusterBytes % sectorBytes != 0 || entry.id < 2) {
    return false;
  }
  const uint64_t sectorsPerCluster = static_cast<uint64_t>(clusterBytes) / sectorBytes;
  // Cluster count is rounded up: a size of 5000 with 4096-byte clusters gives 1 + 1 = 2 clusters.
  // The count is capped at 2^28.
  const uint64_t clusters =
      std::min(size / static_cast<uint64_t>(clusterBytes) +
                   (size % static_cast<uint64_t>(clusterBytes) != 0 ? 1 : 0),
               kMaxFatFileClusters);
  SectorRun run;
  // For example, with id 5 and 8 sectors per cluster, the run starts 24 sectors past the data
  // area, and 2 clusters make a count of 16.
  run.first = entry.volumeStart + entry.dataAreaStart + uint64_t(entry.id - 2) * sectorsPerCluster;
  run.count = clusters * sectorsPerCluster;
  runs->push_back(run);
  return true;
}

void CFileConditionJudge::SetDataRuns(EngineKind kind, IEntryDataRuns* runs) {
  // Kinds outside the table are ignored rather than written past the array.
  if (kind < kKinds) runs_[kind] = runs;
}

FileCondition CFileConditionJudge::ConditionOf(const FoundEntry& entry) const {
  // Without a map the runs change nothing: not worth asking for.
  if (map_ == nullptr) return JudgeFileCondition(entry, nullptr, nullptr);
  std::vector<SectorRun> runs;
  bool known = false;
  return ConditionOf(entry, &runs, &known);
}

FileCondition CFileConditionJudge::ConditionOf(const FoundEntry& entry,
                                               std::vector<SectorRun>* runs,
                                               bool* runsKnown) const {
  IEntryDataRuns* provider = entry.engineKind < kKinds ? runs_[entry.engineKind] : nullptr;
  runs->clear();
  *runsKnown = provider != nullptr && entry.isFolder == 0 && provider->DataRuns(entry, runs);
  // Passing null runs yields Unknown for files, while folders and carved entries still come out
  // Intact.
  if (!*runsKnown || map_ == nullptr) return JudgeFileCondition(entry, nullptr, map_);
  return JudgeFileCondition(entry, runs, map_, provider->Content(entry));
}
