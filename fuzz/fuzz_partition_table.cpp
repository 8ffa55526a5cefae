// The partition-table readers: MBR with extended chains and GPT with its
// headers, entry arrays and backup, on a whole disk held in memory. The
// gaps between what the table lists are worked out too.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "storage/partition_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint64_t diskSectors = (size + 511) / 512;
  const auto read = [data, size](uint64_t lba, uint32_t count, uint8_t* buffer) {
    const uint64_t bytes = uint64_t{count} * 512;
    if (lba > size / 512 + 1 || bytes > (1u << 20)) return false;
    const uint64_t offset = lba * 512;
    if (offset >= size) return false;
    const uint64_t available = size - offset;
    std::memset(buffer, 0, bytes);
    std::memcpy(buffer, data + offset, available < bytes ? available : bytes);
    return true;
  };
  const PartitionTable table = ReadPartitionTable(read, diskSectors, 512);
  std::vector<SectorRange> used;
  for (const PartitionSlot& slot : table.slots) used.push_back({slot.firstSector, slot.sectorCount});
  FindUnallocated(used, 0, diskSectors, kGapMinimumSectors);
  return 0;
}
