// The on-disk structures of exFAT: the boot sector and its checksum sector,
// directory entry sets (file, stream extension and file name entries with
// their set checksum) and timestamps. Every parser takes a pointer and a
// length and never reads past the length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

constexpr uint32_t kExfatEntryBytes = 32;
// The main boot region is sectors 0-11 (11: the checksum sector); the
// backup region follows as sectors 12-23.
constexpr uint32_t kExfatBootRegionSectors = 12;

// Entry types (the in-use bit 0x80 set; a deleted entry has it clear).
constexpr uint8_t kExfatInUse = 0x80;
constexpr uint8_t kExfatBitmapEntry = 0x81;
constexpr uint8_t kExfatUpcaseEntry = 0x82;
constexpr uint8_t kExfatLabelEntry = 0x83;
constexpr uint8_t kExfatFileEntry = 0x85;
constexpr uint8_t kExfatStreamEntry = 0xC0;
constexpr uint8_t kExfatNameEntry = 0xC1;
// Stream extension flags.
constexpr uint8_t kExfatAllocationPossible = 0x01;
constexpr uint8_t kExfatNoFatChain = 0x02;
constexpr uint16_t kExfatAttrFolder = 0x10;

// The layout of an exFAT volume as its boot sector gives it, checked so that
// no later arithmetic divides by zero or wraps. Sectors are counted from the
// volume's start in its own sector size.
struct ExfatGeometry {
  uint32_t bytesPerSector = 512;
  uint32_t sectorsPerCluster = 1;
  uint64_t volumeSectors = 0;
  uint32_t fatOffset = 0;
  uint32_t fatSectors = 0;
  uint32_t heapOffset = 0;    // first sector of cluster 2
  uint32_t clusterCount = 0;  // clusters 2 .. clusterCount + 1
  uint32_t rootCluster = 0;
  uint32_t fatCount = 1;

  uint32_t ClusterBytes() const { return sectorsPerCluster * bytesPerSector; }
  uint32_t LastCluster() const { return clusterCount + 1; }
  bool IsDataCluster(uint32_t cluster) const { return cluster >= 2 && cluster <= LastCluster(); }
  uint64_t ClusterSector(uint32_t cluster) const {
    return heapOffset + uint64_t(cluster - 2) * sectorsPerCluster;
  }
};

// Reads an exFAT boot sector (its first 512 bytes are enough); false when it
// is not one or names a layout that cannot be used.
bool ParseExfatBootSector(const uint8_t* sector, size_t length, ExfatGeometry* out);
// Whether the `length` bytes from `region` hold a boot region (11 sectors
// and the checksum sector of the boot sector's own size) whose checksum
// sector matches.
bool ExfatBootRegionChecksumMatches(const uint8_t* region, size_t length);
// Whether a volume's first bytes hold an exFAT main boot sector, or, when
// the main one is damaged, a backup boot region (sector 12 on) whose
// checksum matches.
bool IsExfatVolumeStart(const uint8_t* volumeStart, size_t length);

// Whether the `length` bytes at `entries` begin a root directory: its first
// entry is the label, bitmap or up-case entry, and both the bitmap and the
// up-case entry come before the first file entry or the directory's end.
bool IsExfatRootStart(const uint8_t* entries, size_t length);

// The volume label of a root directory's entries (the label entry: up to
// 11 UTF-16 characters); empty when the entries hold none before their end.
std::u16string ExfatLabelOfRoot(const uint8_t* entries, size_t length);
// Reads `bytes` bytes at `offset` from a volume's start; false when it cannot.
using ExfatVolumeReader = std::function<bool(uint64_t offset, uint8_t* buffer, size_t bytes)>;
// The label of the exFAT volume whose first bytes are `head` (its main boot
// sector, or the backup region when the main one is damaged), read from
// the first cluster of its root (at most 64 KiB of it) through `read`;
// empty when there is none or it cannot be read.
std::u16string ReadExfatVolumeLabel(const uint8_t* head, size_t length,
                                    const ExfatVolumeReader& read);

// The up-case table: the upper-case form of every UTF-16 code unit, which
// the stream extension's name hash is computed over. Loaded from the
// volume's table (its checksum verified, its compressed runs expanded), or
// the default mapping when the table is missing or damaged: ASCII, Latin-1,
// Greek and Cyrillic letters; everything else maps to itself.
class ExfatUpcase {
 public:
  ExfatUpcase();
  // The table's `length` bytes with the checksum the root entry gives. A
  // run of identity mappings is written as 0xFFFF and its length. False
  // (the default mapping kept) when the checksum does not match or the
  // table is malformed.
  bool Load(const uint8_t* table, size_t length, uint32_t checksum);
  void UseDefault();
  bool FromVolume() const { return fromVolume_; }
  char16_t Upper(char16_t c) const { return map_[c]; }

 private:
  std::vector<char16_t> map_;
  bool fromVolume_ = false;
};

// The checksum of an up-case table as its root entry stores it.
uint32_t ExfatUpcaseChecksum(const uint8_t* table, size_t length);
// The name hash of a stream extension: over the up-cased name.
uint16_t ExfatNameHash(const std::u16string& name, const ExfatUpcase& upcase);

// One directory entry set: a file entry with its stream extension and name.
struct ExfatEntrySet {
  bool deleted = false;     // the file entry's in-use bit is clear
  uint32_t entryCount = 0;  // entries of the set, the file entry included
  uint16_t attributes = 0;
  uint64_t created = 0;     // FILETIME, UTC where the entry gives its offset
  uint64_t modified = 0;
  uint64_t accessed = 0;
  uint8_t flags = 0;        // of the stream extension
  uint16_t nameHash = 0;    // of the stream extension
  uint64_t validLength = 0;
  uint32_t firstCluster = 0;
  uint64_t dataLength = 0;
  std::u16string name;

  bool IsFolder() const { return (attributes & kExfatAttrFolder) != 0; }
  bool NoFatChain() const { return (flags & kExfatNoFatChain) != 0; }
};

// Whether the entry at `entry` is a file entry (in use or deleted).
inline bool IsExfatFileEntry(const uint8_t* entry) {
  return (entry[0] | kExfatInUse) == kExfatFileEntry;
}
// The set checksum over `count` entries, taken as they were when the set was
// written (in-use bits set), the checksum field itself left out.
uint16_t ExfatEntrySetChecksum(const uint8_t* entries, uint32_t count);
// Parses the set that starts with the file entry at `entries` (`length`
// bytes available). False when it is not a whole set: a secondary count
// outside 2-18, no stream extension, fewer name entries than the name's
// length needs, entries of the wrong types or in-use state, or a checksum
// that does not match. Secondary entries after the name are passed over.
bool ParseExfatEntrySet(const uint8_t* entries, size_t length, ExfatEntrySet* set);

// Whether a set's name hash agrees with its name. Every writer hashes with
// the volume's own table, so a disagreement under the volume's verified
// table marks a set whose bytes do not hold together although its checksum
// matches. Under the default mapping only an ASCII name is judged (all
// tables agree on ASCII); any other name is taken as it stands.
bool ExfatNameHashAgrees(const ExfatEntrySet& set, const ExfatUpcase& upcase);

// A timestamp (DOS date and time, 10 ms increments, UTC offset byte) as a
// FILETIME: converted to UTC when the offset is marked valid, as it stands
// otherwise; 0 when it names no real date.
uint64_t ExfatTimeToFileTime(uint32_t stamp, uint8_t tenMs, uint8_t utcOffset);
