// MBR and GPT readers. Everything read from the disk is checked before it is
// used: entry positions against the disk's size, GPT sizes and counts against
// fixed caps, and the logical-partition chain against loops and its length.
#include "storage/partition_table.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <set>

#include "storage/sector_source.h"

namespace {

// MBR layout: four 16-byte entries starting at byte 0x1BE of sector 0 and of each extended boot
// record.
constexpr uint32_t kMbrEntriesOffset = 0x1BE;
constexpr uint32_t kMbrEntryBytes = 16;
constexpr uint32_t kMbrEntries = 4;
// An MBR entry of this type marks a disk whose real table is a GPT.
constexpr uint8_t kMbrTypeGptProtective = 0xEE;
// The longest chain of logical partitions that is followed.
constexpr uint32_t kMaxLogicalPartitions = 128;
// GPT: the entry array is at most this big (the usual array is 16 KiB), and
// one entry at most this big; anything larger is taken as damage.
constexpr uint64_t kMaxGptEntryArrayBytes = 1u << 20;
constexpr uint32_t kMaxGptEntryBytes = 4096;
// GPT entries smaller than this are refused; the minimum also guarantees room for the name field
// that GptName reads.
constexpr uint32_t kMinGptEntryBytes = 128;
constexpr uint32_t kMinGptHeaderBytes = 92;
// A GPT entry's name field holds at most 36 UTF-16 units.
constexpr uint32_t kGptNameUnits = 36;
// More overlap messages than this add nothing for the user.
constexpr size_t kMaxOverlapReports = 8;

// Little-endian reads assembled from single bytes, so neither the host's byte order nor the
// buffer's alignment matters.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint64_t Le64(const uint8_t* p) { return Le32(p) | (uint64_t{Le32(p + 4)} << 32); }

std::string Decimal(uint64_t value) { return std::to_string(value); }

// "0xFF" with its terminator is 5 bytes, well within the buffer.
std::string Hex2(uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

// The fields of one 16-byte MBR entry that are used: status byte, type byte, first sector and
// sector count.
struct MbrEntry {
  uint8_t status = 0;
  uint8_t type = 0;
  uint32_t start = 0;
  uint32_t count = 0;

  // Either a zero type or a zero count marks an unused slot.
  bool IsEmpty() const { return type == 0 || count == 0; }
};

MbrEntry ParseMbrEntry(const uint8_t* sector, uint32_t index) {
  // The caller must pass a sector of at least 512 bytes and an index below 4. Every caller first
  // checks the 55 AA signature, and that check itself needs 512 bytes.
  const uint8_t* p = sector + kMbrEntriesOffset + index * kMbrEntryBytes;
  MbrEntry entry;
  entry.status = p[0];
  entry.type = p[4];
  entry.start = Le32(p + 8);
  entry.count = Le32(p + 12);
  return entry;
}

bool HasBootSignature(const std::vector<uint8_t>& sector) {
  // The size check comes first so the indexing never runs past a short buffer.
  return sector.size() >= 512 && sector[510] == 0x55 && sector[511] == 0xAA;
}

// These three types are followed as containers of logical partitions; any other type is a plain
// partition.
bool IsExtendedType(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

std::string MbrTypeName(uint8_t type) {
  switch (type) {
    case 0x01: return "FAT12";
    case 0x04: return "FAT16 (small)";
    case 0x06: return "FAT16";
    case 0x07: return "NTFS/exFAT";
    case 0x0B: return "FAT32";
    case 0x0C: return "FAT32 (LBA)";
    case 0x0E: return "FAT16 (LBA)";
    case 0x11: case 0x14: case 0x16: case 0x1B: case 0x1C: case 0x1E: return "hidden FAT";
    case 0x17: return "hidden NTFS";
    case 0x27: return "Windows recovery";
    case 0x82: return "Linux swap";
    case 0x83: return "Linux";
    case 0x8E: return "Linux LVM";
    case 0xA5: return "FreeBSD";
    case 0xAF: return "HFS+";
    case 0xEE: return "GPT protective";
    case 0xEF: return "EFI system";
    case 0xFD: return "Linux RAID";
    // Unknown types show their number: 0x42 becomes "type 0x42".
    default: return "type " + Hex2(type);
  }
}

// Collects partitions and problems while a table is read.
class TableBuilder {
 public:
  // read_ is a reference, so the builder must not outlive the reader it is given;
  // ReadPartitionTable's local builder does not.
  TableBuilder(const TableSectorReader& read, uint64_t diskSectors, uint32_t sectorBytes)
      : read_(read) {
    table_.diskSectors = diskSectors;
    table_.sectorBytes = sectorBytes;
  }

  bool ReadSectorsInto(uint64_t lba, uint32_t count, std::vector<uint8_t>* buffer) {
    // Tested as lba < diskSectors and then count against the room left, so lba + count is never
    // formed and cannot wrap. A read that would touch a sector beyond the disk is refused.
    if (lba >= table_.diskSectors || count > table_.diskSectors - lba) return false;
    // The buffer is zero-filled to its full size before the read, so a failed read never leaves
    // old data in it.
    buffer->assign(uint64_t{count} * table_.sectorBytes, 0);
    return read_(lba, count, buffer->data());
  }

  void Problem(const std::string& text) { table_.problems.push_back(text); }

  // Adds a partition after checking it against the disk (and against the
  // region [regionFirst, regionEnd) the table allows it in): one that starts
  // outside is dropped, one that runs past the end is cut there.
  void AddPartition(PartitionSlot slot, uint64_t regionFirst, uint64_t regionEnd,
                    const std::string& region) {
    const std::string what = "partition " + Decimal(slot.number) + " (sectors " +
                             Decimal(slot.firstSector) + " to " +
                             Decimal(slot.firstSector + slot.sectorCount - 1) + ")";
    // slot is a copy, so cutting it below changes only what is stored. Example: in region [1,
    // 1000), a partition at 900 of 200 sectors is listed with 100.
    if (slot.firstSector < regionFirst || slot.firstSector >= regionEnd) {
      Problem(what + " does not start inside " + region + "; it is left out");
      return;
    }
    if (slot.sectorCount > regionEnd - slot.firstSector) {
      Problem(what + " runs past the end of " + region + " (sector " + Decimal(regionEnd) +
              "); only the part before it is listed");
      slot.sectorCount = regionEnd - slot.firstSector;
    }
    partitions_.push_back(std::move(slot));
  }

  // Sorts the partitions, reports overlaps, adds the gaps of [start, end).
  PartitionTable Finish(PartitionScheme scheme, uint64_t start, uint64_t end) {
    table_.scheme = scheme;
    // Sorted by first sector, which ReportOverlaps and FindUnallocated both need; the stable sort
    // keeps table order for partitions that share a start.
    std::stable_sort(partitions_.begin(), partitions_.end(),
                     [](const PartitionSlot& a, const PartitionSlot& b) {
                       return a.firstSector < b.firstSector;
                     });
    ReportOverlaps();
    std::vector<SectorRange> used;
    for (const PartitionSlot& slot : partitions_) used.push_back({slot.firstSector, slot.sectorCount});
    // slots takes the partitions first and the gaps are appended, then all of them are sorted
    // again into disk order.
    table_.slots = partitions_;
    // Gaps get their own numbers, counting up from 1 in disk order and separate from partition
    // numbers.
    uint32_t gapNumber = 0;
    for (const SectorRange& gap : FindUnallocated(used, start, end, kGapMinimumSectors)) {
      PartitionSlot slot;
      slot.isGap = true;
      slot.number = ++gapNumber;
      slot.firstSector = gap.first;
      slot.sectorCount = gap.count;
      slot.typeName = "unallocated";
      table_.slots.push_back(slot);
    }
    std::stable_sort(table_.slots.begin(), table_.slots.end(),
                     [](const PartitionSlot& a, const PartitionSlot& b) {
                       return a.firstSector < b.firstSector;
                     });
    return table_;
  }

  PartitionTable& table() { return table_; }

 private:
  void ReportOverlaps() {
    size_t reported = 0;
    // Each partition is compared with the one reaching furthest, not only with its predecessor, so
    // overlaps with an earlier long partition are found too. Example: 1 at 0 for 100, 2 at 10 for
    // 10, 3 at 50 for 10: both 2 and 3 are reported against 1.
    const PartitionSlot* reaching = nullptr;  // the partition that ends last so far
    for (const PartitionSlot& slot : partitions_) {
      if (reaching != nullptr &&
          slot.firstSector < reaching->firstSector + reaching->sectorCount) {
        // The count goes on past the cap, but only the first eight overlaps become messages.
        if (reported++ < kMaxOverlapReports) {
          Problem("partitions " + Decimal(reaching->number) + " and " + Decimal(slot.number) +
                  " overlap; both are listed, but at most one of them can hold a sound file "
                  "system there");
        }
      }
      if (reaching == nullptr || slot.firstSector + slot.sectorCount >
                                     reaching->firstSector + reaching->sectorCount) {
        // The pointer stays valid because partitions_ is not changed during the loop.
        reaching = &slot;
      }
    }
  }

  const TableSectorReader& read_;
  PartitionTable table_;
  std::vector<PartitionSlot> partitions_;
};

// ------------------------------------------------------------------ MBR ----

PartitionSlot MbrSlot(uint32_t number, uint64_t first, const MbrEntry& entry) {
  // first is passed apart from the entry because a logical partition's entry start is relative to
  // its own boot record.
  PartitionSlot slot;
  slot.number = number;
  slot.firstSector = first;
  slot.sectorCount = entry.count;
  slot.mbrType = entry.type;
  slot.typeName = MbrTypeName(entry.type);
  return slot;
}

// Follows the chain of extended boot records inside the extended partition
// [extFirst, extEnd): each holds one logical partition (relative to itself)
// and the link to the next record (relative to the extended partition).
void ReadLogicalPartitions(TableBuilder& builder, uint64_t extFirst, uint64_t extEnd) {
  // Each record's sector is remembered, so a chain that links back to an earlier record stops
  // instead of looping forever.
  std::set<uint64_t> visited;
  std::vector<uint8_t> sector;
  uint64_t record = extFirst;
  // Logical partitions are numbered from 5, after the four primary entries.
  for (uint32_t number = 5;; ++number) {
    const std::string where = "the logical-partition table at sector " + Decimal(record);
    if (number - 5 >= kMaxLogicalPartitions) {
      builder.Problem("the extended partition lists more than " + Decimal(kMaxLogicalPartitions) +
                      " logical partitions; the rest are not read");
      return;
    }
    if (!visited.insert(record).second) {
      builder.Problem("the chain of logical partitions loops back to sector " + Decimal(record) +
                      "; it is followed no further");
      return;
    }
    if (!builder.ReadSectorsInto(record, 1, &sector)) {
      builder.Problem("cannot read " + where + "; later logical partitions are not listed");
      return;
    }
    if (!HasBootSignature(sector)) {
      builder.Problem(where + " has no 55 AA signature; later logical partitions are not listed");
      return;
    }
    const MbrEntry logical = ParseMbrEntry(sector.data(), 0);
    // Example: a record at sector 2048 whose first entry starts at 63 describes a partition at
    // 2111. The allowed region starts after the record, so the partition cannot cover its own
    // record.
    if (!logical.IsEmpty()) {
      builder.AddPartition(MbrSlot(number, record + logical.start, logical), record + 1, extEnd,
                           "its extended partition");
    }
    const MbrEntry link = ParseMbrEntry(sector.data(), 1);
    if (link.IsEmpty()) return;
    if (!IsExtendedType(link.type)) {
      builder.Problem(where + " links to a record of type " + Hex2(link.type) +
                      "; the chain ends there");
      return;
    }
    // The link is relative to the extended partition's start, not to the current record: a link
    // start of 100000 in an extended partition at 2048 points to sector 102048.
    const uint64_t next = extFirst + link.start;
    // next is never below extFirst, so only the upper bound is checked; the visited set catches a
    // link back to an earlier record.
    if (next >= extEnd) {
      builder.Problem(where + " links to sector " + Decimal(next) +
                      ", outside its extended partition; the chain ends there");
      return;
    }
    record = next;
  }
}

// A sector is taken as an MBR when it has the signature, every entry's
// status byte is 0x00 or 0x80, and at least one entry is in use (a volume's
// boot sector, which also ends in 55 AA, mostly has code or zeros there).
bool LooksLikeMbr(const std::vector<uint8_t>& sector) {
  if (!HasBootSignature(sector)) return false;
  bool used = false;
  for (uint32_t i = 0; i < kMbrEntries; ++i) {
    const MbrEntry entry = ParseMbrEntry(sector.data(), i);
    // Any status byte other than 0x00 or 0x80 means the sector is not taken as an MBR.
    if (entry.status != 0x00 && entry.status != 0x80) return false;
    used = used || !entry.IsEmpty();
  }
  return used;
}

PartitionTable ReadMbr(TableBuilder& builder, const std::vector<uint8_t>& sector) {
  const uint64_t disk = builder.table().diskSectors;
  bool extendedSeen = false;
  for (uint32_t i = 0; i < kMbrEntries; ++i) {
    const MbrEntry entry = ParseMbrEntry(sector.data(), i);
    if (entry.IsEmpty()) continue;
    if (!IsExtendedType(entry.type)) {
      // Primary partitions may not start at sector 0, which holds the MBR itself.
      builder.AddPartition(MbrSlot(i + 1, entry.start, entry), 1, disk, "the disk");
      continue;
    }
    if (extendedSeen) {
      builder.Problem("entry " + Decimal(i + 1) +
                      " is a second extended partition; only the first one is read");
      continue;
    }
    extendedSeen = true;
    // Start 0 would make the chain begin at the MBR itself.
    if (entry.start == 0 || entry.start >= disk) {
      builder.Problem("the extended partition (entry " + Decimal(i + 1) +
                      ") does not start inside the disk; its logical partitions are not listed");
      continue;
    }
    // An extended partition running past the disk is cut at the disk's end, and its logical
    // partitions are checked against that end.
    const uint64_t extEnd = std::min<uint64_t>(uint64_t{entry.start} + entry.count, disk);
    ReadLogicalPartitions(builder, entry.start, extEnd);
  }
  // Gaps are sought from sector 1 to the disk's end.
  return builder.Finish(PartitionScheme::Mbr, 1, disk);
}

// ------------------------------------------------------------------ GPT ----

struct GptHeader {
  uint64_t myLba = 0;
  uint64_t alternateLba = 0;
  uint64_t firstUsable = 0;
  uint64_t lastUsable = 0;
  uint64_t entriesLba = 0;
  uint32_t entryCount = 0;
  uint32_t entryBytes = 0;
  // Filled by ReadGptHeader only after the size and position checks on the header pass.
  std::vector<uint8_t> entries;  // the checked entry array
};

// Reads and checks the GPT header at `lba` and its entry array; an empty
// answer means it is sound, otherwise the answer says what is wrong.
std::string ReadGptHeader(TableBuilder& builder, uint64_t lba, GptHeader* header) {
  const PartitionTable& table = builder.table();
  std::vector<uint8_t> sector;
  if (!builder.ReadSectorsInto(lba, 1, &sector)) return "it cannot be read";
  if (std::memcmp(sector.data(), "EFI PART", 8) != 0) return "it has no \"EFI PART\" signature";
  const uint32_t headerBytes = Le32(sector.data() + 12);
  // The header must be at least 92 bytes and fit in the sector read, so the CRC below stays within
  // the buffer.
  if (headerBytes < kMinGptHeaderBytes || headerBytes > table.sectorBytes) {
    return "its header size " + Decimal(headerBytes) + " is impossible";
  }
  const uint32_t storedCrc = Le32(sector.data() + 16);
  // The CRC field counts as zero while the header's CRC is computed, so it is cleared in the local
  // copy first.
  std::memset(sector.data() + 16, 0, 4);
  if (Crc32(sector.data(), headerBytes) != storedCrc) return "its header CRC32 does not match";
  header->myLba = Le64(sector.data() + 24);
  header->alternateLba = Le64(sector.data() + 32);
  header->firstUsable = Le64(sector.data() + 40);
  header->lastUsable = Le64(sector.data() + 48);
  header->entriesLba = Le64(sector.data() + 72);
  header->entryCount = Le32(sector.data() + 80);
  header->entryBytes = Le32(sector.data() + 84);
  const uint32_t entriesCrc = Le32(sector.data() + 88);
  // A header must name the sector it was read from; a primary read at sector 1 that says otherwise
  // is refused.
  if (header->myLba != lba) return "it names sector " + Decimal(header->myLba) + " as its own place";
  // The usable area must be ordered and must start inside the disk. Its end may lie past the disk,
  // and ReadGpt handles that by cutting it.
  if (header->firstUsable > header->lastUsable || header->firstUsable >= table.diskSectors) {
    return "its usable area (sectors " + Decimal(header->firstUsable) + " to " +
           Decimal(header->lastUsable) + ") does not fit the disk of " +
           Decimal(table.diskSectors) + " sectors";
  }
  // Entry sizes from 128 to 4096 bytes in multiples of 8 are accepted.
  if (header->entryBytes < kMinGptEntryBytes || header->entryBytes > kMaxGptEntryBytes ||
      header->entryBytes % 8 != 0) {
    return "its entry size " + Decimal(header->entryBytes) + " is impossible";
  }
  // At most 4096 times UINT32_MAX, which fits in 64 bits, so the product is exact before it is
  // compared with the 1 MiB cap.
  const uint64_t arrayBytes = uint64_t{header->entryCount} * header->entryBytes;
  if (header->entryCount == 0 || arrayBytes > kMaxGptEntryArrayBytes) {
    return "its entry count " + Decimal(header->entryCount) + " is impossible";
  }
  // Rounded up to whole sectors: 128 entries of 128 bytes fill 32 sectors of 512, and 3 entries
  // fill 1. The cap keeps this at most 2048 sectors, so the cast to uint32_t below keeps its
  // value.
  const uint64_t arraySectors = (arrayBytes + table.sectorBytes - 1) / table.sectorBytes;
  // Sector 0 is the MBR, so an array there is refused; ReadSectorsInto also refuses an array that
  // runs past the disk.
  if (header->entriesLba == 0 || !builder.ReadSectorsInto(header->entriesLba,
                                                          static_cast<uint32_t>(arraySectors),
                                                          &header->entries)) {
    return "its entry array at sector " + Decimal(header->entriesLba) + " cannot be read";
  }
  // Only the array's own bytes are checked, not the padding up to the end of its last sector.
  if (Crc32(header->entries.data(), arrayBytes) != entriesCrc) {
    return "the CRC32 of its entry array does not match";
  }
  return std::string();
}

std::string GuidText(const uint8_t* g) {
  char text[40];
  // The first three fields are stored little-endian and the last eight bytes in order, giving the
  // usual 36-character upper-case GUID text.
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", Le32(g),
                Le16(g + 4), Le16(g + 6), g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
  return text;
}

std::string GptTypeName(const uint8_t* guid) {
  static const struct {
    const char* guid;
    const char* name;
  } kTypes[] = {
      {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "Microsoft basic data"},
      {"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "EFI system"},
      {"E3C9E316-0B5C-4DB8-817D-F92DF00215AE", "Microsoft reserved"},
      {"DE94BBA4-06D1-4D40-A16A-BFD50179D6AC", "Windows recovery"},
      {"0FC63DAF-8483-4772-8E79-3D69D8477DE4", "Linux filesystem"},
      {"0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", "Linux swap"},
      {"E6D6D379-F507-44C2-A23C-238F2A3DF928", "Linux LVM"},
      {"48465300-0000-11AA-AA11-00306543ECAC", "HFS+"},
  };
  // Types are matched by comparing the GUID's text with the table; an unknown type shows its GUID.
  const std::string text = GuidText(guid);
  for (const auto& type : kTypes) {
    if (text == type.guid) return type.name;
  }
  return "type " + text;
}

std::string GptName(const uint8_t* entry, uint32_t entryBytes) {
  std::u16string name;
  // The name starts at byte 56 and is limited both by its 36-unit field and by the entry's size;
  // the 128-byte minimum entry gives exactly 36 units.
  const uint32_t units = std::min<uint32_t>(kGptNameUnits, (entryBytes - 56) / 2);
  for (uint32_t i = 0; i < units; ++i) {
    const char16_t unit = Le16(entry + 56 + 2 * i);
    // The name ends at its first zero unit.
    if (unit == 0) break;
    name += unit;
  }
  return platform::Utf16ToUtf8(name);
}

void AddGptEntries(TableBuilder& builder, const GptHeader& header) {
  static const uint8_t kUnused[16] = {};
  for (uint32_t i = 0; i < header.entryCount; ++i) {
    const uint8_t* entry = header.entries.data() + uint64_t{i} * header.entryBytes;
    // An all-zero type GUID marks an unused entry, which is skipped without a message.
    if (std::memcmp(entry, kUnused, sizeof kUnused) == 0) continue;
    const uint64_t first = Le64(entry + 32);
    // The last sector is inclusive, so first 34 and last 2081 give 2048 sectors.
    const uint64_t last = Le64(entry + 40);
    if (last < first) {
      builder.Problem("GPT entry " + Decimal(i + 1) + " ends (sector " + Decimal(last) +
                      ") before it starts (sector " + Decimal(first) + "); it is left out");
      continue;
    }
    PartitionSlot slot;
    slot.number = i + 1;
    slot.firstSector = first;
    slot.sectorCount = last - first + 1;  // no wrap: last < 2^64 - 1 or first > 0
    // Only first 0 with last UINT64_MAX wraps to 0; it is held at UINT64_MAX, and AddPartition
    // then cuts it to the usable area.
    if (slot.sectorCount == 0) slot.sectorCount = UINT64_MAX;
    slot.typeName = GptTypeName(entry);
    slot.name = GptName(entry, header.entryBytes);
    // lastUsable + 1 cannot wrap here because ReadGpt has cut lastUsable to the disk's last
    // sector.
    builder.AddPartition(slot, header.firstUsable, header.lastUsable + 1,
                         "the disk's usable area");
  }
}

// Reads the GPT, the backup header when the primary is damaged. False when
// neither header is sound (the problems say why).
bool ReadGpt(TableBuilder& builder, PartitionTable* out) {
  // diskSectors is at least 1 here, because sector 0 was read before the GPT is looked for.
  const uint64_t lastSector = builder.table().diskSectors - 1;
  GptHeader primary;
  const std::string primaryFault = ReadGptHeader(builder, 1, &primary);
  GptHeader backup;
  // The backup is read even when the primary is sound, so a damaged backup is still reported.
  const std::string backupFault = ReadGptHeader(builder, lastSector, &backup);
  const GptHeader* chosen = &primary;
  if (!primaryFault.empty()) {
    if (!backupFault.empty()) {
      builder.Problem("the disk has a protective MBR but no sound GPT: the primary header " +
                      primaryFault + ", and the backup header at the last sector " + backupFault);
      return false;
    }
    builder.Problem("the primary GPT header " + primaryFault +
                    "; the backup header at the last sector is used");
    builder.table().usedBackupGpt = true;
    chosen = &backup;
  } else if (!backupFault.empty()) {
    builder.Problem("the backup GPT header at the last sector " + backupFault +
                    " (the primary is sound and is used)");
  }
  // A disk image cut short (a copy that stopped early) still has a sound
  // primary: its partitions are cut at the disk's end.
  GptHeader usable = *chosen;
  // firstUsable was already checked to lie inside the disk, so after this cut the usable area is
  // still not empty.
  if (usable.lastUsable > lastSector) {
    builder.Problem("the disk (" + Decimal(lastSector + 1) +
                    " sectors) is shorter than its GPT says (usable area up to sector " +
                    Decimal(usable.lastUsable) + "); partitions are cut at its end");
    usable.lastUsable = lastSector;
  }
  // The entries are checked against the cut usable area, and gaps are sought within it.
  AddGptEntries(builder, usable);
  *out = builder.Finish(PartitionScheme::Gpt, usable.firstUsable, usable.lastUsable + 1);
  return true;
}

// If any of the four entries has the protective type, the reader goes to the GPT.
bool HasProtectiveEntry(const std::vector<uint8_t>& sector) {
  for (uint32_t i = 0; i < kMbrEntries; ++i) {
    if (ParseMbrEntry(sector.data(), i).type == kMbrTypeGptProtective) return true;
  }
  return false;
}

}  // namespace

const PartitionSlot* PartitionTable::FindPartition(uint32_t number) const {
  for (const PartitionSlot& slot : slots) {
    // Partitions and gaps are numbered separately, so number 1 can name both; isGap keeps them
    // apart.
    if (!slot.isGap && slot.number == number) return &slot;
  }
  return nullptr;
}

const PartitionSlot* PartitionTable::FindGap(uint32_t number) const {
  for (const PartitionSlot& slot : slots) {
    if (slot.isGap && slot.number == number) return &slot;
  }
  return nullptr;
}

std::vector<SectorRange> FindUnallocated(const std::vector<SectorRange>& used, uint64_t start,
                                         uint64_t end, uint64_t minimumSectors) {
  std::vector<SectorRange> gaps;
  // used must be sorted by first sector; next is the first sector not yet known to be covered.
  uint64_t next = start;
  for (const SectorRange& range : used) {
    const uint64_t limit = std::min(range.first, end);
    // Only a range that starts after the next uncovered sector leaves a gap:
    // one that starts before it (an overlap, or a partition below `start`)
    // must not make the difference wrap.
    if (limit > next && limit - next > minimumSectors) gaps.push_back({next, limit - next});
    // An end past 2^64 is held at UINT64_MAX. Example: start 34, end 1000, minimum 10, used {100,
    // 200} and {250, 50}. This gives gap {34, 66}; the second range starts inside covered space
    // and adds nothing, and the tail gives {300, 700}.
    const uint64_t rangeEnd =
        range.count > UINT64_MAX - range.first ? UINT64_MAX : range.first + range.count;
    next = std::max(next, rangeEnd);
  }
  // A gap must be strictly larger than minimumSectors, at the end as well as between ranges.
  if (end > next && end - next > minimumSectors) gaps.push_back({next, end - next});
  return gaps;
}

PartitionTable ReadPartitionTable(const TableSectorReader& read, uint64_t diskSectors,
                                  uint32_t sectorBytes) {
  TableBuilder builder(read, diskSectors, sectorBytes);
  // The sector size is checked before any read, so the buffers always hold the 512-byte MBR
  // layout.
  if (sectorBytes < 512 || sectorBytes > 65536) {
    builder.Problem("the sector size " + Decimal(sectorBytes) + " is not supported");
    return builder.table();
  }
  std::vector<uint8_t> sector;
  if (!builder.ReadSectorsInto(0, 1, &sector)) {
    builder.Problem("the first sector cannot be read");
    return builder.table();
  }
  // A first sector that is no MBR, such as a volume's boot sector, gives an empty table with no
  // problem.
  if (!LooksLikeMbr(sector)) return builder.table();
  if (HasProtectiveEntry(sector)) {
    PartitionTable gpt;
    if (ReadGpt(builder, &gpt)) return gpt;
    // Neither GPT header is sound: what the MBR itself says is listed, so the
    // protective partition's range can still be scanned.
  }
  return ReadMbr(builder, sector);
}

PartitionTable ReadPartitionTableOf(platform::FileHandle handle, uint64_t totalBytes,
                                    uint32_t sectorBytes) {
  // The reader captures handle and sectorBytes by reference, so it is valid only during this call;
  // ReadPartitionTable does not keep it.
  const TableSectorReader read = [&](uint64_t lba, uint32_t count, uint8_t* buffer) {
    const uint64_t bytes = uint64_t{count} * sectorBytes;
    // The size is passed on as 32 bits, so a larger read is refused. lba is below the disk's
    // sector count, so lba * sectorBytes stays within totalBytes.
    if (bytes > UINT32_MAX || platform::Seek(handle, lba * sectorBytes) != kErrorSuccess) {
      return false;
    }
    uint32_t got = 0;
    return ReadFully(handle, buffer, static_cast<uint32_t>(bytes), &got) == kErrorSuccess &&
           got == bytes;
  };
  // A trailing partial sector is not counted. A zero sector size gives a disk of 0 sectors, and
  // ReadPartitionTable reports that size as unsupported.
  return ReadPartitionTable(read, sectorBytes == 0 ? 0 : totalBytes / sectorBytes, sectorBytes);
}

uint32_t Crc32(const uint8_t* data, size_t length) {
  // The table is built once, on the first call, and C++ makes that initialisation thread-safe.
  static const std::array<uint32_t, 256> kTable = [] {
    std::array<uint32_t, 256> table {};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t value = i;
      // Reflected CRC-32 with polynomial 0xEDB88320, the CRC that GPT and zlib use; "123456789"
      // gives 0xCBF43926.
      for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? 0xEDB88320u ^ (value >> 1) : value >> 1;
      table[i] = value;
    }
    return table;
  }();
  // Starting from all ones and inverting at the end are both part of that CRC.
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) crc = kTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

WinError ReadSourcePartitionTable(const std::u16string& path, PartitionTable* table) {
  constexpr uint32_t kFileSectorBytes = 512;
  platform::FileHandle file = platform::kInvalidHandle;
  WinError result = platform::OpenFile(path, platform::Access::Read,
                                       platform::Disposition::OpenExisting, &file);
  if (result != kErrorSuccess) return result;
  uint64_t bytes = 0;
  result = platform::GetFileSize(file, &bytes);
  if (result == kErrorSuccess) {
    // A block device's table counts in its logical sectors; a file's in 512.
    uint32_t sectorBytes = kFileSectorBytes;
    platform::DiskGeometry geometry;
    // The device's logical sector size is used only when it is a multiple of 512 up to 65536;
    // otherwise 512 is kept.
    if (platform::GetDiskGeometry(file, &geometry) == kErrorSuccess &&
        geometry.bytesPerSector >= kFileSectorBytes && geometry.bytesPerSector <= 65536 &&
        geometry.bytesPerSector % kFileSectorBytes == 0) {
      sectorBytes = geometry.bytesPerSector;
    }
    *table = ReadPartitionTableOf(file, bytes, sectorBytes);
  }
  platform::CloseFile(file);
  // Only errors from opening and sizing are returned; anything wrong in the table itself is listed
  // in table->problems.
  return result;
}
