// The conditions of everything found on one volume, answered from its quick
// engine: the allocation map it loads and the places of its entries' data.
// The composite deep scan keeps one beside its quick engine (deep FAT and
// NTFS entries on the volume are judged by the same map); the command line
// makes one after a quick scan.
#pragma once

#include <memory>

#include "engines/engine_contract.h"
#include "engines/file_condition.h"

class CVolumeConditions {
 public:
  // Asks `quickEngine` (a FAT or NTFS quick engine; not owned, must outlive
  // this object) for its allocation map, loading it first when it is not
  // loaded yet. Null, another engine or a map that cannot be loaded leaves
  // every file's condition Unknown (carved files stay Intact).
  explicit CVolumeConditions(IFileRecoveryParse* quickEngine);
  ~CVolumeConditions();
  CVolumeConditions(const CVolumeConditions&) = delete;
  CVolumeConditions& operator=(const CVolumeConditions&) = delete;

  FileCondition ConditionOf(const FoundEntry& entry) const { return judge_.ConditionOf(entry); }
  // The condition and where the entry's data lies (see CFileConditionJudge).
  FileCondition ConditionOf(const FoundEntry& entry, std::vector<SectorRun>* runs,
                            bool* runsKnown) const {
    return judge_.ConditionOf(entry, runs, runsKnown);
  }
  bool HasAllocationMap() const { return judge_.HasAllocationMap(); }
  // For a part whose entries keep their data some other way.
  CFileConditionJudge& Judge() { return judge_; }

 private:
  std::unique_ptr<IAllocationQuery> map_;
  std::unique_ptr<IEntryDataRuns> fatRuns_;
  std::unique_ptr<IEntryDataRuns> ntfsRuns_;
  std::unique_ptr<IEntryDataRuns> exfatRuns_;
  CFileConditionJudge judge_;
};
