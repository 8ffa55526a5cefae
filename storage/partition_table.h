// The partition table of a whole disk or whole-disk image: an MBR (primary,
// extended and logical partitions) or a GPT (protective MBR, primary header
// and entries checked by their CRC32s, the backup at the disk's last sector
// when the primary is damaged). The result is the list of partitions and of
// the unallocated stretches between them, plus what was wrong with the table.
// A table is hostile input: every entry is checked against the disk's size,
// the chain of logical partitions is followed with a visited set and a
// bound, and counts and entry sizes are capped before anything is read.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "storage/sector_source.h"

#include "platform/platform.h"
#include "storage/sector_source.h"

enum class PartitionScheme { None, Mbr, Gpt };

// One row of the table's listing: a partition or a gap. Sectors are the
// table's own (512 bytes for images).
struct PartitionSlot {
  bool isGap = false;
  // MBR: 1..4 for the primary entries, 5 on for the logical partitions in
  // chain order; GPT: the entry's index + 1; gaps: 1, 2, ... in disk order.
  uint32_t number = 0;
  uint64_t firstSector = 0;
  uint64_t sectorCount = 0;
  uint8_t mbrType = 0;       // the MBR type byte; 0 for GPT entries and gaps
  std::string typeName;      // "FAT16", "NTFS/exFAT", "Microsoft basic data", ...
  std::string name;          // the GPT partition name (UTF-8); empty otherwise
};

struct PartitionTable {
  PartitionScheme scheme = PartitionScheme::None;
  uint64_t diskSectors = 0;
  uint32_t sectorBytes = 512;
  bool usedBackupGpt = false;
  // Partitions and gaps by first sector (partitions before gaps on a tie).
  std::vector<PartitionSlot> slots;
  // What was wrong, one sentence each; the slots are what could be trusted.
  std::vector<std::string> problems;

  // The partition with this number, or the gap with this number; null when
  // there is none.
  const PartitionSlot* FindPartition(uint32_t number) const;
  const PartitionSlot* FindGap(uint32_t number) const;
};

// The stretches of [start, end) that no range of `used` covers and that are
// longer than `minimumSectors`. `used` is sorted by first sector; ranges may
// overlap, start before `start` or run past `end` without making a gap wrap.
std::vector<SectorRange> FindUnallocated(const std::vector<SectorRange>& used, uint64_t start,
                                         uint64_t end, uint64_t minimumSectors);

// Sectors per cylinder of the conventional 255 x 63 translation: stretches of
// unallocated space up to this long are alignment, not a gap worth a row.
constexpr uint64_t kGapMinimumSectors = 255 * 63;

// Reads `count` sectors of the table's sector size from sector `lba` into
// `buffer`; false when they cannot be read in full.
using TableSectorReader = std::function<bool(uint64_t lba, uint32_t count, uint8_t* buffer)>;

// Reads the table of a disk of `diskSectors` sectors of `sectorBytes` bytes.
// scheme None when sector 0 holds no partition table (no 55 AA signature or
// entries that cannot be an MBR); a problem is given then only when sector 0
// cannot be read.
PartitionTable ReadPartitionTable(const TableSectorReader& read, uint64_t diskSectors,
                                  uint32_t sectorBytes);

// The same on an open file or device of `totalBytes` bytes (an image, a
// block device, a physical disk).
PartitionTable ReadPartitionTableOf(platform::FileHandle handle, uint64_t totalBytes,
                                    uint32_t sectorBytes);

// The table of the image file or device at `path`, in its own sectors (512
// bytes for files, the logical sector size for block devices). Opens it for
// reading only; the error of the open or size query when that fails.
WinError ReadSourcePartitionTable(const std::u16string& path, PartitionTable* table);

// CRC-32 (IEEE 802.3, reflected, as GPT uses it) of `length` bytes.
uint32_t Crc32(const uint8_t* data, size_t length);
