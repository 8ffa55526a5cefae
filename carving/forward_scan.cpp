// The forward scan of the size rules: reading ahead until the next known
// file or file-system structure begins.
#include <algorithm>
#include <cstring>
#include <vector>

#include "carving/carve_rules.h"
#include "carving/probe_dispatch.h"
#include "carving/size_rules.h"
#include "engines/fat/fat_dir_data.h"

namespace {

// With 512-byte sectors a chunk holds 128 sectors. A sector larger than 64 KiB still gives one
// sector per chunk, because RunForwardScan takes the larger of 1 and the quotient.
constexpr uint32_t kChunkBytes = 65536;
// The percentage is capped at 100 before this base is added, so the reported value runs from 10 to
// 110.
constexpr int32_t kProgressBase = 10;  // the pass's progress starts at 10

// A fixed-length memcmp compares signatures with embedded zero bytes in full, such as the UTF-16
// "$STA" text below.
bool StartsWith(const uint8_t* bytes, size_t n, const char* text, size_t length) {
  return n >= length && std::memcmp(bytes, text, length) == 0;
}

// Every byte offset is tested, not only even ones. A sector of n bytes therefore takes up to n − 7
// comparisons.
bool HasUtf16Ntfs(const uint8_t* bytes, size_t n) {
  static const char kText[] = {'N', 0, 'T', 0, 'F', 0, 'S', 0};
  for (size_t at = 0; at + sizeof(kText) <= n; ++at) {
    if (std::memcmp(bytes + at, kText, sizeof(kText)) == 0) return true;
  }
  return false;
}

// Only a sector starting with 0xEB, any byte, then 0x90, whose 8 bytes at offset 3 equal one of
// the listed OEM names, counts as a boot sector.
bool IsKnownBootSector(const uint8_t* bytes, size_t n) {
  if (n < 11 || bytes[0] != 0xEB || bytes[2] != 0x90) return false;
  static const char* const kOemNames[] = {"MSDOS5.0", "MSWIN4.0", "MSWIN4.1", "NTFS    ",
                                          "EXFAT   "};
  for (const char* name : kOemNames) {
    if (std::memcmp(bytes + 3, name, 8) == 0) return true;
  }
  return false;
}

// Sectors of the source from `sector` on (the source counts in the same
// units as every read of it).
uint64_t SectorsLeftFrom(const CarveContext& context, uint64_t sector) {
  // Without a source no sector is left, so RunForwardScan reads nothing and returns its single
  // starting sector.
  if (context.source == nullptr) return 0;
  const uint64_t total = context.source->totalSectors;
  return sector < total ? total - sector : 0;
}

}  // namespace

// Sectors under 32 bytes never count. The checks run cheapest first: the FILE and INDX signatures,
// RSTR only when UTF-16 "NTFS" also appears, the UTF-16 "$STA" text, a known boot sector, and last
// the directory-data test.
bool IsFileSystemStructure(const uint8_t* bytes, size_t n) {
  if (n < 32) return false;
  if (StartsWith(bytes, n, "FILE", 4) || StartsWith(bytes, n, "INDX", 4)) return true;
  if (StartsWith(bytes, n, "RSTR", 4) && HasUtf16Ntfs(bytes, n)) return true;
  if (StartsWith(bytes, n, "$\0S\0T\0A\0", 8)) return true;
  if (IsKnownBootSector(bytes, n)) return true;
  return IsDirectoryData(bytes, n);
}

// This returns the index of the first sector claimed by a signature row or a file-system
// structure, or `sectors` when none is. runningSector grows once per sector examined, the matching
// one included: a match at index 2 adds 3. With ignoreMpeg an MPEG-stream match is passed over,
// but that sector is still tested as a file-system structure.
uint32_t FindNextFileStart(CarveContext& context, const uint8_t* chunk, uint32_t sectors,
                           bool ignoreMpeg) {
  const uint32_t sectorSize = context.sectorSize;
  for (uint32_t i = 0; i < sectors; ++i) {
    ++context.runningSector;
    const uint8_t* sector = chunk + static_cast<size_t>(i) * sectorSize;
    const RowMatch match = FindFirstMatchingRow(sector, sectorSize, context);
    if (match.row != kNoRow && !(ignoreMpeg && match.type == kTypeMpegStream)) return i;
    if (IsFileSystemStructure(sector, sectorSize)) return i;
  }
  return sectors;
}

// Progress counts sectorsDone plus this rule's reads. For example, 500 of 1,000 sectors gives 50
// percent, reported as 60. A total of 0 reports 0 percent instead of dividing by zero.
int32_t ReportRuleProgress(CarveContext& context, uint64_t sectorsRead) {
  if (context.progress == nullptr) return 0;
  const uint64_t done = context.sectorsDone + sectorsRead;
  const uint64_t percent = context.sectorsTotal == 0 ? 0 : done * 100 / context.sectorsTotal;
  const int32_t result =
      context.progress(context.progressUserData,
                       static_cast<int32_t>(std::min<uint64_t>(percent, 100)) + kProgressBase,
                       context.progressWeight, context.secondsLeft, done, context.sectorsTotal,
                       context.filesFound, 0);
  context.lastProgressResult = result;
  return result;
}

// The length starts at one sector because the file's first sector, at startSector, is already
// counted. Reading begins at the next sector. The budget is rounded down to whole sectors.
uint64_t RunForwardScan(CarveContext& context, uint64_t budgetBytes, bool ignoreMpeg,
                        const ChunkTest& test) {
  const uint32_t sectorSize = context.sectorSize;
  uint64_t length = sectorSize;
  if (sectorSize == 0) return 0;
  const uint32_t chunkSectors = std::max<uint32_t>(1, kChunkBytes / sectorSize);
  std::vector<uint8_t> buffer(static_cast<size_t>(chunkSectors) * sectorSize);
  uint64_t budgetSectors = budgetBytes / sectorSize;
  uint64_t next = context.startSector + 1;
  uint64_t sectorsRead = 0;
  while (budgetSectors > 0) {
    // The last chunk before the source's end is read as far as it goes.
    const uint32_t count = static_cast<uint32_t>(
        std::min<uint64_t>({chunkSectors, budgetSectors, SectorsLeftFrom(context, next)}));
    if (count == 0 || !ReadContextSectors(context, next, count, buffer.data())) break;
    next += count;
    budgetSectors -= count;
    sectorsRead += count;
    // A non-zero answer from the progress callback abandons this chunk. The length returned then
    // covers only the chunks examined before it.
    if (ReportRuleProgress(context, sectorsRead) != 0) break;
    const uint32_t found = FindNextFileStart(context, buffer.data(), count, ignoreMpeg);
    uint64_t ruleLength = 0;
    // The rule's own test sees each chunk together with the length preceding it. A positive answer
    // wins over a file start found in the same chunk.
    if (test && test(ScanChunk{buffer.data(), static_cast<size_t>(count) * sectorSize, length},
                     &ruleLength)) {
      return ruleLength;
    }
    // With 512-byte sectors, a first chunk without a start brings the length to 512 + 65,536 =
    // 66,048. A start at index 3 of the next chunk then returns 66,048 + 1,536 = 67,584.
    if (found < count) return length + static_cast<uint64_t>(found) * sectorSize;
    length += static_cast<uint64_t>(count) * sectorSize;
  }
  // This is reached when the budget or the source runs out, or a read fails. The length covers
  // every chunk fully examined.
  return length;
}
