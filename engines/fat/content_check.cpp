/*
 * Adapts the signature probes to the ContentCheckFn shape, and judges a found file by its first
 * data sector, answering 1 for intact and 0 for not intact.
 */
#include "engines/fat/content_check.h"

#include <string>
#include <vector>

#include "carving/signature_table.h"
#include "carving/type_lists.h"

int32_t ProbeFileContent(const uint8_t* sector, uint32_t bytes, const char* extension,
                         const SectorSource* source, uint32_t sectorSize, uint64_t sectorNumber) {
  return static_cast<int32_t>(
      CheckFileContent(sector, bytes, extension, source, sectorSize, sectorNumber));
}

uint32_t CheckFirstSectorContent(const FoundEntry& record, bool hasFirstCluster,
                                 uint32_t sectorBytes,
                                 const std::function<bool(uint8_t* sector)>& readFirst,
                                 ContentCheckFn check, const SectorSource* source,
                                 uint64_t absoluteSector) {
  // The name is read from a terminated copy, so the caller's record stays untouched.
  FoundEntry copy = record;
  TerminateEntryName(copy);
  const std::string name = copy.name;
  if (name.find('.') == std::string::npos || record.size == 0) return 1;
  if (!hasFirstCluster) return 0;
  std::vector<uint8_t> sector(sectorBytes);
  // A sector that cannot be read is not held against the file.
  if (!readFirst(sector.data())) return 1;
  // Only an answer of exactly 1 counts as intact; any other value the check returns gives 0.
  return check(sector.data(), sectorBytes, NameExtension(name).c_str(), source, sectorBytes,
               absoluteSector) == 1
             ? 1
             : 0;
}
