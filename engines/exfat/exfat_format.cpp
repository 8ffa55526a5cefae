/*
 * Decodes exFAT on-disk structures from raw byte buffers: boot sector geometry and the boot-region
 * checksum, the start of a root directory and its volume label, the upcase table, name hashes, and
 * directory entry sets with their timestamps. ParseExfatBootSector validates a sector and fills an
 * ExfatGeometry, which IsExfatVolumeStart and ReadExfatVolumeLabel build on; the latter reads the
 * root cluster through the caller's reader. ParseExfatEntrySet checks a set's entry types and
 * checksum before decoding it, and ExfatNameHashAgrees compares the stored hash with one computed
 * through an ExfatUpcase. That table falls back to a built-in default whenever no valid volume
 * table is loaded.
 */
#include "engines/exfat/exfat_format.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engines/fat/fat_bytes.h"
#include "platform/platform.h"
#include "storage/zero_bytes.h"

namespace {

// The low 32-bit word comes first, as in all little-endian exFAT fields.
uint64_t ReadLe64(const uint8_t* p) { return ReadLe32(p) | (uint64_t(ReadLe32(p + 4)) << 32); }

constexpr size_t kBootSectorBytes = 512;
constexpr uint8_t kNameCharsPerEntry = 15;

// Rotates the sum right by one bit, then adds the byte; the boot region and upcase checksums both
// use this step.
uint32_t RotateChecksum32(uint32_t sum, uint8_t byte) {
  return ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + byte;
}

// The checksum of a boot region's first 11 sectors; the volume flags and
// percent-in-use fields change as the volume is used and are left out.
uint32_t BootRegionChecksum(const uint8_t* region, uint32_t bytesPerSector) {
  uint32_t sum = 0;
  // With 512-byte sectors this covers 5632 bytes.
  const size_t bytes = size_t{bytesPerSector} * 11;
  for (size_t i = 0; i < bytes; ++i) {
    // Offsets 106 and 107 hold the volume flags and 112 holds the percent in use.
    if (i == 106 || i == 107 || i == 112) continue;
    sum = RotateChecksum32(sum, region[i]);
  }
  return sum;
}

// FILETIME counts 100 ns ticks, so one minute is 600,000,000 ticks; 15 minutes is 9,000,000,000.
uint64_t MinutesToFileTime(int64_t minutes) { return uint64_t(minutes) * 60 * 10000000; }

}  // namespace

bool ParseExfatBootSector(const uint8_t* sector, size_t length, ExfatGeometry* out) {
  // Only the first 512 bytes are needed, since every field read lies within them, even on volumes
  // with larger sectors.
  if (sector == nullptr || length < kBootSectorBytes) return false;
  // Bytes 11-63 (the BPB of FAT) are zero, so that FAT code never takes the
  // volume for FAT.
  if (std::memcmp(sector + 3, "EXFAT   ", 8) != 0 || !AllZeroBytes(sector + 11, 64 - 11))
    return false;
  if (sector[510] != 0x55 || sector[511] != 0xAA) return false;
  const uint8_t sectorShift = sector[108];
  const uint8_t clusterShift = sector[109];
  // A sectorShift of 9 to 12 gives 512 to 4096-byte sectors, and the clusterShift bound keeps
  // clusters at 32 MiB or less; for example, shift 9 allows a clusterShift of up to 16.
  if (sectorShift < 9 || sectorShift > 12 || clusterShift > 25 - sectorShift) return false;
  ExfatGeometry g;
  g.bytesPerSector = 1u << sectorShift;
  g.sectorsPerCluster = 1u << clusterShift;
  g.volumeSectors = ReadLe64(sector + 72);
  g.fatOffset = ReadLe32(sector + 80);
  g.fatSectors = ReadLe32(sector + 84);
  g.heapOffset = ReadLe32(sector + 88);
  g.clusterCount = ReadLe32(sector + 92);
  g.rootCluster = ReadLe32(sector + 96);
  g.fatCount = sector[110];
  if (g.fatCount != 1 && g.fatCount != 2) return false;
  // The FAT must lie past the main and backup boot regions of 12 sectors each.
  if (g.fatOffset < 24 || g.fatSectors == 0 || g.clusterCount == 0) return false;
  // All FAT copies must end at or before the cluster heap.
  if (uint64_t(g.fatOffset) + uint64_t(g.fatSectors) * g.fatCount > g.heapOffset) return false;
  if (g.clusterCount > 0xFFFFFFF5u) return false;
  // The FAT holds an entry for every cluster.
  if (uint64_t(g.fatSectors) * g.bytesPerSector < (uint64_t(g.clusterCount) + 2) * 4) return false;
  if (!g.IsDataCluster(g.rootCluster)) return false;
  if (g.volumeSectors < g.heapOffset) return false;
  *out = g;
  return true;
}

// The region must hold 12 sectors, since the 12th (index 11) repeats the 32-bit checksum in every
// 4-byte word. With 512-byte sectors that is 6144 bytes and 128 words compared.
bool ExfatBootRegionChecksumMatches(const uint8_t* region, size_t length) {
  ExfatGeometry g;
  if (!ParseExfatBootSector(region, length, &g)) return false;
  const size_t sectorBytes = g.bytesPerSector;
  if (length < sectorBytes * 12) return false;
  const uint32_t sum = BootRegionChecksum(region, g.bytesPerSector);
  const uint8_t* checksumSector = region + sectorBytes * 11;
  for (size_t i = 0; i + 4 <= sectorBytes; i += 4)
    if (ReadLe32(checksumSector + i) != sum) return false;
  return true;
}

bool IsExfatVolumeStart(const uint8_t* volumeStart, size_t length) {
  ExfatGeometry g;
  if (ParseExfatBootSector(volumeStart, length, &g)) return true;
  // The backup region lies 12 sectors in; only 512-byte sectors put it
  // within the bytes a volume is classified by.
  const size_t backup = size_t{kBootSectorBytes} * kExfatBootRegionSectors;
  return length > backup &&
         ExfatBootRegionChecksumMatches(volumeStart + backup, length - backup);
}

// The first entry must be a bitmap, upcase or label entry. Scanning then stops early once both
// bitmap and upcase are seen, or at an end marker (type 0) or a file entry. A root whose file
// entries come before the bitmap or upcase entry is therefore refused.
bool IsExfatRootStart(const uint8_t* entries, size_t length) {
  if (entries == nullptr || length < kExfatEntryBytes) return false;
  const uint8_t first = entries[0];
  if (first != kExfatBitmapEntry && first != kExfatUpcaseEntry && first != kExfatLabelEntry)
    return false;
  bool bitmap = false;
  bool upcase = false;
  for (size_t offset = 0; offset + kExfatEntryBytes <= length && !(bitmap && upcase);
       offset += kExfatEntryBytes) {
    const uint8_t type = entries[offset];
    if (type == 0 || IsExfatFileEntry(entries + offset)) break;
    bitmap = bitmap || type == kExfatBitmapEntry;
    upcase = upcase || type == kExfatUpcaseEntry;
  }
  return bitmap && upcase;
}

std::u16string ExfatLabelOfRoot(const uint8_t* entries, size_t length) {
  constexpr uint8_t kMaxLabelChars = 11;
  // Returns the first label entry found; entry[1] is its character count, capped at 11, and the
  // UTF-16 characters start at byte 2.
  for (size_t offset = 0; entries != nullptr && offset + kExfatEntryBytes <= length;
       offset += kExfatEntryBytes) {
    const uint8_t* entry = entries + offset;
    if (entry[0] == 0) break;
    if (entry[0] != kExfatLabelEntry) continue;
    std::u16string label;
    for (uint8_t i = 0; i < entry[1] && i < kMaxLabelChars; ++i)
      label.push_back(static_cast<char16_t>(ReadLe16(entry + 2 + 2 * i)));
    return label;
  }
  return std::u16string();
}

std::u16string ReadExfatVolumeLabel(const uint8_t* head, size_t length,
                                    const ExfatVolumeReader& read) {
  // Only the first cluster of the root is read, capped at 64 KiB, so a label lying beyond that is
  // not found.
  constexpr uint32_t kMaxRootBytes = 64u << 10;
  ExfatGeometry g;
  const size_t backup = size_t{kBootSectorBytes} * kExfatBootRegionSectors;
  // The main boot sector is tried first; the backup is used only when its whole region's checksum
  // matches.
  if (!ParseExfatBootSector(head, length, &g) &&
      !(length > backup && ExfatBootRegionChecksumMatches(head + backup, length - backup) &&
        ParseExfatBootSector(head + backup, length - backup, &g)))
    return std::u16string();
  std::vector<uint8_t> root(std::min(g.ClusterBytes(), kMaxRootBytes));
  if (!read(g.ClusterSector(g.rootCluster) * g.bytesPerSector, root.data(), root.size()))
    return std::u16string();
  return ExfatLabelOfRoot(root.data(), root.size());
}

ExfatUpcase::ExfatUpcase() { UseDefault(); }

void ExfatUpcase::UseDefault() {
  // Starts as an identity map of all 65536 code units, so any code unit not shifted below stays
  // unchanged.
  map_.resize(0x10000);
  for (uint32_t c = 0; c < 0x10000; ++c) map_[c] = static_cast<char16_t>(c);
  const auto shift = [&](uint32_t first, uint32_t last, int delta) {
    for (uint32_t c = first; c <= last; ++c) map_[c] = static_cast<char16_t>(int(c) + delta);
  };
  shift('a', 'z', -0x20);
  shift(0xE0, 0xFE, -0x20);    // Latin-1 small letters
  map_[0xF7] = 0xF7;           // the division sign is no letter
  // The small y with diaeresis maps to its capital U+0178.
  map_[0xFF] = 0x178;
  shift(0x3B1, 0x3CB, -0x20);  // Greek
  shift(0x430, 0x44F, -0x20);  // Cyrillic
  // This row of Cyrillic letters maps 0x450–0x45F onto 0x400–0x40F.
  shift(0x450, 0x45F, -0x50);
  // With this flag false, ExfatNameHashAgrees accepts non-ASCII names without hashing them.
  fromVolume_ = false;
}

bool ExfatUpcase::Load(const uint8_t* table, size_t length, uint32_t checksum) {
  // Any bad input or checksum mismatch leaves the default table in place and returns false.
  if (table == nullptr || length < 2 || length % 2 != 0 ||
      ExfatUpcaseChecksum(table, length) != checksum) {
    UseDefault();
    return false;
  }
  std::vector<char16_t> map(0x10000);
  for (uint32_t c = 0; c < 0x10000; ++c) map[c] = static_cast<char16_t>(c);
  uint32_t next = 0;  // the code unit the next table value maps
  // The table is compressed: 0xFFFF followed by a count skips that many code units, leaving them
  // identity. For example, the values 0x41, 0xFFFF, 5, 0x42 map unit 0 to 0x41, leave units 1–5 as
  // they are, and map unit 6 to 0x42.
  for (size_t i = 0; i + 2 <= length && next < 0x10000; i += 2) {
    const uint16_t value = ReadLe16(table + i);
    if (value == 0xFFFF && i + 4 <= length) {
      next += ReadLe16(table + i + 2);  // a run of identity mappings
      i += 2;
      continue;
    }
    map[next++] = static_cast<char16_t>(value);
  }
  // The new map is built aside and swapped in only once it is complete.
  map_ = std::move(map);
  fromVolume_ = true;
  return true;
}

uint32_t ExfatUpcaseChecksum(const uint8_t* table, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum = RotateChecksum32(sum, table[i]);
  return sum;
}

// Hashes each upcased character low byte first with a 16-bit rotate-and-add. For the name "a":
// after 0x41 the hash is 0x0041, and after the byte 0x00 it is 0x8020.
uint16_t ExfatNameHash(const std::u16string& name, const ExfatUpcase& upcase) {
  uint16_t hash = 0;
  for (const char16_t c : name) {
    const uint16_t upper = upcase.Upper(c);
    for (const uint8_t byte : {static_cast<uint8_t>(upper & 0xFF), static_cast<uint8_t>(upper >> 8)})
      hash = static_cast<uint16_t>(((hash & 1) ? 0x8000 : 0) + (hash >> 1) + byte);
  }
  return hash;
}

bool ExfatNameHashAgrees(const ExfatEntrySet& set, const ExfatUpcase& upcase) {
  // The built-in table may upcase non-ASCII characters differently from the volume's own table, so
  // such names are accepted unchecked.
  if (!upcase.FromVolume() &&
      std::any_of(set.name.begin(), set.name.end(), [](char16_t c) { return c > 0x7F; }))
    return true;
  return ExfatNameHash(set.name, upcase) == set.nameHash;
}

// Skips bytes 2–3, where the checksum itself is stored, and forces the in-use bit on each entry's
// type byte. A deleted set therefore checksums as it did when written.
uint16_t ExfatEntrySetChecksum(const uint8_t* entries, uint32_t count) {
  uint16_t sum = 0;
  const size_t bytes = size_t{count} * kExfatEntryBytes;
  for (size_t i = 0; i < bytes; ++i) {
    if (i == 2 || i == 3) continue;
    uint8_t byte = entries[i];
    if (i % kExfatEntryBytes == 0) byte |= kExfatInUse;
    sum = static_cast<uint16_t>(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + byte);
  }
  return sum;
}

bool ParseExfatEntrySet(const uint8_t* entries, size_t length, ExfatEntrySet* set) {
  // The smallest set has three entries: a file entry, a stream extension and one name entry.
  if (entries == nullptr || length < 3 * kExfatEntryBytes || !IsExfatFileEntry(entries))
    return false;
  const uint8_t inUse = entries[0] & kExfatInUse;
  const uint32_t secondaries = entries[1];
  // The upper bound of 18 is one stream entry plus 17 name entries, enough for a 255-character
  // name.
  if (secondaries < 2 || secondaries > 18) return false;
  const uint32_t count = secondaries + 1;
  if (length < size_t{count} * kExfatEntryBytes) return false;
  const uint8_t* stream = entries + kExfatEntryBytes;
  const uint8_t nameLength = stream[3];
  // For example, a 20-character name needs 2 name entries, so the set needs at least 4 entries.
  const uint32_t nameEntries = (nameLength + kNameCharsPerEntry - 1u) / kNameCharsPerEntry;
  if (nameLength == 0 || 2 + nameEntries > count) return false;
  // The stream extension, the name entries, then any other secondary
  // entries (vendor extensions), all in the file entry's in-use state.
  for (uint32_t i = 1; i < count; ++i) {
    const uint8_t type = entries[i * kExfatEntryBytes];
    // Each secondary entry must share the file entry's in-use bit, so a set that is partly deleted
    // or overwritten is refused.
    if ((type & kExfatInUse) != inUse) return false;
    const uint8_t asWritten = type | kExfatInUse;
    if (i == 1 && asWritten != kExfatStreamEntry) return false;
    if (i > 1 && i < 2 + nameEntries && asWritten != kExfatNameEntry) return false;
    if (i >= 2 + nameEntries && asWritten < kExfatStreamEntry) return false;
  }
  // The stored checksum is read from bytes 2–3 of the file entry.
  if (ExfatEntrySetChecksum(entries, count) != ReadLe16(entries + 2)) return false;

  ExfatEntrySet parsed;
  parsed.deleted = inUse == 0;
  parsed.entryCount = count;
  parsed.attributes = ReadLe16(entries + 4);
  // Each timestamp pairs a 32-bit stamp with its 10 ms field and UTC offset byte; the accessed
  // time has no 10 ms field.
  parsed.created = ExfatTimeToFileTime(ReadLe32(entries + 8), entries[20], entries[22]);
  parsed.modified = ExfatTimeToFileTime(ReadLe32(entries + 12), entries[21], entries[23]);
  parsed.accessed = ExfatTimeToFileTime(ReadLe32(entries + 16), 0, entries[24]);
  parsed.flags = stream[1];
  parsed.nameHash = ReadLe16(stream + 4);
  parsed.validLength = ReadLe64(stream + 8);
  parsed.firstCluster = ReadLe32(stream + 20);
  parsed.dataLength = ReadLe64(stream + 24);
  // Character i lies in name entry i/15, at byte 2 + 2 × (i % 15); for example, character 17 is at
  // byte 6 of the second name entry.
  for (uint32_t i = 0; i < nameLength; ++i) {
    const uint8_t* entry = entries + (2 + i / kNameCharsPerEntry) * kExfatEntryBytes;
    parsed.name.push_back(static_cast<char16_t>(ReadLe16(entry + 2 + 2 * (i % kNameCharsPerEntry))));
  }
  if (parsed.validLength > parsed.dataLength) return false;
  *set = std::move(parsed);
  return true;
}

uint64_t ExfatTimeToFileTime(uint32_t stamp, uint8_t tenMs, uint8_t utcOffset) {
  platform::LocalTime t;
  // A tenMs value of 0–199 adds a whole second plus milliseconds, and larger values are ignored.
  // For example, a seconds field of 10 (20 s) with tenMs 150 gives 21 s and 500 ms.
  t.second = static_cast<uint16_t>((stamp & 0x1F) * 2 + (tenMs <= 199 ? tenMs / 100 : 0));
  t.minute = static_cast<uint16_t>((stamp >> 5) & 0x3F);
  t.hour = static_cast<uint16_t>((stamp >> 11) & 0x1F);
  t.day = static_cast<uint16_t>((stamp >> 16) & 0x1F);
  t.month = static_cast<uint16_t>((stamp >> 21) & 0x0F);
  t.year = static_cast<uint16_t>(1980 + (stamp >> 25));
  t.milliseconds = static_cast<uint16_t>(tenMs <= 199 ? (tenMs % 100) * 10 : 0);
  // Out-of-range fields, including an all-zero stamp with day 0, give 0 rather than a wrong time.
  if (t.day == 0 || t.month == 0 || t.month > 12 || t.hour > 23 || t.minute > 59 || t.second > 59)
    return 0;
  uint64_t value = 0;
  if (!platform::SystemTimeToFileTime(t, &value)) return 0;
  // When bit 7 is clear, the offset is not valid and the time is returned unchanged.
  if ((utcOffset & 0x80) == 0) return value;
  // A signed 7-bit count of 15-minute steps east of UTC.
  const int offsetSteps = (utcOffset & 0x40) ? int(utcOffset & 0x7F) - 128 : int(utcOffset & 0x7F);
  const int64_t minutes = int64_t(offsetSteps) * 15;
  if (minutes >= 0) {
    const uint64_t shift = MinutesToFileTime(minutes);
    // Clamps at 0 instead of wrapping below the epoch.
    return value > shift ? value - shift : 0;
  }
  return value + MinutesToFileTime(-minutes);
}
