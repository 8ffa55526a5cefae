#include "engines/ntfs/ntfs_deep_part.h"

#include <set>
#include <utility>

#include "engines/ntfs/ntfs_deep_scan.h"

namespace {

// An NTFS folder as the shared-folder set keeps it: its record number and
// the sector of its record (copied out of the packed record).
std::pair<uint32_t, uint64_t> NtfsFolderOf(const FoundEntry& folder) {
  const uint32_t id = folder.id;
  const uint64_t recordSector = folder.entrySector;
  return {id, recordSector};
}

// Sectors that begin an MFT file record go to the NTFS deep engine. A
// folder of the quick part is listed from this part too only once a merge
// found this part holding the same record (an old $MFT reuses numbers).
class NtfsDeepPart final : public IDeepPart {
 public:
  IFileRecoveryParse& Engine() override { return engine_; }
  uint32_t Kind() const override { return kEngineNtfsDeep; }

  void SetVolumeEngine(IFileRecoveryParse* /*quickEngine*/) override {}
  WinError BeginDeepLog(const char16_t* logName) override { return engine_.BeginDeepLog(logName); }
  void PrepareForPass() override {}
  bool OfferSector(const uint8_t* sector, size_t bytesLeft, uint64_t absoluteSector) override {
    if (!engine_.IsCandidateRecord(sector, bytesLeft)) return false;
    engine_.ParseCandidateRecord(sector, bytesLeft, absoluteSector);
    return true;
  }
  WinError FinishPass() override { return engine_.RunFolderPass(); }

  bool DataPlace(const FoundEntry& file, uint32_t /*sectorBytes*/, uint64_t* firstSector,
                 std::vector<SectorRun>* data) override {
    std::vector<CProfessionalNtfsRecovery::SectorExtent> extents;
    if (!engine_.DataSectorExtents(file, &extents)) return false;
    *firstSector = extents.front().firstSector;
    data->clear();
    for (const auto& extent : extents) data->push_back({extent.firstSector, extent.sectorCount});
    return true;
  }
  bool QuickListsFolder(const FoundEntry& folder) const override {
    return folder.engineKind == kEngineNtfsQuick;
  }
  bool ListsFolder(const FoundEntry& folder) const override {
    return folder.engineKind == kEngineNtfsDeep ||
           (folder.engineKind == kEngineNtfsQuick && shared_.count(NtfsFolderOf(folder)) != 0);
  }
  void NoteSharedFolder(const FoundEntry& folder) override { shared_.insert(NtfsFolderOf(folder)); }
  void ForgetSharedFolders() override { shared_.clear(); }

 private:
  CProfessionalNtfsRecovery engine_;
  std::set<std::pair<uint32_t, uint64_t>> shared_;
};

}  // namespace

std::unique_ptr<IDeepPart> MakeNtfsDeepPart() { return std::make_unique<NtfsDeepPart>(); }
