/*
 * Decides whether a carved file repeats one the file-system metadata already found: the filter
 * keeps each metadata file's first data sector with its lowercased extension, and merges the
 * sectors inside metadata files' data into disjoint stretches. IsDuplicate checks the carved
 * file's first sector against both. The FAT helpers derive a first data sector and a run of whole
 * clusters from an entry's cluster fields.
 */
#include "engines/deep_search_merge.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "carving/signature_table.h"
#include "carving/type_lists.h"

std::string LowerExtension(const char* name) {
  // strnlen stops at the end of the name field, so a name that fills it with no terminating zero
  // is still read only within it.
  std::string extension = NameExtension(std::string(name, strnlen(name, kFoundEntryNameBytes)));
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

uint64_t FatFirstDataSector(const FoundEntry& entry, uint32_t bytesPerSector) {
  const uint64_t volumeStart = entry.volumeStart;
  const uint64_t dataAreaStart = entry.dataAreaStart;
  if (entry.id == 0) return volumeStart + dataAreaStart - 32;
  const int32_t clusterBytes = entry.clusterBytes;
  // Zero when the cluster size is unknown, leaving the data area start; e.g. 4096-byte clusters on
  // 512-byte sectors give 8, so cluster 5 lies 24 sectors into the data area.
  const uint64_t sectorsPerCluster = clusterBytes > 0 && bytesPerSector != 0 ? static_cast<uint64_t>(clusterBytes) / bytesPerSector : 0;
  return volumeStart + dataAreaStart + sectorsPerCluster * (static_cast<uint64_t>(entry.id) - 2);
}

void CarvedDuplicateFilter::AddMetadataFile(uint64_t firstDataSector, const char* name) {
  extensionsAt_.emplace(firstDataSector, LowerExtension(name));
}

void CarvedDuplicateFilter::AddMetadataData(uint64_t firstSector, uint64_t sectorCount) {
  // Fewer than two sectors leave nothing past the first sector, and the guard keeps firstSector +
  // sectorCount from wrapping.
  if (sectorCount < 2 || firstSector > UINT64_MAX - sectorCount) return;
  uint64_t first = firstSector + 1;
  uint64_t end = firstSector + sectorCount;
  // Joins the stretches it touches, so that they stay disjoint.
  auto it = insideData_.upper_bound(first);
  // A stretch starting before `first` but reaching it is joined too; e.g. [10,20) plus [16,30)
  // become [10,30).
  if (it != insideData_.begin() && std::prev(it)->second >= first) --it;
  while (it != insideData_.end() && it->first <= end) {
    first = std::min(first, it->first);
    end = std::max(end, it->second);
    it = insideData_.erase(it);
  }
  insideData_.emplace(first, end);
}

bool CarvedDuplicateFilter::InsideMetadataData(uint64_t sector) const {
  auto it = insideData_.upper_bound(sector);
  if (it == insideData_.begin()) return false;
  // Only the stretch just before the upper bound can hold the sector.
  --it;
  return sector >= it->first && sector < it->second;
}

namespace {

// Two extensions name the same type: equal text, or rows of one type in the
// signature table ("tif" and "tiff", "jpg" and "jpeg").
bool SameType(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const size_t rowA = FindRowByExtension(a.c_str());
  const size_t rowB = FindRowByExtension(b.c_str());
  return rowA != kNoRow && rowB != kNoRow &&
         SignatureTable()[rowA].type == SignatureTable()[rowB].type;
}

}  // namespace

bool CarvedDuplicateFilter::IsDuplicate(const FoundEntry& carved) const {
  const std::string extension = LowerExtension(carved.name);
  const uint64_t firstSector = carved.entrySector;  // a packed field: copied before use
  if (InsideMetadataData(firstSector)) return true;
  const auto range = extensionsAt_.equal_range(firstSector);
  for (auto it = range.first; it != range.second; ++it) {
    if (SameType(it->second, extension)) return true;
    // Checked against the stored extension as written, so only an exact "thm" matches.
    if (it->second == "thm" && extension == "jpg") return true;
  }
  return false;
}

bool ContiguousClusterDataPlace(const FoundEntry& file, uint32_t sectorBytes,
                                uint64_t* firstSector, std::vector<SectorRun>* data) {
  *firstSector = FatFirstDataSector(file, sectorBytes);
  data->clear();
  const int32_t clusterBytes = file.clusterBytes;
  // No data run for id below 2 or an unknown cluster size; only the first sector is given.
  if (file.id < 2 || clusterBytes <= 0) return true;
  const uint64_t cluster = static_cast<uint32_t>(clusterBytes);
  // Rounded up to whole clusters: 5000 bytes in 4096-byte clusters need 2, or 16 sectors of 512
  // bytes.
  const uint64_t clusters = file.size / cluster + (file.size % cluster != 0 ? 1 : 0);
  data->push_back({*firstSector, clusters * (cluster / sectorBytes)});
  return true;
}
