#include "engines/volume_conditions.h"

#include "engines/exfat/exfat_quick_scan.h"
#include "engines/fat/fat_quick_scan.h"
#include "engines/ntfs/ntfs_quick_scan.h"

namespace {

// FAT entries, quick and deep, are placed along the volume's map; a deleted
// file's chain is the one its copy takes, checked against its format.
class FatRuns : public IEntryDataRuns {
 public:
  explicit FatRuns(CFastFatRecovery& engine) : engine_(engine) {}
  bool DataRuns(const FoundEntry& entry, std::vector<SectorRun>* runs) override {
    return engine_.EntryDataRuns(entry, runs);
  }
  ContentVerdict Content(const FoundEntry& entry) override {
    switch (engine_.EntryContentCheck(entry)) {
      case ChainCheck::Validated: return ContentVerdict::Validates;
      case ChainCheck::NotValidated: return ContentVerdict::Fails;
      case ChainCheck::None: break;
    }
    return ContentVerdict::Unchecked;
  }

 private:
  CFastFatRecovery& engine_;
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

// exFAT entries are placed along their run, chain or free clusters, as their
// copy reads them; a deleted chained file's content is checked as on FAT.
class ExfatRuns : public IEntryDataRuns {
 public:
  explicit ExfatRuns(CFastExfatRecovery& engine) : engine_(engine) {}
  bool DataRuns(const FoundEntry& entry, std::vector<SectorRun>* runs) override {
    return engine_.EntryDataRuns(entry, runs);
  }
  ContentVerdict Content(const FoundEntry& entry) override {
    switch (engine_.EntryContentCheck(entry)) {
      case ChainCheck::Validated: return ContentVerdict::Validates;
      case ChainCheck::NotValidated: return ContentVerdict::Fails;
      case ChainCheck::None: break;
    }
    return ContentVerdict::Unchecked;
  }

 private:
  CFastExfatRecovery& engine_;
};

}  // namespace

CVolumeConditions::CVolumeConditions(IFileRecoveryParse* quickEngine) {
  if (auto* fat = dynamic_cast<CFastFatRecovery*>(quickEngine)) {
    map_ = fat->MakeAllocationQuery();
    if (!map_ && fat->LoadAllocationMap() == kErrorSuccess) map_ = fat->MakeAllocationQuery();
    fatRuns_ = std::make_unique<FatRuns>(*fat);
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
    exfatRuns_ = std::make_unique<ExfatRuns>(*exfat);
    judge_.SetDataRuns(kEngineExfatQuick, exfatRuns_.get());
    judge_.SetDataRuns(kEngineExfatDeep, exfatRuns_.get());
  }
  judge_.SetAllocationMap(map_.get());
}

CVolumeConditions::~CVolumeConditions() = default;
