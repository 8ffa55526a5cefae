// CFastExfatRecovery: the quick scan of an exFAT volume. It reads the boot
// sector (the backup boot region when the main one is damaged), the FAT and
// the allocation bitmap, walks the directory tree the volume still
// describes, deleted folders included, and records every deleted file (its
// entry set's in-use bits clear, its set checksum whole and its name hash
// agreeing with its name under the volume's up-case table), every file inside
// a deleted folder, and the folders on the way to them. A file's data is
// one contiguous run when its entry says NoFatChain, its FAT chain when the
// chain survives, and for a deleted file whose chain was zeroed the free
// clusters from its first one on, checked by its type's structure walk
// (fat_file_chain.h).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engines/engine_contract.h"
#include "engines/exfat/exfat_format.h"
#include "engines/fat/allocation_map.h"
#include "engines/fat/cluster_set.h"
#include "engines/fat/content_check.h"
#include "engines/fat/fat_file_chain.h"
#include "engines/fat/fat_table.h"
#include "engines/file_condition.h"
#include "engines/restore.h"
#include "engines/walk_progress.h"
#include "scanlog/scan_log.h"
#include "storage/sector_source.h"

class CFastExfatRecovery : public IFileRecoveryParse {
 public:
  CFastExfatRecovery();
  ~CFastExfatRecovery() override;
  CFastExfatRecovery(const CFastExfatRecovery&) = delete;
  CFastExfatRecovery& operator=(const CFastExfatRecovery&) = delete;

  WinError OpenImage(const char16_t* path, uint16_t tag) override;
  WinError OpenDisk(uint32_t disk, uint64_t firstSector, uint64_t sectorCount,
                    uint16_t tag) override;
  WinError SetCallbacks(ScanProgressFn scanProgress, FileProgressFn fileProgress, void* userData,
                        int32_t weight) override;
  WinError Scan(const char16_t* logName) override;
  WinError ListFolder(const FoundEntry* folder, uint32_t level,
                      std::vector<FoundEntry>* out) override;
  WinError CountFiles(const FoundEntry* folder, uint32_t level, uint32_t* count) override;
  uint64_t GetEntryCount() override;
  WinError GetEntryPath(const FoundEntry* entry, char16_t* out, uint32_t capacity) override;
  WinError Restore(const FoundEntry* entry, const char16_t* destination, uint32_t level) override;
  int32_t NextFreeExtent(uint64_t* sector, uint64_t* count) override;
  WinError SetSearchCallback(SearchProgressFn progress, void* userData) override;
  int32_t Search(const char16_t* text, std::vector<SearchHit>* out) override;
  WinError LoadAllocationMap() override;
  WinError ExtractForPreview(const FoundEntry* entry, char16_t* outPath, uint8_t* memory,
                             uint32_t* byteCount, PreviewProgressFn progress,
                             void* userData) override;

  bool IsOpen() const { return open_; }
  const ExfatGeometry& Geometry() const { return geometry_; }
  // Whether the main boot region was damaged and the backup one was used.
  bool UsedBackupBootRegion() const { return usedBackup_; }
  // The allocation map as a query; null before LoadAllocationMap.
  std::unique_ptr<IAllocationQuery> MakeAllocationQuery() const;
  // The clusters of a found file's data in file order, as many as its size
  // needs (fewer when its chain or the free clusters end first).
  std::vector<uint32_t> FileClusters(const FoundEntry& file);
  // Where a found file's data lies (sectors of the volume's own size).
  bool EntryDataRuns(const FoundEntry& file, std::vector<SectorRun>* runs);
  // Whether the content along a deleted file's free clusters validates.
  ChainCheck EntryContentCheck(const FoundEntry& file);
  WinError CopyFileData(const FoundEntry& file, uint64_t byteLimit, IDataSink& sink,
                        const CopyStepFn& step);
  // The level below the root (root 0) of a folder the last scan walked.
  bool KnownFolderLevel(uint32_t cluster, uint32_t* level) const {
    const auto found = folderLevels_.find(cluster);
    if (found == folderLevels_.end()) return false;
    *level = found->second;
    return true;
  }
  // The volume's up-case table as the last scan loaded it (the default
  // mapping when it was missing or damaged: FromVolume() false).
  const ExfatUpcase& Upcase() const { return upcase_; }
  // Replaces the content check (the signature probes by default).
  void SetContentCheck(ContentCheckFn check) { contentCheck_ = check; }

 private:
  class RestoreSource;
  // A directory still to be walked.
  struct PendingFolder {
    uint32_t cluster = 0;
    uint64_t length = 0;      // bytes, 0 = as far as the chain goes
    bool noFatChain = false;
    bool deleted = false;     // the folder or one above it is deleted
    uint32_t level = 0;       // below the root (root 0)
  };
  struct FolderRecord {
    FoundEntry entry;
    uint32_t parent = 0;
  };
  // How a file's data is laid out, read again from its entry set.
  struct StreamFacts {
    bool known = false;
    bool noFatChain = false;
    uint64_t validLength = 0;
  };

  WinError OpenVolume(uint64_t firstSector, uint32_t sourceSectorBytes, uint64_t volumeBytes,
                      uint16_t tag);
  bool ReadBootRegion(uint64_t firstSector, uint32_t sourceSectorBytes);
  WinError ReadVolumeSectors(uint64_t volumeSector, uint32_t count, uint8_t* buffer) const;
  bool ReadCluster(uint32_t cluster, uint8_t* buffer) const;
  bool IsClusterFree(uint32_t cluster) const;
  // The clusters of a chained run of `clusters` clusters from `first`,
  // bounded by the count, the FAT's range and the first repeat.
  std::vector<uint32_t> FatChain(uint32_t first, uint64_t clusters);
  std::vector<uint32_t> FolderClusters(const PendingFolder& folder);
  const DeletedFileChain* DeletedChain(const FoundEntry& file);
  StreamFacts FactsOf(const FoundEntry& file);
  uint64_t ClustersFor(uint64_t bytes) const;
  uint32_t LastSourceCluster() const;

  void ResetScanState();
  WinError WalkAllFolders();
  void WalkFolder(const PendingFolder& folder);
  void HandleEntrySet(const ExfatEntrySet& set, const PendingFolder& folder,
                      uint64_t entrySector);
  void NoteRootEntries(const uint8_t* entry);
  void ReadRootEntries();
  void LoadUpcaseTable();
  FoundEntry MakeRecord(const ExfatEntrySet& set, uint64_t entrySector) const;
  uint32_t CheckContent(const FoundEntry& record);
  void ListFolderPath(uint32_t folder);
  WinError FinishScan();
  int32_t AppendToLog(const FoundEntry& record);

  // Source and volume.
  bool open_ = false;
  WinError openError_ = kErrorInvalidHandle;
  bool usedBackup_ = false;
  SectorSource source_;
  uint64_t volumeStart_ = 0;    // in the volume's own sectors
  uint64_t volumeSectors_ = 0;
  uint16_t volumeTag_ = 0;
  ExfatGeometry geometry_;
  CFatTable fat_;
  // The allocation bitmap file (from the root's bitmap entry).
  uint32_t bitmapCluster_ = 0;
  uint64_t bitmapBytes_ = 0;
  // The up-case table (from the root's up-case entry).
  uint32_t upcaseCluster_ = 0;
  uint64_t upcaseBytes_ = 0;
  uint32_t upcaseChecksum_ = 0;
  ExfatUpcase upcase_;
  CAllocationMap allocationMap_;
  bool allocationMapLoaded_ = false;
  ContentCheckFn contentCheck_;
  CDeletedChainCache deletedChains_;
  std::map<std::pair<uint64_t, uint32_t>, StreamFacts> streamFacts_;

  // Callbacks.
  FileProgressFn fileProgress_ = nullptr;
  void* userData_ = nullptr;

  // Scan state.
  std::unique_ptr<CScanLog> log_;
  WinError logError_ = kErrorSuccess;
  std::deque<PendingFolder> pendingFolders_;
  uint64_t folderReadBudget_ = 0;  // directory bytes the scan may still read
  ClusterSet visitedFolders_;
  std::unordered_map<uint32_t, FolderRecord> folderTable_;
  std::unordered_map<uint32_t, uint32_t> folderLevels_;
  std::vector<uint32_t> listedFolders_;
  std::unordered_set<uint32_t> listedSet_;
  CWalkProgress walkProgress_;
};
