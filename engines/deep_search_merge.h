// The merge of a deep scan's search results: a carved file that begins at the
// first data sector of a file the metadata already gives, with the same type,
// is the same file found twice and is left out; so is a carved file that
// begins inside the data of such a file (a thumbnail inside a photo, a
// picture inside a document): it is a piece of that file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engines/file_condition.h"
#include "engines/found_entry.h"

class CarvedDuplicateFilter {
 public:
  // A file found through file-system metadata whose data starts at
  // `firstDataSector` (absolute) with this name.
  void AddMetadataFile(uint64_t firstDataSector, const char* name);
  // `sectorCount` sectors from `firstSector` on hold the data of a metadata
  // file whose content fits its type; a carved file that begins after the
  // first of them and before their end is a piece of it.
  void AddMetadataData(uint64_t firstSector, uint64_t sectorCount);
  // Whether the carved file repeats a metadata file: same first sector and
  // the same type (the same extension without regard to case, or two
  // extensions of one type such as tif and tiff), or a carved jpg where the
  // metadata names a camera thumbnail (thm).
  bool IsDuplicate(const FoundEntry& carved) const;

 private:
  bool InsideMetadataData(uint64_t sector) const;

  std::multimap<uint64_t, std::string> extensionsAt_;
  // Disjoint stretches [first, end) of sectors inside metadata files' data
  // (their first sectors left out), by first sector.
  std::map<uint64_t, uint64_t> insideData_;
};

// The extension of a name (its text after the last '.'), lower-cased ASCII;
// empty without a dot.
std::string LowerExtension(const char* name);

// The first data sector of a FAT entry: the sector of its first cluster, or
// for a file without clusters (id 0) the sector 32 before the data area, as
// the metadata engines record such files.
uint64_t FatFirstDataSector(const FoundEntry& entry, uint32_t bytesPerSector);

// Where a file of a cluster-based file system (FAT, exFAT) begins
// (FatFirstDataSector) and, for a first cluster of 2 or more, the clusters
// from the first on that its size needs, as a deleted file is copied out.
// Always true.
bool ContiguousClusterDataPlace(const FoundEntry& file, uint32_t sectorBytes,
                                uint64_t* firstSector, std::vector<SectorRun>* data);
