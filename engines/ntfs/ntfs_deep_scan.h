// The NTFS half of the deep scan: finds MFT file records wherever they lie
// (the current $MFT, an old or partly overwritten one, the $MFT of a
// reformatted or lost volume) and reports the files they describe, deleted
// or not, with their folders. It does not read a volume's metadata itself:
// the composite deep scan offers it every candidate record of its pass in
// ascending order, then asks for the folder pass. Because a record need not
// belong to the volume's current $MFT, the engine keeps every $MFT it learns
// of (from the boot sector and from each "$MFT" record met), places each
// record against the one that holds it, and learns the cluster size from
// the records themselves.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engines/engine_contract.h"
#include "engines/ntfs/ntfs_data_copy.h"
#include "engines/ntfs/ntfs_found_log.h"
#include "engines/ntfs/ntfs_runs.h"
#include "storage/sector_source.h"

// Where the records of one $MFT lie: a record's offset T (record number x
// sectors per record) is found along `runs` with `sectorsPerCluster`, and
// the sector is `volumeFirstSector` + cluster x sectorsPerCluster + the
// offset into the run. A single run of 0 clusters stands for an $MFT of
// unknown length, contiguous from that run's cluster on.
struct MftPlacement {
  uint64_t volumeFirstSector = 0;
  uint32_t sectorsPerCluster = 1;
  uint32_t sectorsPerRecord = 2;  // the size of the records of this table
  std::shared_ptr<const std::vector<DataRun>> runs;
};

// A folder that holds found files, with the $MFT its child was placed in.
struct FolderSetEntry {
  uint32_t folderNumber = 0;
  MftPlacement mft;
};

class CProfessionalNtfsRecovery : public IFileRecoveryParse {
 public:
  CProfessionalNtfsRecovery();
  ~CProfessionalNtfsRecovery() override;
  CProfessionalNtfsRecovery(const CProfessionalNtfsRecovery&) = delete;
  CProfessionalNtfsRecovery& operator=(const CProfessionalNtfsRecovery&) = delete;

  WinError OpenImage(const char16_t* path, uint16_t tag) override;
  WinError OpenDisk(uint32_t disk, uint64_t firstSector, uint64_t sectorCount,
                    uint16_t tag) override;
  WinError SetCallbacks(ScanProgressFn scanProgress, FileProgressFn fileProgress, void* userData,
                        int32_t weight) override;
  // The composite drives this engine; its own scan does nothing.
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

  // ------------------------------------------ driven by the deep scan ----

  // Starts a scan: empties the folder set and opens the scan log `logName`
  // (an existing one is reopened), or a new "Pro_Ntfs_..." log when the
  // name is null or empty.
  WinError BeginDeepLog(const char16_t* logName);

  // Whether `sector` (the `available` bytes of the pass's buffer from there;
  // at least 512 are needed) begins an MFT file record: "FILE", bytes
  // allocated a record size (1 KiB or 4 KiB, at least a sector), bytes in
  // use at most that, and the update
  // sequence number still at the end of the first 512 bytes. Directory
  // records pass the test too (the parse passes over them).
  bool IsCandidateRecord(const uint8_t* sector, size_t available) const;

  // Parses a candidate record found at absolute sector `sector`: `bytes` is
  // its place in the pass's buffer with `available` bytes left there; when
  // fewer than the record's own size are left, the record is read afresh
  // from the source. The buffer is never changed. A file record (deleted or
  // not) becomes an entry and registers its folders; a "$MFT" record 0
  // becomes a known $MFT; directories give nothing here. Returns 0, -1 (not
  // a record), 87 (a header no record has), the error of reading it afresh,
  // or the scan log's write error; only the last is a reason to stop the
  // pass (LogError() tells it apart). One sector is consumed either way.
  WinError ParseCandidateRecord(const uint8_t* bytes, size_t available, uint64_t sector);

  // The folder pass, after the sector pass (also after a stop): makes an
  // entry for every folder of the folder set, including the folders added
  // while it runs; a folder whose record is gone becomes "LostFolder<n>"
  // under the root. A folder whose record cannot be read is passed over.
  // Returns 0 or the scan log's write error.
  WinError RunFolderPass();

  // The error with which the scan log refused a record; 0 while none was.
  WinError LogError() const { return log_.Error(); }

  // The runs of the first $DATA of the record at absolute sector
  // `recordSector`, from that record alone (no runs for resident data).
  // -1 when no record is there, 87 for an attribute list or a corrupt
  // record, -100 without $DATA, or the read error.
  WinError ReadRecordDataRuns(uint64_t recordSector, std::vector<DataRun>* runs);

  // The absolute sector where an NTFS entry's data begins (its record's
  // first run, placed by the entry's volumeStart and clusterBytes); false
  // for resident data, no runs, a sparse first run or impossible values.
  bool FirstDataSector(const FoundEntry& entry, uint64_t* sector);
  // Every stretch of absolute sectors that holds the entry's data, in the
  // order of its runs (sparse runs left out); false as for FirstDataSector.
  struct SectorExtent {
    uint64_t firstSector = 0;
    uint64_t sectorCount = 0;
  };
  bool DataSectorExtents(const FoundEntry& entry, std::vector<SectorExtent>* extents);

  // State for tests and the composite.
  uint32_t ClusterGuess() const { return clusterGuess_; }
  uint32_t BytesPerSector() const { return bytesPerSector_; }
  const std::map<uint64_t, std::vector<DataRun>>& KnownMfts() const { return knownMfts_; }
  const std::vector<FolderSetEntry>& FolderSet() const { return folderSet_; }

  // Copies a found file's data, at most `byteLimit` bytes; see
  // CopyNtfsFileData. A file whose data needs an attribute list gives -100.
  WinError CopyData(const FoundEntry& file, uint64_t byteLimit, const NtfsPieceFn& write,
                    const NtfsStepFn& step);

 protected:
  // Every read of the source goes through here (tests fail sectors).
  virtual WinError ReadSourceSectors(void* buffer, uint64_t start, uint32_t count,
                                     uint32_t* sectorsRead);

 private:
  enum class Mode { File, Folder };
  // What a folder's own record says of its parent.
  struct ParentLink {
    bool directory = false;  // a readable directory record with a name
    uint32_t number = 0;     // its own record number
    uint32_t parent = 0;
  };
  struct Placed {
    MftPlacement mft;
    uint64_t volumeStart = 0;
  };

  WinError OpenSource(uint64_t firstSector, uint64_t sectorCount);
  void RegisterBootMft();
  void ResetGeometry(uint32_t sectorBytes, uint64_t sectorCount);

  WinError ReadRecordAt(uint64_t sector, std::vector<uint8_t>* record, bool* damaged);
  WinError ParseRecord(const std::vector<uint8_t>& record, uint64_t sector, Mode mode,
                       uint32_t folderNumber, bool damaged);
  void RegisterMft(uint64_t sector, const std::vector<DataRun>& runs);
  void LearnClusterSize(const ntfs::Attribute& data);
  Placed PlaceRecord(uint32_t recordNumber, uint64_t sector, uint32_t recordSectors) const;
  bool IsRecordSize(uint32_t bytes) const;
  bool RecordSectorIn(const MftPlacement& mft, uint32_t recordNumber, uint64_t* sector) const;
  uint32_t RegisterParentChain(uint32_t parent, const MftPlacement& mft);
  ParentLink LookUpParent(uint64_t recordSector);
  void AddLostFolder(uint32_t number);
  FoundEntry BaseEntry(uint32_t id) const;

  NtfsSectorReader Reader();
  NtfsRestoreSource RestoreSource();
  WinError LocateData(const FoundEntry& file, NtfsAttributeData* data);

  SectorSource source_;
  uint64_t firstSector_ = 0;
  uint64_t volumeSectors_ = 0;
  uint16_t volumeTag_ = 0;
  bool opened_ = false;

  uint32_t bytesPerSector_ = 512;
  // The record size the boot sector gives, else 1 KiB (or a sector); a
  // record's own header may say otherwise.
  uint32_t recordSize_ = 1024;
  uint32_t clusterGuess_ = 8;  // sectors per cluster currently believed

  std::map<uint64_t, std::vector<DataRun>> knownMfts_;
  std::vector<FolderSetEntry> folderSet_;
  std::unordered_set<uint32_t> folderNumbers_;
  // Parent links by the absolute sector of the folder's record: the source
  // does not change during a scan, and files of one folder share a chain.
  std::unordered_map<uint64_t, ParentLink> parentCache_;
  // The depth below the root (or below the folder where its chain ends) of
  // each folder walked, by the sector of its record.
  std::unordered_map<uint64_t, uint32_t> depthCache_;
  std::vector<uint8_t> recordBuffer_;

  NtfsFoundLog log_;
  ScanProgressFn scanProgress_ = nullptr;
  FileProgressFn restoreProgress_ = nullptr;
  void* userData_ = nullptr;
  int32_t progressWeight_ = 100;
};
