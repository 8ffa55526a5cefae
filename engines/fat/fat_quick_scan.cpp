/*
 * The quick FAT recovery engine: it opens an image or a disk volume, parses its boot area and
 * attaches the FAT, then walks directories breadth-first from the root, logging every deleted file
 * and every file inside a deleted folder. Folder records gathered in folderTable_ during the walk
 * are written only in FinishScan, after the files, and only for folders on the path to a logged
 * file. Listing, counting, paths and search all read the scan log, and restoration copies data
 * through RestoreSource and fat_file_copy, with the deleted-chain cache shared with the condition
 * queries. An allocation map, loaded on request, backs the allocation query and the free-extent
 * walk.
 */
#include "engines/fat/fat_quick_scan.h"

#include <algorithm>
#include <cstring>

#include "carving/type_lists.h"
#include "engines/fat/cluster_high_guess.h"
#include "engines/fat/fat_bytes.h"
#include "engines/fat/fat_file_copy.h"
#include "engines/log_queries.h"
#include "engines/recovery_layout.h"

namespace {

// Also the largest disk sector size OpenDisk accepts, so the boot read covers at least one sector:
// 512-byte sectors read 8, 4096-byte sectors read 1.
constexpr uint32_t kBootAreaBytes = 4096;

}  // namespace

// The engine as the common restoration sees it.
class CFastFatRecovery::RestoreSource : public IRestoreSource {
 public:
  // Holds a reference to the engine; each one is built on the stack of a restore call and dies
  // with it.
  explicit RestoreSource(CFastFatRecovery& engine) : engine_(engine) {}

  WinError CopyFileData(const FoundEntry& file, uint64_t byteLimit, IDataSink& sink,
                        const CopyStepFn& step) override {
    return engine_.CopyFileData(file, byteLimit, sink, step);
  }
  WinError ListFolderChildren(const FoundEntry& folder, uint32_t level,
                              std::vector<FoundEntry>* out) override {
    return engine_.ListFolder(&folder, level, out);
  }
  bool FolderKeyLevel(const FoundEntry& folder, uint32_t* level) override {
    // A folder level needs the volume to be open, since it is read from the folders' own dot
    // entries.
    if (!engine_.open_) return false;
    *level = engine_.FolderLevel(folder.id);
    return true;
  }

 private:
  CFastFatRecovery& engine_;
};

// The content check used for high-word guesses and first-sector checks defaults to
// ProbeFileContent.
CFastFatRecovery::CFastFatRecovery() : contentCheck_(ProbeFileContent) {}

CFastFatRecovery::~CFastFatRecovery() {
  log_.reset();
  CloseSource(source_);
}

// ------------------------------------------------------------- opening ----

WinError CFastFatRecovery::OpenImage(const char16_t* path, uint16_t tag) {
  // A second open while one is open succeeds without touching the first volume or its tag.
  if (open_) return kErrorSuccess;
  if (path == nullptr) return kErrorInvalidParameter;
  openError_ = OpenImageSource(source_, path);
  if (openError_ != kErrorSuccess) return openError_;
  // An image is taken as 512-byte sectors with the volume starting at its first sector and
  // spanning all of it.
  return OpenVolume(0, 512, source_.totalSectors * 512, tag);
}

WinError CFastFatRecovery::OpenDisk(uint32_t disk, uint64_t firstSector, uint64_t sectorCount,
                                    uint16_t tag) {
  if (open_) return kErrorSuccess;
  openError_ = OpenDiskSource(source_, disk);
  if (openError_ != kErrorSuccess) return openError_;
  platform::DiskGeometry diskGeometry;
  uint32_t sectorBytes = 512;
  // A reported size is used only within 512..4096 bytes; anything else falls back to 512.
  if (platform::GetDiskGeometry(source_.handle, &diskGeometry) == kErrorSuccess &&
      diskGeometry.bytesPerSector >= 512 && diskGeometry.bytesPerSector <= kBootAreaBytes) {
    sectorBytes = diskGeometry.bytesPerSector;
  }
  // The caller's sector count is in the disk's sectors, so the volume length is sectorCount x
  // sectorBytes.
  return OpenVolume(firstSector, sectorBytes, sectorCount * sectorBytes, tag);
}

// Reads and checks the boot area of the volume that starts at sector
// `firstSector` (of `sourceSectorBytes`) and is `volumeBytes` long, then
// loads the FAT window.
WinError CFastFatRecovery::OpenVolume(uint64_t firstSector, uint32_t sourceSectorBytes,
                                      uint64_t volumeBytes, uint16_t tag) {
  volumeTag_ = tag;
  bootArea_.assign(kBootAreaBytes, 0);
  uint32_t got = 0;
  const uint32_t bootSectors = kBootAreaBytes / sourceSectorBytes;
  const WinError readError =
      ReadSectors(source_, bootArea_.data(), firstSector, bootSectors, sourceSectorBytes, &got);
  // A boot area read short fails the open with the read error, or a read fault when none was
  // given.
  if (got < bootSectors) {
    openError_ = readError != kErrorSuccess ? readError : kErrorReadFault;
    return openError_;
  }
  openError_ = ParseFatBootSector(bootArea_.data(), bootArea_.size(), &geometry_);
  if (openError_ != kErrorSuccess) return openError_;
  // Sector numbers from here on are in the volume's own sector size.
  volumeStart_ = firstSector * sourceSectorBytes / geometry_.bytesPerSector;
  volumeSectors_ = volumeBytes / geometry_.bytesPerSector;
  // Emptied so that no block of an earlier volume can match a lookup in ClusterSector.
  for (CachedBlock& block : sectorCache_) block.sectors = 0;
  // The FAT starts after the reserved sectors; the volume's end bounds what it may read.
  fat_.Attach(&source_, geometry_, volumeStart_ + geometry_.reservedSectors,
              volumeStart_ + volumeSectors_);
  // Set only once every step above has succeeded, so a failed open leaves the engine closed with
  // openError_ explaining why.
  open_ = true;
  return kErrorSuccess;
}

WinError CFastFatRecovery::SetCallbacks(ScanProgressFn scanProgress, FileProgressFn fileProgress,
                                        void* userData, int32_t weight) {
  // Callbacks may be set before or after opening; restoration passes the file callback on each
  // call.
  fileProgress_ = fileProgress;
  userData_ = userData;
  walkProgress_.SetCallback(scanProgress, userData, weight);
  return kErrorSuccess;
}

bool CFastFatRecovery::IsRootFolder(uint32_t cluster) const {
  // Cluster 0 is how a directory entry names the root, whichever FAT type the volume is.
  return cluster == 0 || cluster == geometry_.rootCluster;
}

WinError CFastFatRecovery::ReadVolumeSectors(uint64_t volumeSector, uint32_t count,
                                             uint8_t* buffer) const {
  uint32_t got = 0;
  const WinError error = ReadSectors(source_, buffer, AbsoluteSector(volumeSector), count,
                                     geometry_.bytesPerSector, &got);
  if (error != kErrorSuccess) return error;
  // A short read without an error still fails, so callers never see a partly filled buffer as
  // good.
  return got == count ? kErrorSuccess : kErrorReadFault;
}

WinError CFastFatRecovery::GetFatEntry(uint32_t cluster, uint32_t* value) {
  // Before a successful open this reports the open's failure instead of reading.
  if (!open_) return openError_;
  return fat_.GetFatEntry(cluster, value);
}

// ---------------------------------------------------------------- scan ----

void CFastFatRecovery::ResetScanState() {
  // Every per-scan structure is emptied so Scan can run again on the same volume.
  pendingFolders_.clear();
  visitedFolders_.Clear();
  folderTable_.clear();
  listedFolders_.clear();
  listedSet_.clear();
  levelCache_.clear();
  walkProgress_.Restart();
  logError_ = kErrorSuccess;
}

WinError CFastFatRecovery::Scan(const char16_t* logName) {
  ResetScanState();
  // The new log replaces the old one, and every later query reads from it.
  log_.reset(new CScanLog());
  // With a log name, the result of opening that log is returned at once and no walk happens.
  if (logName != nullptr) return log_->OpenLog(logName, volumeTag_);
  if (!open_) return openError_;
  // Without a name the log's name is made from the fast-scan prefix, the volume's start sector and
  // the local time.
  const WinError openError = log_->OpenLog(
      FormatLogName(kLogPrefixFast, static_cast<int64_t>(volumeStart_), platform::GetLocalTime()),
      volumeTag_);
  if (openError != kErrorSuccess) return openError;
  PrepareScanLog(*log_);

  // The first answer is not acted on: a later report replaces it.
  walkProgress_.Report(1, -1);
  WinError result = WalkAllFolders();
  // A non-zero answer from this report, or a failed walk, skips FinishScan: the log is flushed as
  // it stands and no folder records are added.
  if (result == kErrorSuccess) result = walkProgress_.Report(80, 10);
  if (result == kErrorSuccess) return FinishScan();
  log_->FlushLog();
  return result;
}

// Walks the tree folder by folder from the root. A non-zero report answer or
// a record the log refused ends the walk with that value.
WinError CFastFatRecovery::WalkAllFolders() {
  // Folders are queued by cluster; WalkDirectory appends subfolders, so the tree is walked level
  // by level.
  pendingFolders_.push_back(geometry_.rootCluster);
  while (!pendingFolders_.empty()) {
    const uint32_t cluster = pendingFolders_.front();
    pendingFolders_.pop_front();
    // A folder can be queued more than once, by several entries naming it; Insert fails for one
    // already walked, which also ends cycles.
    if (!visitedFolders_.Insert(cluster)) continue;
    WalkDirectory(cluster);
    if (logError_ != kErrorSuccess) return logError_;
    // The progress callback is polled once per folder; its non-zero answer ends the walk with that
    // value.
    const int32_t answer = walkProgress_.Periodic();
    if (answer != 0) return answer;
  }
  return kErrorSuccess;
}

// Adds the folder records and writes the log out. The scan only ends in
// success when every record reached the log's files.
WinError CFastFatRecovery::FinishScan() {
  WriteFolderRecords();
  const WinError flushError = log_->FlushLog();
  // A record the log refused outranks a flush error, which outranks the final report.
  if (logError_ != kErrorSuccess) return logError_;
  if (flushError != kErrorSuccess) return flushError;
  return walkProgress_.Report(100, 0);
}

int32_t CFastFatRecovery::AppendToLog(const FoundEntry& record) {
  const int32_t seq = log_->AppendRecord(record);
  // A sequence of 0 means the log refused the record; logError_ keeps the reason and the walk
  // stops at its next check.
  if (seq == 0) {
    const WinError why = log_->PendingWriteError();
    logError_ = why != kErrorSuccess ? why : kErrorWriteFault;
  }
  return seq;
}

bool CFastFatRecovery::StartsWithDotEntries(const uint8_t* unit) const {
  // The folder's first entry must be "." and the next must start with "..", read from the entry
  // that follows.
  return IsDotEntry(unit) && unit[kDirEntryBytes] == '.' && unit[kDirEntryBytes + 1] == '.';
}

// The cluster a directory goes on in after `cluster`, or 0 when it ends. A
// deleted directory's zeroed chain is taken to go on in the next cluster
// while that one is free too.
uint32_t CFastFatRecovery::NextDirectoryCluster(uint32_t cluster, ClusterSet* seen) {
  uint32_t value = 0;
  if (fat_.GetFatEntry(cluster, &value) != kErrorSuccess) return 0;
  uint32_t next = 0;
  // A zeroed entry: a deleted directory's chain is wiped, so the walk goes on only into the next
  // cluster and only while its entry reads as free. Cluster 50 with a free 51 goes on to 51; with
  // 51 in use it ends.
  if (value == 0) {
    uint32_t neighbour = 1;
    if (geometry_.IsDataCluster(cluster + 1) &&
        fat_.GetFatEntry(cluster + 1, &neighbour) == kErrorSuccess && neighbour == 0) {
      next = cluster + 1;
    }
  } else {
    next = geometry_.ChainSuccessor(value);
  }
  // seen rejects a cluster already read in this directory, so a looping chain ends.
  if (next == 0 || !seen->Insert(next)) return 0;
  return next;
}

void CFastFatRecovery::WalkDirectory(uint32_t cluster) {
  // The FAT12/16 root is a fixed area of rootDirSectors, not a cluster chain; it is read as one
  // unit.
  const bool fixedRoot = cluster == 0 && !geometry_.IsFat32();
  if (!fixedRoot && !geometry_.IsDataCluster(cluster)) return;
  WalkState state;
  state.currentFolder = cluster;
  const auto known = folderTable_.find(cluster);
  // A folder reached through a parent's entry, the root excepted, must still start with its dot
  // entries; without them its cluster now holds other data and nothing in it is walked.
  const bool knownFolder = known != folderTable_.end() && !IsRootFolder(cluster);
  // The record's isDeleted already includes the parent's state, so a deleted folder marks
  // everything below it as deleted.
  if (known != folderTable_.end()) state.inDeletedFolder = known->second.entry.isDeleted != 0;

  const uint32_t unitSectors = fixedRoot ? geometry_.rootDirSectors : geometry_.sectorsPerCluster;
  // Guards the unit size: zero sectors would read nothing and leave no entries to walk.
  if (unitSectors == 0) return;
  std::vector<uint8_t> unit(static_cast<size_t>(unitSectors) * geometry_.bytesPerSector);
  ClusterSet seen;
  seen.Insert(cluster);
  bool firstUnit = true;
  // The fixed root runs once (it returns below); a chained directory ends when
  // NextDirectoryCluster returns 0.
  for (uint32_t current = cluster; current != 0 || fixedRoot;) {
    const uint64_t unitSector = geometry_.ClusterSector(current);
    if (ReadVolumeSectors(unitSector, unitSectors, unit.data()) != kErrorSuccess) return;
    if (firstUnit && knownFolder && !StartsWithDotEntries(unit.data())) return;
    firstUnit = false;
    const size_t entries = unit.size() / kDirEntryBytes;
    for (size_t i = 0; i < entries; ++i) {
      const uint8_t* e = unit.data() + i * kDirEntryBytes;
      const uint8_t* next = i + 1 < entries ? e + kDirEntryBytes : nullptr;
      // The sector holding entry i: with 32-byte entries and 512-byte sectors, entry 20 lies 640 /
      // 512 = 1 sector into the unit.
      state.entrySector =
          AbsoluteSector(unitSector) + (i * kDirEntryBytes) / geometry_.bytesPerSector;
      // False from HandleEntry ends the whole directory, not just this unit.
      if (!HandleEntry(e, next, &state)) return;
    }
    if (fixedRoot) return;
    current = NextDirectoryCluster(current, &seen);
  }
}

bool CFastFatRecovery::HandleEntry(const uint8_t* e, const uint8_t* next, WalkState* state) {
  // A first byte of 0 marks the end of a FAT directory; nothing after it is read.
  if (e[0] == 0x00) return false;
  if (!IsPlausibleDirEntry(e, next)) {
    // An implausible entry breaks any long-name sequence being gathered, so its pieces cannot
    // attach to a later entry.
    state->longName.Clear();
    return true;
  }
  const uint8_t attributes = EntryAttributes(e);
  // Long-name pieces come before the short entry they belong to and are gathered in front of one
  // another; the result of Prepend decides whether the walk goes on.
  if (attributes == kAttrLongName) return state->longName.Prepend(e);
  // Every other entry uses up the long name gathered before it.
  const bool hasLongName = !state->longName.Empty();
  const std::string longName = hasLongName ? platform::WideToAnsi(state->longName.Name()) : "";
  state->longName.Clear();
  // The folder bit is tested first; an entry with neither the folder nor the archive bit is
  // skipped.
  if (attributes & kAttrFolder) {
    HandleFolderEntry(e, hasLongName ? longName : ShortFolderName(e), state);
  } else if (attributes & kAttrArchive) {
    HandleFileEntry(e, hasLongName ? longName : ShortFileName(e), *state);
  }
  // A log refusal during this entry stops the directory.
  return logError_ == kErrorSuccess;
}

uint32_t CFastFatRecovery::EntryCluster(const uint8_t* e) const {
  const uint32_t low = EntryClusterLow(e);
  // Only FAT32 keeps a high word of the cluster number in the entry; FAT12/16 use the low word
  // alone.
  return geometry_.IsFat32() ? (uint32_t(EntryClusterHigh(e)) << 16) | low : low;
}

FoundEntry CFastFatRecovery::MakeRecord(const uint8_t* e, const std::string& name) const {
  FoundEntry record = MakeEmptyEntry();
  record.volumeTag = volumeTag_;
  record.engineKind = kEngineFatQuick;
  record.clusterBytes = static_cast<int32_t>(geometry_.ClusterBytes());
  const EntryTimes times = DecodeEntryTimes(e);
  record.created = times.created;
  record.accessed = times.accessed;
  record.modified = times.modified;
  record.dataAreaStart = geometry_.dataAreaStart;
  SetEntryNameAnsi(record, name);
  return record;
}

void CFastFatRecovery::HandleFolderEntry(const uint8_t* e, const std::string& name,
                                         WalkState* state) {
  // The "." entry names the folder's own cluster; it replaces currentFolder so records are keyed
  // by the cluster the folder claims for itself.
  if (IsDotEntry(e)) {
    const uint32_t self = EntryCluster(e);
    if (geometry_.IsDataCluster(self)) state->currentFolder = self;
    return;
  }
  if (IsDotDotEntry(e)) return;
  const bool deleted = IsDeletedEntry(e);
  uint32_t first = EntryCluster(e);
  // Deleted FAT32 entries may have a zeroed high word; it is guessed by looking for a folder start
  // among clusters with the same low word.
  if (geometry_.IsFat32() && deleted && EntryClusterHigh(e) == 0) {
    first |= uint32_t(GuessFolderClusterHigh(EntryClusterLow(e))) << 16;
  }
  // An entry pointing at its own folder, or outside the data clusters, is not queued.
  if (first == state->currentFolder || !geometry_.IsDataCluster(first)) return;
  // A folder already walked keeps the record it was walked with, so an entry
  // naming an ancestor cannot hang the tree below its own descendant.
  if (visitedFolders_.Contains(first)) return;
  FolderRecord folder{MakeRecord(e, name), state->currentFolder};
  folder.entry.isFolder = 1;
  folder.entry.isDeleted = (deleted || state->inDeletedFolder) ? 1 : 0;
  folder.entry.id = first;
  pendingFolders_.push_back(first);
  // A later entry naming the same cluster replaces this record; the duplicate walk is stopped by
  // visitedFolders_.
  folderTable_[first] = folder;
}

void CFastFatRecovery::HandleFileEntry(const uint8_t* e, const std::string& name,
                                       const WalkState& state) {
  const bool deleted = IsDeletedEntry(e);
  // Live files in live folders are not recorded.
  if (!deleted && !state.inDeletedFolder) return;
  FoundEntry record = MakeRecord(e, name);
  uint32_t first = EntryCluster(e);
  ClusterHighGuess guess;
  // Files get the same high-word guess, but a candidate matches when the type's content check
  // accepts its first sector.
  if (geometry_.IsFat32() && deleted && EntryClusterHigh(e) == 0) {
    guess = GuessFileClusterHigh(record.name, EntryClusterLow(e));
    first |= uint32_t(guess.high) << 16;
  }
  record.id = first;
  record.size = EntrySize(e);
  record.entrySector = state.entrySector;
  record.volumeStart = volumeStart_;
  // A guess has checked the content of the cluster it chose when it matched,
  // and of the cluster with high word 0 (chosen when nothing matched) when
  // that failed; a file with data whose first sector failed is not intact.
  const bool lowChosenAndFailed = !guess.matched && guess.lowFailed && guess.high == 0;
  // An empty file whose low-word cluster failed still gets the full CheckContent, since it has no
  // data to judge by that failure.
  record.dataIntact = guess.matched                          ? 1
                      : lowChosenAndFailed && record.size != 0 ? 0
                                                               : CheckContent(record);
  const int32_t seq = AppendToLog(record);
  // A refused record gets no folder relation; logError_ already holds why.
  if (seq == 0) return;
  // The key pairs the folder's cluster with its depth, read once per folder through levelCache_.
  const FolderKey key =
      MakeFolderKey(state.currentFolder, CachedFolderLevel(state.currentFolder));
  log_->AddRelation(key, seq, record.id, nullptr);
  // Marks the folders leading here, so FinishScan writes their records.
  ListFolderPath(state.currentFolder);
}

// Marks a folder and its ancestors as leading to a recorded file.
void CFastFatRecovery::ListFolderPath(uint32_t folder) {
  // climbed stops a parent cycle; listedSet_ keeps each folder once in listedFolders_, whose order
  // is the order records are written.
  ClusterSet climbed;
  for (uint32_t current = folder;;) {
    if (listedSet_.insert(current).second) listedFolders_.push_back(current);
    if (!climbed.Insert(current)) return;
    const auto found = folderTable_.find(current);
    if (found == folderTable_.end()) return;
    const uint32_t parent = found->second.parent;
    // The climb ends at a self-parent, at the root (which has no record of its own) or at a cycle.
    if (parent == current || IsRootFolder(parent) || climbed.Contains(parent)) return;
    current = parent;
  }
}

void CFastFatRecovery::WriteFolderRecords() {
  for (const uint32_t cluster : listedFolders_) {
    const auto found = folderTable_.find(cluster);
    if (found == folderTable_.end()) continue;
    FoundEntry record = found->second.entry;
    // A folder record is always written as intact.
    record.dataIntact = 1;
    const int32_t seq = AppendToLog(record);
    // Once the log refuses a record, no further folder records are written.
    if (seq == 0) return;
    const uint32_t parent = found->second.parent;
    log_->AddRelation(MakeFolderKey(parent, CachedFolderLevel(parent)), seq, record.id,
                      record.name);
  }
}

// FolderLevel reads a sector per level, so each folder's level is computed once per scan.
uint32_t CFastFatRecovery::CachedFolderLevel(uint32_t cluster) {
  const auto found = levelCache_.find(cluster);
  if (found != levelCache_.end()) return found->second;
  const uint32_t level = FolderLevel(cluster);
  levelCache_[cluster] = level;
  return level;
}

uint32_t CFastFatRecovery::FolderLevel(uint32_t cluster) {
  if (!open_) return 0;
  uint32_t level = 0;
  ClusterSet seen;
  std::vector<uint8_t> buffer;
  // The depth is the number of ".." links followed to the root: for C under B under the root, C's
  // ".." gives B (1) and B's gives 0 (2), where the climb ends.
  for (uint32_t current = cluster; !IsRootFolder(current);) {
    if (!geometry_.IsDataCluster(current) || !seen.Insert(current)) break;
    const uint8_t* first = ClusterSector(current, &buffer);
    if (first == nullptr) break;
    const uint8_t* second = first + kDirEntryBytes;
    // A volume label as the first entry means a root-style directory with no dot entries, so the
    // climb stops.
    if (EntryAttributes(first) == kAttrVolumeLabel) break;
    // Without "." and ".." the cluster no longer holds a folder; the level counted so far is
    // returned.
    if (first[0] != '.' || second[0] != '.' || second[1] != '.') break;
    ++level;
    const uint32_t parent = EntryCluster(second);
    if (parent == current) break;
    current = parent;
  }
  return level;
}

const uint8_t* CFastFatRecovery::ClusterSector(uint32_t cluster,
                                               std::vector<uint8_t>* buffer) const {
  constexpr uint32_t kBlockBytes = 65536;
  const uint64_t wanted = geometry_.ClusterSector(cluster);
  const uint32_t sectorBytes = geometry_.bytesPerSector;
  // An image held in memory gives the sector in place; else blocks of 64 KiB
  // are read and kept, as the clusters asked about lie close together.
  if (const uint8_t* inPlace = ViewSectors(source_, AbsoluteSector(wanted), 1, sectorBytes))
    return inPlace;
  const auto holds = [wanted](const CachedBlock& block) {
    return wanted >= block.firstSector && wanted - block.firstSector < block.sectors;
  };
  auto block = std::find_if(sectorCache_.begin(), sectorCache_.end(), holds);
  if (block == sectorCache_.end()) {
    // A block holds 64 KiB of sectors: 128 of 512 bytes or 16 of 4096; a sector larger than 64 KiB
    // gives a block of 1.
    const uint32_t blockSectors = std::max<uint32_t>(1, kBlockBytes / sectorBytes);
    // Blocks are aligned: with 128-sector blocks, sector 300 lies in the block starting at 256.
    const uint64_t first = wanted / blockSectors * blockSectors;
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(
        blockSectors, volumeSectors_ > first ? volumeSectors_ - first : 0));
    // Slots are replaced in turn, so a pointer into a block stays good only until that slot is
    // taken by a later miss.
    block = sectorCache_.begin() + nextCacheVictim_;
    nextCacheVictim_ = (nextCacheVictim_ + 1) % sectorCache_.size();
    block->bytes.resize(size_t{blockSectors} * sectorBytes);
    // The slot is marked empty before reading, so a failed read cannot leave it matching old
    // sectors.
    block->sectors = 0;
    // wanted - first >= count means the wanted sector lies past the volume's end in a cut block.
    if (count == 0 || wanted - first >= count ||
        ReadVolumeSectors(first, count, block->bytes.data()) != kErrorSuccess) {
      // A block that cannot be read whole: the one sector alone.
      buffer->resize(sectorBytes);
      // This result lives in the caller's buffer and not in the cache.
      return ReadVolumeSectors(wanted, 1, buffer->data()) == kErrorSuccess ? buffer->data()
                                                                            : nullptr;
    }
    block->firstSector = first;
    block->sectors = count;
  }
  return block->bytes.data() + (wanted - block->firstSector) * sectorBytes;
}

uint16_t CFastFatRecovery::GuessFolderClusterHigh(uint16_t low) {
  std::vector<uint8_t> buffer;
  return GuessClusterHighWord(low, [&](uint32_t cluster) {
    // For each candidate cluster: past the last cluster or unreadable stops the guess, below 2 is
    // skipped, and a folder start matches.
    if (cluster > geometry_.LastCluster()) return HighWordProbe::kStop;
    if (cluster < 2) return HighWordProbe::kNext;
    const uint8_t* sector = ClusterSector(cluster, &buffer);
    if (sector == nullptr) return HighWordProbe::kStop;
    return StartsFolder(sector) ? HighWordProbe::kMatch : HighWordProbe::kNext;
  });
}

CFastFatRecovery::ClusterHighGuess CFastFatRecovery::GuessFileClusterHigh(
    const std::string& name, uint16_t low) {
  ClusterHighGuess guess;
  // A name without a dot has no extension to check by: the guess stays at high word 0, unmatched.
  if (name.find('.') == std::string::npos) return guess;
  const std::string extension = NameExtension(name);
  std::vector<uint8_t> buffer;
  std::vector<uint8_t> checked(geometry_.bytesPerSector);
  guess.high = GuessClusterHighWord(low, [&](uint32_t cluster) {
    if (cluster > geometry_.LastCluster()) return HighWordProbe::kStop;
    if (cluster < 2) return HighWordProbe::kNext;
    const uint8_t* sector = ClusterSector(cluster, &buffer);
    if (sector == nullptr) return HighWordProbe::kStop;
    // A copy: the check may read on through the source, which can let go of
    // the window that shows this sector.
    std::copy_n(sector, checked.size(), checked.data());
    const uint64_t absolute = AbsoluteSector(geometry_.ClusterSector(cluster));
    // Only a check result of 1 counts as a match.
    if (contentCheck_(checked.data(), geometry_.bytesPerSector, extension.c_str(), &source_,
                      geometry_.bytesPerSector, absolute) == 1)
      return HighWordProbe::kMatch;
    // The candidate equal to low is the one with high word 0, the cluster chosen when nothing
    // matches.
    if (cluster == low) guess.lowFailed = true;
    return HighWordProbe::kNext;
  }, &guess.matched);
  return guess;
}

uint32_t CFastFatRecovery::CheckContent(const FoundEntry& record) {
  const bool hasCluster = geometry_.IsDataCluster(record.id);
  return CheckFirstSectorContent(
      record, hasCluster, geometry_.bytesPerSector,
      [&](uint8_t* sector) {
        std::vector<uint8_t> buffer;
        const uint8_t* bytes = ClusterSector(record.id, &buffer);
        if (bytes == nullptr) return false;
        std::copy_n(bytes, geometry_.bytesPerSector, sector);
        return true;
      },
      contentCheck_, &source_,
      hasCluster ? AbsoluteSector(geometry_.ClusterSector(record.id)) : 0);
}

// ------------------------------------------------------------- results ----

WinError CFastFatRecovery::ListFolder(const FoundEntry* folder, uint32_t level,
                                      std::vector<FoundEntry>* out) {
  // Every query reads the scan log, which does not exist until Scan has run.
  return log_queries::ListFolder(log_.get(), folder, level, out);
}

WinError CFastFatRecovery::CountFiles(const FoundEntry* folder, uint32_t level,
                                      uint32_t* count) {
  return log_queries::CountFiles(log_.get(), folder, level, count);
}

uint64_t CFastFatRecovery::GetEntryCount() { return log_queries::EntryCount(log_.get()); }

WinError CFastFatRecovery::GetEntryPath(const FoundEntry* entry, char16_t* out,
                                        uint32_t capacity) {
  return log_queries::EntryPath(log_.get(), entry, out, capacity);
}

WinError CFastFatRecovery::SetSearchCallback(SearchProgressFn progress, void* userData) {
  return log_queries::SetSearchCallback(log_.get(), progress, userData);
}

int32_t CFastFatRecovery::Search(const char16_t* text, std::vector<SearchHit>* out) {
  return log_queries::Search(log_.get(), text, out);
}

// --------------------------------------------------------- restoration ----

WinError CFastFatRecovery::Restore(const FoundEntry* entry, const char16_t* destination,
                                   uint32_t level) {
  if (destination == nullptr) return kErrorInvalidParameter;
  RestoreSource source(*this);
  // The adapter lives on this call's stack, so the restore cannot outlive it.
  return RestoreEntry(source, entry, destination, level, FileProgress{fileProgress_, userData_});
}

WinError CFastFatRecovery::RestoreOne(const FoundEntry* entry, const std::u16string& path) {
  if (entry == nullptr) return kErrorInvalidParameter;
  if (entry->isFolder) {
    const WinError error = platform::CreateFolder(path);
    // A folder that already exists counts as restored, so restoring into an existing tree goes on.
    return error == kErrorAlreadyExists ? kErrorSuccess : error;
  }
  RestoreSource source(*this);
  return RestoreOneFile(source, *entry, path, FileProgress{fileProgress_, userData_});
}

WinError CFastFatRecovery::ExtractForPreview(const FoundEntry* entry, char16_t* outPath,
                                             uint8_t* memory, uint32_t* byteCount,
                                             PreviewProgressFn progress, void* userData) {
  RestoreSource source(*this);
  return ExtractEntryForPreview(source, entry, outPath, memory, byteCount, progress, userData);
}

// ------------------------------------------------------ allocation map ----

WinError CFastFatRecovery::LoadAllocationMap() {
  // The map covers the clusters the boot sector counts, but never more than
  // the source holds: a boot sector may claim any size, and clusters past the
  // source's end hold nothing to find (the free-extent walk stops there too).
  const uint64_t sourceDataSectors =
      volumeSectors_ > geometry_.dataAreaStart ? volumeSectors_ - geometry_.dataAreaStart : 0;
  // A partial last cluster still counts: 1001 data sectors of 8 per cluster give 126 clusters.
  const uint64_t sourceClusters =
      (sourceDataSectors + geometry_.sectorsPerCluster - 1) / geometry_.sectorsPerCluster;
  const uint64_t mapClusters = std::min<uint64_t>(geometry_.mapClusterCount, sourceClusters);
  // A closed volume gets an empty map.
  allocationMap_.Reset(open_ ? static_cast<uint32_t>(mapClusters) : 0);
  // Data clusters are numbered from 2: a map of 125 clusters covers clusters 2 to 126.
  const uint64_t last = uint64_t(allocationMap_.ClusterCount()) + 1;
  for (uint64_t cluster = 2; cluster <= last; ++cluster) {
    uint32_t value = 0;
    // An entry that cannot be read leaves its cluster marked free.
    if (fat_.GetFatEntry(static_cast<uint32_t>(cluster), &value) != kErrorSuccess) continue;
    if (value == 0) continue;
    allocationMap_.MarkAllocated(static_cast<uint32_t>(cluster));
    // A pointer outside the map marks nothing more.
    if (!geometry_.IsEndOfChain(value) && !geometry_.IsBadCluster(value)) {
      allocationMap_.MarkAllocated(value);
    }
  }
  // Marked loaded only when open, so MakeAllocationQuery returns null for a closed volume.
  allocationMapLoaded_ = open_;
  return kErrorSuccess;
}

std::unique_ptr<IAllocationQuery> CFastFatRecovery::MakeAllocationQuery() const {
  if (!allocationMapLoaded_) return nullptr;
  CClusterMapQuery::Layout layout;
  layout.clusterAreaStart = volumeStart_ + geometry_.dataAreaStart;
  layout.firstCluster = 2;
  layout.clusterCount = allocationMap_.ClusterCount();
  layout.sectorsPerCluster = geometry_.sectorsPerCluster;
  const CAllocationMap* map = &allocationMap_;
  return std::make_unique<CClusterMapQuery>(layout, [map](uint64_t cluster) {
    // A cluster number beyond 32 bits is never allocated.
    return cluster <= UINT32_MAX && map->IsAllocated(static_cast<uint32_t>(cluster));
  });
}

FatCopySource CFastFatRecovery::CopySource() {
  FatCopySource from;
  from.source = &source_;
  from.bytesPerSector = geometry_.bytesPerSector;
  from.fat = &fat_;
  from.lastCluster = geometry_.LastCluster();
  // The same cache serves copies and condition queries, so both use one search per file.
  from.deletedChains = &deletedChains_;
  return from;
}

WinError CFastFatRecovery::CopyFileData(const FoundEntry& file, uint64_t byteLimit,
                                        IDataSink& sink, const CopyStepFn& step) {
  if (!open_) return openError_;
  return CopyFatFileData(CopySource(), file, byteLimit, sink, step);
}

bool CFastFatRecovery::IsOnThisVolume(const FoundEntry& file) const {
  // The entry must come from this volume's layout; otherwise its first cluster would name clusters
  // of another volume.
  return file.clusterBytes > 0 &&
         static_cast<uint32_t>(file.clusterBytes) == geometry_.ClusterBytes() &&
         file.dataAreaStart == geometry_.dataAreaStart && file.volumeStart == volumeStart_;
}

const DeletedFileChain* CFastFatRecovery::DeletedChain(const FoundEntry& file) {
  // Empty files have no data and skip the chain search.
  if (!open_ || !IsOnThisVolume(file) || file.size == 0) return nullptr;
  return DeletedChainOf(CopySource(), file);
}

bool CFastFatRecovery::EntryDataRuns(const FoundEntry& file, std::vector<SectorRun>* runs) {
  const DeletedFileChain* chain = DeletedChain(file);
  // Files whose first cluster is in use, or not on this volume, use the runs their entry gives.
  if (chain == nullptr) return FatEntryDataRuns(file, geometry_.bytesPerSector, runs);
  *runs = ClusterListRuns(chain->clusters, volumeStart_ + geometry_.dataAreaStart,
                          geometry_.sectorsPerCluster);
  return true;
}

ChainCheck CFastFatRecovery::EntryContentCheck(const FoundEntry& file) {
  const DeletedFileChain* chain = DeletedChain(file);
  return chain != nullptr ? chain->check : ChainCheck::None;
}

int32_t CFastFatRecovery::NextFreeExtent(uint64_t* sector, uint64_t* count) {
  // Missing out-parameters return 0; otherwise the result is always 1 and the extent is left in
  // them by the allocation map.
  if (sector == nullptr || count == nullptr) return 0;
  allocationMap_.NextFreeExtent(sector, count, geometry_.dataAreaStart,
                                geometry_.sectorsPerCluster, volumeSectors_);
  return 1;
}
