#include "engines/exfat/exfat_deep_part.h"

#include "engines/deep_search_merge.h"
#include "engines/exfat/exfat_deep_scan.h"
#include "engines/exfat/exfat_quick_scan.h"

namespace {

// Sectors that hold whole exFAT entry sets go to the exFAT deep engine.
// exFAT folders are one folder in every part that names their first
// cluster, so each is listed from the quick part and this one.
class ExfatDeepPart final : public IDeepPart {
 public:
  IFileRecoveryParse& Engine() override { return engine_; }
  uint32_t Kind() const override { return kEngineExfatDeep; }

  void SetVolumeEngine(IFileRecoveryParse* quickEngine) override {
    engine_.SetVolumeEngine(dynamic_cast<CFastExfatRecovery*>(quickEngine));
  }
  WinError BeginDeepLog(const char16_t* logName) override { return engine_.BeginDeepLog(logName); }
  void PrepareForPass() override { engine_.RegisterBootLayout(); }
  bool OfferSector(const uint8_t* sector, size_t bytesLeft, uint64_t absoluteSector) override {
    return engine_.OnSector(sector, bytesLeft, absoluteSector);
  }
  WinError FinishPass() override { return engine_.FinishDeepScan(); }

  bool DataPlace(const FoundEntry& file, uint32_t sectorBytes, uint64_t* firstSector,
                 std::vector<SectorRun>* data) override {
    return ContiguousClusterDataPlace(file, sectorBytes, firstSector, data) && file.id >= 2;
  }
  bool QuickListsFolder(const FoundEntry& /*folder*/) const override { return true; }
  bool ListsFolder(const FoundEntry& /*folder*/) const override { return true; }

 private:
  CProfessionalExfatRecovery engine_;
};

}  // namespace

std::unique_ptr<IDeepPart> MakeExfatDeepPart() { return std::make_unique<ExfatDeepPart>(); }
