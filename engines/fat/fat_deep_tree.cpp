// The folder tree of the FAT deep scan and its final pass: folder levels
// and parents read from the ".." entries on disk, the kept sectors and
// waiting files settled, and the folders above the recorded files written.
#include <map>
#include <set>
#include <string>

#include "carving/type_lists.h"
#include "engines/fat/cluster_high_guess.h"
#include "engines/fat/fat_deep_scan.h"

namespace {

bool IsDotDotSector(const uint8_t* sector) {
  return sector[0] == '.' && sector[kDirEntryBytes] == '.' && sector[kDirEntryBytes + 1] == '.';
}

}  // namespace

void CProfessionalFatRecovery::Relate(const FoundEntry& record, int32_t seq, uint32_t parent,
                                      const FatLayout& layout, const char* folderName) {
  const uint32_t depth = FolderDepth(layout, parent);
  log_->AddRelation(MakeFolderKey(parent, depth), seq, record.id, folderName);
  childLevels_.emplace(parent, depth);
}

void CProfessionalFatRecovery::FlushPendingFiles() {
  layoutsFlushed_ = layouts_.Layouts().size();
  if (pendingFiles_.empty() || layouts_.Empty()) return;
  for (const FatLayout& layout : layouts_.Layouts()) {
    for (PendingFile& pending : pendingFiles_) {
      if (pending.done) continue;
      // Only a file met in its folder's first sector is known to fit.
      if (SectorOfCluster(layout, pending.parent) != pending.record.entrySector) continue;
      WriteFileRecord(pending.record, pending.parent, layout);
      pending.done = true;
    }
  }
}

void CProfessionalFatRecovery::WriteRemainingPendingFiles() {
  for (PendingFile& pending : pendingFiles_) {
    if (pending.done) continue;
    const FatLayout layout = layouts_.Nearest(pending.record.entrySector);
    if (!layout.IsSet()) continue;
    WriteFileRecord(pending.record, pending.parent, layout);
    pending.done = true;
  }
}

// Places every kept sector, in ascending order: as the continuation of a
// cut long name, as a cluster's first sector under a known layout, as the
// continuation of the directory sectors just placed, or in the cluster that
// holds it under the nearest layout.
void CProfessionalFatRecovery::ResolveOrphans() {
  resolveRun_ = DirectoryRun();
  for (auto& [sector, orphan] : orphanSectors_) {
    if (orphan.used) continue;
    orphan.used = true;
    const std::vector<uint8_t> data = std::move(orphan.data);
    std::vector<uint8_t> joined;
    uint32_t owner = 0;
    uint64_t anchor = 0;
    FatLayout fragmentLayout;
    if (TakeFragment(data.data(), sector, &joined, &owner, &anchor, &fragmentLayout)) {
      ParseJoined(joined, owner, anchor, fragmentLayout, sector);
      continue;
    }
    ParseOutcome outcome;
    bool placed = false;
    for (const FatLayout& layout : layouts_.Layouts()) {
      uint32_t cluster = 0;
      if (!ClusterStartingAt(layout, sector, &cluster)) continue;
      const FatLayout found = layout;
      ParseAndJoin(data.data(), data.size(), found, sector, cluster, sector, &outcome);
      resolveRun_ = DirectoryRun{found, outcome.owner, outcome.anchor, sector,
                                 sector + found.sectorsPerCluster};
      placed = true;
      break;
    }
    if (placed) continue;
    if (resolveRun_.Covers(sector)) {
      resolveRun_.endSector = std::max(resolveRun_.endSector, sector + 1);
      ParseAndJoin(data.data(), data.size(), resolveRun_.layout, resolveRun_.anchor,
                   resolveRun_.folder, sector, &outcome);
      continue;
    }
    const FatLayout layout = layouts_.Nearest(sector);
    if (!layout.IsSet()) continue;
    const uint32_t cluster = ClusterHolding(layout, sector);
    const uint64_t clusterStart = SectorOfCluster(layout, cluster);
    ParseAndJoin(data.data(), data.size(), layout, clusterStart, cluster, sector, &outcome);
    resolveRun_ = DirectoryRun{layout, outcome.owner, outcome.anchor, clusterStart,
                               std::max(sector + 1, clusterStart + layout.sectorsPerCluster)};
  }
  orphanSectors_.clear();
}

// Writes a record for every folder above a recorded file: the folder's own
// entry when a parsed directory named it, otherwise "LostFolder<cluster>".
void CProfessionalFatRecovery::WriteFolderRecords() {
  for (const auto& [cluster, link] : parentLinks_) {
    const auto known = folderMap_.find(cluster);
    if (known == folderMap_.end()) {
      const FatLayout layout =
          link.layout.IsSet() ? link.layout : layouts_.Containing(link.anchorSector, cluster);
      if (!layout.IsSet()) continue;
      uint32_t parent = cluster;
      uint32_t read = 0;
      if (ReadParentCluster(cluster, layout, &read) == kErrorSuccess) parent = read;
      if (InParentRing(layout, cluster)) parent = rootCluster_;
      FoundEntry record = MakeEmptyEntry();
      record.volumeTag = volumeTag_;
      record.engineKind = kEngineFatDeep;
      record.isFolder = 1;
      record.dataIntact = 1;
      record.id = cluster;
      SetEntryNameAnsi(record, "LostFolder" + std::to_string(cluster));
      const int32_t seq = AppendToLog(record);
      if (seq != 0) Relate(record, seq, parent, layout, record.name);
      continue;
    }
    const FolderInfo& info = known->second;
    const int32_t seq = AppendToLog(info.record);
    if (seq == 0) continue;
    const FatLayout layout = info.layout.IsSet()
                                 ? info.layout
                                 : layouts_.Containing(info.record.entrySector, info.parent);
    if (!layout.IsSet()) continue;
    const uint32_t parent = InParentRing(layout, cluster) ? rootCluster_ : info.parent;
    Relate(info.record, seq, parent, layout, info.record.name);
  }
}

// The folder levels from `cluster` up to the root, read from the ".."
// entries on disk. Ends at the root, on a read error or in a ring, however
// deep the chain. Folders whose ".." entries lead back to themselves (a
// folder naming itself as its parent, or a ring of folders) have no known
// parent: they sit at the top, level 1, as lost folders do, and the folders
// below them count from there. A walk that ends by itself (not in a ring)
// also keeps the depth of every folder it passed, and a later walk stops at
// a folder whose depth is kept: the folders of one deep chain are read once
// in all, not once per folder.
uint32_t CProfessionalFatRecovery::FolderDepth(const FatLayout& layout, uint32_t cluster) {
  if (!layout.IsSet() || cluster == 0) return 0;
  const auto keyOf = [&layout](uint32_t folder) {
    return LayoutCluster{layout.DataStart(), layout.sectorsPerCluster, folder};
  };
  const auto cached = depthCache_.find(keyOf(cluster));
  if (cached != depthCache_.end()) return cached->second.level;
  uint32_t level = 0;
  bool endedByItself = true;
  std::map<uint32_t, uint32_t> levelOf;  // each folder climbed: the levels counted before it
  std::vector<uint32_t> counted;         // the folders counted, from `cluster` up
  std::vector<uint8_t> sector;
  for (uint32_t current = cluster;;) {
    if (current == rootCluster_) break;
    const auto met = levelOf.find(current);
    if (met != levelOf.end()) {
      level = met->second + 1;  // the ring starts here
      endedByItself = false;
      break;
    }
    levelOf.emplace(current, level);
    const auto known = depthCache_.find(keyOf(current));
    if (known != depthCache_.end() && known->second.joinable) {
      level += known->second.level;
      break;
    }
    if (!ReadSector(GeneralSectorOfCluster(layout, current), &sector)) break;
    if (EntryAttributes(sector.data()) == kAttrVolumeLabel) break;
    ++level;
    counted.push_back(current);
    if (!IsDotDotSector(sector.data())) break;
    const uint32_t parent = EntryFirstCluster(sector.data() + kDirEntryBytes);
    if (parent == 0) break;
    current = parent;
  }
  depthCache_[keyOf(cluster)] = KeptDepth{level, endedByItself};
  for (size_t i = 1; endedByItself && i < counted.size(); ++i) {
    depthCache_.emplace(keyOf(counted[i]), KeptDepth{level - static_cast<uint32_t>(i), true});
  }
  return level;
}

// Whether the ".." entries from `cluster` up lead back to it. A folder whose
// depth was counted by a climb that ended by itself is in no ring, which
// spares the climb for the folders of ordinary chains.
bool CProfessionalFatRecovery::InParentRing(const FatLayout& layout, uint32_t cluster) {
  const auto kept = depthCache_.find(LayoutCluster{layout.DataStart(), layout.sectorsPerCluster, cluster});
  if (kept != depthCache_.end() && kept->second.joinable) return false;
  std::set<uint32_t> climbed;
  for (uint32_t current = cluster; current != rootCluster_;) {
    if (!climbed.insert(current).second) return false;  // a ring above, not through it
    uint32_t parent = 0;
    if (ReadParentCluster(current, layout, &parent) != kErrorSuccess) return false;
    if (parent == cluster) return true;
    current = parent;
  }
  return false;
}

WinError CProfessionalFatRecovery::ReadParentCluster(uint32_t cluster, const FatLayout& layout,
                                                     uint32_t* parent) {
  if (!layout.IsSet() || cluster == 0) return kErrorInvalidParameter;
  const LayoutCluster key{layout.DataStart(), layout.sectorsPerCluster, cluster};
  const auto cached = parentCache_.find(key);
  if (cached != parentCache_.end()) {
    *parent = cached->second.second;
    return cached->second.first;
  }
  const uint64_t at = GeneralSectorOfCluster(layout, cluster);
  std::vector<uint8_t> sector;
  WinError result = kErrorSuccess;
  uint32_t answer = rootCluster_;
  if (!SectorInBounds(at)) {
    result = kErrorInvalidParameter;
  } else if (!ReadSector(at, &sector)) {
    result = kErrorReadFault;
  } else if (EntryAttributes(sector.data()) != kAttrVolumeLabel && IsDotDotSector(sector.data())) {
    const uint32_t named = EntryFirstCluster(sector.data() + kDirEntryBytes);
    answer = named != 0 ? named : rootCluster_;
  }
  parentCache_[key] = {result, answer};
  *parent = answer;
  return result;
}

uint16_t CProfessionalFatRecovery::GuessFolderClusterHigh(const FatLayout& layout, uint16_t low) {
  std::vector<uint8_t> sector;
  return GuessClusterHighWord(low, [&](uint32_t cluster) {
    if (cluster < 2) return HighWordProbe::kNext;
    const uint64_t at = SectorOfCluster(layout, cluster);
    if (!SectorInBounds(at) || !ReadSector(at, &sector)) return HighWordProbe::kStop;
    return StartsFolder(sector.data()) ? HighWordProbe::kMatch : HighWordProbe::kNext;
  });
}

uint16_t CProfessionalFatRecovery::GuessFileClusterHigh(const std::string& name, uint16_t low,
                                                        const FatLayout& layout) {
  if (!layout.IsSet() || name.find('.') == std::string::npos) return 0;
  const std::string extension = NameExtension(name);
  std::vector<uint8_t> sector;
  return GuessClusterHighWord(low, [&](uint32_t cluster) {
    if (cluster < 2) return HighWordProbe::kNext;
    const uint64_t at = SectorOfCluster(layout, cluster);
    if (!SectorInBounds(at) || !ReadSector(at, &sector)) return HighWordProbe::kStop;
    return contentCheck_(sector.data(), bytesPerSector_, extension.c_str(), &source_,
                         bytesPerSector_, at) == 1
               ? HighWordProbe::kMatch
               : HighWordProbe::kNext;
  });
}

uint32_t CProfessionalFatRecovery::CheckContent(const FoundEntry& record,
                                                uint32_t sectorsPerCluster) {
  FoundEntry copy = record;
  TerminateEntryName(copy);
  const std::string name = copy.name;
  if (name.find('.') == std::string::npos || copy.size == 0) return 1;
  // A file with data but no first cluster has nothing usable.
  if (copy.id < 2) return 0;
  const uint64_t at = uint64_t(copy.volumeStart) + copy.dataAreaStart +
                      uint64_t(sectorsPerCluster) * (copy.id - 2);
  std::vector<uint8_t> sector;
  if (!ReadSector(at, &sector)) return 1;
  return contentCheck_(sector.data(), bytesPerSector_, NameExtension(name).c_str(), &source_,
                       bytesPerSector_, at) == 1
             ? 1
             : 0;
}
