// The engine behind every deep scan. It runs the quick engine of the volume
// (when its file system is known), then makes one pass over the free space of
// the volume, or over the whole source when there is no allocation map, and
// offers each sector to the deep part of every file system of the table
// (file_system_table.h) in the table's order, and when none takes it, to the
// carver. Every part keeps its results in its own scan log of one scan
// folder; per-entry operations go to the part that made the entry (its
// engineKind). How far the pass got is kept in the
// scan history, so a stopped deep scan continues where it stopped and a
// finished one reopens its results at once.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "carving/file_type_recovery.h"
#include "engines/deep_search_merge.h"
#include "engines/engine_contract.h"
#include "engines/found_tree.h"
#include "engines/merged_listing.h"
#include "engines/deep_part.h"
#include "engines/read_ahead.h"
#include "scanlog/scan_history.h"
#include "scanlog/scan_state.h"
#include "storage/sector_source.h"

// What the last Scan did, for the front ends' messages.
struct DeepScanReport {
  bool quickPhaseRan = false;      // a quick engine scanned (or reopened) first
  WinError quickPhaseResult = 0;   // its result when it ran
  bool freeSpaceOnly = false;      // the pass covered the free extents of its map
  bool resumed = false;            // the pass continued a stopped deep scan
  bool alreadyComplete = false;    // the last deep scan had finished: logs reopened
  uint64_t resumedAtSector = 0;    // absolute sector the resumed pass started at
  uint64_t resumedSectorsDone = 0; // progress carried over from the stopped scan
  uint64_t passSectors = 0;        // sectors the pass covers in all
  uint64_t sectorsDone = 0;        // sectors done when the pass ended
  uint64_t unreadableChunks = 0;   // chunks skipped because they could not be read
  uint64_t rejectedCandidates = 0; // carver candidates whose structure ended at once (this run)
  bool stopped = false;            // the pass was stopped (cancel)
  // Why the saved deep scan of the source was not continued or reopened
  // (its logs could not be proven whole); empty when there was none or it
  // was used. The scan then started afresh.
  std::string discardedSavedScan;
  // The first error met while writing the scan logs or the scan's state
  // (the logs are then incomplete and the scan is not saved as stopped or
  // finished); 0 when everything was written.
  WinError logWriteError = 0;
  std::u16string scanFolder;       // the folder of the scan's logs
};

class CProfessionalRecovery final : public IFileRecoveryParse {
 public:
  CProfessionalRecovery();
  ~CProfessionalRecovery() override;
  CProfessionalRecovery(const CProfessionalRecovery&) = delete;
  CProfessionalRecovery& operator=(const CProfessionalRecovery&) = delete;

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

  // The root as ListFolder lists it (the metadata parts' root merged with
  // the carved files, in listing order), handed to `take` a batch at a
  // time: a crowded source can give millions of carved files.
  WinError ListRootInBatches(const CScanLog::RecordBatchFn& take);

  // Whether the history holds a stopped or finished deep scan of this source
  // (known after the open), and what it holds.
  bool ResumeAvailable() const { return resumeAvailable_; }
  const ResumeState& SavedState() const { return resume_; }
  const DeepScanReport& LastScanReport() const { return report_; }
  // Whether a carved entry repeats a file that the metadata parts found (it
  // begins at that file's first data sector and has its type). Search leaves
  // such entries out; so do the front ends' complete listings.
  bool IsCarvedDuplicate(const FoundEntry& entry);

  // The quick engine of the volume, or null when its file system is unknown.
  IFileRecoveryParse* QuickEngine() const { return quickEngine_.get(); }

 private:
  struct PassPosition;

  IFileRecoveryParse* EngineOfKind(uint32_t engineKind);
  // The deep part whose records are of this family; null for none.
  IDeepPart* PartOfFamily(MetadataFamily family);
  // Offers a sector of the pass to the deep parts in order; true when one
  // took it.
  bool OfferToDeepParts(const uint8_t* sector, size_t bytesLeft, uint64_t absoluteSector);
  // The merged listing of the metadata parts (merged_listing.h).
  std::vector<IFileRecoveryParse*> PartsListing(const FoundEntry* folder);
  WinError ListMetadataFolder(const FoundEntry* folder, uint32_t level,
                              std::vector<FoundEntry>* out);
  // Lists folders as ListFolder does, without the carved files.
  FolderListFn MetadataLister();
  void LookUpResume();
  WinError RunQuickPhase(bool* freeSpaceMode);
  std::vector<std::u16string> NeededLogPrefixes() const;
  WinError MarkScanRunning(bool resuming);
  void RestoreSavedState();
  WinError BeginDeepLogs();
  WinError FlushPartLogs();
  WinError SaveScanState(const PassPosition& position, const EarlySeals& earlySeals);
  NextExtentFn PlanExtents(bool freeSpaceMode, uint64_t* total, uint64_t* skip);
  WinError RunPass(NextExtentFn extents, uint64_t skip, uint64_t total, PassPosition* position);
  // Classifies the sectors of one chunk. Returns 0 with *reached = the
  // sectors done from the chunk's start (past its end when a carved file
  // runs on), or ScanCancelled with *reached = the sector being classified.
  WinError ClassifyChunk(const ReadChunk& chunk, uint64_t sectorsDone, uint64_t total,
                         int32_t secondsLeft, uint64_t* reached);
  int32_t ReportPassProgress(uint64_t sectorsDone, uint64_t total, int32_t secondsLeft);
  uint64_t FilesFound();
  void AddMetadataFile(CarvedDuplicateFilter& filter, const FoundEntry& entry);

  // The volume.
  SectorSource source_;      // the carver reads through it
  uint32_t bytesPerSector_ = 512;
  uint32_t diskNumber_ = kImageDiskNumber;
  uint64_t firstSector_ = 0;
  uint64_t volumeSectors_ = 0;
  uint16_t volumeTag_ = 0;
  std::u16string imagePath_;
  bool opened_ = false;

  // The parts: one deep part per file system of the table that has one, in
  // the table's order, with the family of its records.
  struct DeepPartSlot {
    std::unique_ptr<IDeepPart> part;
    MetadataFamily family;
    const char16_t* logPrefix;
  };
  std::vector<DeepPartSlot> deepParts_;
  CFileTypeRecovery carver_;
  std::unique_ptr<IFileRecoveryParse> quickEngine_;
  MetadataFamily quickFamily_ = MetadataFamily::None;

  ScanProgressFn scanProgress_ = nullptr;
  FileProgressFn fileProgress_ = nullptr;
  void* userData_ = nullptr;
  int32_t progressWeight_ = 90;
  SearchProgressFn searchProgress_ = nullptr;
  void* searchUserData_ = nullptr;

  bool resumeAvailable_ = false;
  ResumeState resume_;
  std::string discardedResume_;   // why the lookup at open dropped a saved scan
  ScanFolderState resumedState_;  // the state file of the scan being continued
  uint64_t quickEntries_ = 0;  // the quick phase's count, for the pass's reports
  std::u16string scanFolder_;
  DeepScanReport report_;
  // Built on first use after a scan, from every file of the metadata parts.
  std::unique_ptr<CarvedDuplicateFilter> duplicates_;
};

// For any engine: whether `entry` is a carved duplicate among a deep scan's
// results (never for the quick engines).
bool IsCarvedDuplicateIn(IFileRecoveryParse& engine, const FoundEntry& entry);

// What the last Scan of a deep scan engine did; null for other engines.
const DeepScanReport* DeepScanReportOf(IFileRecoveryParse& engine);

// The quick engine of the volume an engine scanned: a deep scan's quick part
// (null when the file system was not recognised), or the engine itself.
IFileRecoveryParse* VolumeQuickEngine(IFileRecoveryParse& engine);
