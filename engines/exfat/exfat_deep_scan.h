// CProfessionalExfatRecovery: the exFAT part of the composite deep pass. It
// takes every sector that holds a whole directory entry set (a file entry,
// its stream extension and names, the set checksum matching and, for an
// ASCII name, the name hash agreeing with it), live or
// deleted, wherever it lies, and at the end of the pass files each set
// under the folder of the cluster it lies in: the folder whose entry set
// names that cluster (or a run of clusters it starts), else a
// "LostFolder<cluster>" at the top. Cluster size and heap come from the
// volume's boot sector (its backup region when the main one is damaged), or
// on a source without one (a whole disk whose partition table is gone) from
// the first exFAT boot sector the pass meets, or when no boot sector
// survives, from the sets themselves (exfat_layout_guess.h) when enough of
// them agree; without a layout the sets are listed without their data.
// After a
// quick format this gives back names, folders and the exact data of
// contiguous files.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engines/engine_contract.h"
#include "engines/exfat/exfat_format.h"
#include "engines/exfat/exfat_layout_guess.h"
#include "engines/fat/content_check.h"
#include "engines/restore.h"
#include "scanlog/scan_log.h"
#include "storage/sector_source.h"

class CFastExfatRecovery;

class CProfessionalExfatRecovery : public IFileRecoveryParse {
 public:
  CProfessionalExfatRecovery();
  ~CProfessionalExfatRecovery() override;
  CProfessionalExfatRecovery(const CProfessionalExfatRecovery&) = delete;
  CProfessionalExfatRecovery& operator=(const CProfessionalExfatRecovery&) = delete;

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

  // ---- What the composite deep scan calls, in this order.
  // Empties the tables and opens the log `logName`, or a new "Pro_Exfat_..."
  // log when the name is null or empty.
  WinError BeginDeepLog(const char16_t* logName);
  // Learns the cluster size and heap from the volume's boot region.
  void RegisterBootLayout();
  // Keeps every entry set that begins in the sector (`bytesLeft` bytes of
  // the pass's buffer from there); true when there was one.
  bool OnSector(const uint8_t* sector, size_t bytesLeft, uint64_t absoluteSector);
  // Files the kept sets into folders and writes them; 0 or the log's error.
  WinError FinishDeepScan();

  // The exFAT quick engine of the scanned volume (null: none; not owned).
  // Files on that volume are copied by it, along its bitmap and FAT.
  void SetVolumeEngine(CFastExfatRecovery* volume) { volume_ = volume; }
  bool HasLayout() const { return layoutKnown_; }

 private:
  class RestoreSource;
  struct FoundSet {
    ExfatEntrySet set;
    uint64_t sector = 0;         // absolute sector of its file entry
    bool startsSector = false;   // the file entry is the sector's first entry
  };

  bool ParseSetPastBuffer(uint64_t sector, size_t offset, size_t setBytes, ExfatEntrySet* set);
  uint32_t ClusterOfSector(uint64_t sector) const;
  // Without a boot sector: the layout the found sets agree on, when the
  // evidence is strong enough.
  void GuessLayout();
  // Of a guessed layout: the contiguous files whose first sector passes its
  // type's content check, and those whose first sector fails it.
  void CountFileEvidence(const ExfatLayoutGuess& guess, uint32_t* passes, uint32_t* fails);
  bool TypeGivesEvidence(const std::string& extension);
  void AdoptGuess(const ExfatLayoutGuess& guess);
  FoundEntry MakeRecord(const FoundSet& found) const;
  WinError CopyFileData(const FoundEntry& file, uint64_t byteLimit, IDataSink& sink,
                        const CopyStepFn& step);
  int32_t AppendToLog(const FoundEntry& record);

  SectorSource source_;
  bool open_ = false;
  uint32_t bytesPerSector_ = 512;
  uint64_t volumeStart_ = 0;
  uint64_t volumeSectors_ = 0;
  uint16_t volumeTag_ = 0;
  CFastExfatRecovery* volume_ = nullptr;
  ContentCheckFn contentCheck_;

  bool layoutKnown_ = false;
  ExfatGeometry geometry_;
  uint64_t layoutStart_ = 0;  // absolute first sector of the volume the layout is of

  FileProgressFn fileProgress_ = nullptr;
  void* userData_ = nullptr;

  std::unique_ptr<CScanLog> log_;
  WinError logError_ = kErrorSuccess;
  std::vector<FoundSet> sets_;
  std::vector<uint64_t> rootStarts_;  // sectors where a root directory seems to begin
  std::map<std::string, bool> evidenceTypes_;
  ExfatUpcase defaultUpcase_;
};
