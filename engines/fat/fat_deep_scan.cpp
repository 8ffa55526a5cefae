/*
 * Recovers files from FAT directory sectors that the composite deep scan hands in, in ascending
 * order, recording them in a scan log. BeginDeepLog empties the scan tables and opens the log.
 * RegisterBootLayout seeds a layout from the boot area. OnFolderStartSector and
 * OnDirectoryDataSector work out a layout that places each sector, parse it through ParseAndJoin,
 * and keep currentRun_ so the folder carries across the sectors that follow. FinishDeepScan
 * settles the kept orphan sectors and the waiting files, then flushes the log. Listings and search
 * are answered by log_queries from that same log, and restoration goes through RestoreSource.
 */
#include "engines/fat/fat_deep_scan.h"

#include <algorithm>
#include <limits>

#include "engines/boot_sector.h"
#include "engines/fat/fat_dir_data.h"
#include "engines/fat/fat_file_copy.h"
#include "engines/fat/fat_quick_scan.h"
#include "engines/fat/fat_volume.h"
#include "engines/log_queries.h"
#include "engines/restore.h"

namespace {

// The size of the boot area RegisterBootLayout reads, and the largest disk sector size OpenDisk
// accepts, so the boot read spans at least one sector: 8 sectors at 512 bytes, 1 at 4096.
constexpr uint32_t kBootAreaBytes = 4096;

}  // namespace

// The engine as the common restoration sees it: no FAT is trusted, so every
// cluster counts as free and a file's data is the run of consecutive
// clusters from its first cluster, unless its type's check finds its
// fragments elsewhere (fat_file_chain.h).
class CProfessionalFatRecovery::RestoreSource : public IRestoreSource {
 public:
  // Holds only a reference to the engine; Restore and ExtractForPreview build one on the stack per
  // call, so the engine outlives it.
  explicit RestoreSource(CProfessionalFatRecovery& engine) : engine_(engine) {}

  WinError CopyFileData(const FoundEntry& file, uint64_t byteLimit, IDataSink& sink,
                        const CopyStepFn& step) override {
    // A file on the quick engine's volume is copied along that volume's FAT; any other is copied
    // with no FAT, so its data follows consecutive clusters up to lastCluster or the fragments the
    // deleted-chain cache holds.
    if (engine_.volume_ != nullptr && engine_.volume_->IsOnThisVolume(file)) {
      return engine_.volume_->CopyFileData(file, byteLimit, sink, step);
    }
    // openError_ holds the failed open's result, or kErrorInvalidHandle when no open was tried.
    if (!engine_.open_) return engine_.openError_;
    FatCopySource from;
    from.source = &engine_.source_;
    from.bytesPerSector = engine_.bytesPerSector_;
    from.fat = nullptr;
    from.lastCluster = LastClusterOnSource(file);
    from.deletedChains = &engine_.deletedChains_;
    return CopyFatFileData(from, file, byteLimit, sink, step);
  }
  WinError ListFolderChildren(const FoundEntry& folder, uint32_t level,
                              std::vector<FoundEntry>* out) override {
    return engine_.ListFolder(&folder, level, out);
  }
  // Answers with the level Relate filed this folder's children under; false for a folder that has
  // no children filed.
  bool FolderKeyLevel(const FoundEntry& folder, uint32_t* level) override {
    const uint32_t id = folder.id;  // a packed field: copied before use
    const auto found = engine_.childLevels_.find(id);
    if (found == engine_.childLevels_.end()) return false;
    *level = found->second;
    return true;
  }

 private:
  // The highest cluster of the file's layout whose first sector the source
  // still holds, so the copy never walks past the source's end.
  uint32_t LastClusterOnSource(const FoundEntry& file) const {
    // Clusters are numbered from 2, so cluster n starts at dataStart + (n - 2) * spc. Example:
    // total 1000, dataStart 200, 4096-byte clusters, 512-byte sectors: spc 8, (1000 - 200 - 1) / 8
    // + 2 = 101, whose first sector 992 is still on the source.
    const int64_t clusterBytes = file.clusterBytes;
    const uint64_t dataStart = uint64_t(file.volumeStart) + file.dataAreaStart;
    const uint64_t total = engine_.source_.totalSectors;
    // An unknown cluster size, or a data area at or beyond the source's end, leaves no cluster to
    // copy: 0.
    if (clusterBytes <= 0 || total <= dataStart) return 0;
    // The floor of 1 keeps the division defined when a cluster is smaller than a sector.
    const uint64_t spc = std::max<uint64_t>(1, uint64_t(clusterBytes) / engine_.bytesPerSector_);
    const uint64_t last = (total - dataStart - 1) / spc + 2;
    return static_cast<uint32_t>(
        std::min<uint64_t>(last, std::numeric_limits<uint32_t>::max()));
  }

  CProfessionalFatRecovery& engine_;
};

// The signature probes are the default content check until SetContentCheck replaces it.
CProfessionalFatRecovery::CProfessionalFatRecovery() : contentCheck_(ProbeFileContent) {}

CProfessionalFatRecovery::~CProfessionalFatRecovery() {
  log_.reset();
  CloseSource(source_);
}

// ------------------------------------------------------------- opening ----

WinError CProfessionalFatRecovery::OpenImage(const char16_t* path, uint16_t tag) {
  // Opening an open engine succeeds and keeps the first source.
  if (open_) return kErrorSuccess;
  if (path == nullptr) return kErrorInvalidParameter;
  openError_ = OpenImageSource(source_, path);
  if (openError_ != kErrorSuccess) return openError_;
  volumeTag_ = tag;
  // An image is read in 512-byte sectors, and its bounds are the whole image.
  bytesPerSector_ = 512;
  volumeStart_ = 0;
  volumeSectors_ = source_.totalSectors;
  currentRun_ = DirectoryRun();
  resolveRun_ = DirectoryRun();
  open_ = true;
  return kErrorSuccess;
}

WinError CProfessionalFatRecovery::OpenDisk(uint32_t disk, uint64_t firstSector,
                                            uint64_t sectorCount, uint16_t tag) {
  if (open_) return kErrorSuccess;
  openError_ = OpenDiskSource(source_, disk);
  if (openError_ != kErrorSuccess) return openError_;
  volumeTag_ = tag;
  volumeStart_ = firstSector;
  // Bounds are those of the whole disk, so volumes past the given range
  // (lost partitions of a whole-disk scan) stay readable.
  volumeSectors_ = sectorCount;
  platform::DiskGeometry geometry;
  // Geometry is used only for sector sizes from 512 to kBootAreaBytes; otherwise the sector stays
  // at its current value and the bounds stay at sectorCount.
  if (platform::GetDiskGeometry(source_.handle, &geometry) == kErrorSuccess &&
      geometry.bytesPerSector >= 512 && geometry.bytesPerSector <= kBootAreaBytes) {
    bytesPerSector_ = geometry.bytesPerSector;
    // Negative cylinders count as 0, and a zero product keeps the given sectorCount as the bound.
    const uint64_t diskSectors = uint64_t(std::max<int64_t>(0, geometry.cylinders)) *
                                 geometry.tracksPerCylinder * geometry.sectorsPerTrack;
    if (diskSectors != 0) volumeSectors_ = diskSectors;
  }
  currentRun_ = DirectoryRun();
  resolveRun_ = DirectoryRun();
  open_ = true;
  return kErrorSuccess;
}

WinError CProfessionalFatRecovery::SetCallbacks(ScanProgressFn scanProgress,
                                                FileProgressFn fileProgress, void* userData,
                                                int32_t weight) {
  scanProgress_ = scanProgress;
  fileProgress_ = fileProgress;
  userData_ = userData;
  weight_ = weight;
  return kErrorSuccess;
}

// Does nothing; the composite drives the scan through the deep-scan calls.
WinError CProfessionalFatRecovery::Scan(const char16_t* /*logName*/) { return kErrorSuccess; }

bool CProfessionalFatRecovery::SectorInBounds(uint64_t sector) const {
  // The bound is the farther of the volume's end and the source's end. Example: volume start 2048,
  // 10000 sectors, source 8000 sectors: sectors below 12048 pass.
  const uint64_t end = std::max(volumeStart_ + volumeSectors_, source_.totalSectors);
  return sector < end;
}

bool CProfessionalFatRecovery::ReadSector(uint64_t sector, std::vector<uint8_t>* out) const {
  // The buffer is sector-sized even when the read fails or is refused.
  out->resize(bytesPerSector_);
  if (!open_ || !SectorInBounds(sector)) return false;
  uint32_t got = 0;
  // Success needs both a success code and exactly one sector read.
  return ReadSectors(source_, out->data(), sector, 1, bytesPerSector_, &got) == kErrorSuccess &&
         got == 1;
}

bool CProfessionalFatRecovery::ReadStartsFolder(uint64_t sector,
                                                std::vector<uint8_t>* out) const {
  return ReadSector(sector, out) && StartsFolder(out->data());
}

// ------------------------------------------------------ the scan's steps ----

void CProfessionalFatRecovery::ClearTables() {
  layouts_.Clear();
  pendingFiles_.clear();
  fragments_.clear();
  orphanSectors_.clear();
  folderMap_.clear();
  parentLinks_.clear();
  currentRun_ = DirectoryRun();
  resolveRun_ = DirectoryRun();
  depthCache_.clear();
  parentCache_.clear();
  childLevels_.clear();
  // With no layouts flushed, the first folder start placed under a learned layout flushes the
  // waiting files.
  layoutsFlushed_ = 0;
  // Stays 0 unless RegisterBootLayout finds a FAT32 boot sector.
  rootCluster_ = 0;
  // Cleared so AppendToLog writes again after an earlier scan's refusal.
  logError_ = kErrorSuccess;
}

WinError CProfessionalFatRecovery::BeginDeepLog(const char16_t* logName) {
  // Tables are emptied first, so nothing from an earlier scan is related into the new log.
  ClearTables();
  log_.reset(new CScanLog());
  const std::u16string name =
      (logName != nullptr && logName[0] != 0)
          ? std::u16string(logName)
          : FormatLogName(kLogPrefixProFat, static_cast<int64_t>(volumeStart_),
                          platform::GetLocalTime());
  const WinError error = log_->OpenLog(name, volumeTag_);
  // With the log dropped, AppendToLog records nothing and the listings answer empty.
  if (error != kErrorSuccess) log_.reset();
  return error;
}

WinError CProfessionalFatRecovery::RegisterBootLayout() {
  if (!open_) return openError_;
  const uint32_t sectors = kBootAreaBytes / bytesPerSector_;
  std::vector<uint8_t> boot(size_t(sectors) * bytesPerSector_);
  uint32_t got = 0;
  const WinError error =
      ReadSectors(source_, boot.data(), volumeStart_, sectors, bytesPerSector_, &got);
  // A short read returns the read's error, or kErrorReadFault when the call reported success but
  // fewer sectors.
  if (got < sectors) return error != kErrorSuccess ? error : kErrorReadFault;
  FatGeometry geometry;
  if (!IsFatBootSector(boot.data(), boot.size()) ||
      ParseFatBootSector(boot.data(), boot.size(), &geometry) != kErrorSuccess) {
    // Not FAT: no layout and no error; layouts are then learned from folder starts alone.
    return kErrorSuccess;
  }
  // The volume's own sectors may be larger than the ones the engine reads in
  // (an image holding a 4 KiB-sector volume): the layout counts in the
  // engine's sectors.
  if (geometry.bytesPerSector % bytesPerSector_ != 0) return kErrorSuccess;
  // Example: a volume with 4096-byte sectors read in 512-byte sectors gives scale 8, so 1 sector
  // per cluster becomes 8 engine sectors.
  const uint32_t scale = geometry.bytesPerSector / bytesPerSector_;
  FatLayout layout;
  layout.sectorsPerCluster = geometry.sectorsPerCluster * scale;
  layout.dataAreaStart = geometry.dataAreaStart * scale;
  layout.volumeStart = volumeStart_;
  // A FAT32 root lives in a cluster and has no fixed root area; a FAT12/16 root area is scaled
  // like the rest.
  layout.rootDirSectors = geometry.IsFat32() ? 0 : geometry.rootDirSectors * scale;
  rootCluster_ = geometry.IsFat32() ? geometry.rootCluster : 0;
  layouts_.AddBootLayout(layout);
  return kErrorSuccess;
}

bool CProfessionalFatRecovery::IsFolderStartSector(const uint8_t* sector) const {
  // A folder's first sector opens with the "." and ".." entry pair.
  return IsDotEntryPair(sector, sector + kDirEntryBytes);
}

bool CProfessionalFatRecovery::IsDirectoryDataSector(const uint8_t* sector) const {
  return IsDirectoryData(sector, bytesPerSector_);
}

WinError CProfessionalFatRecovery::OnFolderStartSector(const uint8_t* sector,
                                                       uint64_t absoluteSector) {
  // The "." entry names the folder's own cluster.
  const uint32_t cluster = EntryFirstCluster(sector);
  FatLayout layout = layouts_.Find(absoluteSector, cluster);
  // When no known layout places this cluster at this sector, the sighting is offered to the table,
  // which may learn a layout from it, and the lookup is repeated.
  if (!layout.IsSet()) {
    layouts_.ObserveFolderStart(cluster, absoluteSector, volumeStart_);
    layout = layouts_.Find(absoluteSector, cluster);
  }
  // Files waiting for a layout can only fit one learned since they waited.
  if (layout.IsSet() && layouts_.Layouts().size() != layoutsFlushed_) FlushPendingFiles();
  ParseOutcome outcome;
  // The folder start is both the anchor of its records and the sector handed in.
  const WinError error = ParseAndJoin(sector, bytesPerSector_, layout, absoluteSector, cluster,
                                      absoluteSector, &outcome);
  // The folder's further directory sectors follow its first one.
  if (layout.IsSet()) {
    // Covers includes endSector, so with 4 sectors per cluster a folder at 5000 runs from 5000
    // through 5004.
    currentRun_ = DirectoryRun{layout, outcome.owner, outcome.anchor, absoluteSector,
                               absoluteSector + layout.sectorsPerCluster};
  }
  return error;
}

WinError CProfessionalFatRecovery::OnDirectoryDataSector(const uint8_t* sector,
                                                         uint64_t absoluteSector) {
  std::vector<uint8_t> joined;
  uint32_t owner = 0;
  uint64_t anchor = 0;
  FatLayout fragmentLayout;
  // A sector that continues a cut long name is parsed joined to the kept tail, under the
  // fragment's owner and anchor.
  if (TakeFragment(sector, absoluteSector, &joined, &owner, &anchor, &fragmentLayout)) {
    if (currentRun_.Covers(absoluteSector)) {
      currentRun_.endSector = std::max(currentRun_.endSector, absoluteSector + 1);
    }
    return ParseJoined(joined, owner, anchor, fragmentLayout, absoluteSector);
  }
  // Inside a run, the sector belongs to the run's folder and anchor, and each such sector extends
  // the run by one: run 5000..5004 and sector 5004 give end 5005.
  if (currentRun_.Covers(absoluteSector)) {
    currentRun_.endSector = std::max(currentRun_.endSector, absoluteSector + 1);
    ParseOutcome outcome;
    return ParseAndJoin(sector, bytesPerSector_, currentRun_.layout, currentRun_.anchor,
                        currentRun_.folder, absoluteSector, &outcome);
  }
  // Outside any run, the sector is placed by the layouts or kept.
  return PlaceDirectorySector(sector, absoluteSector);
}

WinError CProfessionalFatRecovery::ParseJoined(const std::vector<uint8_t>& joined,
                                               uint32_t owner, uint64_t anchor,
                                               const FatLayout& fragmentLayout,
                                               uint64_t handedSector) {
  // The layout stored with the fragment takes precedence over a lookup by anchor and owner.
  const FatLayout layout =
      fragmentLayout.IsSet() ? fragmentLayout : layouts_.Find(anchor, owner);
  ParseOutcome outcome;
  return ParseAndJoin(joined.data(), joined.size(), layout, anchor, owner, handedSector,
                      &outcome);
}

WinError CProfessionalFatRecovery::PlaceDirectorySector(const uint8_t* sector,
                                                        uint64_t absoluteSector) {
  // The first layout in table order under which the sector starts a cluster is used, and it starts
  // a new run.
  for (const FatLayout& layout : layouts_.Layouts()) {
    uint32_t cluster = 0;
    if (!ClusterStartingAt(layout, absoluteSector, &cluster)) continue;
    const FatLayout placed = layout;  // the table may not change, but keep a copy
    ParseOutcome outcome;
    const WinError error = ParseAndJoin(sector, bytesPerSector_, placed, absoluteSector, cluster,
                                        absoluteSector, &outcome);
    currentRun_ = DirectoryRun{placed, outcome.owner, outcome.anchor, absoluteSector,
                               absoluteSector + placed.sectorsPerCluster};
    return error;
  }
  // No layout places it: it is kept for ResolveOrphans, and a sector handed in twice replaces its
  // earlier copy.
  OrphanSector& orphan = orphanSectors_[absoluteSector];
  orphan.used = false;
  orphan.data.assign(sector, sector + bytesPerSector_);
  return kErrorSuccess;
}

WinError CProfessionalFatRecovery::FinishDeepScan() {
  // Orphans are parsed first, because they can add folders and files; folder records are written
  // while parentLinks_ and folderMap_ still hold them.
  ResolveOrphans();
  WriteFolderRecords();
  parentLinks_.clear();
  folderMap_.clear();
  // Waiting files are tried against every layout's first-sector test before
  // WriteRemainingPendingFiles falls back to the nearest layout.
  FlushPendingFiles();
  WriteRemainingPendingFiles();
  // Written files are dropped; those that no layout placed stay pending.
  pendingFiles_.erase(std::remove_if(pendingFiles_.begin(), pendingFiles_.end(),
                                     [](const PendingFile& p) { return p.done; }),
                      pendingFiles_.end());
  fragments_.clear();
  if (!log_) return kErrorSuccess;
  const WinError flushError = log_->FlushLog();
  // An earlier refused record takes precedence over the flush's own result.
  if (logError_ != kErrorSuccess) return logError_;
  return flushError;
}

int32_t CProfessionalFatRecovery::AppendToLog(const FoundEntry& record) {
  // After one refusal, every later append returns 0 without writing.
  if (!log_ || logError_ != kErrorSuccess) return 0;
  const int32_t seq = log_->AppendRecord(record);
  // 0 means the log refused the record; its pending write error is kept, or kErrorWriteFault when
  // it reports none.
  if (seq == 0) {
    const WinError why = log_->PendingWriteError();
    logError_ = why != kErrorSuccess ? why : kErrorWriteFault;
  }
  return seq;
}

// ------------------------------------------------------------- results ----

WinError CProfessionalFatRecovery::ListFolder(const FoundEntry* folder, uint32_t level,
                                              std::vector<FoundEntry>* out) {
  // Without a log, lists nothing and reports success.
  if (!log_) return kErrorSuccess;
  return log_queries::ListFolder(log_.get(), folder, level, out);
}

WinError CProfessionalFatRecovery::CountFiles(const FoundEntry* folder, uint32_t level,
                                              uint32_t* count) {
  if (!log_) return kErrorSuccess;
  return log_queries::CountFiles(log_.get(), folder, level, count);
}

uint64_t CProfessionalFatRecovery::GetEntryCount() { return log_queries::EntryCount(log_.get()); }

WinError CProfessionalFatRecovery::GetEntryPath(const FoundEntry* entry, char16_t* out,
                                                uint32_t capacity) {
  return log_queries::EntryPath(log_.get(), entry, out, capacity);
}

WinError CProfessionalFatRecovery::SetSearchCallback(SearchProgressFn progress, void* userData) {
  return log_queries::SetSearchCallback(log_.get(), progress, userData);
}

int32_t CProfessionalFatRecovery::Search(const char16_t* text, std::vector<SearchHit>* out) {
  return log_queries::Search(log_.get(), text, out);
}

// Reports no free extents: 0.
int32_t CProfessionalFatRecovery::NextFreeExtent(uint64_t* /*sector*/, uint64_t* /*count*/) {
  return 0;
}

// Nothing to load: no FAT is trusted.
WinError CProfessionalFatRecovery::LoadAllocationMap() { return kErrorSuccess; }

// --------------------------------------------------------- restoration ----

WinError CProfessionalFatRecovery::Restore(const FoundEntry* entry, const char16_t* destination,
                                           uint32_t level) {
  if (destination == nullptr) return kErrorInvalidParameter;
  RestoreSource source(*this);
  // File progress pairs the callback and user data given to SetCallbacks.
  return RestoreEntry(source, entry, destination, level, FileProgress{fileProgress_, userData_});
}

WinError CProfessionalFatRecovery::ExtractForPreview(const FoundEntry* entry, char16_t* outPath,
                                                     uint8_t* memory, uint32_t* byteCount,
                                                     PreviewProgressFn progress,
                                                     void* userData) {
  RestoreSource source(*this);
  return ExtractEntryForPreview(source, entry, outPath, memory, byteCount, progress, userData);
}
