#include "cli/commands.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

#include "cli/error_text.h"
#include "cli/help.h"
#include "cli/listing.h"
#include "cli/partition_listing.h"
#include "cli/recovery_report.h"
#include "cli/source_spec.h"
#include "engines/compact_hits.h"
#include "engines/deep_scan.h"
#include "engines/found_tree.h"
#include "engines/engine_factory.h"
#include "engines/file_system_table.h"
#include "engines/recovered_files.h"
#include "engines/recovery_job.h"
#include "engines/scan_job.h"
#include "engines/scoped_file.h"
#include "engines/search_job.h"
#include "engines/volume_conditions.h"
#include "platform/platform.h"
#include "scanlog/scan_history.h"
#include "storage/sector_source.h"

namespace {

std::string Utf8(const std::u16string& text) { return PrintableText(platform::Utf16ToUtf8(text)); }

std::string ScanLogFolder() { return Utf8(GetScanHistory().GetScanFolder()); }

int Fail(CliContext& context, const std::string& message) {
  context.progress.Clear();
  context.err << "varnelle: " << message << "\n";
  return kExitError;
}

// Why the factory made no engine for the source.
std::string NoEngineReason(const std::string& source, const std::u16string& path) {
  SourceReport report;
  const WinError classified = ClassifyImage(path, &report);
  if (classified == kErrorReadFault) {
    return "cannot read the first 16 KiB of '" + source + "' (too small, or a read error)";
  }
  if (classified != kErrorSuccess) return "cannot open '" + source + "': " + ErrorText(classified);
  if (report.volumeClass == VolumeClass::Unrecognised) {
    return "'" + source +
           "' holds no FAT, NTFS or ext file system that the quick scan knows, and no partition "
           "table that lists one; --deep searches the whole source for files by their contents";
  }
  return std::string("no quick-scan engine for the ") + VolumeClassName(report.volumeClass) +
         " volume in '" + source + "' yet";
}

// What a deep scan did: which parts ran over what, and whether it continued a
// stopped scan or reopened a finished one.
void TellDeepScan(CliContext& context, const PlannedVolume& volume) {
  const DeepScanReport* report = DeepScanReportOf(*volume.target.engine);
  if (report == nullptr) return;
  const std::string name = PrintableText(volume.name);
  if (!report->discardedSavedScan.empty()) {
    context.err << "varnelle: the saved deep scan of '" << name
                << "' cannot be continued: " << report->discardedSavedScan
                << "; scanning afresh\n";
  }
  if (report->logWriteError != kErrorSuccess) return;
  if (report->alreadyComplete) {
    context.err << "varnelle: the deep scan of '" << name
                << "' had finished before; its results are shown again (--fresh scans again)\n";
    return;
  }
  if (report->resumed) {
    context.err << "varnelle: continued the stopped deep scan of '" << name << "' from sector "
                << report->resumedAtSector << " (" << report->resumedSectorsDone << " of "
                << report->passSectors << " sectors were done)\n";
  }
  context.err << "varnelle: deep scan of '" << name << "': "
              << (report->quickPhaseRan ? "the quick scan, then " : "no file system known, so ")
              << (report->freeSpaceOnly ? "the free space"
                                        : volume.description.empty() ? "the whole source"
                                                                     : "its whole range")
              << " ("
              << report->passSectors << " sectors) searched for " << DeepPassFinds();
  if (report->stopped) {
    context.err << "; stopped at " << report->sectorsDone << " of " << report->passSectors
                << " sectors";
  }
  context.err << "\n";
  if (report->rejectedCandidates > 0) {
    context.err << "varnelle: " << report->rejectedCandidates
                << " file start(s) were passed over: nothing of the file's structure followed "
                   "its header\n";
  }
  if (report->unreadableChunks > 0) {
    context.err << "varnelle: warning: " << report->unreadableChunks
                << " stretch(es) of 64 KiB could not be read and were skipped\n";
  }
}

// The failure of a scan whose logs could not be written: without them no
// result can be shown, so the command ends here.
int FailLogFolder(CliContext& context, const std::u16string& folder, WinError error) {
  return Fail(context, "cannot write the scan logs in '" + Utf8(folder) + "': " +
                           ErrorText(error) +
                           "; no result can be shown without them (VARNELLE_DATA_DIR chooses "
                           "another folder)");
}

// Errors that writing a scan log meets; reading a source never gives them.
bool IsLogWriteError(WinError error) {
  switch (error) {
    case kErrorFileNotFound:
    case kErrorPathNotFound:
    case kErrorAccessDenied:
    case kErrorWriteProtect:
    case kErrorWriteFault:
    case kErrorDiskFull:
    case kErrorAlreadyExists:
    case kErrorFileExists: return true;
    default: return false;
  }
}

// The log-writing error a scan of `volume` ended with, 0 when its logs are
// whole. A deep scan says so itself; for a quick scan the kind of error tells.
WinError ScanLogError(const PlannedVolume& volume, WinError scanResult, std::u16string* folder) {
  const DeepScanReport* report =
      volume.target.engine ? DeepScanReportOf(*volume.target.engine) : nullptr;
  if (report != nullptr) {
    *folder = report->scanFolder;
    return report->logWriteError;
  }
  *folder = GetScanHistory().GetScanFolder();
  return IsLogWriteError(scanResult) ? scanResult : kErrorSuccess;
}

// A quick scan's folder is made before it starts, so a folder that cannot be
// made (a file in its place, no permission) is said at once.
WinError PrepareQuickScanFolder() {
  const std::u16string folder = GetScanHistory().GetScanFolder();
  const WinError made = platform::CreateFolderTree(folder);
  if (made != kErrorSuccess && made != kErrorAlreadyExists) return made;
  return platform::IsFolder(folder) ? kErrorSuccess : kErrorPathNotFound;
}

// Whether the recovery destination lies on a planned volume's device and
// range: every file written there could land on the deleted data still to
// be recovered. Image files and folders that cannot be judged give false.
bool DestinationLiesOn(const PlannedVolume& volume, const std::u16string& destination) {
  constexpr uint64_t kSectorBytes = 512;  // sources are addressed in 512-byte sectors
  bool overlaps = false;
  const ScanTarget& target = volume.target;
  return platform::FolderOverlapsDevice(destination, target.imagePath,
                                        target.firstSector * kSectorBytes,
                                        target.sectorCount * kSectorBytes, &overlaps) == kErrorSuccess &&
         overlaps;
}

// The destination folder, or the nearest folder above it that exists: where
// its files would be written.
std::u16string ExistingFolderOf(const std::u16string& destination) {
  std::u16string folder = destination.empty() ? u"." : destination;
  while (!platform::PathExists(folder)) {
    std::u16string parent = platform::ParentFolder(folder);
    if (parent.empty() || parent == folder) return u".";
    folder = parent;
  }
  return folder;
}

// Before anything is scanned or written: a recovery into the source itself
// is refused unless the user asked for it.
bool DestinationIsSafe(const CliOptions& options, CliContext& context,
                       const std::vector<PlannedVolume>& plan, int* status) {
  if (options.destinationOnSource) return true;
  const std::u16string folder = ExistingFolderOf(platform::Utf8ToUtf16(options.destination));
  for (const PlannedVolume& volume : plan) {
    if (!DestinationLiesOn(volume, folder)) continue;
    *status = Fail(context, "the destination '" + PrintableText(options.destination) + "' lies on '" +
                                PrintableText(volume.name) +
                                "', the source being recovered: every file written there can overwrite "
                                "deleted files still to be recovered. Choose a folder on another disk "
                                "(--allow-destination-on-source writes there anyway)");
    return false;
  }
  return true;
}

// Resolves the source into the volumes to scan: the source itself, a chosen
// partition, or every recognised partition of a whole disk. False with
// `status` set.
bool PlanSource(const CliOptions& options, CliContext& context, std::vector<PlannedVolume>* plan,
                int* status) {
  std::string error;
  std::vector<std::string> notes;
  const bool planned = options.deep ? PlanDeepScanVolumes(options.source, plan, &notes, &error)
                                    : PlanScanVolumes(options.source, plan, &notes, &error);
  for (const std::string& note : notes) context.err << "varnelle: " << note << "\n";
  if (!planned) *status = Fail(context, error);
  return planned;
}

// Scans each planned volume. True with an engine in every planned target;
// false with `status` set.
bool ScanPlannedVolumes(const CliOptions& options, CliContext& context, std::vector<PlannedVolume>* plan,
                        std::vector<std::string>* logFolders, int* status) {
  for (PlannedVolume& volume : *plan) {
    // Each volume scans into a numbered scan folder of its own, emptied
    // first: a quick scan's log is named after the volume's first sector and
    // the minute, so two scans within one minute (two runs, or two
    // partitions of one image) would otherwise share a log.
    // A deep scan opens its own scan folder, or takes up the folder of the
    // stopped scan it continues.
    if (!options.deep) {
      GetScanHistory().NewScanFolder();
      const WinError prepared = PrepareQuickScanFolder();
      if (prepared != kErrorSuccess) {
        *status = FailLogFolder(context, GetScanHistory().GetScanFolder(), prepared);
        return false;
      }
    }
    if (options.deep && options.fresh && ForgetDeepScan(volume.target)) {
      context.err << "varnelle: the earlier deep scan of '" << PrintableText(volume.name)
                  << "' is forgotten; scanning afresh\n";
    }
    const ScanJobResult scanned = RunScanJob({&volume.target}, options.deep, context.progress);
    logFolders->push_back(ScanLogFolder());
    context.progress.Clear();
    if (options.deep && volume.target.engine) TellDeepScan(context, volume);
    switch (scanned.outcome) {
      case ScanJobOutcome::NoEngine:
        *status = Fail(context, volume.target.sectorCount != 0
                                    ? RangeNoEngineReason(volume)
                                    : NoEngineReason(options.source, volume.target.imagePath));
        return false;
      case ScanJobOutcome::Cancelled:
        context.err << "varnelle: cancelled; the scan logs written so far are kept in "
                    << logFolders->back() << "\n";
        if (options.deep) {
          context.err << "varnelle: the deep scan is kept: run the same command again to "
                         "continue where it stopped (--fresh starts over)\n";
        }
        *status = kExitCancelled;
        return false;
      case ScanJobOutcome::Finished: break;
    }
    const WinError result = scanned.scanResults.empty() ? kErrorSuccess : scanned.scanResults[0];
    std::u16string logFolder;
    const WinError logError = ScanLogError(volume, result, &logFolder);
    if (logError != kErrorSuccess) {
      *status = FailLogFolder(context, logFolder, logError);
      return false;
    }
    if (result != kErrorSuccess) {
      context.err << "varnelle: warning: the scan of '" << PrintableText(volume.name)
                  << "' ended early: " << ErrorText(result) << "; showing what was found\n";
    }
  }
  return true;
}

std::vector<ScanTarget*> TargetsOf(std::vector<PlannedVolume>& plan) {
  std::vector<ScanTarget*> targets;
  for (PlannedVolume& volume : plan) targets.push_back(&volume.target);
  return targets;
}

void WriteLogFolders(CliContext& context, const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) context.out << "Scan logs: " << folder << "\n";
}

// Prints each outcome as it comes and forwards the rest to the bar.
class OutcomePrinter : public IJobObserver {
 public:
  explicit OutcomePrinter(CliContext& context) : context_(context) {}
  void OnStage(const JobStage& stage) override { context_.progress.OnStage(stage); }
  void OnProgress(const JobProgress& progress) override { context_.progress.OnProgress(progress); }
  bool IsCancelRequested() override { return context_.progress.IsCancelRequested(); }
  void OnFileOutcome(const FileOutcome& outcome) override {
    context_.progress.Clear();
    if (outcome.error == kErrorSuccess) {
      context_.out << "  recovered  " << Utf8(outcome.path) << "\n";
    } else {
      context_.out << "  FAILED     " << (outcome.path.empty() && outcome.entry != nullptr
                                              ? PrintableText(EntryNameUtf8(*outcome.entry))
                                              : Utf8(outcome.path))
                   << ": " << ErrorText(outcome.error) << "\n";
    }
    if (alsoTell) alsoTell(outcome);
  }
  // Called with every outcome after it is printed (the report), when set.
  std::function<void(const FileOutcome&)> alsoTell;

 private:
  CliContext& context_;
};

std::string Count(uint64_t count, const char* singular, const char* plural) {
  return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

// The conditions of what each scanned volume's engine found, by the tag its
// entries carry. A deep scan's entries are judged by its quick engine's map.
class PlanConditions {
 public:
  explicit PlanConditions(std::vector<PlannedVolume>& plan) {
    for (PlannedVolume& volume : plan) {
      IFileRecoveryParse* engine = volume.target.engine.get();
      IFileRecoveryParse* quick = engine != nullptr ? VolumeQuickEngine(*engine) : nullptr;
      byTag_.emplace_back(volume.target.tag, std::make_unique<CVolumeConditions>(quick));
    }
  }
  const CVolumeConditions* ForTag(uint16_t tag) const {
    for (const auto& [volumeTag, conditions] : byTag_) {
      if (volumeTag == tag) return conditions.get();
    }
    return nullptr;
  }
  FileCondition ConditionOf(const FoundEntry& entry) const {
    const CVolumeConditions* conditions = ForTag(entry.volumeTag);
    return conditions != nullptr ? conditions->ConditionOf(entry) : FileCondition::Unknown;
  }
  // The condition and the runs it was judged on (*runsKnown: whether known).
  FileCondition ConditionOf(const FoundEntry& entry, std::vector<SectorRun>* runs,
                            bool* runsKnown) const {
    const CVolumeConditions* conditions = ForTag(entry.volumeTag);
    *runsKnown = false;
    return conditions != nullptr ? conditions->ConditionOf(entry, runs, runsKnown)
                                 : FileCondition::Unknown;
  }

 private:
  std::vector<std::pair<uint16_t, std::unique_ptr<CVolumeConditions>>> byTag_;
};

// Which engine parts scan a volume of this class, quick and deep, as the
// file-system table has them.
void WriteScanParts(CliContext& context, VolumeClass volumeClass) {
  const std::string deepPass = DeepPassFinds();
  const FileSystemRow* row = FileSystemRowOf(volumeClass);
  if (row == nullptr) {
    context.out << "quick:    nothing (no file system known)\n"
                << "deep:     the whole source searched for " << deepPass << "\n";
    return;
  }
  if (row->family == MetadataFamily::None) {
    context.out << "quick:    nothing yet (" << row->name << " volumes are recognised, not read)\n"
                << "deep:     the whole volume searched for " << deepPass << "\n";
    return;
  }
  context.out << "quick:    the " << row->name << " file system's deleted files and folders\n"
              << "deep:     the quick scan, then the free space searched for " << deepPass << "\n";
}

int WriteVolumeInfo(CliContext& context, const SourceVolume& volume) {
  context.out << "source:   " << PrintableText(volume.id) << ", " << volume.description << "\n"
              << "holds:    "
              << (volume.classified ? VolumeClassName(volume.volumeClass) : "unreadable") << "\n";
  if (!volume.label.empty()) context.out << "label:    " << PrintableText(volume.label) << "\n";
  context.out << "size:     " << SizeText(volume.sectorCount * 512) << "\n"
              << "sectors:  " << volume.sectorCount << " of 512 bytes from sector "
              << volume.firstSector << "\n";
  if (volume.classified) WriteScanParts(context, volume.volumeClass);
  return kExitOk;
}

// What the JSON listing says of a scanned volume besides its entries.
ListingSummary SummaryOf(const PlannedVolume& volume, const std::string& logFolder) {
  const ScanTarget& target = volume.target;
  SourceReport report;
  if (target.isVolume) {
    ClassifyDisk(target.diskNumber, target.firstSector, target.sectorCount,
                 static_cast<char16_t>(target.tag), &report);
  } else {
    ClassifyImage(EngineImagePath(target), &report);
  }
  ListingSummary summary;
  summary.volume = volume.name;
  summary.description = volume.description;
  summary.fileSystem = VolumeClassName(report.volumeClass);
  summary.scanLogFolder = logFolder;
  summary.firstSector = target.firstSector;
  summary.sectorCount = target.sectorCount != 0 ? target.sectorCount : report.sectorCount;
  return summary;
}

constexpr char kDeepScanHint[] =
    "varnelle: the quick scan found no file; --deep searches the whole volume (its free space, "
    "or all of it when the file system is not recognised) for files by their contents\n";

// Only the last component of DEST is made: a mistyped DEST must not grow a
// tree of folders. The destination must take a file before anything is
// scanned.
bool MakeDestination(const CliOptions& options, CliContext& context,
                     const std::u16string& destination, int* status) {
  const std::string shown = PrintableText(options.destination);
  std::u16string folder = destination;
  while (folder.size() > 1 && folder.back() == platform::kPathSeparator) folder.pop_back();
  if (!platform::IsFolder(folder)) {
    const std::u16string parent = platform::ParentFolder(folder);
    if (!parent.empty() && !platform::IsFolder(parent)) {
      *status = Fail(context, "cannot create the destination '" + shown + "': the folder '" +
                                  Utf8(parent) +
                                  "' does not exist (only the destination's last folder is "
                                  "created)");
      return false;
    }
    const WinError made = platform::CreateFolder(folder);
    if (made != kErrorSuccess && made != kErrorAlreadyExists) {
      *status = Fail(context, "cannot create the destination '" + shown + "': " + ErrorText(made));
      return false;
    }
  }
  if (!platform::IsFolder(folder)) {
    *status = Fail(context, "the destination '" + shown + "' is not a folder");
    return false;
  }
  const std::u16string probe = platform::JoinPath(folder, u".varnelle-write-test");
  ScopedFile file;
  const WinError opened = platform::OpenFile(probe, platform::Access::ReadWrite,
                                             platform::Disposition::CreateAlways, file.Receive());
  file.Close();
  platform::DeleteFile(probe);
  if (opened != kErrorSuccess) {
    *status = Fail(context, "cannot write into the destination '" + shown + "': " + ErrorText(opened));
    return false;
  }
  return true;
}

// What became of every file a scan found, so the summary accounts for each.
struct RecoveryAccount {
  uint64_t found = 0;             // file records of every scanned volume
  uint64_t listed = 0;            // files offered for recovery, of any type
  uint64_t hiddenNotIntact = 0;   // photos whose start does not fit their type
  uint64_t carvedCopies = 0;      // carved copies of files found by name (not in `found`)
  uint64_t otherTypes = 0;        // listed, but not of the chosen types
  std::string otherTypesByKey;    // those by type: "10 pdf, 2 zip"
  uint64_t outsideOnly = 0;       // of the chosen types, but not what --only names
  uint64_t overwritten = 0;       // of the chosen types, data overwritten: skipped
  uint64_t alreadyRecovered = 0;  // recovered whole into DEST by an earlier run
  uint64_t bytesToRecover = 0;    // the sizes of the files to recover
};

// The path of a listed file (as HitPathOnVolume gives it) against --only:
// the file it names, or a file in the folder it names ("/" or "\\"
// between names).
class COnlyPath {
 public:
  explicit COnlyPath(const std::string& only) : wanted_(only) {
    for (char& c : wanted_)
      if (c == '\\') c = '/';
    while (!wanted_.empty() && wanted_[0] == '/') wanted_.erase(0, 1);
    while (!wanted_.empty() && wanted_.back() == '/') wanted_.pop_back();
  }
  bool Covers(const std::string& path) const {
    return path == wanted_ || (path.size() > wanted_.size() &&
                               path.compare(0, wanted_.size(), wanted_) == 0 &&
                               path[wanted_.size()] == '/');
  }

 private:
  std::string wanted_;
};

// The unselected files by type, written "10 pdf, 2 zip" (most first).
std::string UnselectedByType(const std::map<std::u16string, size_t>& countsByKey) {
  std::string byType;
  for (const auto& [key, count] : MostFirst(countsByKey)) {
    byType += (byType.empty() ? "" : ", ") + std::to_string(count) + " " +
              (key.empty() ? std::string("without extension") : platform::Utf16ToUtf8(key));
  }
  return byType;
}

// What the walk over one scanned volume's files decides for each.
struct FileChoice {
  const CliOptions& options;
  const CTypeSelection& types;
  const PlanConditions& conditions;
  const CRecoveredFiles& recorded;
  const std::vector<ScanTarget*>& targets;
  const COnlyPath only;
};

// Accounts for one listed file and keeps it in `selected` when it is to be
// recovered.
void ChooseFile(const FileChoice& choice, const FoundTreeItem& item, RecoveryAccount* account,
                std::map<std::u16string, size_t>* unselectedByKey, CCompactHits* selected) {
  const FoundEntry& entry = *item.entry;
  ++account->listed;
  if (!choice.options.allTypes && !choice.types.Selects(entry)) {
    ++account->otherTypes;
    const std::u16string key = TypeKeyOfName(entry.name);
    if (!choice.types.SelectsKey(key)) ++(*unselectedByKey)[key];
    return;
  }
  const SearchHit hit = MakeSearchHit(entry, *item.folderPath);
  std::u16string recoveredPath;
  if (!choice.options.onlyPath.empty() && !choice.only.Covers(HitPathOnVolume(hit))) {
    ++account->outsideOnly;
  } else if (!choice.options.includeOverwritten &&
             choice.conditions.ConditionOf(hit.entry) == FileCondition::Overwritten) {
    ++account->overwritten;
  } else if (choice.recorded.FindWhole(RecoveredKeyOf(choice.targets, hit.entry), &recoveredPath)) {
    ++account->alreadyRecovered;
  } else {
    selected->Add(hit);
    account->bytesToRecover += hit.entry.size;
  }
}

// Walks every scanned volume's files once, as the listing shows them, and
// keeps the files to recover (compact: millions of files stay small), in
// the order the search gives (by name) or, with --types all, the listing's.
// Every file is accounted for. False when cancelled.
bool SelectFiles(const CliOptions& options, CliContext& context, std::vector<PlannedVolume>& plan,
                 const PlanConditions& conditions, const CRecoveredFiles& recorded,
                 CCompactHits* selected, RecoveryAccount* account) {
  const std::vector<ScanTarget*> targets = TargetsOf(plan);
  const CTypeSelection types(options.typeKeys.empty() ? DefaultTypeSelection() : options.typeKeys);
  const FileChoice choice{options, types, conditions, recorded, targets, COnlyPath(options.onlyPath)};
  std::map<std::u16string, size_t> unselectedByKey;
  IJobObserver& observer = context.progress;
  for (size_t i = 0; i < targets.size(); ++i) {
    IFileRecoveryParse& engine = *targets[i]->engine;
    observer.OnStage(DescribeTarget(*targets[i], JobKind::Search, i, targets.size()));
    const uint64_t listedBefore = account->listed;
    WalkFoundTree(engine, [&](const FoundTreeItem& item) {
      if (item.entry->isFolder != 0) return !observer.IsCancelRequested();
      if (IsCarvedDuplicateIn(engine, *item.entry)) {
        ++account->carvedCopies;
      } else {
        ChooseFile(choice, item, account, &unselectedByKey, selected);
      }
      return !observer.IsCancelRequested();
    });
    if (observer.IsCancelRequested()) return false;
    JobProgress done;
    done.percent = 100;
    observer.OnProgress(done);
    // A deep scan counts the files its listing shows; a quick scan's count
    // also holds the photos it hides as not intact.
    if (DeepScanReportOf(engine) != nullptr) {
      account->found += account->listed - listedBefore;
    } else {
      uint32_t count = 0;
      engine.CountFiles(nullptr, 0, &count);
      account->found += count;
    }
  }
  if (!options.allTypes) selected->SortForListing();
  context.progress.Clear();
  // The listing, and so "Found N", leaves carved copies of named files out.
  account->hiddenNotIntact = account->found > account->listed ? account->found - account->listed : 0;
  account->otherTypesByKey = UnselectedByType(unselectedByKey);
  return true;
}

// "Found N files on SOURCE: ..." with every file accounted for.
void WriteFoundSummary(CliContext& context, const CliOptions& options,
                       const RecoveryAccount& account, size_t toRecover) {
  context.out << "Found " << Count(account.found, "file", "files") << " on "
              << PrintableText(options.source) << ": " << toRecover << " to recover";
  if (account.alreadyRecovered > 0)
    context.out << ", " << account.alreadyRecovered << " already recovered whole in the destination";
  if (account.overwritten > 0) {
    context.out << ", " << account.overwritten
                << " overwritten (skipped; --include-overwritten recovers them too)";
  }
  if (account.otherTypes > 0) {
    context.out << ", " << account.otherTypes << " not selected";
    if (!account.otherTypesByKey.empty()) context.out << ": " << account.otherTypesByKey;
    context.out << " (--types all takes them)";
  }
  if (account.outsideOnly > 0)
    context.out << ", " << account.outsideOnly << " outside what --only names";
  if (account.hiddenNotIntact > 0) {
    context.out << ", " << account.hiddenNotIntact
                << " photos hidden as not intact (their start does not fit their type)";
  }
  context.out << ".";
  if (account.carvedCopies > 0) {
    context.out << " Left out besides: "
                << Count(account.carvedCopies, "carved copy", "carved copies")
                << " of files found by name.";
  }
  context.out << "\n";
}

// The room the selected files need against what DEST has free.
bool DestinationHasRoom(const CliOptions& options, CliContext& context,
                        const std::u16string& destination, uint64_t needed, size_t files,
                        int* status) {
  uint64_t free = 0;
  if (platform::GetFolderFreeBytes(destination, &free) != kErrorSuccess || needed <= free) return true;
  *status = Fail(context, "the destination '" + PrintableText(options.destination) + "' has " +
                              SizeText(free) + " free, but the " + std::to_string(files) +
                              " selected files need " + SizeText(needed) +
                              "; free some space or choose another destination "
                              "(--skip-space-check copies as much as fits)");
  return false;
}

// The selected files handed to the recovery one at a time; the one handed
// out last is at hand for the report and the kept folders.
class CSelectedHits final : public IRecoverySelection {
 public:
  explicit CSelectedHits(const CCompactHits& hits) : hits_(hits) {}
  size_t Count() const override { return hits_.Size(); }
  const FoundEntry& At(size_t index) override {
    current_ = hits_.At(index);
    return current_.entry;
  }
  bool IsCurrent(const FoundEntry* entry) const { return entry == &current_.entry; }
  const SearchHit& Current() const { return current_; }

 private:
  const CCompactHits& hits_;
  SearchHit current_ {};
};

}  // namespace

std::string SizeText(uint64_t bytes) {
  char text[64];
  if (bytes >= (1ull << 30)) {
    std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (1ull << 30));
  } else if (bytes >= (1ull << 20)) {
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1ull << 20));
  } else if (bytes >= 1024) {
    std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024);
  } else {
    return Count(bytes, "byte", "bytes");
  }
  return std::to_string(bytes) + " bytes (" + text + ")";
}

namespace {

}  // namespace

int RunRecover(const CliOptions& options, CliContext& context) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<PlannedVolume> plan;
  std::vector<std::string> logFolders;
  int status = kExitOk;
  if (!PlanSource(options, context, &plan, &status)) return status;
  if (!DestinationIsSafe(options, context, plan, &status)) return status;
  const std::u16string destination = platform::Utf8ToUtf16(options.destination);
  if (!MakeDestination(options, context, destination, &status)) return status;
  if (!ScanPlannedVolumes(options, context, &plan, &logFolders, &status)) return status;

  const std::vector<ScanTarget*> targets = TargetsOf(plan);
  const PlanConditions conditions(plan);
  CRecoveredFiles recorded(destination);
  recorded.Load();
  CCompactHits hits;
  RecoveryAccount account;
  if (!SelectFiles(options, context, plan, conditions, recorded, &hits, &account)) {
    context.err << "varnelle: cancelled; the scan logs are kept in " << logFolders.back() << "\n";
    return kExitCancelled;
  }
  if (account.found == 0 && !options.deep) context.err << kDeepScanHint;
  WriteFoundSummary(context, options, account, hits.Size());
  if (!options.skipSpaceCheck &&
      !DestinationHasRoom(options, context, destination, account.bytesToRecover, hits.Size(), &status))
    return status;

  CSelectedHits selection(hits);
  OutcomePrinter printer(context);
  CRecoveryReport report(options.source, options.destination);
  if (!options.reportPath.empty()) {
    printer.alsoTell = [&](const FileOutcome& outcome) {
      if (!selection.IsCurrent(outcome.entry)) return;
      const SearchHit& hit = selection.Current();
      std::vector<SectorRun> runs;
      bool runsKnown = false;
      const FileCondition condition = conditions.ConditionOf(hit.entry, &runs, &runsKnown);
      report.Add(hit, condition, outcome, runsKnown ? &runs : nullptr);
    };
  }
  RecoveryRecord record;
  record.files = &recorded;
  record.keyOf = [&targets](const FoundEntry& entry) { return RecoveredKeyOf(targets, entry); };
  KeptFoldersFn keptFolders;
  if (options.keepFolders) {
    keptFolders = [&](const FoundEntry& entry) {
      std::vector<std::u16string> folders;
      if (!selection.IsCurrent(&entry)) return folders;
      const std::string path = HitPathOnVolume(selection.Current());
      size_t from = 0;
      for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', from)) {
        folders.push_back(platform::Utf8ToUtf16(path.substr(from, slash - from)));
        from = slash + 1;
      }
      return folders;
    };
  }
  const RecoveryJobResult recovered =
      RunRecoveryJob(selection, targets, destination, printer, record, keptFolders);
  context.progress.Clear();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  char time[32];
  std::snprintf(time, sizeof time, "%.2f s", seconds);
  context.out << "Recovered " << Count(recovered.done - recovered.failed, "file", "files")
              << " into " << PrintableText(options.destination) << ": " << SizeText(recovered.bytes)
              << "; " << recovered.failed << " failed";
  if (account.overwritten > 0) context.out << "; " << account.overwritten << " skipped as overwritten";
  if (account.alreadyRecovered > 0) {
    context.out << "; " << Count(account.alreadyRecovered, "file", "files")
                << " already recovered whole before, skipped";
  }
  if (recovered.cancelled) {
    context.out << "; cancelled after " << recovered.done << " of " << recovered.total;
  }
  context.out << ". Time: " << time << ".\n";
  WriteLogFolders(context, logFolders);
  if (!options.reportPath.empty()) {
    const WinError written = report.Write(platform::Utf8ToUtf16(options.reportPath));
    if (written != kErrorSuccess) {
      return Fail(context, "cannot write the report '" + PrintableText(options.reportPath) +
                               "': " + ErrorText(written));
    }
    context.out << "Report (JSON): " << PrintableText(options.reportPath) << "\n";
  }
  if (recovered.destinationFull) {
    return Fail(context, "the destination '" + PrintableText(options.destination) +
                             "' is full: stopped after " + std::to_string(recovered.done) +
                             " of " + std::to_string(recovered.total) +
                             " files (the file that did not fit was not kept); free some space "
                             "and run the same command again to recover the rest");
  }
  if (recovered.cancelled) return kExitCancelled;
  return recovered.failed > 0 ? kExitSomeFailed : kExitOk;
}

int RunScan(const CliOptions& options, CliContext& context) {
  std::vector<PlannedVolume> plan;
  std::vector<std::string> logFolders;
  int status = kExitOk;
  if (!PlanSource(options, context, &plan, &status) ||
      !ScanPlannedVolumes(options, context, &plan, &logFolders, &status)) {
    return status;
  }
  const bool several = plan.size() > 1;
  if (options.json) WriteJsonListingBegin(context.out, options.source);
  bool complete = true;
  uint64_t filesListed = 0;
  for (size_t i = 0; i < plan.size(); ++i) {
    ScanTarget& target = plan[i].target;
    const CVolumeConditions conditions(VolumeQuickEngine(*target.engine));
    WinError listed = kErrorSuccess;
    if (options.json) {
      // The volume's members hold the counts before its entries: a first
      // walk counts, a second writes.
      uint64_t files = 0;
      uint64_t folders = 0;
      WalkListing(*target.engine, nullptr, [&](const ListedEntry& item) {
        ++(item.entry.isFolder != 0 ? folders : files);
        return true;
      });
      CJsonVolumeWriter writer(context.out, options.flat, SummaryOf(plan[i], logFolders[i]), i == 0,
                               files, folders);
      listed = WalkListing(*target.engine, &conditions, [&](const ListedEntry& item) {
        writer.Add(item);
        return true;
      });
      writer.End();
      filesListed += files;
    } else {
      if (several) {
        context.out << (i > 0 ? "\n" : "") << "== " << PrintableText(plan[i].name) << ", "
                    << plan[i].description << "\n";
      }
      CTextListingWriter writer(context.out, options.flat);
      listed = WalkListing(*target.engine, &conditions, [&](const ListedEntry& item) {
        writer.Add(item);
        filesListed += item.entry.isFolder == 0 ? 1 : 0;
        return true;
      });
      writer.End();
      context.out << "Scan logs: " << logFolders[i] << "\n";
    }
    if (listed != kErrorSuccess) {
      context.err << "varnelle: warning: reading the scan results of '"
                  << PrintableText(plan[i].name) << "' stopped: " << ErrorText(listed) << "\n";
      complete = false;
    }
  }
  if (options.json) WriteJsonListingEnd(context.out);
  if (filesListed == 0 && !options.deep) context.err << kDeepScanHint;
  return complete ? kExitOk : kExitError;
}

int RunInfo(const CliOptions& options, CliContext& context) {
  std::string sourceText;
  std::string selector;
  const bool selected = SplitVolumeSelector(options.source, &sourceText, &selector);
  ScanTarget target;
  std::string error;
  if (!ResolveSource(sourceText, &target, &error)) return Fail(context, error);
  if (selected) {
    SourceVolume volume;
    if (!SelectVolume(sourceText, target.imagePath, selector, &volume, &error)) {
      return Fail(context, error);
    }
    return WriteVolumeInfo(context, volume);
  }
  SourceReport report;
  const WinError classified = ClassifyImage(target.imagePath, &report);
  if (classified != kErrorSuccess && classified != kErrorReadFault) {
    return Fail(context, "cannot open '" + PrintableText(options.source) + "': " + ErrorText(classified));
  }
  PartitionTable table;
  if ((classified == kErrorReadFault || report.volumeClass == VolumeClass::Unrecognised) &&
      ReadSourcePartitionTable(target.imagePath, &table) == kErrorSuccess &&
      table.scheme != PartitionScheme::None) {
    WritePartitionListing(context.out, options.source, target.imagePath, table);
    return kExitOk;
  }
  if (classified == kErrorReadFault) {
    return Fail(context, "cannot read the first 16 KiB of '" + PrintableText(options.source) +
                             "' (too small, or a read error)");
  }
  context.out << "source:   " << PrintableText(options.source) << "\n"
              << "holds:    " << VolumeClassName(report.volumeClass) << "\n"
              << "size:     " << SizeText(report.sizeBytes) << "\n"
              << "sectors:  " << report.sectorCount << " of " << report.bytesPerSector
              << " bytes\n";
  WriteScanParts(context, report.volumeClass);
  return kExitOk;
}

int RunCommandLine(const std::vector<std::string>& args, CliContext& context) {
  const ParsedCommandLine parsed = ParseCommandLine(args);
  if (!parsed.ok) {
    const CliCommand command = parsed.options.command;
    context.err << "varnelle: " << parsed.error << "\n"
                << "Try 'varnelle " << (command == CliCommand::None ? "" : CommandName(command))
                << (command == CliCommand::None ? "--help" : " --help") << "'.\n";
    return kExitUsage;
  }
  const CliOptions& options = parsed.options;
  if (options.version) {
    context.out << "varnelle " << VARNELLE_VERSION << "\n";
    return kExitOk;
  }
  if (options.help) {
    context.out << HelpText(options.command);
    return kExitOk;
  }
  switch (options.command) {
    case CliCommand::Recover: return RunRecover(options, context);
    case CliCommand::Scan: return RunScan(options, context);
    case CliCommand::Info: return RunInfo(options, context);
    case CliCommand::Disks: return RunDisks(options, context);
    case CliCommand::Image: return RunImage(options, context);
    case CliCommand::Help:
    case CliCommand::None: break;
  }
  context.out << HelpText(CliCommand::None);
  return kExitOk;
}
