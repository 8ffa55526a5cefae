// "recover --report FILE": a JSON report that maps every file the recovery
// wrote (or failed to write) to the entry it came from: the entry's path on
// the volume, how and where it was found, its condition, and the size and
// SHA-256 of what was written.
#pragma once

#include <string>
#include <vector>

#include "engines/file_condition.h"
#include "engines/job_observer.h"
#include "scanlog/search_hit.h"

// A found file's path on its volume as the listing shows it: "/" between
// names, no drive and no leading "/" ("DCIM/100CANON/IMG_0001.JPG").
std::string HitPathOnVolume(const SearchHit& hit);

class CRecoveryReport {
 public:
  // `source` is the SOURCE operand, `destination` DEST as given.
  CRecoveryReport(std::string source, std::string destination);

  // One outcome of the recovery of `hit` (its folder path on the volume),
  // with the runs of its data when its engine knows them.
  void Add(const SearchHit& hit, FileCondition condition, const FileOutcome& outcome,
           const std::vector<SectorRun>* runs = nullptr);
  // Writes the report to `path`; 0 or the error.
  WinError Write(const std::u16string& path) const;

 private:
  std::string source_;
  std::string destination_;
  std::vector<std::string> files_;  // one JSON object each
};
