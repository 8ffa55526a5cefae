/*
 * Opens an exFAT volume from an image or a disk, finds its layout in the main boot sector or a
 * checksummed backup region, and reads its FAT through a FAT32 reader. Scan loads the allocation
 * bitmap and the up-case table, then walks the folders breadth-first from the root. It logs each
 * deleted file and, once the walk ends, the folders on the paths to them. Restoration gets a
 * file's clusters from a rebuilt deleted chain, the FAT chain or a contiguous run, and writes
 * zeros past the valid data length. The queries read the log that Scan creates, so Scan runs after
 * OpenImage or OpenDisk and before any query.
 */
#include "engines/exfat/exfat_quick_scan.h"

#include <algorithm>
#include <cstring>

#include "carving/type_lists.h"
#include "engines/fat/fat_bytes.h"
#include "engines/fat/fat_file_copy.h"
#include "engines/log_queries.h"
#include "engines/recovery_layout.h"

namespace {

// A directory holds at most 256 MiB of entries.
constexpr uint64_t kMaxFolderBytes = 256ull << 20;
// Cluster numbers above this cannot be told apart from the FAT's end marks
// by the FAT reader (28-bit values); larger volumes are not opened.
constexpr uint32_t kMaxClusterCount = 0x0FFFFFF5u;
// The fixed part of the folder-read budget; ResetScanState adds four times the volume's bytes. For
// 2,097,152 sectors of 512 bytes (1 GiB) that gives 64 MiB + 4 GiB.
constexpr uint64_t kFolderReadBudgetBase = 64ull << 20;

// Passes a file's bytes on, zeros in place of those past its valid length.
class ValidLengthSink : public IDataSink {
 public:
  // valid_ is the count of bytes kept as read; written_ counts the bytes already passed on across
  // all calls.
  ValidLengthSink(IDataSink& inner, uint64_t validLength) : inner_(inner), valid_(validLength) {}
  WinError Write(const uint8_t* data, uint32_t bytes) override {
    // For a valid length of 1000 and 512-byte writes, the first write keeps 512 and passes
    // straight through. The second keeps 488 and pads 24 zeros. Every write after that keeps 0 and
    // sends only zeros.
    const uint64_t keep = valid_ > written_ ? std::min<uint64_t>(valid_ - written_, bytes) : 0;
    written_ += bytes;
    if (keep == bytes) return inner_.Write(data, bytes);
    // The kept prefix is copied into a reusable member buffer, so the caller's data is left
    // untouched.
    zeros_.assign(data, data + keep);
    zeros_.resize(bytes, 0);
    return inner_.Write(zeros_.data(), bytes);
  }

 private:
  IDataSink& inner_;
  uint64_t valid_;
  uint64_t written_ = 0;
  std::vector<uint8_t> zeros_;
};

}  // namespace

// The engine as the common restoration sees it.
class CFastExfatRecovery::RestoreSource : public IRestoreSource {
 public:
  // Holds the engine by reference; Restore and ExtractForPreview build one on the stack for each
  // call.
  explicit RestoreSource(CFastExfatRecovery& engine) : engine_(engine) {}

  WinError CopyFileData(const FoundEntry& file, uint64_t byteLimit, IDataSink& sink,
                        const CopyStepFn& step) override {
    return engine_.CopyFileData(file, byteLimit, sink, step);
  }
  WinError ListFolderChildren(const FoundEntry& folder, uint32_t level,
                              std::vector<FoundEntry>* out) override {
    return engine_.ListFolder(&folder, level, out);
  }
  // Levels are recorded during the walk under each folder's first cluster, which is the record's
  // id; false for a folder the last scan did not reach.
  bool FolderKeyLevel(const FoundEntry& folder, uint32_t* level) override {
    const auto found = engine_.folderLevels_.find(folder.id);
    if (found == engine_.folderLevels_.end()) return false;
    *level = found->second;
    return true;
  }

 private:
  CFastExfatRecovery& engine_;
};

// The probe that CheckContent runs on a deleted file's first sector.
CFastExfatRecovery::CFastExfatRecovery() : contentCheck_(ProbeFileContent) {}

CFastExfatRecovery::~CFastExfatRecovery() {
  log_.reset();
  CloseSource(source_);
}

// ------------------------------------------------------------- opening ----

WinError CFastExfatRecovery::OpenImage(const char16_t* path, uint16_t tag) {
  // A second open returns success and keeps the volume already opened.
  if (open_) return kErrorSuccess;
  if (path == nullptr) return kErrorInvalidParameter;
  openError_ = OpenImageSource(source_, path);
  if (openError_ != kErrorSuccess) return openError_;
  // An image is taken as 512-byte sectors from offset 0, its whole length being the volume.
  return OpenVolume(0, 512, source_.totalSectors * 512, tag);
}

WinError CFastExfatRecovery::OpenDisk(uint32_t disk, uint64_t firstSector, uint64_t sectorCount,
                                      uint16_t tag) {
  if (open_) return kErrorSuccess;
  openError_ = OpenDiskSource(source_, disk);
  if (openError_ != kErrorSuccess) return openError_;
  platform::DiskGeometry diskGeometry;
  uint32_t sectorBytes = 512;
  // The disk's reported sector size is used only when it lies in 512-4096; otherwise 512 is
  // assumed.
  if (platform::GetDiskGeometry(source_.handle, &diskGeometry) == kErrorSuccess &&
      diskGeometry.bytesPerSector >= 512 && diskGeometry.bytesPerSector <= 4096) {
    sectorBytes = diskGeometry.bytesPerSector;
  }
  return OpenVolume(firstSector, sectorBytes, sectorCount * sectorBytes, tag);
}

// The main boot region when its boot sector is sound (its checksum sector
// is not required: some formatters leave it stale), else the backup region
// when its checksum matches.
bool CFastExfatRecovery::ReadBootRegion(uint64_t firstSector, uint32_t sourceSectorBytes) {
  // Two regions of the largest sector size exFAT allows.
  constexpr uint32_t kRegionBytes = 4096 * kExfatBootRegionSectors;
  // 2 × 48 KiB, enough for both regions at 4096-byte sectors; zero-filled, but only the `got`
  // sectors actually read count.
  std::vector<uint8_t> area(2 * kRegionBytes, 0);
  uint32_t got = 0;
  ReadSectors(source_, area.data(), firstSector, 2 * kRegionBytes / sourceSectorBytes,
              sourceSectorBytes, &got);
  const size_t have = size_t{got} * sourceSectorBytes;
  // The main boot sector is accepted on its own parse, without its checksum sector.
  if (ParseExfatBootSector(area.data(), have, &geometry_)) return true;
  // The backup region starts 12 sectors in, in the volume's own sector size.
  for (uint32_t sectorBytes = 512; sectorBytes <= 4096; sectorBytes *= 2) {
    // The backup begins at 6144, 12288, 24576 or 49152 bytes. Once fewer bytes were read than that
    // offset, larger sizes lie even farther, so the loop stops.
    const size_t backup = size_t{sectorBytes} * kExfatBootRegionSectors;
    if (have <= backup) break;
    ExfatGeometry g;
    // The backup's own sector size must be the one it was found at, and its region checksum must
    // match; a backup sector met at the wrong offset is rejected.
    if (!ParseExfatBootSector(area.data() + backup, have - backup, &g) ||
        g.bytesPerSector != sectorBytes ||
        !ExfatBootRegionChecksumMatches(area.data() + backup, have - backup)) {
      continue;
    }
    geometry_ = g;
    // Records that the layout came from the backup region.
    usedBackup_ = true;
    return true;
  }
  return false;
}

WinError CFastExfatRecovery::OpenVolume(uint64_t firstSector, uint32_t sourceSectorBytes,
                                        uint64_t volumeBytes, uint16_t tag) {
  volumeTag_ = tag;
  // Cluster counts past the 28-bit range are refused along with unreadable boot regions.
  if (!ReadBootRegion(firstSector, sourceSectorBytes) ||
      geometry_.clusterCount > kMaxClusterCount) {
    openError_ = kErrorInvalidData;
    return openError_;
  }
  // The source offset is converted into the volume's sector size: 2048 sectors of 512 bytes under
  // 4096-byte exFAT sectors gives 256.
  volumeStart_ = firstSector * sourceSectorBytes / geometry_.bytesPerSector;
  // The volume's length comes from the caller's byte count, not from the boot sector.
  volumeSectors_ = volumeBytes / geometry_.bytesPerSector;
  // The FAT is read as a FAT32 one: 32-bit entries whose end and bad marks
  // fall in the same ranges once reduced to 28 bits.
  FatGeometry fatGeometry;
  fatGeometry.bytesPerSector = geometry_.bytesPerSector;
  fatGeometry.sectorsPerCluster = geometry_.sectorsPerCluster;
  fatGeometry.reservedSectors = geometry_.fatOffset;
  fatGeometry.fatCount = geometry_.fatCount;
  fatGeometry.sectorsPerFat = geometry_.fatSectors;
  fatGeometry.dataAreaStart = geometry_.heapOffset;
  fatGeometry.rootCluster = geometry_.rootCluster;
  fatGeometry.clusterCount = geometry_.clusterCount;
  fatGeometry.mapClusterCount = geometry_.clusterCount;
  fatGeometry.width = FatWidth::Fat32;
  // The FAT begins fatOffset sectors into the volume, and reads are bounded by the volume's end.
  fat_.Attach(&source_, fatGeometry, volumeStart_ + geometry_.fatOffset,
              volumeStart_ + volumeSectors_);
  open_ = true;
  return kErrorSuccess;
}

WinError CFastExfatRecovery::SetCallbacks(ScanProgressFn scanProgress,
                                          FileProgressFn fileProgress, void* userData,
                                          int32_t weight) {
  fileProgress_ = fileProgress;
  userData_ = userData;
  // Scan progress is forwarded through walkProgress_ with the given weight; file progress is kept
  // for Restore.
  walkProgress_.SetCallback(scanProgress, userData, weight);
  return kErrorSuccess;
}

WinError CFastExfatRecovery::ReadVolumeSectors(uint64_t volumeSector, uint32_t count,
                                               uint8_t* buffer) const {
  // Written as a subtraction, so volumeSector + count cannot overflow.
  if (volumeSector >= volumeSectors_ || count > volumeSectors_ - volumeSector)
    return kErrorInvalidParameter;
  uint32_t got = 0;
  const WinError error = ReadSectors(source_, buffer, volumeStart_ + volumeSector, count,
                                     geometry_.bytesPerSector, &got);
  if (error != kErrorSuccess) return error;
  // A short read counts as a failure.
  return got == count ? kErrorSuccess : kErrorReadFault;
}

// The buffer must hold ClusterBytes(); false for a cluster outside 2..LastCluster or a failed
// read.
bool CFastExfatRecovery::ReadCluster(uint32_t cluster, uint8_t* buffer) const {
  return geometry_.IsDataCluster(cluster) &&
         ReadVolumeSectors(geometry_.ClusterSector(cluster), geometry_.sectorsPerCluster,
                           buffer) == kErrorSuccess;
}

// The highest cluster the source holds: a boot sector may claim any count.
uint32_t CFastExfatRecovery::LastSourceCluster() const {
  // Heap offset 2048, 10240 volume sectors and 8 sectors per cluster give 8192 heap sectors, 1024
  // clusters, and a last cluster of 1025 unless the boot sector claims fewer. A heap past the
  // source's end gives 1, so loops over 2..last do nothing.
  const uint64_t heapSectors =
      volumeSectors_ > geometry_.heapOffset ? volumeSectors_ - geometry_.heapOffset : 0;
  const uint64_t clusters =
      std::min<uint64_t>(geometry_.clusterCount, heapSectors / geometry_.sectorsPerCluster);
  return static_cast<uint32_t>(clusters + 1);
}

uint64_t CFastExfatRecovery::ClustersFor(uint64_t bytes) const {
  const uint64_t clusterBytes = geometry_.ClusterBytes();
  // Rounds up: 5000 bytes in 4096-byte clusters need 2.
  return bytes / clusterBytes + (bytes % clusterBytes != 0 ? 1 : 0);
}

// Free by the allocation bitmap; without a bitmap, by the FAT.
bool CFastExfatRecovery::IsClusterFree(uint32_t cluster) const {
  // Without a loaded map, or for a cluster past the map, no cluster is taken as free.
  if (!geometry_.IsDataCluster(cluster)) return false;
  if (allocationMapLoaded_ && cluster - 2 < allocationMap_.ClusterCount())
    return !allocationMap_.IsAllocated(cluster);
  return false;
}

// Follows the FAT from `first` until a cluster falls outside 2..LastSourceCluster, repeats, cannot
// be read, or `clusters` entries are collected.
std::vector<uint32_t> CFastExfatRecovery::FatChain(uint32_t first, uint64_t clusters) {
  std::vector<uint32_t> chain;
  ClusterSet seen;
  for (uint32_t cluster = first;
       cluster >= 2 && cluster <= LastSourceCluster() && chain.size() < clusters;) {
    // A cluster met twice means a loop in the FAT; the chain ends there.
    if (!seen.Insert(cluster)) break;
    chain.push_back(cluster);
    uint32_t value = 0;
    if (fat_.GetFatEntry(cluster, &value) != kErrorSuccess) break;
    cluster = fat_.Geometry().ChainSuccessor(value);
  }
  return chain;
}

// ------------------------------------------------------------ the walk ----

void CFastExfatRecovery::ResetScanState() {
  // The budget for reading folders, shared by the whole walk and spent by WalkFolder.
  folderReadBudget_ =
      kFolderReadBudgetBase + 4 * volumeSectors_ * uint64_t{geometry_.bytesPerSector};
  pendingFolders_.clear();
  visitedFolders_.Clear();
  folderTable_.clear();
  folderLevels_.clear();
  listedFolders_.clear();
  listedSet_.clear();
  walkProgress_.Restart();
  logError_ = kErrorSuccess;
}

WinError CFastExfatRecovery::Scan(const char16_t* logName) {
  // streamFacts_ and deletedChains_ are not reset here, so they persist across scans.
  ResetScanState();
  log_.reset(new CScanLog());
  // With a name, only that log is opened and its result returned; no walk runs.
  if (logName != nullptr) return log_->OpenLog(logName, volumeTag_);
  // Without a name, an unopened volume reports its open error.
  if (!open_) return openError_;
  const WinError openError = log_->OpenLog(
      FormatLogName(kLogPrefixFast, static_cast<int64_t>(volumeStart_), platform::GetLocalTime()),
      volumeTag_);
  if (openError != kErrorSuccess) return openError;
  // Deleted entries are judged against the bitmap: a deleted folder whose
  // first cluster is in use again holds someone else's data now.
  if (!allocationMapLoaded_) LoadAllocationMap();
  // Must precede the walk: WalkFolder checks each set's name hash against upcase_.
  LoadUpcaseTable();
  walkProgress_.Report(1, -1);
  WinError result = WalkAllFolders();
  if (result == kErrorSuccess) result = walkProgress_.Report(80, 10);
  if (result == kErrorSuccess) return FinishScan();
  // On failure the log is flushed but FinishScan is skipped, so no folders are logged.
  log_->FlushLog();
  return result;
}

WinError CFastExfatRecovery::WalkAllFolders() {
  // The root has no length and level 0, so FolderClusters follows its FAT chain up to the folder
  // cap.
  PendingFolder root;
  root.cluster = geometry_.rootCluster;
  pendingFolders_.push_back(root);
  // Lets FinishScan find level 0 when a folder's parent is the root.
  folderLevels_[root.cluster] = 0;
  while (!pendingFolders_.empty()) {
    const PendingFolder folder = pendingFolders_.front();
    pendingFolders_.pop_front();
    // A folder reached twice is walked once.
    if (!visitedFolders_.Insert(folder.cluster)) continue;
    WalkFolder(folder);
    if (logError_ != kErrorSuccess) return logError_;
    const int32_t answer = walkProgress_.Periodic();
    // A non-zero answer from the progress callback ends the walk and becomes Scan's result.
    if (answer != 0) return answer;
  }
  return kErrorSuccess;
}

// A live folder follows its chain (or its run); a deleted one whose chain
// was zeroed takes the free clusters from its first one on.
std::vector<uint32_t> CFastExfatRecovery::FolderClusters(const PendingFolder& folder) {
  // With 4096-byte clusters the cap is 65536 clusters; a folder length of 10000 asks for 3.
  const uint64_t maxClusters = ClustersFor(kMaxFolderBytes);
  const uint64_t wanted =
      folder.length != 0 ? std::min(ClustersFor(folder.length), maxClusters) : maxClusters;
  std::vector<uint32_t> clusters;
  // A NoFatChain folder is one run from its first cluster, clipped at the source's end.
  if (folder.noFatChain) {
    for (uint64_t c = folder.cluster; c <= LastSourceCluster() && clusters.size() < wanted; ++c)
      clusters.push_back(static_cast<uint32_t>(c));
    return clusters;
  }
  uint32_t value = 0;
  const bool chainZeroed =
      fat_.GetFatEntry(folder.cluster, &value) == kErrorSuccess && value == 0;
  // A live folder, an intact chain, or an unknown length follows the FAT.
  if (!folder.deleted || !chainZeroed || folder.length == 0) return FatChain(folder.cluster, wanted);
  // A deleted folder with a zeroed chain takes its first cluster and then only the free clusters
  // after it, skipping those in use, until enough are collected.
  for (uint64_t c = folder.cluster; c <= LastSourceCluster() && clusters.size() < wanted; ++c) {
    if (c == folder.cluster || IsClusterFree(static_cast<uint32_t>(c)))
      clusters.push_back(static_cast<uint32_t>(c));
  }
  return clusters;
}

void CFastExfatRecovery::WalkFolder(const PendingFolder& folder) {
  std::vector<uint32_t> clusters = FolderClusters(folder);
  // Folders that share clusters (a hostile volume) are read within a
  // budget of a few times the volume.
  const uint64_t folderBytes = uint64_t(clusters.size()) * geometry_.ClusterBytes();
  // With 8 KiB of budget left, 4 KiB clusters and a 5-cluster folder, two clusters are read and
  // the budget drops to 0; every later folder reads nothing.
  const uint64_t spend = std::min(folderBytes, folderReadBudget_);
  clusters.resize(static_cast<size_t>(spend / geometry_.ClusterBytes()));
  folderReadBudget_ -= spend;
  const uint32_t clusterBytes = geometry_.ClusterBytes();
  std::vector<uint8_t> bytes(clusters.size() * size_t{clusterBytes});
  size_t have = 0;
  for (const uint32_t cluster : clusters) {
    // Reading stops at the first cluster that fails, so `have` covers only contiguous good
    // clusters.
    if (!ReadCluster(cluster, bytes.data() + have)) break;
    have += clusterBytes;
  }
  const bool isRoot = folder.level == 0;
  for (size_t offset = 0; offset + kExfatEntryBytes <= have;) {
    const uint8_t* entry = bytes.data() + offset;
    if (entry[0] == 0) break;  // the end of the directory
    // Only the first bitmap and up-case entries seen are kept.
    if (isRoot) NoteRootEntries(entry);
    ExfatEntrySet set;
    // Anything that is not a sound set whose hash agrees advances by one entry, so a set that
    // begins inside it can still be found.
    if (!IsExfatFileEntry(entry) || !ParseExfatEntrySet(entry, have - offset, &set) ||
        !ExfatNameHashAgrees(set, upcase_)) {
      offset += kExfatEntryBytes;
      continue;
    }
    // The absolute sector holding the file entry: with 8 sectors of 512 bytes, offset 4736 lies in
    // the second listed cluster, 640 bytes in, which is its sector 1.
    const uint64_t entrySector =
        volumeStart_ + geometry_.ClusterSector(clusters[offset / clusterBytes]) +
        (offset % clusterBytes) / geometry_.bytesPerSector;
    HandleEntrySet(set, folder, entrySector);
    if (logError_ != kErrorSuccess) return;
    // A parsed set is passed over whole.
    offset += size_t{set.entryCount} * kExfatEntryBytes;
  }
}

void CFastExfatRecovery::NoteRootEntries(const uint8_t* entry) {
  if (entry[0] == kExfatBitmapEntry && bitmapCluster_ == 0) {
    // The first cluster sits at byte 20 and the 64-bit data length at byte 24; cluster 0 means not
    // found yet.
    bitmapCluster_ = ReadLe32(entry + 20);
    bitmapBytes_ = ReadLe32(entry + 24) | (uint64_t(ReadLe32(entry + 28)) << 32);
  }
  if (entry[0] == kExfatUpcaseEntry && upcaseCluster_ == 0) {
    // The up-case entry stores the table checksum at byte 4.
    upcaseChecksum_ = ReadLe32(entry + 4);
    upcaseCluster_ = ReadLe32(entry + 20);
    upcaseBytes_ = ReadLe32(entry + 24) | (uint64_t(ReadLe32(entry + 28)) << 32);
  }
}

// The bitmap and up-case entries lie in the root; its first clusters are
// read for them.
void CFastExfatRecovery::ReadRootEntries() {
  // At most the first 64 clusters of the root's chain; reading stops once both entries are known
  // or a cluster fails.
  const std::vector<uint32_t> clusters = FatChain(geometry_.rootCluster, 64);
  std::vector<uint8_t> bytes(geometry_.ClusterBytes());
  for (const uint32_t cluster : clusters) {
    if ((bitmapCluster_ != 0 && upcaseCluster_ != 0) || !ReadCluster(cluster, bytes.data())) break;
    for (size_t offset = 0; offset < bytes.size() && bytes[offset] != 0;
         offset += kExfatEntryBytes)
      NoteRootEntries(bytes.data() + offset);
  }
}

// The volume's up-case table, its checksum verified; the default mapping
// when it is missing, too long for a table or damaged.
void CFastExfatRecovery::LoadUpcaseTable() {
  // A table maps 65536 code units at most: 128 KiB uncompressed.
  constexpr uint64_t kMaxTableBytes = 128u << 10;
  // Set first, so every early return leaves the default mapping.
  upcase_.UseDefault();
  if (upcaseCluster_ == 0) ReadRootEntries();
  if (!geometry_.IsDataCluster(upcaseCluster_) || upcaseBytes_ == 0 ||
      upcaseBytes_ > kMaxTableBytes)
    return;
  const std::vector<uint32_t> clusters = FatChain(upcaseCluster_, ClustersFor(upcaseBytes_));
  std::vector<uint8_t> table(clusters.size() * size_t{geometry_.ClusterBytes()});
  size_t have = 0;
  for (const uint32_t cluster : clusters) {
    if (!ReadCluster(cluster, table.data() + have)) break;
    have += geometry_.ClusterBytes();
  }
  // A table that could not be read whole keeps the default; Load also keeps it when the checksum
  // fails.
  if (have < upcaseBytes_) return;
  upcase_.Load(table.data(), static_cast<size_t>(upcaseBytes_), upcaseChecksum_);
}

FoundEntry CFastExfatRecovery::MakeRecord(const ExfatEntrySet& set, uint64_t entrySector) const {
  FoundEntry record = MakeEmptyEntry();
  record.volumeTag = volumeTag_;
  record.engineKind = kEngineExfatQuick;
  record.isFolder = set.IsFolder() ? 1 : 0;
  // The first cluster is the record's id, the key for folder tables, log relations and content
  // checks.
  record.id = set.firstCluster;
  record.clusterBytes = static_cast<int32_t>(geometry_.ClusterBytes());
  record.created = set.created;
  record.accessed = set.accessed;
  record.modified = set.modified;
  record.size = set.IsFolder() ? 0 : set.dataLength;
  // The layout is stored in the record so CopyFileData can refuse a record from another layout.
  record.dataAreaStart = geometry_.heapOffset;
  record.entrySector = entrySector;
  record.volumeStart = volumeStart_;
  SetEntryName(record, set.name);
  return record;
}

void CFastExfatRecovery::HandleEntrySet(const ExfatEntrySet& set, const PendingFolder& folder,
                                        uint64_t entrySector) {
  // An entry inside a deleted folder counts as deleted too.
  const bool deleted = set.deleted || folder.deleted;
  FoundEntry record = MakeRecord(set, entrySector);
  if (set.IsFolder()) {
    // A folder naming no data cluster, or its own folder's cluster, is skipped.
    if (!geometry_.IsDataCluster(set.firstCluster) || set.firstCluster == folder.cluster) return;
    // A deleted folder whose first cluster is in use again was overwritten.
    if (set.deleted && !IsClusterFree(set.firstCluster)) return;
    // A folder already queued or walked keeps the first place it was found; breadth-first, that is
    // its shallowest one.
    if (folderTable_.count(set.firstCluster) != 0 || visitedFolders_.Contains(set.firstCluster))
      return;
    record.isDeleted = deleted ? 1 : 0;
    // The folder is stored, not logged; FinishScan logs it only when a deleted file lies beneath
    // it.
    folderTable_[set.firstCluster] = {record, folder.cluster};
    folderLevels_[set.firstCluster] = folder.level + 1;
    PendingFolder child;
    child.cluster = set.firstCluster;
    child.length = set.dataLength;
    child.noFatChain = set.NoFatChain();
    child.deleted = deleted;
    child.level = folder.level + 1;
    pendingFolders_.push_back(child);
    return;
  }
  // Live files are not logged.
  if (!deleted) return;
  // Cached so restoration need not read the set again.
  streamFacts_[{entrySector, set.firstCluster}] = {true, set.NoFatChain(), set.validLength};
  record.dataIntact = CheckContent(record);
  const int32_t seq = AppendToLog(record);
  // 0 means the append failed; AppendToLog has set logError_, which stops the walk.
  if (seq == 0) return;
  log_->AddRelation(MakeFolderKey(folder.cluster, folder.level), seq, record.id, nullptr);
  ListFolderPath(folder.cluster);
}

// Climbs parent links, listing each folder once in the order first needed. It stops at the root,
// at a folder missing from folderTable_, or on a loop.
void CFastExfatRecovery::ListFolderPath(uint32_t folder) {
  ClusterSet climbed;
  for (uint32_t current = folder;;) {
    if (current == geometry_.rootCluster || !climbed.Insert(current)) return;
    if (listedSet_.insert(current).second) listedFolders_.push_back(current);
    const auto found = folderTable_.find(current);
    if (found == folderTable_.end()) return;
    current = found->second.parent;
  }
}

WinError CFastExfatRecovery::FinishScan() {
  for (const uint32_t cluster : listedFolders_) {
    const auto found = folderTable_.find(cluster);
    if (found == folderTable_.end()) continue;
    FoundEntry record = found->second.entry;
    // Folders logged here are marked intact without a content check.
    record.dataIntact = 1;
    const int32_t seq = AppendToLog(record);
    if (seq == 0) break;
    const uint32_t parent = found->second.parent;
    // Every stored parent had its level recorded when it was queued, so this lookup finds it.
    log_->AddRelation(MakeFolderKey(parent, folderLevels_[parent]), seq, record.id, record.name);
  }
  const WinError flushError = log_->FlushLog();
  // A log error from the walk or appends takes precedence over the flush result.
  if (logError_ != kErrorSuccess) return logError_;
  if (flushError != kErrorSuccess) return flushError;
  return walkProgress_.Report(100, 0);
}

int32_t CFastExfatRecovery::AppendToLog(const FoundEntry& record) {
  const int32_t seq = log_->AppendRecord(record);
  if (seq == 0) {
    const WinError why = log_->PendingWriteError();
    // A failure without a pending error is reported as kErrorWriteFault.
    logError_ = why != kErrorSuccess ? why : kErrorWriteFault;
  }
  return seq;
}

uint32_t CFastExfatRecovery::CheckContent(const FoundEntry& record) {
  const bool hasCluster = geometry_.IsDataCluster(record.id);
  // The first sector of the first cluster; 0 and no cluster when the id is not a data cluster.
  const uint64_t volumeSector = hasCluster ? geometry_.ClusterSector(record.id) : 0;
  return CheckFirstSectorContent(
      record, hasCluster, geometry_.bytesPerSector,
      [&](uint8_t* sector) { return ReadVolumeSectors(volumeSector, 1, sector) == kErrorSuccess; },
      contentCheck_, &source_, volumeStart_ + volumeSector);
}

// ------------------------------------------------------------- results ----

WinError CFastExfatRecovery::ListFolder(const FoundEntry* folder, uint32_t level,
                                        std::vector<FoundEntry>* out) {
  return log_queries::ListFolder(log_.get(), folder, level, out);
}

WinError CFastExfatRecovery::CountFiles(const FoundEntry* folder, uint32_t level,
                                        uint32_t* count) {
  return log_queries::CountFiles(log_.get(), folder, level, count);
}

uint64_t CFastExfatRecovery::GetEntryCount() { return log_queries::EntryCount(log_.get()); }

WinError CFastExfatRecovery::GetEntryPath(const FoundEntry* entry, char16_t* out,
                                          uint32_t capacity) {
  return log_queries::EntryPath(log_.get(), entry, out, capacity);
}

WinError CFastExfatRecovery::SetSearchCallback(SearchProgressFn progress, void* userData) {
  return log_queries::SetSearchCallback(log_.get(), progress, userData);
}

int32_t CFastExfatRecovery::Search(const char16_t* text, std::vector<SearchHit>* out) {
  return log_queries::Search(log_.get(), text, out);
}

// --------------------------------------------------------- restoration ----

WinError CFastExfatRecovery::Restore(const FoundEntry* entry, const char16_t* destination,
                                     uint32_t level) {
  if (destination == nullptr) return kErrorInvalidParameter;
  RestoreSource source(*this);
  // The file progress callback is the one SetCallbacks gave.
  return RestoreEntry(source, entry, destination, level, FileProgress{fileProgress_, userData_});
}

WinError CFastExfatRecovery::ExtractForPreview(const FoundEntry* entry, char16_t* outPath,
                                               uint8_t* memory, uint32_t* byteCount,
                                               PreviewProgressFn progress, void* userData) {
  RestoreSource source(*this);
  return ExtractEntryForPreview(source, entry, outPath, memory, byteCount, progress, userData);
}

// The entry set of a found file read again from its sector, for what the
// record does not keep (NoFatChain, the valid data length).
CFastExfatRecovery::StreamFacts CFastExfatRecovery::FactsOf(const FoundEntry& file) {
  const uint64_t entrySector = file.entrySector;
  const uint32_t id = file.id;
  const auto key = std::make_pair(entrySector, id);
  const auto known = streamFacts_.find(key);
  if (known != streamFacts_.end()) return known->second;
  StreamFacts facts;
  // A set of up to 19 entries may run on into the next sectors.
  const uint32_t sectorBytes = geometry_.bytesPerSector;
  // 19 entries take 608 bytes: at 512-byte sectors that is 2 sectors plus one, 3; at 4096 bytes,
  // 2. The extra sector covers a set that starts late in the first sector.
  const uint32_t sectors = std::max<uint32_t>(1, (19 * kExfatEntryBytes + sectorBytes - 1) / sectorBytes) + 1;
  std::vector<uint8_t> bytes(size_t{sectors} * sectorBytes);
  uint32_t got = 0;
  // The record's sector is absolute; one before the volume's start is not read.
  if (entrySector >= volumeStart_)
    ReadSectors(source_, bytes.data(), entrySector, sectors, sectorBytes, &got);
  const size_t have = size_t{got} * sectorBytes;
  // Only sets that begin in the entry's own sector are tried, matched by first cluster and data
  // length.
  for (size_t offset = 0; offset < sectorBytes && offset + kExfatEntryBytes <= have;
       offset += kExfatEntryBytes) {
    ExfatEntrySet set;
    if (!IsExfatFileEntry(bytes.data() + offset) ||
        !ParseExfatEntrySet(bytes.data() + offset, have - offset, &set))
      continue;
    if (set.firstCluster == id && set.dataLength == file.size) {
      facts = {true, set.NoFatChain(), set.validLength};
      break;
    }
  }
  // The cache is emptied wholesale past 65536 entries to bound its memory.
  if (streamFacts_.size() > 65536) streamFacts_.clear();
  // Misses are cached too, with `known` false.
  streamFacts_[key] = facts;
  return facts;
}

const DeletedFileChain* CFastExfatRecovery::DeletedChain(const FoundEntry& file) {
  // A rebuilt chain is only for a non-empty file whose first cluster is free, that is not
  // NoFatChain, and whose FAT entry reads 0.
  if (!open_ || file.size == 0 || !IsClusterFree(file.id)) return nullptr;
  if (FactsOf(file).noFatChain) return nullptr;
  uint32_t value = 0;
  if (fat_.GetFatEntry(file.id, &value) != kErrorSuccess || value != 0) return nullptr;
  FatClusterArea area;
  area.source = &source_;
  area.bytesPerSector = geometry_.bytesPerSector;
  area.clusterTwoSector = volumeStart_ + geometry_.heapOffset;
  area.sectorsPerCluster = geometry_.sectorsPerCluster;
  area.lastCluster = LastSourceCluster();
  const ClusterFreeFn isFree = [this](uint32_t cluster) { return IsClusterFree(cluster); };
  // The pointer refers to what deletedChains_ holds.
  return &deletedChains_.ChainOf(area, isFree, file.id, file.size);
}

std::vector<uint32_t> CFastExfatRecovery::FileClusters(const FoundEntry& file) {
  std::vector<uint32_t> clusters;
  if (!open_ || !geometry_.IsDataCluster(file.id) || file.size == 0) return clusters;
  const uint64_t needed = ClustersFor(file.size);
  // A rebuilt deleted chain first, then the FAT chain when its entry is non-zero, else a run: a
  // 10000-byte file in 4096-byte clusters takes 3.
  if (const DeletedFileChain* chain = DeletedChain(file)) return chain->clusters;
  uint32_t value = 0;
  const bool chained = !FactsOf(file).noFatChain &&
                       fat_.GetFatEntry(file.id, &value) == kErrorSuccess && value != 0;
  if (chained) return FatChain(file.id, needed);
  // One contiguous run (NoFatChain, or a chain that left nothing behind).
  for (uint64_t c = file.id; c <= LastSourceCluster() && clusters.size() < needed; ++c)
    clusters.push_back(static_cast<uint32_t>(c));
  return clusters;
}

WinError CFastExfatRecovery::CopyFileData(const FoundEntry& file, uint64_t byteLimit,
                                          IDataSink& sink, const CopyStepFn& step) {
  if (!open_) return openError_;
  // A record whose cluster size, heap or volume start differ from this volume's is refused.
  if (file.clusterBytes != static_cast<int32_t>(geometry_.ClusterBytes()) ||
      file.dataAreaStart != geometry_.heapOffset || file.volumeStart != volumeStart_) {
    return kErrorWriteFault;
  }
  const StreamFacts facts = FactsOf(file);
  const uint64_t size = file.size;
  // When the facts are unknown or the valid length covers the size, the clusters are copied as
  // they stand.
  if (!facts.known || facts.validLength >= size) {
    return CopyClusterList(source_, geometry_.bytesPerSector, file, FileClusters(file), byteLimit,
                           sink, step);
  }
  // Past its valid data length a file reads as zeros, whatever its clusters
  // hold there.
  ValidLengthSink valid(sink, facts.validLength);
  return CopyClusterList(source_, geometry_.bytesPerSector, file, FileClusters(file), byteLimit,
                         valid, step);
}

bool CFastExfatRecovery::EntryDataRuns(const FoundEntry& file, std::vector<SectorRun>* runs) {
  runs->clear();
  if (!open_) return false;
  *runs = ClusterListRuns(FileClusters(file), volumeStart_ + geometry_.heapOffset,
                          geometry_.sectorsPerCluster);
  return true;
}

ChainCheck CFastExfatRecovery::EntryContentCheck(const FoundEntry& file) {
  const DeletedFileChain* chain = DeletedChain(file);
  // None unless a deleted chain was rebuilt.
  return chain != nullptr ? chain->check : ChainCheck::None;
}

// ------------------------------------------------------ allocation map ----

// The map is the volume's allocation bitmap, bit for bit (bit 0 = cluster
// 2). Bits the bitmap file does not hold (it is short or unreadable) stay
// in use: nothing is offered as free that the volume may still use.
WinError CFastExfatRecovery::LoadAllocationMap() {
  allocationMapLoaded_ = false;
  if (!open_) return kErrorSuccess;
  if (bitmapCluster_ == 0) ReadRootEntries();
  const uint64_t sourceSectors =
      volumeSectors_ > geometry_.heapOffset ? volumeSectors_ - geometry_.heapOffset : 0;
  const uint64_t clusters =
      std::min<uint64_t>(geometry_.clusterCount, sourceSectors / geometry_.sectorsPerCluster);
  // Sized by the clusters the source holds, not by the boot sector's claim.
  allocationMap_.Reset(static_cast<uint32_t>(clusters));
  // The bitmap needs a bit per cluster; a longer one holds nothing more.
  const uint64_t bitmapBytes = std::min<uint64_t>(bitmapBytes_, (clusters + 7) / 8);
  std::vector<uint32_t> bitmapClusters =
      geometry_.IsDataCluster(bitmapCluster_) ? FatChain(bitmapCluster_, ClustersFor(bitmapBytes))
                                              : std::vector<uint32_t>();
  std::vector<uint8_t> bytes(geometry_.ClusterBytes());
  uint64_t cluster = 2;
  const uint64_t last = clusters + 1;
  for (const uint32_t bitmapCluster : bitmapClusters) {
    if (cluster > last || !ReadCluster(bitmapCluster, bytes.data())) break;
    for (size_t i = 0; i < bytes.size() && cluster <= last; ++i) {
      // Bit 0 of byte 0 is cluster 2, continuing upward bit by bit.
      for (int bit = 0; bit < 8 && cluster <= last; ++bit, ++cluster)
        if ((bytes[i] >> bit) & 1) allocationMap_.MarkAllocated(static_cast<uint32_t>(cluster));
    }
  }
  // Clusters the bitmap did not cover stay marked in use.
  for (; cluster <= last; ++cluster) allocationMap_.MarkAllocated(static_cast<uint32_t>(cluster));
  allocationMapLoaded_ = true;
  return kErrorSuccess;
}

std::unique_ptr<IAllocationQuery> CFastExfatRecovery::MakeAllocationQuery() const {
  if (!allocationMapLoaded_) return nullptr;
  CClusterMapQuery::Layout layout;
  layout.clusterAreaStart = volumeStart_ + geometry_.heapOffset;
  layout.firstCluster = 2;
  layout.clusterCount = allocationMap_.ClusterCount();
  layout.sectorsPerCluster = geometry_.sectorsPerCluster;
  // The query reads the engine's map through a pointer: it sees later reloads and must not outlive
  // the engine.
  const CAllocationMap* map = &allocationMap_;
  return std::make_unique<CClusterMapQuery>(layout, [map](uint64_t cluster) {
    // Cluster numbers above 32 bits read as not allocated.
    return cluster <= UINT32_MAX && map->IsAllocated(static_cast<uint32_t>(cluster));
  });
}

int32_t CFastExfatRecovery::NextFreeExtent(uint64_t* sector, uint64_t* count) {
  // Returns 0 only for null pointers; otherwise 1, whatever the map yields.
  if (sector == nullptr || count == nullptr) return 0;
  allocationMap_.NextFreeExtent(sector, count, geometry_.heapOffset, geometry_.sectorsPerCluster,
                                volumeSectors_);
  return 1;
}
