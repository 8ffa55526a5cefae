#include "engines/deep_scan.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <system_error>

#include "engines/deep_search_merge.h"
#include "engines/engine_factory.h"
#include "engines/file_system_table.h"
#include "engines/found_tree.h"
#include "engines/free_extents.h"
#include "engines/merged_listing.h"
#include "engines/pass_progress.h"
#include "engines/scoped_file.h"
#include "platform/platform.h"
#include "storage/zero_bytes.h"

namespace {

constexpr int32_t kQuickWeight = 9;
constexpr int32_t kPassWeight = 90;
constexpr uint32_t kPassBufferBytes = 65536;
constexpr uint32_t kEstimateIntervalMs = 5000;
constexpr size_t kCacheLineBytes = 64;
constexpr uint64_t kReportEverySectors = 2048;
constexpr uint32_t kReportIntervalMs = 50;

// The scan callback as the quick phase sees it: it forwards every report and
// remembers whether the answer asked to stop, so that a stop can be told
// from an error of the quick engine.
struct QuickPhaseRelay {
  ScanProgressFn forward = nullptr;
  void* userData = nullptr;
  bool stopRequested = false;
};

int32_t VARNELLE_CALLBACK RelayQuickProgress(void* userData, int32_t progress, int32_t weight,
                                             int32_t secondsLeft, uint64_t currentSector,
                                             uint64_t totalSectors, uint64_t filesFound,
                                             int32_t reserved) {
  auto* relay = static_cast<QuickPhaseRelay*>(userData);
  if (relay->forward == nullptr) return 0;
  const int32_t answer = relay->forward(relay->userData, progress, weight, secondsLeft,
                                        currentSector, totalSectors, filesFound, reserved);
  if (answer != 0) relay->stopRequested = true;
  return answer;
}

MetadataFamily FamilyOfVolume(VolumeClass volumeClass) {
  const FileSystemRow* row = FileSystemRowOf(volumeClass);
  return row != nullptr ? row->family : MetadataFamily::None;
}

WinError FirstError(std::initializer_list<WinError> results) {
  for (WinError result : results)
    if (result != kErrorSuccess) return result;
  return kErrorSuccess;
}

}  // namespace

// Where the pass is: the extent being scanned (sectors from the volume's
// start), how far into it, and the progress counters.
struct CProfessionalRecovery::PassPosition {
  uint64_t extentStart = 0;
  uint64_t extentLength = 0;
  uint64_t extentOffset = 0;
  uint64_t sectorsDone = 0;
  bool complete = false;
};

CProfessionalRecovery::CProfessionalRecovery() {
  for (const FileSystemRow& row : FileSystemTable()) {
    if (row.makeDeepPart != nullptr)
      deepParts_.push_back({row.makeDeepPart(), row.family, row.deepLogPrefix});
  }
}

CProfessionalRecovery::~CProfessionalRecovery() {
  for (DeepPartSlot& slot : deepParts_) slot.part->SetVolumeEngine(nullptr);
  quickEngine_.reset();
  CloseSource(source_);
}

// ------------------------------------------------------------------ open ----

WinError CProfessionalRecovery::OpenImage(const char16_t* path, uint16_t tag) {
  if (path == nullptr) return kErrorInvalidParameter;
  const std::u16string imagePath(path);
  // The source knows the image's length, or the length of the range of it
  // that a partitioned image's volume occupies (see ImageRangePath).
  const WinError sourceResult = OpenImageSource(source_, imagePath);
  if (sourceResult != kErrorSuccess) return sourceResult;
  bytesPerSector_ = 512;
  diskNumber_ = kImageDiskNumber;
  firstSector_ = 0;
  volumeSectors_ = source_.totalSectors;
  volumeTag_ = tag;
  imagePath_ = imagePath;
  opened_ = true;
  LookUpResume();
  WinError partsResult = kErrorSuccess;
  for (DeepPartSlot& slot : deepParts_) {
    const WinError opened = slot.part->Engine().OpenImage(path, tag);
    if (partsResult == kErrorSuccess) partsResult = opened;
  }
  quickEngine_ = CreateImageEngine(imagePath, tag, false);
  SourceReport report;
  if (quickEngine_ && ClassifyImage(imagePath, &report) == kErrorSuccess)
    quickFamily_ = FamilyOfVolume(report.volumeClass);
  for (DeepPartSlot& slot : deepParts_) slot.part->SetVolumeEngine(quickEngine_.get());
  return partsResult;
}

WinError CProfessionalRecovery::OpenDisk(uint32_t disk, uint64_t firstSector,
                                         uint64_t sectorCount, uint16_t tag) {
  diskNumber_ = disk;
  firstSector_ = firstSector;
  volumeSectors_ = sectorCount;
  volumeTag_ = tag;
  imagePath_.clear();
  bytesPerSector_ = 512;
  {
    ScopedFile device;
    if (platform::OpenPhysicalDisk(disk, platform::Access::Read, device.Receive()) ==
        kErrorSuccess) {
      platform::DiskGeometry geometry;
      if (platform::GetDiskGeometry(device.get(), &geometry) == kErrorSuccess &&
          geometry.bytesPerSector != 0 && geometry.bytesPerSector <= kPassBufferBytes)
        bytesPerSector_ = geometry.bytesPerSector;
    }
  }
  const WinError sourceResult = OpenDiskSource(source_, disk);
  if (sourceResult != kErrorSuccess) return sourceResult;
  opened_ = true;
  LookUpResume();
  WinError partsResult = kErrorSuccess;
  for (DeepPartSlot& slot : deepParts_) {
    const WinError opened = slot.part->Engine().OpenDisk(disk, firstSector, sectorCount, tag);
    if (partsResult == kErrorSuccess) partsResult = opened;
  }
  quickEngine_ = CreateDiskEngine(disk, firstSector, sectorCount, static_cast<char16_t>(tag),
                                  false);
  SourceReport report;
  if (quickEngine_ &&
      ClassifyDisk(disk, firstSector, sectorCount, static_cast<char16_t>(tag), &report) == kErrorSuccess)
    quickFamily_ = FamilyOfVolume(report.volumeClass);
  for (DeepPartSlot& slot : deepParts_) slot.part->SetVolumeEngine(quickEngine_.get());
  return partsResult;
}

// Every deep scan writes the carver's log and one log per deep part; a saved
// scan without any of them cannot be continued.
std::vector<std::u16string> CProfessionalRecovery::NeededLogPrefixes() const {
  std::vector<std::u16string> prefixes = {kLogPrefixFileType};
  for (const DeepPartSlot& slot : deepParts_) prefixes.push_back(slot.logPrefix);
  return prefixes;
}

void CProfessionalRecovery::LookUpResume() {
  CScanHistory& history = GetScanHistory();
  ScanHistoryEntry entry {};
  const int32_t found =
      imagePath_.empty()
          ? history.FindDiskEntry(diskNumber_, firstSector_, volumeSectors_, volumeTag_, &entry)
          : history.FindImageEntry(imagePath_, &entry);
  resume_ = ResumeState {};
  discardedResume_.clear();
  if (found != 1) {
    resumeAvailable_ = false;
    return;
  }
  resumeAvailable_ = ResumeStateFromEntry(entry, volumeSectors_, &resume_);
  discardedResume_ = resumeAvailable_ ? history.ProveSavedScan(entry, NeededLogPrefixes())
                                      : "its saved position lies outside the source";
  if (discardedResume_.empty()) return;
  // A saved scan whose logs cannot be proven whole is never continued or
  // shown: forget it (and its folder) so the new scan starts clean.
  resumeAvailable_ = false;
  resume_ = ResumeState {};
  history.ForgetHistoryEntry(entry.scanFolder);
  history.DeleteHistoryEntry(entry.scanFolder);
}

WinError CProfessionalRecovery::SetCallbacks(ScanProgressFn scanProgress,
                                             FileProgressFn fileProgress, void* userData,
                                             int32_t weight) {
  (void)weight;
  scanProgress_ = scanProgress;
  fileProgress_ = fileProgress;
  userData_ = userData;
  progressWeight_ = kPassWeight;
  if (quickEngine_) quickEngine_->SetCallbacks(scanProgress, fileProgress, userData, kQuickWeight);
  for (DeepPartSlot& slot : deepParts_)
    slot.part->Engine().SetCallbacks(scanProgress, fileProgress, userData, kPassWeight);
  carver_.SetCallbacks(scanProgress, fileProgress, userData, kPassWeight);
  return kErrorSuccess;
}

// ------------------------------------------------------------------ scan ----

WinError CProfessionalRecovery::Scan(const char16_t* logName) {
  (void)logName;
  if (!opened_) return kErrorInvalidHandle;
  report_ = DeepScanReport {};
  report_.discardedSavedScan = std::move(discardedResume_);
  discardedResume_.clear();
  duplicates_.reset();
  for (DeepPartSlot& slot : deepParts_) slot.part->ForgetSharedFolders();
  quickEntries_ = 0;
  CScanHistory& history = GetScanHistory();
  const bool resuming = resumeAvailable_;
  if (!resuming) history.NewScanFolder();
  scanFolder_ = resuming ? resume_.scanFolder : history.GetScanFolder();
  report_.scanFolder = scanFolder_;

  WinError logError = MarkScanRunning(resuming);
  if (logError != kErrorSuccess) {
    if (!resuming) history.ReleaseScanFolder();
    report_.logWriteError = logError;
    imagePath_.clear();
    return logError;
  }

  bool freeSpaceMode = false;
  const WinError quickResult = RunQuickPhase(&freeSpaceMode);
  if (quickResult != kErrorSuccess) {
    // Only a stop ends the deep scan here; the logs of the quick phase stay,
    // and the history forgets the scan it had begun.
    if (resuming) {
      RestoreSavedState();
    } else {
      history.ReleaseScanFolder();
      history.ForgetHistoryEntry(scanFolder_);
    }
    imagePath_.clear();
    return quickResult;
  }

  logError = BeginDeepLogs();
  if (logError != kErrorSuccess) {
    report_.logWriteError = logError;
    imagePath_.clear();
    return logError;
  }
  for (DeepPartSlot& slot : deepParts_) slot.part->PrepareForPass();
  carver_.ResetCarveState();
  // The carving state is shared by every carver of the process: it must hold
  // this scan's callbacks (none, when none were given), never those of an
  // engine that scanned before and may be gone.
  carver_.SetCallbacks(scanProgress_, fileProgress_, userData_, kPassWeight);

  uint64_t total = 0;
  uint64_t skip = 0;
  NextExtentFn extents = PlanExtents(freeSpaceMode, &total, &skip);
  PassPosition position;
  // The quick phase's log is whole now: it is written out to the disk and
  // sealed while the pass runs, so that sealing at the end has little left
  // to do. Without a thread to spare the final seal does it all.
  EarlySeals earlySeals;
  std::future<void> earlySealing;
  try {
    earlySealing = std::async(std::launch::async, SealLogsEarly, scanFolder_,
                              std::u16string(kLogPrefixFast), &earlySeals);
  } catch (const std::system_error&) {
  }
  const WinError passResult = RunPass(std::move(extents), skip, total, &position);
  if (earlySealing.valid()) earlySealing.wait();

  // Whether the pass ended or was stopped, the folders of everything found so
  // far go into the logs. The scan is saved as stopped or finished only when
  // every log reached the disk whole.
  logError = FlushPartLogs();
  if (logError == kErrorSuccess) logError = SaveScanState(position, earlySeals);
  imagePath_.clear();
  if (logError != kErrorSuccess) {
    report_.logWriteError = logError;
    return logError;
  }
  if (passResult == kErrorSuccess && scanProgress_ != nullptr)
    scanProgress_(userData_, 100, 100, 0, 0, 0, 0, 0);
  return passResult;
}

// Before anything is written into the scan folder, its state file says the
// scan is running, and (for a new scan) the history names the folder: a scan
// killed from now on is found as cut off, and its logs are not trusted.
WinError CProfessionalRecovery::MarkScanRunning(bool resuming) {
  if (!platform::IsFolder(scanFolder_)) {
    const WinError made = platform::CreateFolderTree(scanFolder_);
    if (made != kErrorSuccess && made != kErrorAlreadyExists) return made;
  }
  ScanFolderState running;
  if (resuming && ReadScanFolderState(scanFolder_, &resumedState_)) running = resumedState_;
  running.phase = ScanPhase::Running;
  const WinError written = WriteScanFolderState(scanFolder_, running);
  if (written != kErrorSuccess || resuming) return written;
  return GetScanHistory().RecordDeepScan(volumeTag_, static_cast<int32_t>(diskNumber_),
                                         firstSector_, volumeSectors_, 0, volumeSectors_, 0, 0, 0,
                                         scanFolder_, imagePath_);
}

// A continued scan that stopped before it wrote anything keeps its state.
void CProfessionalRecovery::RestoreSavedState() {
  WriteScanFolderState(scanFolder_, resumedState_);
}

// The end passes of the deep parts, then every part's log forced out. The
// first error of any log, including one met while the pass wrote records.
WinError CProfessionalRecovery::FlushPartLogs() {
  WinError result = carver_.LogError();
  for (DeepPartSlot& slot : deepParts_) {
    const WinError finished = slot.part->FinishPass();
    if (result == kErrorSuccess) result = finished;
  }
  const WinError carverFlush = carver_.FlushScanLog();
  return FirstError({result, carverFlush});
}

// Seals the logs, writes the folder's state, then the history entry: the
// history only ever points at logs that were proven whole when it was written.
WinError CProfessionalRecovery::SaveScanState(const PassPosition& position,
                                              const EarlySeals& earlySeals) {
  ScanFolderState state;
  state.phase = position.complete ? ScanPhase::Finished : ScanPhase::Stopped;
  state.extentStart = position.extentStart;
  state.extentLength = position.complete ? 0 : position.extentLength;
  state.extentOffset = position.complete ? 0 : position.extentOffset;
  state.sectorsDone = position.sectorsDone;
  state.filesFound = FilesFound();
  uint64_t records = 0;
  WinError error = SealScanLogs(scanFolder_, &state.logs, &records, &earlySeals);
  // Never saved with fewer records than the scan found.
  if (error == kErrorSuccess && records != state.filesFound) error = kErrorWriteFault;
  if (error == kErrorSuccess) error = WriteScanFolderState(scanFolder_, state);
  if (error != kErrorSuccess) return error;
  return GetScanHistory().RecordDeepScan(
      volumeTag_, static_cast<int32_t>(diskNumber_), firstSector_, volumeSectors_,
      state.extentStart, state.extentLength, state.extentOffset, state.sectorsDone,
      state.filesFound, scanFolder_, imagePath_);
}

WinError CProfessionalRecovery::RunQuickPhase(bool* freeSpaceMode) {
  *freeSpaceMode = false;
  if (!quickEngine_) return kErrorSuccess;
  QuickPhaseRelay relay {scanProgress_, userData_, false};
  quickEngine_->SetCallbacks(RelayQuickProgress, fileProgress_, &relay, kQuickWeight);
  const bool mapUsable = LoadFreeSpaceMap(quickEngine_.get());
  std::u16string quickLog;
  if (resumeAvailable_) GetScanHistory().FindLogFile(u"Fast_", &quickLog, scanFolder_);
  const WinError scanned = quickEngine_->Scan(quickLog.empty() ? nullptr : quickLog.c_str());
  quickEngine_->SetCallbacks(scanProgress_, fileProgress_, userData_, kQuickWeight);
  report_.quickPhaseRan = true;
  report_.quickPhaseResult = scanned;
  quickEntries_ = quickEngine_->GetEntryCount();
  if (scanned == ScanCancelled || relay.stopRequested) {
    report_.stopped = true;
    return scanned != kErrorSuccess ? scanned : ScanCancelled;
  }
  // Any other error of the quick phase (an unreadable table on a failing
  // disk) keeps what it found; the pass still runs, over the whole volume
  // when the map could not be had.
  *freeSpaceMode = mapUsable;
  return kErrorSuccess;
}

WinError CProfessionalRecovery::BeginDeepLogs() {
  CScanHistory& history = GetScanHistory();
  if (resumeAvailable_) {
    std::u16string carverLog;
    history.FindLogFile(kLogPrefixFileType, &carverLog, scanFolder_);
    if (imagePath_.empty()) {
      carver_.ReopenCarverOnDisk(bytesPerSector_, diskNumber_, carverLog, volumeTag_);
    } else {
      carver_.ReopenCarverOnImage(bytesPerSector_, imagePath_, carverLog, volumeTag_);
    }
  } else if (!imagePath_.empty()) {
    carver_.OpenImage(imagePath_.c_str(), volumeTag_);
  } else {
    carver_.OpenDisk(diskNumber_, firstSector_, volumeSectors_, volumeTag_);
  }
  WinError result = carver_.LogError();
  for (DeepPartSlot& slot : deepParts_) {
    std::u16string partLog;
    if (resumeAvailable_) history.FindLogFile(slot.logPrefix, &partLog, scanFolder_);
    const WinError begun = slot.part->BeginDeepLog(partLog.empty() ? nullptr : partLog.c_str());
    if (result == kErrorSuccess) result = begun;
  }
  return result;
}

// The pass's total and the extents it reads, one at a time, in absolute
// sectors. A resumed pass starts with the saved extent (of which `skip`
// sectors are done) and goes on with the free extents that follow it; a
// finished scan (saved extent length 0) leaves nothing to scan.
NextExtentFn CProfessionalRecovery::PlanExtents(bool freeSpaceMode, uint64_t* total,
                                                uint64_t* skip) {
  *skip = 0;
  const bool resuming = resumeAvailable_;
  if (resuming) {
    report_.resumed = true;
    report_.resumedSectorsDone = resume_.sectorsDone;
    if (resume_.extentLength == 0) {
      report_.alreadyComplete = true;
      *total = resume_.sectorsDone;
      report_.passSectors = *total;
      report_.sectorsDone = *total;
      return [](ReadExtent*) { return false; };
    }
    *skip = resume_.extentOffset;
    report_.resumedAtSector = firstSector_ + resume_.extentStart + resume_.extentOffset;
  }
  report_.freeSpaceOnly = freeSpaceMode;
  *total = freeSpaceMode ? CountFreeSectors(*quickEngine_, volumeSectors_) : volumeSectors_;
  if (resuming) *total = std::max(*total, resume_.sectorsDone);
  report_.passSectors = *total;

  const uint64_t volumeStart = firstSector_;
  const uint64_t resumeEnd = resuming ? resume_.extentStart + resume_.extentLength : 0;
  ReadExtent first {resuming ? resume_.extentStart : 0,
                    resuming ? resume_.extentLength : volumeSectors_};
  auto walk = freeSpaceMode ? std::make_shared<CFreeExtentWalk>(*quickEngine_, volumeSectors_)
                            : nullptr;
  auto firstGiven = std::make_shared<bool>(!resuming && freeSpaceMode);
  return [=](ReadExtent* extent) {
    if (!*firstGiven) {
      *firstGiven = true;
      if (first.sectorCount == 0) return false;
      *extent = {volumeStart + first.firstSector, first.sectorCount};
      return true;
    }
    if (!walk) return false;
    ReadExtent next;
    while (walk->Next(&next)) {
      if (next.firstSector < resumeEnd) continue;  // before or in the resumed extent
      *extent = {volumeStart + next.firstSector, next.sectorCount};
      return true;
    }
    return false;
  };
}

WinError CProfessionalRecovery::RunPass(NextExtentFn extents, uint64_t skip, uint64_t total,
                                        PassPosition* position) {
  position->sectorsDone = resumeAvailable_ ? resume_.sectorsDone : 0;
  if (resumeAvailable_) {
    position->extentStart = resume_.extentStart;
    position->extentLength = resume_.extentLength;
    position->extentOffset = skip;
  }
  resumeAvailable_ = false;

  // The reader has a handle of its own, so its reads never move the position
  // of the source the carver reads through.
  SectorSource readerSource;
  const WinError opened = imagePath_.empty() ? OpenDiskSource(readerSource, diskNumber_)
                                             : OpenImageSource(readerSource, imagePath_);
  if (opened != kErrorSuccess) return opened;
  const uint32_t sectorSize = bytesPerSector_;
  ReadSectorsFn read = [&readerSource, sectorSize](void* buffer, uint64_t sector, uint32_t count,
                                                   uint32_t* sectorsRead) {
    return ReadSectors(readerSource, buffer, sector, count, sectorSize, sectorsRead);
  };
  // An image the system can show in place is looked at there, chunk by
  // chunk, without a reader thread; anything else is read ahead.
  std::unique_ptr<CReadAheadReader> readerHolder =
      readerSource.view != nullptr
          ? std::make_unique<CReadAheadReader>(
                std::move(read),
                [&readerSource, sectorSize](uint64_t sector, uint32_t count) {
                  return ViewSectors(readerSource, sector, count, sectorSize);
                },
                bytesPerSector_, kPassBufferBytes)
          : std::make_unique<CReadAheadReader>(std::move(read), bytesPerSector_,
                                               kPassBufferBytes);
  CReadAheadReader& reader = *readerHolder;
  // The holes of a sparse image read as zeros, in which nothing is found:
  // they are passed over unread.
  reader.SetKnownZeros([&readerSource, sectorSize](uint64_t sector, uint64_t count) {
    return KnownZeroSectors(readerSource, sector, count, sectorSize);
  });
  reader.Start(std::move(extents), skip);

  const auto start = std::chrono::steady_clock::now();
  auto lastEstimate = start;
  auto lastReport = start;
  uint64_t lastReportedSectors = position->sectorsDone;
  int32_t secondsLeft = -1;
  WinError result = kErrorSuccess;
  ReadChunk chunk;
  bool anyChunk = false;
  while (reader.Next(&chunk)) {
    anyChunk = true;
    position->extentStart = chunk.firstSector - chunk.extentOffset - firstSector_;
    position->extentLength = chunk.extentSectors;
    position->extentOffset = chunk.extentOffset;

    // Sectors of the chunk classified (more when a carved file ran past its
    // end); an unreadable chunk is skipped whole.
    uint64_t reached = chunk.sectorCount;
    WinError classified = kErrorSuccess;
    if (chunk.Unreadable()) {
      ++report_.unreadableChunks;
    } else if (!chunk.knownZeros) {
      classified = ClassifyChunk(chunk, position->sectorsDone, total, secondsLeft, &reached);
    }
    const uint64_t left = chunk.extentSectors - chunk.extentOffset;
    if (classified == ScanCancelled) {
      // The sector whose classification was stopped is done again when the
      // scan continues.
      position->extentOffset += std::min(reached, left);
      position->sectorsDone += std::min(reached, left);
      result = ScanCancelled;
      break;
    }
    const uint64_t advance = std::min<uint64_t>(std::max<uint64_t>(reached, chunk.sectorCount), left);
    position->extentOffset += advance;
    position->sectorsDone += advance;
    if (reached > chunk.sectorCount) reader.Skip(reached - chunk.sectorCount);

    const auto now = std::chrono::steady_clock::now();
    if (now - lastEstimate >= std::chrono::milliseconds(kEstimateIntervalMs)) {
      lastEstimate = now;
      const auto elapsedMs = static_cast<uint64_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
      // The rate of this run only: sectors a stopped scan did before count
      // neither as done now nor as time spent.
      const uint64_t doneBefore = report_.resumedSectorsDone;
      secondsLeft = PassSecondsLeft(position->sectorsDone - doneBefore, total - std::min(total, doneBefore),
                                    bytesPerSector_, elapsedMs);
    }
    // Reported every few thousand sectors, and at least every 50 ms whatever
    // the chunks cost: a pass over many tiny free extents would otherwise
    // spend more on its reports than on the extents.
    if (position->sectorsDone - lastReportedSectors < kReportEverySectors &&
        now - lastReport < std::chrono::milliseconds(kReportIntervalMs))
      continue;
    lastReportedSectors = position->sectorsDone;
    lastReport = now;
    if (ReportPassProgress(position->sectorsDone, total, secondsLeft) != 0) {
      result = ScanCancelled;
      break;
    }
  }
  reader.Stop();
  CloseSource(readerSource);
  if (!anyChunk && result == kErrorSuccess && ReportPassProgress(position->sectorsDone, total, -1) != 0)
    result = ScanCancelled;
  report_.sectorsDone = position->sectorsDone;
  report_.rejectedCandidates = carver_.RejectedCandidates();
  report_.stopped = result == ScanCancelled;
  position->complete = result == kErrorSuccess;
  return result;
}

WinError CProfessionalRecovery::ClassifyChunk(const ReadChunk& chunk, uint64_t sectorsDone,
                                              uint64_t total, int32_t secondsLeft,
                                              uint64_t* reached) {
  const uint32_t sectorSize = bytesPerSector_;
  const uint32_t count = chunk.sectorsRead;
  const size_t chunkBytes = static_cast<size_t>(count) * sectorSize;
  uint64_t filesFound = FilesFound();
  // The chunk's bytes are asked for at once, so that their fetches from
  // memory overlap instead of waiting one after another (small chunks of
  // scattered free clusters are cold each).
  for (size_t offset = 0; offset < chunkBytes; offset += kCacheLineBytes)
    __builtin_prefetch(chunk.data + offset);
  uint64_t index = 0;
  while (index < count) {
    const uint8_t* sector = chunk.data + index * sectorSize;
    const uint64_t absolute = chunk.firstSector + index;
    const size_t bytesLeft = chunkBytes - static_cast<size_t>(index) * sectorSize;
    uint64_t consumed = 1;
    // A sector of zeros holds no record, entry or file start: nobody is
    // offered it (most free space of a new or wiped card is zeros).
    if (AllZeroBytes(sector, sectorSize)) {
      ++index;
      continue;
    }
    if (!OfferToDeepParts(sector, bytesLeft, absolute)) {
      const WinError carved = carver_.CarveSector(
          sectorSize, sector, bytesLeft, absolute, sectorsDone + index, total, secondsLeft,
          &source_, &consumed, &filesFound);
      if (carved == ScanCancelled) {
        *reached = index;
        return ScanCancelled;
      }
      if (consumed == 0) consumed = 1;
    }
    index += consumed;
  }
  // A short read leaves the rest of the chunk unexamined, like a chunk that
  // could not be read.
  *reached = std::max<uint64_t>(index, chunk.sectorCount);
  return kErrorSuccess;
}

int32_t CProfessionalRecovery::ReportPassProgress(uint64_t sectorsDone, uint64_t total,
                                                  int32_t secondsLeft) {
  if (scanProgress_ == nullptr) return 0;
  return scanProgress_(userData_, PassProgressPercent(sectorsDone, total), kPassWeight,
                       secondsLeft, sectorsDone, total, FilesFound(), 0);
}

// Files found in all: those of the stopped scan this one continues, and the
// records written since the logs were (re)opened.
// During the pass the quick engine answers the reader's extent questions on
// the reader's thread, so its count, which the pass does not change, is
// taken once after the quick phase.
uint64_t CProfessionalRecovery::FilesFound() {
  uint64_t found = resume_.filesFound + quickEntries_ + carver_.GetEntryCount();
  for (DeepPartSlot& slot : deepParts_) found += slot.part->Engine().GetEntryCount();
  return found;
}


// --------------------------------------------------------------- results ----

IFileRecoveryParse* CProfessionalRecovery::EngineOfKind(uint32_t engineKind) {
  if (engineKind == kEngineCarving) return &carver_;
  if (IsQuickEngineKind(engineKind)) return quickEngine_.get();
  for (DeepPartSlot& slot : deepParts_)
    if (slot.part->Kind() == engineKind) return &slot.part->Engine();
  return nullptr;
}

IDeepPart* CProfessionalRecovery::PartOfFamily(MetadataFamily family) {
  if (family == MetadataFamily::None) return nullptr;
  for (DeepPartSlot& slot : deepParts_)
    if (slot.family == family) return slot.part.get();
  return nullptr;
}

bool CProfessionalRecovery::OfferToDeepParts(const uint8_t* sector, size_t bytesLeft,
                                             uint64_t absoluteSector) {
  for (DeepPartSlot& slot : deepParts_)
    if (slot.part->OfferSector(sector, bytesLeft, absoluteSector)) return true;
  return false;
}

// The parts that file entries under `folder` (null: the root): the quick
// part first, then the deep part of the same file system. A folder that a
// deep part shares with the quick part (the same cluster on FAT, the same
// record on NTFS) is listed from both.
std::vector<IFileRecoveryParse*> CProfessionalRecovery::PartsListing(const FoundEntry* folder) {
  std::vector<IFileRecoveryParse*> parts;
  if (folder == nullptr) {
    if (quickEngine_) parts.push_back(quickEngine_.get());
    for (DeepPartSlot& slot : deepParts_) parts.push_back(&slot.part->Engine());
    return parts;
  }
  const MetadataFamily family = FamilyOfKind(folder->engineKind);
  if (family == MetadataFamily::None) return parts;
  IDeepPart* part = PartOfFamily(family);
  if (quickEngine_ && family == quickFamily_ && (part == nullptr || part->QuickListsFolder(*folder)))
    parts.push_back(quickEngine_.get());
  if (part != nullptr && part->ListsFolder(*folder)) parts.push_back(&part->Engine());
  return parts;
}

WinError CProfessionalRecovery::ListMetadataFolder(const FoundEntry* folder, uint32_t level,
                                                   std::vector<FoundEntry>* out) {
  std::vector<FoundEntry> merged;
  for (IFileRecoveryParse* part : PartsListing(folder)) {
    std::vector<FoundEntry> listed;
    const WinError result = part->ListFolder(folder, level, &listed);
    if (result != kErrorSuccess) return result;
    std::vector<FoundEntry> sharedFolders;
    MergeListing(&merged, listed, &sharedFolders);
    for (const FoundEntry& shared : sharedFolders) {
      if (IDeepPart* sharing = PartOfFamily(FamilyOfKind(shared.engineKind)))
        sharing->NoteSharedFolder(shared);
    }
  }
  out->insert(out->end(), merged.begin(), merged.end());
  return kErrorSuccess;
}

FolderListFn CProfessionalRecovery::MetadataLister() {
  return [this](const FoundEntry* folder, uint32_t level, std::vector<FoundEntry>* out) {
    std::vector<FoundEntry> listed;
    const WinError result = ListMetadataFolder(folder, level, &listed);
    SortForListing(&listed);
    out->insert(out->end(), listed.begin(), listed.end());
    return result;
  };
}

WinError CProfessionalRecovery::ListRootInBatches(const CScanLog::RecordBatchFn& take) {
  constexpr size_t kRootBatchRecords = 4096;
  std::vector<FoundEntry> metadata;
  const WinError listed = ListMetadataFolder(nullptr, 0, &metadata);
  if (listed != kErrorSuccess) return listed;
  SortForListing(&metadata);
  size_t next = 0;  // the first metadata entry not handed out yet
  std::vector<FoundEntry> batch;
  bool goOn = true;
  // The carved files come sorted: the metadata entries go in between.
  carver_.ListInBatches(kRootBatchRecords, [&](const std::vector<FoundEntry>& carved) {
    for (const FoundEntry& file : carved) {
      while (next < metadata.size() && !ListsBefore(file, metadata[next]))
        batch.push_back(metadata[next++]);
      batch.push_back(file);
    }
    goOn = take(batch);
    batch.clear();
    return goOn;
  });
  if (!goOn) return kErrorSuccess;
  batch.assign(metadata.begin() + static_cast<std::ptrdiff_t>(next), metadata.end());
  if (!batch.empty()) take(batch);
  return kErrorSuccess;
}

WinError CProfessionalRecovery::ListFolder(const FoundEntry* folder, uint32_t level,
                                           std::vector<FoundEntry>* out) {
  if (out == nullptr) return kErrorInvalidParameter;
  if (folder == nullptr && level != 0) return kErrorInvalidParameter;
  if (folder == nullptr) {
    return ListRootInBatches([out](const std::vector<FoundEntry>& batch) {
      out->insert(out->end(), batch.begin(), batch.end());
      return true;
    });
  }
  if (FamilyOfKind(folder->engineKind) == MetadataFamily::None) return kErrorSuccess;
  std::vector<FoundEntry> all;
  const WinError listed = ListMetadataFolder(folder, level, &all);
  if (listed != kErrorSuccess) return listed;
  SortForListing(&all);
  out->insert(out->end(), all.begin(), all.end());
  return kErrorSuccess;
}

// The files below the folder as the merged listing shows them, carved
// repeats of metadata files left out.
WinError CProfessionalRecovery::CountFiles(const FoundEntry* folder, uint32_t level,
                                           uint32_t* count) {
  if (count == nullptr) return kErrorInvalidParameter;
  if (folder == nullptr && level != 0) return kErrorInvalidParameter;
  uint32_t files = 0;
  const FoundTreeVisitor countFile = [this, &files](const FoundTreeItem& item) {
    if (item.entry->isFolder == 0 && !IsCarvedDuplicate(*item.entry)) ++files;
    return true;
  };
  const FolderListFn list = [this](const FoundEntry* at, uint32_t atLevel,
                                   std::vector<FoundEntry>* out) { return ListFolder(at, atLevel, out); };
  const WinError result = folder == nullptr ? WalkFoundTree(*this, countFile)
                                            : WalkFoundSubtree(list, folder, level, countFile);
  *count = files;
  return result;
}

uint64_t CProfessionalRecovery::GetEntryCount() {
  uint64_t sum = carver_.GetEntryCount();
  for (DeepPartSlot& slot : deepParts_) sum += slot.part->Engine().GetEntryCount();
  if (quickEngine_) sum += quickEngine_->GetEntryCount();
  return sum;
}

WinError CProfessionalRecovery::GetEntryPath(const FoundEntry* entry, char16_t* out,
                                             uint32_t capacity) {
  if (entry == nullptr) return kErrorInvalidParameter;
  IFileRecoveryParse* engine = EngineOfKind(entry->engineKind);
  return engine != nullptr ? engine->GetEntryPath(entry, out, capacity) : kErrorSuccess;
}

WinError CProfessionalRecovery::Restore(const FoundEntry* entry, const char16_t* destination,
                                        uint32_t level) {
  if (entry == nullptr) return kErrorInvalidParameter;
  IFileRecoveryParse* engine = EngineOfKind(entry->engineKind);
  return engine != nullptr ? engine->Restore(entry, destination, level) : kErrorSuccess;
}

WinError CProfessionalRecovery::ExtractForPreview(const FoundEntry* entry, char16_t* outPath,
                                                  uint8_t* memory, uint32_t* byteCount,
                                                  PreviewProgressFn progress, void* userData) {
  if (entry == nullptr) return kErrorInvalidParameter;
  IFileRecoveryParse* engine = EngineOfKind(entry->engineKind);
  return engine != nullptr
             ? engine->ExtractForPreview(entry, outPath, memory, byteCount, progress, userData)
             : kErrorSuccess;
}

int32_t CProfessionalRecovery::NextFreeExtent(uint64_t* sector, uint64_t* count) {
  (void)sector;
  (void)count;
  return 0;
}

WinError CProfessionalRecovery::LoadAllocationMap() { return kErrorSuccess; }

WinError CProfessionalRecovery::SetSearchCallback(SearchProgressFn progress, void* userData) {
  searchProgress_ = progress;
  searchUserData_ = userData;
  if (quickEngine_) quickEngine_->SetSearchCallback(progress, userData);
  for (DeepPartSlot& slot : deepParts_) slot.part->Engine().SetSearchCallback(progress, userData);
  carver_.SetSearchCallback(progress, userData);
  return kErrorSuccess;
}

void CProfessionalRecovery::AddMetadataFile(CarvedDuplicateFilter& filter,
                                            const FoundEntry& entry) {
  IDeepPart* part = PartOfFamily(FamilyOfKind(entry.engineKind));
  uint64_t firstSector = 0;
  std::vector<SectorRun> data;
  if (part == nullptr || !part->DataPlace(entry, bytesPerSector_, &firstSector, &data)) return;
  filter.AddMetadataFile(firstSector, entry.name);
  if (entry.dataIntact == 0) return;
  for (const SectorRun& run : data) filter.AddMetadataData(run.first, run.count);
}

bool CProfessionalRecovery::IsCarvedDuplicate(const FoundEntry& entry) {
  if (entry.engineKind != kEngineCarving) return false;
  if (!duplicates_) {
    duplicates_ = std::make_unique<CarvedDuplicateFilter>();
    WalkFoundSubtree(MetadataLister(), nullptr, 0, [this](const FoundTreeItem& item) {
      if (item.entry->isFolder == 0) AddMetadataFile(*duplicates_, *item.entry);
      return true;
    });
  }
  return duplicates_->IsDuplicate(entry);
}

bool IsCarvedDuplicateIn(IFileRecoveryParse& engine, const FoundEntry& entry) {
  auto* deep = dynamic_cast<CProfessionalRecovery*>(&engine);
  return deep != nullptr && deep->IsCarvedDuplicate(entry);
}

const DeepScanReport* DeepScanReportOf(IFileRecoveryParse& engine) {
  auto* deep = dynamic_cast<CProfessionalRecovery*>(&engine);
  return deep != nullptr ? &deep->LastScanReport() : nullptr;
}

IFileRecoveryParse* VolumeQuickEngine(IFileRecoveryParse& engine) {
  auto* deep = dynamic_cast<CProfessionalRecovery*>(&engine);
  return deep != nullptr ? deep->QuickEngine() : &engine;
}

// The files of the merged metadata tree whose type the text names, with
// their merged folder paths, then the carved hits that do not repeat a file
// the metadata already gives: the same files as the complete listing.
int32_t CProfessionalRecovery::Search(const char16_t* text, std::vector<SearchHit>* out) {
  if (out == nullptr) return kErrorInvalidParameter;
  const std::string searchText = SearchTextInCodePage(text);
  // What the walk reached is kept, as a search keeps its hits after an error.
  WalkFoundSubtree(MetadataLister(), nullptr, 0, [&](const FoundTreeItem& item) {
    if (MatchesSearchText(*item.entry, searchText))
      out->push_back(MakeSearchHit(*item.entry, *item.folderPath));
    return true;
  });
  std::vector<SearchHit> carved;
  carver_.Search(text, &carved);
  for (const SearchHit& hit : carved) {
    if (!IsCarvedDuplicate(hit.entry)) out->push_back(hit);
  }
  SortSearchHits(out);
  return 0;
}
