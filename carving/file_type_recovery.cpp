/*
 * Records the files that the deep scan finds by their contents, and restores each one as a
 * contiguous run of sectors. CarveSector hands every offered sector to IdentifyFileAtSector; a
 * file found there becomes a scan-log record holding its first sector and size, related to key 0.
 * The listing and counting methods flush the log and read key 0's children; Search flushes it and
 * matches by extension. Restore and ExtractForPreview go through RestoreSource to CopyRun, which
 * reads source_ with sectorSize_. An Open or Reopen call must therefore set up source_ and the log
 * first, and sectorSize_ is whatever CarveSector or a Reopen last set.
 */
#include "carving/file_type_recovery.h"

#include <algorithm>
#include <vector>

#include "carving/carve_rules.h"
#include "engines/restore.h"

namespace {

// Upper bound of CopyRun's read buffer, counted in whole sectors: with 512-byte sectors it is
// 65536 / 512 = 128 sectors per read.
constexpr uint32_t kCopyChunkBytes = 65536;

// Types whose length is a field of their header: the pass goes on with the
// next sector, so that a file hidden in their data can still be found.
bool ConsumesOneSector(uint32_t type) {
  switch (type) {
    case kTypeWav:
    case kTypeAvi:
    case kTypeAsf:
    case kTypeSwf:
    case kTypeBmp:
    case kTypeIcon:
      return true;
    default:
      return false;
  }
}

// entrySector keeps the sector where the file begins and size its length; CopyRun later reads
// exactly these two fields back to copy the file.
FoundEntry MakeCarvedEntry(uint16_t tag, const CarvedFileInfo& file, uint64_t sector) {
  FoundEntry entry = MakeEmptyEntry();
  entry.volumeTag = tag;
  entry.engineKind = kEngineCarving;
  entry.dataIntact = 1;
  entry.clusterBytes = -1;
  entry.size = file.size;
  entry.entrySector = sector;
  SetEntryNameAnsi(entry, file.name);
  return entry;
}

}  // namespace

// The engine as the common restoration sees it: a file is a contiguous run
// of sectors; there are no folders.
class CFileTypeRecovery::RestoreSource : public IRestoreSource {
 public:
  explicit RestoreSource(CFileTypeRecovery& engine) : engine_(engine) {}
  WinError CopyFileData(const FoundEntry& file, uint64_t byteLimit, IDataSink& sink,
                        const CopyStepFn& step) override {
    return engine_.CopyRun(file, byteLimit, sink, step);
  }
  // Succeeds with the vector untouched: carved files are never folders, so there are no children
  // to list.
  WinError ListFolderChildren(const FoundEntry&, uint32_t, std::vector<FoundEntry>*) override {
    return kErrorSuccess;
  }
  bool FolderKeyLevel(const FoundEntry&, uint32_t* level) override {
    *level = 0;
    return true;
  }

 private:
  CFileTypeRecovery& engine_;
};

CFileTypeRecovery::CFileTypeRecovery() = default;

CFileTypeRecovery::~CFileTypeRecovery() {
  scanLog_.reset();
  CloseSource(source_);
}

// ------------------------------------------------------------- opening ----

WinError CFileTypeRecovery::OpenSourceOnImage(const std::u16string& path) {
  // Any earlier source is closed first, so a second Open or Reopen call replaces the source rather
  // than holding two.
  CloseSource(source_);
  return OpenImageSource(source_, path);
}

WinError CFileTypeRecovery::OpenSourceOnDisk(uint32_t disk) {
  CloseSource(source_);
  return OpenDiskSource(source_, disk);
}

// A log that cannot be opened leaves the carver without records.
void CFileTypeRecovery::OpenLog(const std::u16string& name) {
  // The log is opened with volumeTag_, so every caller sets the tag before this. On failure the
  // error is kept in logOpenError_ and scanLog_ is dropped; the listing and search methods then
  // answer success or 0 with no records.
  scanLog_.reset(new CScanLog());
  logOpenError_ = scanLog_->OpenLog(name, volumeTag_);
  if (logOpenError_ != kErrorSuccess) scanLog_.reset();
}

WinError CFileTypeRecovery::LogError() const {
  // A failure to open the log takes precedence over any later write error.
  if (logOpenError_ != kErrorSuccess) return logOpenError_;
  return scanLog_ ? scanLog_->PendingWriteError() : kErrorSuccess;
}

WinError CFileTypeRecovery::FlushScanLog() {
  // With no log, the answer is the open error, which is 0 when no log was ever attempted.
  if (!scanLog_) return logOpenError_;
  return scanLog_->FlushLog();
}

WinError CFileTypeRecovery::OpenImage(const char16_t* path, uint16_t tag) {
  if (path == nullptr) return kErrorInvalidParameter;
  volumeTag_ = tag;
  firstSector_ = 0;
  // The log is opened even when opening the source failed, and it is the source's error that is
  // returned; for an image the log name takes first sector 0.
  const WinError result = OpenSourceOnImage(path);
  OpenLog(FormatLogName(kLogPrefixFileType, 0, platform::GetLocalTime()));
  return result;
}

WinError CFileTypeRecovery::OpenDisk(uint32_t disk, uint64_t firstSector, uint64_t sectorCount,
                                     uint16_t tag) {
  volumeTag_ = tag;
  firstSector_ = firstSector;
  volumeSectors_ = sectorCount;
  const WinError result = OpenSourceOnDisk(disk);
  OpenLog(FormatLogName(kLogPrefixFileType, static_cast<int64_t>(firstSector),
                        platform::GetLocalTime()));
  return result;
}

// Reopening leaves firstSector_ and volumeSectors_ as they were, and sets sectorSize_ itself
// because CopyRun may run before any CarveSector call of this session.
WinError CFileTypeRecovery::ReopenCarverOnDisk(uint32_t sectorSize, uint32_t disk,
                                               const std::u16string& logName, uint16_t tag) {
  volumeTag_ = tag;
  sectorSize_ = sectorSize;
  const WinError result = OpenSourceOnDisk(disk);
  OpenLog(logName);
  return result;
}

WinError CFileTypeRecovery::ReopenCarverOnImage(uint32_t sectorSize,
                                                const std::u16string& imagePath,
                                                const std::u16string& logName, uint16_t tag) {
  volumeTag_ = tag;
  sectorSize_ = sectorSize;
  const WinError result = OpenSourceOnImage(imagePath);
  OpenLog(logName);
  return result;
}

WinError CFileTypeRecovery::SetCallbacks(ScanProgressFn scanProgress, FileProgressFn fileProgress,
                                         void* userData, int32_t weight) {
  scanProgress_ = scanProgress;
  restoreProgress_ = fileProgress;
  userData_ = userData;
  progressWeight_ = weight;
  // The progress settings are also copied into the shared carve context, which
  // IdentifyFileAtSector receives indirectly while it measures a file.
  CarveContext& context = SharedCarveContext();
  context.progress = scanProgress;
  context.progressUserData = userData;
  context.progressWeight = weight;
  return kErrorSuccess;
}

void CFileTypeRecovery::ResetCarveState() {
  SharedCarveContext().transportStreamExtents.clear();
  rejectedCandidates_ = 0;
}

// ------------------------------------------------------------- carving ----

int32_t CFileTypeRecovery::CarveSector(uint32_t sectorSize, const uint8_t* sector, size_t n,
                                       uint64_t sectorNumber, uint64_t sectorsDone,
                                       uint64_t sectorsTotal, int32_t secondsLeft,
                                       const SectorSource* source, uint64_t* sectorsConsumed,
                                       uint64_t* filesFound) {
  // Remembered so that a later CopyRun reads with the sector size of the scan that found the
  // files.
  sectorSize_ = sectorSize;
  CarveProgressState progress;
  progress.sectorsDone = sectorsDone;
  progress.sectorsTotal = sectorsTotal;
  progress.secondsLeft = secondsLeft;
  progress.filesFound = filesFound ? *filesFound : 0;
  CarvedFileInfo file;
  const int32_t result =
      IdentifyFileAtSector(sectorSize, source, sector, n, sectorNumber, progress, &file);
  // Only kErrorInvalidData counts as a rejected candidate; every other failure, such as a
  // cancellation, is passed back without counting or recording.
  if (result == kErrorInvalidData) ++rejectedCandidates_;
  if (result != kErrorSuccess) return result;
  if (scanLog_) {
    // AppendRecord gives the new record's number; only a nonzero number is related to key 0, the
    // key that ListFolder, ListInBatches and CountFiles read.
    const int32_t number = scanLog_->AppendRecord(MakeCarvedEntry(volumeTag_, file, sectorNumber));
    if (number != 0) scanLog_->AddRelation(0, number, 0, nullptr);
  }
  if (sectorsConsumed != nullptr) {
    // For example, a 1300-byte file in 512-byte sectors is held by 3 sectors, so the pass skips 3;
    // a WAV file of any size skips just 1.
    const uint64_t fileSectors = SectorsHolding(file.size, sectorSize);
    // Never 0: a file of length 0 still takes its first sector.
    *sectorsConsumed = ConsumesOneSector(file.type) ? 1 : std::max<uint64_t>(1, fileSectors);
  }
  if (filesFound != nullptr) ++*filesFound;
  return kErrorSuccess;
}

// ------------------------------------------------------------- results ----

WinError CFileTypeRecovery::Scan(const char16_t*) { return kErrorSuccess; }

WinError CFileTypeRecovery::ListFolder(const FoundEntry* folder, uint32_t level,
                                       std::vector<FoundEntry>* out) {
  // Buffered records are flushed first so that the listing includes them. Only the root request
  // (no folder, level 0, an output vector) lists anything; any other request succeeds with
  // nothing.
  if (!scanLog_) return kErrorSuccess;
  scanLog_->FlushLog();
  if (folder != nullptr || level != 0 || out == nullptr) return kErrorSuccess;
  return scanLog_->ListChildren(0, out);
}

WinError CFileTypeRecovery::ListInBatches(size_t batchRecords,
                                          const CScanLog::RecordBatchFn& take) {
  if (!scanLog_) return kErrorSuccess;
  scanLog_->FlushLog();
  return scanLog_->ListChildrenInBatches(0, batchRecords, take);
}

WinError CFileTypeRecovery::CountFiles(const FoundEntry* folder, uint32_t level, uint32_t* count) {
  if (!scanLog_) return kErrorSuccess;
  scanLog_->FlushLog();
  if (folder != nullptr || level != 0 || count == nullptr) return kErrorSuccess;
  return scanLog_->CountFilesUnder(0, count);
}

uint64_t CFileTypeRecovery::GetEntryCount() {
  // A negative record count is read as 0.
  return scanLog_ ? static_cast<uint64_t>(std::max(0, scanLog_->RecordCount())) : 0;
}

WinError CFileTypeRecovery::GetEntryPath(const FoundEntry*, char16_t*, uint32_t) {
  return kErrorSuccess;
}

int32_t CFileTypeRecovery::NextFreeExtent(uint64_t*, uint64_t*) { return 0; }

WinError CFileTypeRecovery::SetSearchCallback(SearchProgressFn progress, void* userData) {
  searchProgress_ = progress;
  searchUserData_ = userData;
  // The callback is stored even without a log, yet the call then reports kErrorInvalidParameter.
  if (!scanLog_) return kErrorInvalidParameter;
  scanLog_->SetSearchProgress(progress, userData);
  return kErrorSuccess;
}

int32_t CFileTypeRecovery::Search(const char16_t* text, std::vector<SearchHit>* out) {
  if (!scanLog_) return 0;
  scanLog_->FlushLog();
  return scanLog_->SearchByExtension(text, out);
}

WinError CFileTypeRecovery::LoadAllocationMap() { return kErrorSuccess; }

// --------------------------------------------------------- restoration ----

WinError CFileTypeRecovery::CopyRun(const FoundEntry& file, uint64_t byteLimit, IDataSink& sink,
                                    const CopyStepFn& step) {
  // Read once: this is the sector size that the last CarveSector or Reopen set.
  const uint32_t sectorSize = sectorSize_;
  const uint64_t firstSector = file.entrySector;  // packed fields: copied before use
  const uint64_t size = file.size;
  // byteLimit can cut the copy short, as for a preview; it never lengthens it past the recorded
  // size.
  const uint64_t toCopy = std::min(size, byteLimit);
  // A small file gets a buffer of its own size: millions of tiny carved
  // files are common, and each would otherwise clear 64 KiB.
  const uint32_t chunkSectors = static_cast<uint32_t>(std::max<uint64_t>(
      1, std::min<uint64_t>(kCopyChunkBytes / sectorSize, SectorsHolding(toCopy, sectorSize))));
  // A 700-byte file in 512-byte sectors gets a 2-sector, 1024-byte buffer, while a 10 MB file gets
  // 128 sectors (64 KiB); an empty copy still gets 1 sector.
  std::vector<uint8_t> buffer(static_cast<size_t>(chunkSectors) * sectorSize);
  uint64_t done = 0, sector = firstSector;
  while (done < toCopy) {
    const uint64_t sectorsLeft = SectorsHolding(toCopy - done, sectorSize);
    // The last read asks only for the sectors still holding wanted bytes.
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(chunkSectors, sectorsLeft));
    uint32_t sectorsRead = 0;
    const WinError readError =
        ReadSectors(source_, buffer.data(), sector, count, sectorSize, &sectorsRead);
    // A read that returns no sectors ends the copy; kErrorReadFault is used when no error code
    // came back, so the loop cannot spin without progress.
    if (sectorsRead == 0) return readError != kErrorSuccess ? readError : kErrorReadFault;
    const uint32_t bytes = static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t{sectorsRead} * sectorSize, toCopy - done));
    const WinError writeError = sink.Write(buffer.data(), bytes);
    if (writeError != kErrorSuccess) return writeError;
    done += bytes;
    sector += sectorsRead;
    // The step callback gets the running byte total; any nonzero answer, such as a cancel, is
    // returned as the result at once.
    const int32_t answer = step ? step(done) : 0;
    if (answer != 0) return answer;
    // A partial read is written and reported before its error ends the copy.
    if (readError != kErrorSuccess) return readError;
  }
  return kErrorSuccess;
}

WinError CFileTypeRecovery::Restore(const FoundEntry* entry, const char16_t* destination,
                                    uint32_t level) {
  const std::u16string path = destination ? destination : u"";
  const FileProgress progress{restoreProgress_, userData_};
  if (entry == nullptr) {
    // A null entry is still reported to the progress callback, at 100 with the error.
    progress.Report(100, kErrorInvalidParameter, path);
    return kErrorInvalidParameter;
  }
  // An empty file goes through no copy: only its folder tree is made, and an already existing
  // folder is accepted.
  if (entry->size == 0) {
    // An empty carved file is created and reports nothing.
    const std::u16string folder = platform::ParentFolder(path);
    const WinError folderError =
        folder.empty() ? kErrorSuccess : platform::CreateFolderTree(folder);
    if (folderError != kErrorSuccess && folderError != kErrorFileExists &&
        folderError != kErrorAlreadyExists) {
      return folderError;
    }
    FileSink sink;
    return sink.Create(path);
  }
  RestoreSource source(*this);
  // Every other file goes through the common restoration, which calls back into CopyRun through
  // RestoreSource.
  return RestoreEntry(source, entry, path, level, progress);
}

WinError CFileTypeRecovery::ExtractForPreview(const FoundEntry* entry, char16_t* outPath,
                                              uint8_t* memory, uint32_t* byteCount,
                                              PreviewProgressFn progress, void* userData) {
  RestoreSource source(*this);
  // Previews take the same RestoreSource path to CopyRun as restoration.
  return ExtractEntryForPreview(source, entry, outPath, memory, byteCount, progress, userData);
}
