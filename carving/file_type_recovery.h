// The carving engine: finds files by their contents alone. It has no scan
// loop of its own: the composite deep scan hands it every sector that no
// file-system engine claims (CarveSector), in ascending order, and skips
// the sectors of each file it carves. A carved file is one contiguous run
// of sectors from its first sector; its record keeps that sector and the
// file's length, and the results form one flat list.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engines/engine_contract.h"
#include "scanlog/scan_log.h"
#include "storage/sector_source.h"

class IDataSink;

class CFileTypeRecovery : public IFileRecoveryParse {
 public:
  CFileTypeRecovery();
  ~CFileTypeRecovery() override;
  CFileTypeRecovery(const CFileTypeRecovery&) = delete;
  CFileTypeRecovery& operator=(const CFileTypeRecovery&) = delete;

  // Opening also begins a new "File_Type_" log in the current scan folder.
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

  // The per-sector step of the deep scan: `sector` (n bytes) is absolute
  // sector `sectorNumber` of the composite's `source`. When a carvable file
  // begins there it is recorded, *filesFound grows by one, and
  // *sectorsConsumed tells how many sectors the pass may skip (1 for the
  // types whose length is a header field, so that files inside their data
  // are still found; the file's whole sectors otherwise). Returns 0, 87 when
  // nothing carvable begins here (*sectorsConsumed untouched), 13 for a
  // candidate whose structure ends at once (counted, not recorded), or
  // -9527 when the user cancelled while the file was measured.
  int32_t CarveSector(uint32_t sectorSize, const uint8_t* sector, size_t n, uint64_t sectorNumber,
                      uint64_t sectorsDone, uint64_t sectorsTotal, int32_t secondsLeft,
                      const SectorSource* source, uint64_t* sectorsConsumed, uint64_t* filesFound);

  // The carved files as ListFolder lists them, handed out a batch at a
  // time (see CScanLog::ListChildrenInBatches).
  WinError ListInBatches(size_t batchRecords, const CScanLog::RecordBatchFn& take);

  // A stopped deep scan goes on: the same source and the existing log.
  WinError ReopenCarverOnDisk(uint32_t sectorSize, uint32_t disk, const std::u16string& logName,
                              uint16_t tag);
  WinError ReopenCarverOnImage(uint32_t sectorSize, const std::u16string& imagePath,
                               const std::u16string& logName, uint16_t tag);

  // Empties the list of transport streams carved so far and the count of
  // rejected candidates (start of a scan).
  void ResetCarveState();

  // The first error of its log: the log could not be opened, or a write of
  // buffered records failed (a record was refused). 0 while all is kept.
  WinError LogError() const;
  // Writes every buffered record and the companions out; 0 or the error.
  WinError FlushScanLog();
  // Candidates of this scan whose structure ended at once: not offered.
  uint64_t RejectedCandidates() const { return rejectedCandidates_; }

 private:
  class RestoreSource;

  WinError OpenSourceOnImage(const std::u16string& path);
  WinError OpenSourceOnDisk(uint32_t disk);
  void OpenLog(const std::u16string& name);
  WinError CopyRun(const FoundEntry& file, uint64_t byteLimit, IDataSink& sink,
                   const std::function<int32_t(uint64_t)>& step);

  uint16_t volumeTag_ = 0;
  uint64_t firstSector_ = 0;
  uint64_t volumeSectors_ = 0;
  uint32_t sectorSize_ = 512;
  SectorSource source_;
  std::unique_ptr<CScanLog> scanLog_;
  WinError logOpenError_ = 0;
  ScanProgressFn scanProgress_ = nullptr;
  FileProgressFn restoreProgress_ = nullptr;
  void* userData_ = nullptr;
  int32_t progressWeight_ = 0;
  SearchProgressFn searchProgress_ = nullptr;
  void* searchUserData_ = nullptr;
  uint64_t rejectedCandidates_ = 0;
};
