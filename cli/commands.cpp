#include "cli/commands.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdio>
#include <vector>

#include "cli/error_text.h"
#include "cli/help.h"
#include "cli/listing.h"
#include "cli/partition_listing.h"
#include "cli/source_spec.h"
#include "engines/deep_scan.h"
#include "engines/engine_factory.h"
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
           "table that lists one";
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
              << (report->freeSpaceOnly ? "the free space" : "the whole source") << " ("
              << report->passSectors << " sectors) searched for NTFS file records, FAT folders "
              << "and files by their contents";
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

// A deep scan covers one volume: the chosen partition, gap or range, or
// else the whole source as it is (a whole disk's partitions included).
bool PlanDeepScanVolume(const std::string& source, std::vector<PlannedVolume>* plan,
                        std::string* error) {
  std::string sourceText;
  std::string selector;
  if (SplitVolumeSelector(source, &sourceText, &selector)) {
    std::vector<std::string> notes;
    return PlanScanVolumes(source, plan, &notes, error);
  }
  PlannedVolume volume;
  volume.name = source;
  if (!ResolveSource(source, &volume.target, error)) return false;
  plan->push_back(std::move(volume));
  return true;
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
  const bool planned = options.deep ? PlanDeepScanVolume(options.source, plan, &error)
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
    if (!options.deep) GetScanHistory().NewScanFolder();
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
  }

 private:
  CliContext& context_;
};

std::vector<FoundEntry> EntriesOf(const std::vector<SearchHit>& hits) {
  std::vector<FoundEntry> entries;
  entries.reserve(hits.size());
  for (const SearchHit& hit : hits) entries.push_back(hit.entry);
  return entries;
}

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

 private:
  std::vector<std::pair<uint16_t, std::unique_ptr<CVolumeConditions>>> byTag_;
};

// Drops the hits whose data is overwritten; returns how many were dropped.
size_t DropOverwritten(const PlanConditions& conditions, std::vector<SearchHit>* hits) {
  const size_t before = hits->size();
  hits->erase(std::remove_if(hits->begin(), hits->end(),
                             [&conditions](const SearchHit& hit) {
                               return conditions.ConditionOf(hit.entry) ==
                                      FileCondition::Overwritten;
                             }),
              hits->end());
  return before - hits->size();
}


// Which engine parts scan a volume of this class, quick and deep.
void WriteScanParts(CliContext& context, VolumeClass volumeClass) {
  const char* deepPass = "NTFS file records, FAT folders and files by their contents";
  switch (volumeClass) {
    case VolumeClass::Ntfs:
    case VolumeClass::Fat:
      context.out << "quick:    the " << VolumeClassName(volumeClass)
                  << " file system's deleted files and folders\n"
                  << "deep:     the quick scan, then the free space searched for " << deepPass
                  << "\n";
      return;
    case VolumeClass::Ext:
      context.out << "quick:    nothing yet (ext volumes are recognised, not read)\n"
                  << "deep:     the whole volume searched for " << deepPass << "\n";
      return;
    case VolumeClass::Unrecognised: break;
  }
  context.out << "quick:    nothing (no file system known)\n"
              << "deep:     the whole source searched for " << deepPass << "\n";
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

int RunRecover(const CliOptions& options, CliContext& context) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<PlannedVolume> plan;
  std::vector<std::string> logFolders;
  int status = kExitOk;
  if (!PlanSource(options, context, &plan, &status)) return status;
  if (!DestinationIsSafe(options, context, plan, &status)) return status;
  const std::u16string destination = platform::Utf8ToUtf16(options.destination);
  const WinError made = platform::CreateFolderTree(destination);
  if (made != kErrorSuccess && made != kErrorAlreadyExists) {
    return Fail(context, "cannot create the destination '" + PrintableText(options.destination) +
                             "': " + ErrorText(made));
  }
  if (!platform::IsFolder(destination)) {
    return Fail(context, "the destination '" + PrintableText(options.destination) +
                             "' is not a folder");
  }
  if (!ScanPlannedVolumes(options, context, &plan, &logFolders, &status)) return status;
  uint64_t found = 0;
  for (PlannedVolume& volume : plan) {
    uint32_t count = 0;
    volume.target.engine->CountFiles(nullptr, 0, &count);
    found += count;
  }

  std::vector<SearchHit> hits;
  const std::vector<ScanTarget*> targets = TargetsOf(plan);
  const SearchJobResult searched =
      options.allTypes
          ? CollectAllFiles(targets, context.progress, &hits)
          : RunSearchJob(targets, options.typeKeys.empty() ? DefaultTypeSelection() : options.typeKeys,
                         context.progress, &hits);
  context.progress.Clear();
  if (searched.cancelled) {
    context.err << "varnelle: cancelled; the scan logs are kept in " << logFolders.back() << "\n";
    return kExitCancelled;
  }
  const PlanConditions conditions(plan);
  const size_t skipped = options.includeOverwritten ? 0 : DropOverwritten(conditions, &hits);
  context.out << "Found " << Count(found, "file", "files") << " on "
              << PrintableText(options.source) << "; " << hits.size()
              << (options.allTypes ? " to recover" : " of the selected types");
  if (skipped > 0) {
    context.out << "; " << Count(skipped, "overwritten file", "overwritten files")
                << " skipped (--include-overwritten recovers them too)";
  }
  context.out << ".\n";

  OutcomePrinter printer(context);
  const RecoveryJobResult recovered =
      RunRecoveryJob(EntriesOf(hits), targets, destination, printer);
  context.progress.Clear();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  char time[32];
  std::snprintf(time, sizeof time, "%.2f s", seconds);
  context.out << "Recovered " << Count(recovered.done - recovered.failed, "file", "files")
              << " into " << PrintableText(options.destination) << ": " << SizeText(recovered.bytes)
              << "; " << recovered.failed << " failed";
  if (skipped > 0) context.out << "; " << skipped << " skipped as overwritten";
  if (recovered.cancelled) {
    context.out << "; cancelled after " << recovered.done << " of " << recovered.total;
  }
  context.out << ". Time: " << time << ".\n";
  WriteLogFolders(context, logFolders);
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
  if (options.json && several) context.out << "[";
  bool complete = true;
  for (size_t i = 0; i < plan.size(); ++i) {
    ScanTarget& target = plan[i].target;
    std::vector<ListedEntry> items;
    const CVolumeConditions conditions(VolumeQuickEngine(*target.engine));
    const WinError listed = CollectFoundTree(*target.engine, &items, &conditions);
    if (listed != kErrorSuccess) {
      context.err << "varnelle: warning: reading the scan results of '"
                  << PrintableText(plan[i].name) << "' stopped: " << ErrorText(listed) << "\n";
      complete = false;
    }
    if (options.json) {
      SourceReport report;
      if (target.sectorCount != 0) {
        ClassifyImage(ImageRangePath(target.imagePath, target.firstSector, target.sectorCount),
                      &report);
      } else {
        ClassifyImage(target.imagePath, &report);
      }
      ListingSummary summary;
      summary.source = plan[i].name;
      summary.fileSystem = VolumeClassName(report.volumeClass);
      summary.scanLogFolder = logFolders[i];
      if (i > 0) context.out << ",";
      WriteJsonListing(context.out, items, options.flat, summary);
    } else {
      if (several) {
        context.out << (i > 0 ? "\n" : "") << "== " << PrintableText(plan[i].name) << ", "
                    << plan[i].description << "\n";
      }
      WriteTextListing(context.out, items, options.flat);
      context.out << "Scan logs: " << logFolders[i] << "\n";
    }
  }
  if (options.json && several) context.out << "]\n";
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
