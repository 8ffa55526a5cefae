/*
 * Runs a recovery: for each selected entry in order it picks a destination below the root, finds
 * the entry's engine, hands that engine OnFileProgress with a RecoveryRun as user data, and calls
 * Restore. The engine's reports drive the counts: each report that reaches 100 percent finishes
 * one file through FinishFile. FinishFile counts the file, adds its bytes, records a whole
 * selected file in the destination's record and passes the outcome to the observer. A cancel, or a
 * full destination, goes back to the engine as ScanCancelled from the callback and ends the loop.
 * The overloads taking a vector or a target list wrap their arguments and run the same loop.
 */
#include "engines/recovery_job.h"

#include "engines/recovery_layout.h"
#include "engines/safe_name.h"
#include "engines/scoped_file.h"
#include "platform/platform.h"

namespace {

// Room a kept folder leaves for the file names inside it.
constexpr size_t kRoomForKeptName = 64;

// State of one run, handed to the engine as the progress callback's user data.
struct RecoveryRun {
  IJobObserver* observer = nullptr;
  RecoveryJobResult result;
  const FoundEntry* entry = nullptr;  // the selected entry being restored
  // RecoverEntry resets this for each entry; still zero after Restore means the engine sent no
  // final report, so RecoverEntry finishes the entry itself.
  uint32_t finishedInEntry = 0;       // files finished during the current Restore
  // Shared by all entries of the run, so a name handed out, or kept unused, for one entry is not
  // handed out again for a later one.
  CNameNumbering numbering;           // numbered names handed out in this run
  const RecoveryRecord* record = nullptr;
  const KeptFoldersFn* keptFolders = nullptr;
};

// root / kind / the entry's folders (each made safe) / safe name: the found
// tree kept below the kind folder. A folder that would not fit the path is
// left out, so the file still comes back.
WinError KeptFolderDestination(const std::u16string& root, const FoundEntry& entry,
                               const std::vector<std::u16string>& folders, std::u16string* out,
                               CNameNumbering* numbering) {
  // Asked without numbering only to learn the kind folder: ParentFolder drops whatever file name
  // it picks, and its errors (87, 206) end the entry as RecoveryDestination's would.
  std::u16string kindPath;
  const WinError placed = RecoveryDestination(root, entry, &kindPath, nullptr);
  if (placed != kErrorSuccess) return placed;
  std::u16string folder = platform::ParentFolder(kindPath);
  for (const std::u16string& name : folders) {
    const std::u16string deeper = platform::JoinPath(folder, MakeSafeName(name));
    // The first folder that would leave fewer than kRoomForKeptName characters below
    // kMaxRestorePathChars stops the descent, so it and every deeper folder are left out and the
    // file lands in the last folder that fit.
    if (deeper.size() + kRoomForKeptName > kMaxRestorePathChars) break;
    folder = deeper;
  }
  // Only the final name goes through the run's numbering; the kept folders are joined as they are,
  // so entries from one found folder land together.
  return ChildDestination(folder, entry, out, numbering);
}

// A selected file recovered whole goes into the destination's record.
void RecordWholeFile(RecoveryRun& run, const std::u16string& path) {
  const RecoveryRecord& record = *run.record;
  // Only a selected file is recorded: while a folder entry is restored, run.entry is that folder
  // for every child it reports, so its children never reach the record. A null record or an unset
  // key function records nothing, and Add's result is not checked.
  if (record.files == nullptr || !record.keyOf || run.entry == nullptr || run.entry->isFolder != 0)
    return;
  record.files->Add(record.keyOf(*run.entry), path);
}

uint64_t FileSizeOf(const std::u16string& path) {
  // A file that cannot be opened or sized adds 0 bytes; the file still counts as recovered.
  ScopedFile file;
  if (platform::OpenFile(path, platform::Access::Read, platform::Disposition::OpenExisting,
                         file.Receive()) != kErrorSuccess) {
    return 0;
  }
  uint64_t size = 0;
  return platform::GetFileSize(file.get(), &size) == kErrorSuccess ? size : 0;
}

void ReportProgress(RecoveryRun& run, int32_t percent, const char16_t* path) {
  JobProgress report;
  report.percent = percent;
  report.currentPath = path;
  report.filesDone = run.result.done;
  report.filesFailed = run.result.failed;
  report.filesTotal = run.result.total;
  run.observer->OnProgress(report);
}

void FinishFile(RecoveryRun& run, const std::u16string& path, WinError error) {
  // Every finish counts as done, failed ones included; a full disk also sets destinationFull,
  // which OnFileProgress turns into a cancel for the engine and RunRecoveryJob into a stop.
  ++run.result.done;
  ++run.finishedInEntry;
  if (error == kErrorDiskFull) run.result.destinationFull = true;
  if (error != kErrorSuccess) {
    ++run.result.failed;
    // The name stays given to this file, though its file was not made.
    if (!path.empty() && !platform::PathExists(path)) run.numbering.KeepUnused(path);
  } else {
    run.result.bytes += FileSizeOf(path);
    RecordWholeFile(run, path);
  }
  FileOutcome outcome;
  outcome.path = path;
  outcome.error = error;
  outcome.entry = run.entry;
  run.observer->OnFileOutcome(outcome);
}

int32_t VARNELLE_CALLBACK OnFileProgress(void* userData, int32_t progress, int32_t weight,
                                         int32_t errorCode, const char16_t* path) {
  RecoveryRun& run = *static_cast<RecoveryRun*>(userData);
  // ScanCancelled makes the engine stop; a full destination stops it the same way, so no later
  // file is tried.
  if (run.observer->IsCancelRequested() || run.result.destinationFull) return ScanCancelled;
  // Scales the engine's percent by weight in 64 bits: with the weight of 100 given to
  // SetCallbacks, progress 57 stays 57, while a weight of 50 would give 28.
  const int32_t percent = static_cast<int32_t>(static_cast<int64_t>(progress) * weight / 100);
  const std::u16string destination = path != nullptr ? path : u"";
  // A report at 100 percent or more is the file's final one and finishes it once; the progress
  // report follows, so the observer sees counts that include it.
  if (percent >= 100) FinishFile(run, destination, errorCode);
  ReportProgress(run, percent, destination.c_str());
  return 0;
}

// Restores one selected entry; false when the job is to stop (cancel).
bool RecoverEntry(RecoveryRun& run, const FoundEntry& entry, const EngineLookup& findEngine,
                  const std::u16string& root) {
  run.entry = &entry;
  run.finishedInEntry = 0;
  std::u16string destination;
  // Kept folders apply only when the caller passed a KeptFoldersFn that is set.
  const bool keep = run.keptFolders != nullptr && *run.keptFolders;
  WinError placed =
      keep ? KeptFolderDestination(root, entry, (*run.keptFolders)(entry), &destination,
                                   &run.numbering)
           : RecoveryDestination(root, entry, &destination, &run.numbering);
  IFileRecoveryParse* engine = findEngine ? findEngine(entry) : nullptr;
  // A missing engine replaces any placement result with 87, so the entry finishes failed and the
  // job moves on.
  if (engine == nullptr) placed = kErrorInvalidParameter;
  if (placed == kErrorSuccess) placed = engine->SetCallbacks(nullptr, OnFileProgress, &run, 100);
  if (placed != kErrorSuccess) {
    // Finished here because the engine never ran; returning true lets the job go on.
    FinishFile(run, destination, placed);
    return true;
  }
  // CountSeparators(root) tells the engine how many path levels belong to the root, from which it
  // derives each folder's depth below it.
  const WinError restored =
      engine->Restore(&entry, destination.c_str(), CountSeparators(root));
  // A cancel, including the one raised by a full destination, ends the job without finishing this
  // entry, so a file cut short is counted neither done nor failed.
  if (restored == ScanCancelled) return false;
  // A failure the engine returned without a final report (a destination
  // folder that cannot be created) still ends that entry as failed.
  if (run.finishedInEntry == 0 && restored != kErrorSuccess) {
    FinishFile(run, destination, restored);
  } else if (run.finishedInEntry == 0 && entry.isFolder == 0) {
    // A file entry restored without any final report counts as a success here; a folder that
    // reported nothing adds nothing.
    FinishFile(run, destination, kErrorSuccess);
  }
  return true;
}

}  // namespace

namespace {

class CVectorSelection final : public IRecoverySelection {
 public:
  // Holds only a reference, so the vector must outlive the selection; At hands out its entries in
  // place.
  explicit CVectorSelection(const std::vector<FoundEntry>& entries) : entries_(entries) {}
  size_t Count() const override { return entries_.size(); }
  const FoundEntry& At(size_t index) override { return entries_[index]; }

 private:
  const std::vector<FoundEntry>& entries_;
};

EngineLookup LookupIn(const std::vector<ScanTarget*>& targets) {
  // The lambda captures `targets` by reference, so the lookup is valid only while that vector
  // lives, as it does during the RunRecoveryJob call that uses it.
  return [&targets](const FoundEntry& entry) { return FindEngine(targets, entry.volumeTag); };
}

}  // namespace

RecoveryJobResult RunRecoveryJob(IRecoverySelection& selection, const EngineLookup& findEngine,
                                 const std::u16string& root, IJobObserver& observer,
                                 const RecoveryRecord& record, const KeptFoldersFn& keptFolders) {
  RecoveryRun run;
  run.observer = &observer;
  run.record = &record;
  run.keptFolders = &keptFolders;
  // total counts selected entries, while done and failed count files, so a selected folder can
  // make done exceed total.
  run.result.total = static_cast<uint32_t>(selection.Count());
  JobStage stage;
  stage.kind = JobKind::Recovery;
  stage.targetCount = selection.Count();
  observer.OnStage(stage);
  for (size_t i = 0; i < selection.Count(); ++i) {
    if (observer.IsCancelRequested() || !RecoverEntry(run, selection.At(i), findEngine, root)) {
      // A stop caused by a full destination is not reported as a cancel, though the engine saw it
      // as one.
      run.result.cancelled = !run.result.destinationFull;
      break;
    }
    // Checked after each entry too, because an entry that failed with a full disk without a cancel
    // reaching the engine still returns true.
    if (run.result.destinationFull) break;
  }
  return run.result;
}

RecoveryJobResult RunRecoveryJob(const std::vector<FoundEntry>& selection,
                                 const EngineLookup& findEngine, const std::u16string& root,
                                 IJobObserver& observer, const RecoveryRecord& record,
                                 const KeptFoldersFn& keptFolders) {
  CVectorSelection entries(selection);
  return RunRecoveryJob(entries, findEngine, root, observer, record, keptFolders);
}

RecoveryJobResult RunRecoveryJob(IRecoverySelection& selection,
                                 const std::vector<ScanTarget*>& targets,
                                 const std::u16string& root, IJobObserver& observer,
                                 const RecoveryRecord& record, const KeptFoldersFn& keptFolders) {
  return RunRecoveryJob(selection, LookupIn(targets), root, observer, record, keptFolders);
}

RecoveryJobResult RunRecoveryJob(const std::vector<FoundEntry>& selection,
                                 const std::vector<ScanTarget*>& targets,
                                 const std::u16string& root, IJobObserver& observer,
                                 const RecoveryRecord& record, const KeptFoldersFn& keptFolders) {
  return RunRecoveryJob(selection, LookupIn(targets), root, observer, record, keptFolders);
}

std::string RecoveredKeyOf(const std::vector<ScanTarget*>& targets, const FoundEntry& entry) {
  std::u16string source;
  for (const ScanTarget* target : targets) {
    if (target == nullptr || target->tag != entry.volumeTag) continue;
    // A volume becomes "disk N@first+count": disk 1, first sector 2048 and 409600 sectors give
    // "disk 1@2048+409600"; an image becomes its image path. When no target has the entry's tag,
    // source stays empty.
    source = target->isVolume
                 ? u"disk " + platform::Utf8ToUtf16(std::to_string(target->diskNumber) + "@" +
                                                    std::to_string(target->firstSector) + "+" +
                                                    std::to_string(target->sectorCount))
                 : EngineImagePath(*target);
    break;
  }
  return RecoveredEntryKey(source, entry);
}
