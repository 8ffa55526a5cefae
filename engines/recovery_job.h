// The recovery job: copies every selected found file (or folder) out through
// the engine that found it, into the kind folder under the recovery root that
// the recovery layout gives, and counts what came back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engines/engine_contract.h"
#include "engines/job_observer.h"
#include "engines/recovered_files.h"
#include "engines/scan_job.h"

// The engine that serves a selected entry (by its volumeTag), or null when
// that engine is gone.
using EngineLookup = std::function<IFileRecoveryParse*(const FoundEntry& entry)>;

struct RecoveryJobResult {
  uint32_t total = 0;   // entries selected
  uint32_t done = 0;    // files finished, with or without an error
  uint32_t failed = 0;  // files finished with an error
  uint64_t bytes = 0;   // bytes of the files recovered without an error
  bool cancelled = false;
  // The destination ran out of room: the job stopped at the file that did
  // not fit (it is counted as failed and left nothing behind).
  bool destinationFull = false;
};

// Where a recovery records the files it brought back whole (none when
// `files` is null), and the key of a selected entry in that record.
struct RecoveryRecord {
  CRecoveredFiles* files = nullptr;
  std::function<std::string(const FoundEntry&)> keyOf;
};

// The folders (outermost first, names as found) a selected entry keeps below
// its kind folder; unset: every file goes straight into its kind folder.
using KeptFoldersFn = std::function<std::vector<std::u16string>(const FoundEntry&)>;

// The record key of an entry found by one of `targets` (by its volumeTag):
// the target's source and the entry's place on it.
std::string RecoveredKeyOf(const std::vector<ScanTarget*>& targets, const FoundEntry& entry);

// The entries a recovery restores, handed out one at a time in order, so
// that a selection of millions need not be held as whole records. The
// entry At gives stays valid until the next call.
class IRecoverySelection {
 public:
  virtual ~IRecoverySelection() = default;
  virtual size_t Count() const = 0;
  virtual const FoundEntry& At(size_t index) = 0;
};

// Restores `selection` in order below `root` (no trailing separator). Each
// finished file is reported through OnFileOutcome and counted; a file cut
// short by a cancel is counted neither done nor failed. An entry without an
// engine, or whose destination cannot be made safe, finishes with that error
// (87 without an engine) and the job goes on. A full destination stops the
// job at once: every later file would fail the same way.
RecoveryJobResult RunRecoveryJob(const std::vector<FoundEntry>& selection,
                                 const EngineLookup& findEngine, const std::u16string& root,
                                 IJobObserver& observer, const RecoveryRecord& record = {},
                                 const KeptFoldersFn& keptFolders = {});

RecoveryJobResult RunRecoveryJob(IRecoverySelection& selection, const EngineLookup& findEngine,
                                 const std::u16string& root, IJobObserver& observer,
                                 const RecoveryRecord& record = {},
                                 const KeptFoldersFn& keptFolders = {});

// The same with the engines of scanned targets, found by volumeTag.
RecoveryJobResult RunRecoveryJob(IRecoverySelection& selection,
                                 const std::vector<ScanTarget*>& targets,
                                 const std::u16string& root, IJobObserver& observer,
                                 const RecoveryRecord& record = {},
                                 const KeptFoldersFn& keptFolders = {});
RecoveryJobResult RunRecoveryJob(const std::vector<FoundEntry>& selection,
                                 const std::vector<ScanTarget*>& targets,
                                 const std::u16string& root, IJobObserver& observer,
                                 const RecoveryRecord& record = {},
                                 const KeptFoldersFn& keptFolders = {});
