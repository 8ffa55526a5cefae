// TIFF and the camera raws built on it (NEF, CR2, ARW, DNG, ORF, PEF, ...):
// the file ends where the furthest of its parts ends, be it an image file
// directory (IFD), a value stored outside its directory entry, a strip or
// tile of image data, or a JPEG thumbnail; sub-IFDs and the Exif, GPS and
// interoperability directories are followed as well.
#include <algorithm>
#include <vector>

#include "carving/format_walks.h"
#include "carving/window_reader.h"
#include "carving/format_registry.h"
#include "carving/probe_bytes.h"

using namespace probe_bytes;

namespace {

constexpr size_t kEntryBytes = 12;
constexpr size_t kMaxDirectories = 1024;  // sub-IFDs of a raw file are a few dozen
constexpr uint32_t kMaxEntries = 4096;
constexpr uint32_t kMaxArrayValues = 1u << 22;  // strips or tiles of one image

enum : uint16_t {
  kTagStripOffsets = 273,
  kTagStripByteCounts = 279,
  kTagTileOffsets = 324,
  kTagTileByteCounts = 325,
  kTagSubIfds = 330,
  kTagThumbnailOffset = 513,
  kTagThumbnailLength = 514,
  kTagExifIfd = 34665,
  kTagGpsIfd = 34853,
  kTagInteroperabilityIfd = 40965,
};

enum : uint16_t { kTypeShort = 3, kTypeLong = 4, kTypeIfd = 13 };

// Bytes of one value of each field type (0: unknown type).
uint32_t FieldTypeBytes(uint16_t type) {
  static constexpr uint8_t kBytes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  return type < sizeof kBytes ? kBytes[type] : 0;
}

struct Entry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  uint64_t valuesAt = 0;  // where the values lie: inside the entry or at its offset
};

class TiffWalk {
 public:
  TiffWalk(ByteWindow& window, bool bigEndian) : reader_(window), bigEndian_(bigEndian) {}

  // The furthest end of any part, or 0 when a part lies outside the window
  // or a directory cannot be read.
  uint64_t Run(uint32_t firstDirectory) {
    pending_.push_back(firstDirectory);
    while (!pending_.empty()) {
      const uint64_t directory = pending_.back();
      pending_.pop_back();
      if (std::find(seen_.begin(), seen_.end(), directory) != seen_.end()) continue;
      if (seen_.size() == kMaxDirectories || !WalkDirectory(directory)) return 0;
      seen_.push_back(directory);
    }
    return end_;
  }

 private:
  bool U16(uint64_t at, uint32_t* out) { return reader_.Uint(at, 2, bigEndian_, out); }
  bool U32(uint64_t at, uint32_t* out) { return reader_.Uint(at, 4, bigEndian_, out); }

  // A part [at, at + length) of the file: inside the window, or the walk fails.
  bool Cover(uint64_t at, uint64_t length) {
    if (at > reader_.Limit() || length > reader_.Limit() - at) return false;
    end_ = std::max(end_, at + length);
    return true;
  }

  bool WalkDirectory(uint64_t at) {
    uint32_t count = 0;
    if (at < 8 || !U16(at, &count) || count == 0 || count > kMaxEntries) return false;
    const uint64_t entriesEnd = at + 2 + kEntryBytes * count;
    uint32_t next = 0;
    if (!Cover(at, 2 + kEntryBytes * count + 4) || !U32(entriesEnd, &next)) return false;
    std::vector<Entry> entries;
    for (uint32_t i = 0; i < count; ++i) {
      Entry entry;
      if (!ReadEntry(at + 2 + kEntryBytes * i, &entry)) return false;
      if (entry.type != 0) entries.push_back(entry);
    }
    if (!CoverPairs(entries, kTagStripOffsets, kTagStripByteCounts) ||
        !CoverPairs(entries, kTagTileOffsets, kTagTileByteCounts) ||
        !CoverPairs(entries, kTagThumbnailOffset, kTagThumbnailLength))
      return false;
    for (const Entry& entry : entries) {
      if (IsDirectoryPointer(entry.tag, entry.type) && !QueueDirectories(entry)) return false;
    }
    return next == 0 || Queue(next);
  }

  // One 12-byte entry; values longer than four bytes lie at the offset it
  // holds, and must lie inside the window. An unknown field type leaves the
  // entry out (type 0).
  bool ReadEntry(uint64_t at, Entry* entry) {
    uint32_t tag = 0, type = 0, count = 0, offset = 0;
    if (!U16(at, &tag) || !U16(at + 2, &type) || !U32(at + 4, &count) || !U32(at + 8, &offset))
      return false;
    const uint32_t valueBytes = FieldTypeBytes(static_cast<uint16_t>(type));
    if (valueBytes == 0) return true;
    entry->tag = static_cast<uint16_t>(tag);
    entry->type = static_cast<uint16_t>(type);
    entry->count = count;
    const uint64_t total = static_cast<uint64_t>(valueBytes) * count;
    if (total <= 4) {
      entry->valuesAt = at + 8;
      return true;
    }
    entry->valuesAt = offset;
    return Cover(offset, total);
  }

  bool IsDirectoryPointer(uint16_t tag, uint16_t type) const {
    const bool pointerTag = tag == kTagSubIfds || tag == kTagExifIfd || tag == kTagGpsIfd ||
                            tag == kTagInteroperabilityIfd;
    return pointerTag && (type == kTypeLong || type == kTypeIfd);
  }

  // Value i of an entry whose values are 16- or 32-bit integers.
  bool Value(const Entry& entry, uint32_t i, uint32_t* out) {
    const uint32_t size = entry.type == kTypeShort ? 2 : 4;
    return reader_.Uint(entry.valuesAt + static_cast<uint64_t>(size) * i, size, bigEndian_, out);
  }

  bool IsIntegerArray(const Entry& entry) const {
    return entry.type == kTypeShort || entry.type == kTypeLong || entry.type == kTypeIfd;
  }

  bool QueueDirectories(const Entry& entry) {
    const uint32_t count = std::min<uint32_t>(entry.count, kMaxDirectories);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t directory = 0;
      if (!Value(entry, i, &directory)) return false;
      if (directory != 0 && !Queue(directory)) return false;
    }
    return true;
  }

  bool Queue(uint64_t directory) {
    if (pending_.size() >= kMaxDirectories) return false;
    pending_.push_back(directory);
    return true;
  }

  // Offsets and byte counts of the same parts (strips, tiles, thumbnail):
  // every part must lie inside the window.
  bool CoverPairs(const std::vector<Entry>& entries, uint16_t offsetsTag, uint16_t lengthsTag) {
    const Entry* offsets = nullptr;
    const Entry* lengths = nullptr;
    for (const Entry& entry : entries) {
      if (entry.tag == offsetsTag) offsets = &entry;
      if (entry.tag == lengthsTag) lengths = &entry;
    }
    if (offsets == nullptr || lengths == nullptr) return true;
    if (!IsIntegerArray(*offsets) || !IsIntegerArray(*lengths)) return false;
    const uint32_t count = std::min(offsets->count, lengths->count);
    if (count > kMaxArrayValues) return false;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t offset = 0, length = 0;
      if (!Value(*offsets, i, &offset) || !Value(*lengths, i, &length)) return false;
      if (length != 0 && !Cover(offset, length)) return false;
    }
    return true;
  }

  WindowReader reader_;
  bool bigEndian_;
  uint64_t end_ = 0;
  std::vector<uint64_t> pending_;
  std::vector<uint64_t> seen_;
};

}  // namespace

uint64_t WalkTiff(ByteWindow& window) {
  uint8_t header[8];
  if (!window.ReadExact(0, header, sizeof header)) return 0;
  const bool little = header[0] == 'I' && header[1] == 'I' && header[2] == 42 && header[3] == 0;
  const bool big = header[0] == 'M' && header[1] == 'M' && header[2] == 0 && header[3] == 42;
  if (!little && !big) return 0;
  const uint32_t first = big ? (static_cast<uint32_t>(header[4]) << 24) | (header[5] << 16) |
                                   (header[6] << 8) | header[7]
                             : (static_cast<uint32_t>(header[7]) << 24) | (header[6] << 16) |
                                   (header[5] << 8) | header[4];
  TiffWalk walk(window, big);
  const uint64_t end = walk.Run(first);
  return end == 0 ? 0 : std::max<uint64_t>(end, sizeof header);
}

namespace {

uint32_t ProbeTiff(const uint8_t* b, size_t n, CarveContext&) {
  static constexpr uint8_t kBig[4] = {0x4D, 0x4D, 0x00, 0x2A}, kLittle[4] = {0x49, 0x49, 0x2A, 0x00};
  return Answer(n >= 4 && (HasAt(b, n, 0, kBig, 4) || HasAt(b, n, 0, kLittle, 4)), kTypeTiff);
}

}  // namespace

extern const FormatDescriptor kTiffFormat = DescribeFormat(
    "TIFF", ProbeTiff, {At0('M', 'M'), At0('I', 'I')},
    {{kTypeTiff, FileKind::Photo, {"tif", "tiff"}, SizeRule::ForwardScan128MiB, WalkTiff}});
