#include "engines/merged_listing.h"

#include <cstring>
#include <set>
#include <string>
#include <tuple>

MetadataFamily FamilyOfKind(uint32_t engineKind) {
  switch (engineKind) {
    case kEngineFatQuick:
    case kEngineFatDeep: return MetadataFamily::Fat;
    case kEngineNtfsQuick:
    case kEngineNtfsDeep: return MetadataFamily::Ntfs;
    case kEngineExfatQuick:
    case kEngineExfatDeep: return MetadataFamily::Exfat;
    default: return MetadataFamily::None;
  }
}

namespace {

// What makes two records of the metadata parts one folder or one file:
// folders, the family and first cluster (FAT) or the record number and the
// sector of the record (NTFS: an old $MFT found in free space reuses the
// numbers, so the number alone does not say which folder); files, the
// first cluster and size (FAT, with the name for files without clusters,
// which all share cluster 0) or the record and its sector (NTFS).
using EntryKey = std::tuple<bool, int, uint32_t, uint64_t, uint64_t, std::string>;

EntryKey KeyOf(const FoundEntry& entry) {
  const MetadataFamily family = FamilyOfKind(entry.engineKind);
  const bool folder = entry.isFolder != 0;
  const uint32_t id = entry.id;
  const uint64_t size = entry.size;
  const uint64_t entrySector = entry.entrySector;
  std::string name;
  uint64_t place = 0;
  uint64_t length = 0;
  if (family == MetadataFamily::Ntfs) {
    place = entrySector;
  } else if (!folder) {
    length = size;
    if (id < 2) name.assign(entry.name, strnlen(entry.name, sizeof entry.name));
  }
  return {folder, static_cast<int>(family), id, place, length, name};
}

}  // namespace

void MergeListing(std::vector<FoundEntry>* listing, const std::vector<FoundEntry>& more,
                  std::vector<FoundEntry>* mergedFolders) {
  std::set<EntryKey> held;
  for (const FoundEntry& entry : *listing) {
    if (FamilyOfKind(entry.engineKind) != MetadataFamily::None) held.insert(KeyOf(entry));
  }
  for (const FoundEntry& entry : more) {
    const bool metadata = FamilyOfKind(entry.engineKind) != MetadataFamily::None;
    if (!metadata || held.count(KeyOf(entry)) == 0) {
      listing->push_back(entry);
    } else if (entry.isFolder != 0 && mergedFolders != nullptr) {
      mergedFolders->push_back(entry);
    }
  }
}
