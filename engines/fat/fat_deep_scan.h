// CProfessionalFatRecovery: the FAT half of the deep scan. It does not scan
// by itself: the composite deep scan hands it, in ascending order, every
// sector of its pass that starts a FAT folder or holds FAT directory data.
// For each one the engine works out a volume layout under which the
// sector's cluster makes sense, parses the entries, and records every file
// entry (live or deleted) and the folders above them in its own scan log
// ("Pro_Fat_...", engine kind 3). Sectors it cannot place yet, files that
// wait for a layout and long names cut by a sector's end are kept and
// settled by the final pass. Found files are copied out as consecutive
// clusters from their first cluster, or along the fragments that their
// type's check finds (fat_file_chain.h).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engines/engine_contract.h"
#include "engines/fat/content_check.h"
#include "engines/fat/fat_deep_layouts.h"
#include "engines/fat/fat_file_chain.h"
#include "engines/fat/fat_dir_entry.h"
#include "scanlog/scan_log.h"
#include "storage/sector_source.h"

class CFastFatRecovery;

class CProfessionalFatRecovery : public IFileRecoveryParse {
 public:
  CProfessionalFatRecovery();
  ~CProfessionalFatRecovery() override;
  CProfessionalFatRecovery(const CProfessionalFatRecovery&) = delete;
  CProfessionalFatRecovery& operator=(const CProfessionalFatRecovery&) = delete;

  // The engine contract. Scan, NextFreeExtent and LoadAllocationMap do
  // nothing (the composite drives the scan); the listings answer from the
  // scan log that BeginDeepLog made.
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

  // ---- What the composite deep scan calls, in this order, on its thread.
  // 1. Empties every table and opens the scan log `logName` (a resumed
  //    scan's "Pro_Fat_" log, appended to), or a new "Pro_Fat_..." log when
  //    the name is null or empty. The result of opening the log.
  WinError BeginDeepLog(const char16_t* logName);
  // 2. Learns the layout of the scanned volume from its boot sector when it
  //    is FAT (nothing when it is not). 0, or the error of the boot read.
  WinError RegisterBootLayout();
  // 3. For each sector of the pass (exactly BytesPerSector() bytes at
  //    absolute sector `sector`), after the NTFS record test declined it:
  //    when IsFolderStartSector accepts it, OnFolderStartSector; otherwise,
  //    when IsDirectoryDataSector accepts it, OnDirectoryDataSector. Each
  //    copies what it keeps and returns 0 (or the error of a scan log that
  //    refused a record).
  bool IsFolderStartSector(const uint8_t* sector) const;
  bool IsDirectoryDataSector(const uint8_t* sector) const;
  WinError OnFolderStartSector(const uint8_t* sector, uint64_t absoluteSector);
  WinError OnDirectoryDataSector(const uint8_t* sector, uint64_t absoluteSector);
  // 4. The final pass, also after a stopped pass: places the kept sectors,
  //    writes the folders above the recorded files and the files still
  //    waiting, and flushes the log. 0, or the log's write error.
  WinError FinishDeepScan();

  // The quick engine of the scanned volume when it is FAT (null: none; not
  // owned, must outlive its use here). Files that lie on that volume are
  // copied by it, along its FAT, so the copy is the one their condition
  // describes; others as consecutive clusters (or the fragments their check
  // finds).
  void SetVolumeEngine(CFastFatRecovery* volume) { volume_ = volume; }

  // The sector size every handler expects (512 for an image).
  uint32_t BytesPerSector() const { return bytesPerSector_; }
  const std::vector<FatLayout>& Layouts() const { return layouts_.Layouts(); }
  // Replaces the content check (the signature probes by default).
  void SetContentCheck(ContentCheckFn check) { contentCheck_ = check; }

 private:
  class RestoreSource;
  friend class RestoreSource;

  // A file record met before any layout could place it.
  struct PendingFile {
    bool done = false;
    FoundEntry record;
    uint32_t parent = 0;  // the folder that holds the file
  };
  // A long-name run cut by the end of a parsed buffer, waiting for the
  // sector that continues it.
  struct LfnFragment {
    uint8_t checksum = 0;
    uint8_t lastOrdinal = 0;  // of the run's last entry; 0 when unknown (deleted)
    FatLayout layout;
    uint32_t folderId = 0;
    uint64_t anchorSector = 0;
    uint64_t followingSector = 0;  // the sector after the cut buffer's last one
    std::vector<uint8_t> tail;     // at most kMaxTailBytes
  };
  struct OrphanSector {
    bool used = false;
    std::vector<uint8_t> data;
  };
  struct FolderInfo {
    FoundEntry record;
    uint32_t parent = 0;
    FatLayout layout;
  };
  struct ParentLink {
    FatLayout layout;
    uint64_t anchorSector = 0;
  };
  // Directory sectors that follow a placed one belong to the same folder.
  struct DirectoryRun {
    FatLayout layout;         // unset: no run
    uint32_t folder = 0;      // the folder the run's entries belong to
    uint64_t anchor = 0;      // the sector the run's records are attributed to
    uint64_t firstSector = 0;
    uint64_t endSector = 0;   // a sector up to and including this one continues the run
    bool Covers(uint64_t sector) const {
      return layout.IsSet() && sector >= firstSector && sector <= endSector;
    }
  };
  // Where a parse settled: the owner folder and anchor it used.
  struct ParseOutcome {
    uint32_t owner = 0;
    uint64_t anchor = 0;
    bool hasFragment = false;
    LfnFragment fragment;
  };

  static constexpr size_t kMaxTailBytes = 19 * kDirEntryBytes;  // 608

  // Opening and reading.
  bool ReadSector(uint64_t sector, std::vector<uint8_t>* out) const;
  bool ReadStartsFolder(uint64_t sector, std::vector<uint8_t>* out) const;
  bool SectorInBounds(uint64_t sector) const;

  // Parsing (fat_deep_parse.cpp). `handedSector` is the sector handed to
  // the engine whose bytes end the buffer.
  WinError ParseAndJoin(const uint8_t* buffer, size_t length, const FatLayout& layout,
                        uint64_t anchor, uint32_t cluster, uint64_t handedSector,
                        ParseOutcome* outcome);
  void ParseDirectoryBuffer(const uint8_t* buffer, size_t length, const FatLayout& layout,
                            uint64_t anchor, uint32_t cluster, uint64_t handedSector,
                            ParseOutcome* outcome);
  void FindOwnerFolder(const uint8_t* buffer, size_t length, const FatLayout& layout,
                       uint32_t* owner, uint64_t* anchor);
  void RecordFolderEntry(const uint8_t* e, const std::string& name, const FatLayout& layout,
                         uint64_t anchor, uint32_t* owner);
  void RecordFileEntry(const uint8_t* e, const std::string& name, const FatLayout& layout,
                       uint64_t anchor, uint32_t owner, uint32_t parsedCluster);
  uint32_t EntryCluster(const uint8_t* e, const std::string& name, bool folder,
                        const FatLayout& layout);
  FoundEntry MakeRecord(const uint8_t* e, const std::string& name, uint64_t anchor) const;
  void CompleteWithLayout(FoundEntry* record, const FatLayout& layout) const;
  void WriteFileRecord(FoundEntry record, uint32_t parent, const FatLayout& layout);
  void LinkAncestors(uint32_t owner, uint64_t anchor, FatLayout layout, uint32_t parsedCluster);
  static bool ContinuesLongName(const LfnFragment& fragment, const uint8_t* d);
  static bool InFolderFirstCluster(const LfnFragment& fragment, uint64_t sector);
  bool JoinOrphan(const LfnFragment& fragment, std::vector<uint8_t>* joined,
                  uint64_t* orphanSector);
  bool TakeFragment(const uint8_t* sector, uint64_t absoluteSector, std::vector<uint8_t>* joined,
                    uint32_t* owner, uint64_t* anchor, FatLayout* layout);
  WinError PlaceDirectorySector(const uint8_t* sector, uint64_t absoluteSector);
  WinError ParseJoined(const std::vector<uint8_t>& joined, uint32_t owner, uint64_t anchor,
                       const FatLayout& fragmentLayout, uint64_t handedSector);

  // The folder tree and the final pass (fat_deep_tree.cpp).
  void FlushPendingFiles();
  void ResolveOrphans();
  void WriteFolderRecords();
  void WriteRemainingPendingFiles();
  uint32_t FolderDepth(const FatLayout& layout, uint32_t cluster);
  bool InParentRing(const FatLayout& layout, uint32_t cluster);
  WinError ReadParentCluster(uint32_t cluster, const FatLayout& layout, uint32_t* parent);
  uint16_t GuessFolderClusterHigh(const FatLayout& layout, uint16_t low);
  uint16_t GuessFileClusterHigh(const std::string& name, uint16_t low, const FatLayout& layout);
  uint32_t CheckContent(const FoundEntry& record, uint32_t sectorsPerCluster);
  void Relate(const FoundEntry& record, int32_t seq, uint32_t parent, const FatLayout& layout,
              const char* folderName);
  int32_t AppendToLog(const FoundEntry& record);
  void ClearTables();

  // Source and volume.
  bool open_ = false;
  WinError openError_ = kErrorInvalidHandle;
  SectorSource source_;
  uint64_t volumeStart_ = 0;
  uint64_t volumeSectors_ = 0;
  uint16_t volumeTag_ = 0;
  uint32_t bytesPerSector_ = 512;
  // The root folder's cluster: the boot sector's (FAT32) or 0 (FAT12/16).
  // Without a boot layout it is 0, the cluster every ".." entry of a top
  // folder names, so that a FAT12/16 folder in cluster 2 stays a folder.
  uint32_t rootCluster_ = 0;
  CDeletedChainCache deletedChains_;
  CFastFatRecovery* volume_ = nullptr;
  ContentCheckFn contentCheck_;

  // Callbacks.
  ScanProgressFn scanProgress_ = nullptr;
  FileProgressFn fileProgress_ = nullptr;
  void* userData_ = nullptr;
  int32_t weight_ = 100;

  // Scan state.
  std::unique_ptr<CScanLog> log_;
  WinError logError_ = kErrorSuccess;
  CFatLayoutTable layouts_;
  std::vector<PendingFile> pendingFiles_;
  std::vector<LfnFragment> fragments_;
  std::map<uint64_t, OrphanSector> orphanSectors_;
  std::map<uint32_t, FolderInfo> folderMap_;
  std::map<uint32_t, ParentLink> parentLinks_;
  DirectoryRun currentRun_;
  DirectoryRun resolveRun_;
  // On-disk answers already read, per (data start, cluster size, cluster):
  // the disk does not change during a scan.
  using LayoutCluster = std::tuple<uint64_t, uint32_t, uint32_t>;
  // A folder's depth, and whether a walk from below may join it (its own
  // walk ended by itself: not in a cycle, not at the bound).
  struct KeptDepth {
    uint32_t level = 0;
    bool joinable = false;
  };
  std::map<LayoutCluster, KeptDepth> depthCache_;
  std::map<LayoutCluster, std::pair<WinError, uint32_t>> parentCache_;
  size_t layoutsFlushed_ = 0;  // layouts known at the last FlushPendingFiles
  // The key level under which each folder's children were filed.
  std::map<uint32_t, uint32_t> childLevels_;
};
