/*
 * Builds the condition judge for one volume from whichever quick engine it is given. The
 * constructor tries FAT, NTFS and exFAT in turn and takes that engine's allocation query, loading
 * the map once if the first query returns none. It then registers an adapter that asks the engine
 * where an entry's data lies, under both the quick and the deep engine id. ClusterRuns also turns
 * the engine's chain check into a content verdict. The adapters hold references, so the engine
 * must outlive this object, while the map and adapters owned here reach the judge as raw pointers.
 */
#include "engines/volume_conditions.h"

#include "engines/exfat/exfat_quick_scan.h"
#include "engines/fat/fat_quick_scan.h"
#include "engines/ntfs/ntfs_quick_scan.h"

namespace {

// FAT and exFAT entries, quick and deep, are placed along the volume's
// map, as their copy reads them; a deleted file's chain of free clusters is
// the one its copy takes, checked against its format.
template <class Engine>
class ClusterRuns : public IEntryDataRuns {
 public:
  explicit ClusterRuns(Engine& engine) : engine_(engine) {}
  bool DataRuns(const FoundEntry& entry, std::vector<SectorRun>* runs) override {
    return engine_.EntryDataRuns(entry, runs);
  }
  // Validated becomes Validates and NotValidated becomes Fails; None, or any value the switch does
  // not name, falls through to Unchecked.
  ContentVerdict Content(const FoundEntry& entry) override {
    switch (engine_.EntryContentCheck(entry)) {
      case ChainCheck::Validated: return ContentVerdict::Validates;
      case ChainCheck::NotValidated: return ContentVerdict::Fails;
      case ChainCheck::None: break;
    }
    return ContentVerdict::Unchecked;
  }

 private:
  Engine& engine_;
};

// NTFS entries are placed by reading their record again.
class NtfsRuns : public IEntryDataRuns {
 public:
  explicit NtfsRuns(CFastNtfsRecovery& engine) : engine_(engine) {}
  bool DataRuns(const FoundEntry& entry, std::vector<SectorRun>* runs) override {
    return engine_.EntryDataRuns(entry, runs);
  }

 private:
  CFastNtfsRecovery& engine_;
};

}  // namespace

CVolumeConditions::CVolumeConditions(IFileRecoveryParse* quickEngine) {
  if (auto* fat = dynamic_cast<CFastFatRecovery*>(quickEngine)) {
    map_ = fat->MakeAllocationQuery();
    // A null query means the map is not loaded yet, so it is loaded once and asked again; if
    // loading fails, map_ stays null.
    if (!map_ && fat->LoadAllocationMap() == kErrorSuccess) map_ = fat->MakeAllocationQuery();
    fatRuns_ = std::make_unique<ClusterRuns<CFastFatRecovery>>(*fat);
    // One adapter serves both ids, so deep FAT entries are placed by the quick engine's data as
    // well.
    judge_.SetDataRuns(kEngineFatQuick, fatRuns_.get());
    judge_.SetDataRuns(kEngineFatDeep, fatRuns_.get());
  } else if (auto* ntfs = dynamic_cast<CFastNtfsRecovery*>(quickEngine)) {
    map_ = ntfs->MakeAllocationQuery();
    if (!map_ && ntfs->LoadAllocationMap() == kErrorSuccess) map_ = ntfs->MakeAllocationQuery();
    ntfsRuns_ = std::make_unique<NtfsRuns>(*ntfs);
    judge_.SetDataRuns(kEngineNtfsQuick, ntfsRuns_.get());
    judge_.SetDataRuns(kEngineNtfsDeep, ntfsRuns_.get());
  } else if (auto* exfat = dynamic_cast<CFastExfatRecovery*>(quickEngine)) {
    map_ = exfat->MakeAllocationQuery();
    if (!map_ && exfat->LoadAllocationMap() == kErrorSuccess) map_ = exfat->MakeAllocationQuery();
    exfatRuns_ = std::make_unique<ClusterRuns<CFastExfatRecovery>>(*exfat);
    judge_.SetDataRuns(kEngineExfatQuick, exfatRuns_.get());
    judge_.SetDataRuns(kEngineExfatDeep, exfatRuns_.get());
  }
  // Reached in every case: with no matching engine, or a map that would not load, the judge
  // receives null.
  judge_.SetAllocationMap(map_.get());
}

CVolumeConditions::~CVolumeConditions() = default;
