#include "engines/fat/fat_deep_part.h"

#include "engines/deep_search_merge.h"
#include "engines/fat/fat_deep_scan.h"
#include "engines/fat/fat_quick_scan.h"

namespace {

// Sectors that start a FAT folder or hold FAT directory entries go to the
// FAT deep engine. FAT folders are one folder in every part that names
// their first cluster, so each is listed from the quick part and this one.
class FatDeepPart final : public IDeepPart {
 public:
  IFileRecoveryParse& Engine() override { return engine_; }
  uint32_t Kind() const override { return kEngineFatDeep; }

  void SetVolumeEngine(IFileRecoveryParse* quickEngine) override {
    engine_.SetVolumeEngine(dynamic_cast<CFastFatRecovery*>(quickEngine));
  }
  WinError BeginDeepLog(const char16_t* logName) override { return engine_.BeginDeepLog(logName); }
  void PrepareForPass() override { engine_.RegisterBootLayout(); }
  bool OfferSector(const uint8_t* sector, size_t /*bytesLeft*/, uint64_t absoluteSector) override {
    if (engine_.IsFolderStartSector(sector)) {
      engine_.OnFolderStartSector(sector, absoluteSector);
      return true;
    }
    if (engine_.IsDirectoryDataSector(sector)) {
      engine_.OnDirectoryDataSector(sector, absoluteSector);
      return true;
    }
    return false;
  }
  WinError FinishPass() override { return engine_.FinishDeepScan(); }

  bool DataPlace(const FoundEntry& file, uint32_t sectorBytes, uint64_t* firstSector,
                 std::vector<SectorRun>* data) override {
    return ContiguousClusterDataPlace(file, sectorBytes, firstSector, data);
  }
  bool QuickListsFolder(const FoundEntry& /*folder*/) const override { return true; }
  bool ListsFolder(const FoundEntry& /*folder*/) const override { return true; }

 private:
  CProfessionalFatRecovery engine_;
};

}  // namespace

std::unique_ptr<IDeepPart> MakeFatDeepPart() { return std::make_unique<FatDeepPart>(); }
