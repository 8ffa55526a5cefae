// The condition of a found file: whether its data is still there to be
// recovered. Judged in one place for every engine from two questions: where
// the entry's data lies (sector runs, as the engine that found it reads them)
// and which of those sectors the volume's allocation map now gives to live
// files; the content check the engine made during its scan is folded in.
// Nothing here is stored in a scan log: the condition is worked out again
// whenever it is shown.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engines/found_entry.h"

enum class FileCondition : uint8_t {
  Intact,             // every data sector is free and the content check agrees
  PartlyOverwritten,  // some data sectors are in use, or the first no longer fits the type
  Overwritten,        // every data sector is in use by live files
  Unknown,            // no allocation map, or the engine cannot tell where the data lies
};

// "intact", "partly overwritten", "overwritten", "unknown".
const char* FileConditionName(FileCondition condition);

// Absolute sectors [first, first + count).
struct SectorRun {
  uint64_t first = 0;
  uint64_t count = 0;
};

// The allocation map of a volume as the condition asks it.
class IAllocationQuery {
 public:
  virtual ~IAllocationQuery() = default;
  // How many of the `count` sectors from absolute sector `first` are in use.
  // Sectors outside the map's clusters (system areas, past the volume's end)
  // count as in use: they cannot hold a deleted file's free data.
  virtual uint64_t AllocatedSectors(uint64_t first, uint64_t count) const = 0;
};

// What a check of the whole content (the bytes along the data runs,
// against the file's format) says.
enum class ContentVerdict : uint8_t {
  Unchecked,  // no such check: the content check of the scan stands
  Validates,  // the bytes form the file, to its recorded size
  Fails,      // they do not
};

// Where an engine's entries keep their data.
class IEntryDataRuns {
 public:
  virtual ~IEntryDataRuns() = default;
  // The sector runs of the entry's data in file order, cut to its size
  // (none for empty or resident data); false when the engine cannot tell.
  virtual bool DataRuns(const FoundEntry& entry, std::vector<SectorRun>* runs) = 0;
  // Whether the bytes along those runs validate as the file.
  virtual ContentVerdict Content(const FoundEntry& /*entry*/) { return ContentVerdict::Unchecked; }
};

// A cluster bitmap as an allocation query: cluster `firstCluster` + i starts
// at absolute sector `clusterAreaStart` + i x `sectorsPerCluster`, and is in
// use when `inUse` says so (i below `clusterCount`). Both the FAT and the
// NTFS maps are of this shape.
class CClusterMapQuery : public IAllocationQuery {
 public:
  struct Layout {
    uint64_t clusterAreaStart = 0;
    uint64_t firstCluster = 0;
    uint64_t clusterCount = 0;
    uint64_t sectorsPerCluster = 1;
  };
  CClusterMapQuery(const Layout& layout, std::function<bool(uint64_t cluster)> inUse);
  uint64_t AllocatedSectors(uint64_t first, uint64_t count) const override;

 private:
  Layout layout_;
  std::function<bool(uint64_t)> inUse_;
};

// The judgement itself. Folders and carved files (their data is what the
// pass found free, by construction) are Intact; without a map or without
// runs the condition is Unknown; otherwise none / some / all of the data
// sectors in use give Intact / PartlyOverwritten / Overwritten. Free data
// whose whole content fails its check is PartlyOverwritten, whose content
// validates is Intact; without such a check a failed first-sector check
// (dataIntact 0) turns Intact into PartlyOverwritten.
FileCondition JudgeFileCondition(const FoundEntry& entry, const std::vector<SectorRun>* runs,
                                 const IAllocationQuery* map,
                                 ContentVerdict content = ContentVerdict::Unchecked);

// The data of a FAT entry (quick or deep) as it lay when the file was
// written: ceil(size / clusterBytes) clusters from its first cluster on, in
// sectors of `sectorBytes`. False for a cluster size that cannot be real or
// a first cluster below 2.
bool FatEntryDataRuns(const FoundEntry& entry, uint32_t sectorBytes, std::vector<SectorRun>* runs);

// The map of one volume and the run providers of the engines whose entries
// lie on it; the one object every front end asks for a condition.
class CFileConditionJudge {
 public:
  // Null (the default) means no map: every condition is Unknown, carved
  // files and folders excepted. Not owned.
  void SetAllocationMap(const IAllocationQuery* map) { map_ = map; }
  // The provider for the entries of one engine kind. Not owned.
  void SetDataRuns(EngineKind kind, IEntryDataRuns* runs);
  bool HasAllocationMap() const { return map_ != nullptr; }

  FileCondition ConditionOf(const FoundEntry& entry) const;
  // The same, with the runs it was judged on: *runsKnown false when the
  // entry's engine cannot tell where its data lies (or has no provider).
  FileCondition ConditionOf(const FoundEntry& entry, std::vector<SectorRun>* runs,
                            bool* runsKnown) const;

 private:
  static constexpr size_t kKinds = kEngineKinds;
  const IAllocationQuery* map_ = nullptr;
  IEntryDataRuns* runs_[kKinds] = {};
};
