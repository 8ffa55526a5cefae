// The size rules of the signature table: how long a carved file is when its
// structure cannot be walked. A rule reads a length field of the first
// sector, looks for the format's end marker, or reads ahead until the next
// recognisable thing within its budget. Every read of the first sector stays
// inside the n bytes at hand.
#include "carving/size_rules.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "carving/carve_rules.h"
#include "carving/format_registry.h"
#include "carving/probe_bytes.h"

using namespace probe_bytes;

namespace {

constexpr uint64_t kMiB = 1ull << 20;
constexpr uint64_t kGiB = 1ull << 30;
constexpr uint64_t kMaxBmpBytes = 128 * kMiB;
constexpr uint64_t kMaxSwfBytes = 256 * kMiB;
constexpr uint64_t kMaxAsfBytes = 256 * kMiB;
constexpr uint64_t kIconReadBytes = 65536;
constexpr uint64_t kId3v1TagBytes = 128;
constexpr uint64_t kApeFooterBytes = 32;
constexpr size_t kPacketBytes = 188;
constexpr uint8_t kSyncByte = 0x47;

uint64_t RuleBudget(SizeRule rule) {
  switch (rule) {
    case SizeRule::MpegEndCode:
    case SizeRule::IsoMediaText:
    case SizeRule::RealMediaIndex:
    case SizeRule::ForwardScan4GiB:
      return 4 * kGiB;
    case SizeRule::ForwardScan64GiB:
    case SizeRule::PacketGrid:
      return 64 * kGiB;
    case SizeRule::Id3v1Tag:
    case SizeRule::ApeTag:
      return 2 * kGiB;
    case SizeRule::MidiTracks:
      return 8 * kMiB;
    case SizeRule::ForwardScan64MiB:
      return 64 * kMiB;
    case SizeRule::GifTrailer:
    case SizeRule::JpegEndMarker:
    case SizeRule::PngEndChunk:
    case SizeRule::ForwardScan128MiB:
      return 128 * kMiB;
    default:
      return 0;  // a length from the header: no reading ahead
  }
}

// Where `pattern` next occurs in bytes[from, count); count when nowhere.
size_t FindPattern(const uint8_t* bytes, size_t count, size_t from, const uint8_t* pattern,
                   size_t length) {
  if (length == 0 || count < length) return count;
  for (size_t at = from; at + length <= count; ++at) {
    const void* hit = std::memchr(bytes + at, pattern[0], count - length + 1 - at);
    if (hit == nullptr) return count;
    at = static_cast<size_t>(static_cast<const uint8_t*>(hit) - bytes);
    if (std::memcmp(bytes + at, pattern, length) == 0) return at;
  }
  return count;
}

// A marker ending at `end` (bytes[0] lies on a sector boundary) qualifies when
// it ends on a sector boundary or only zeros follow it to its sector's end.
bool MarkerQualifies(const uint8_t* bytes, size_t count, size_t end, uint32_t sectorSize) {
  if (end % sectorSize == 0) return true;
  const size_t sectorEnd = std::min(count, (end / sectorSize + 1) * sectorSize);
  for (size_t at = end; at < sectorEnd; ++at) {
    if (bytes[at] != 0) return false;
  }
  return true;
}

// The offset just after the first qualifying occurrence of the marker in
// bytes[0, count) (only the first occurrence when `firstOnly`).
std::optional<size_t> QualifyingMarkerEnd(const uint8_t* bytes, size_t count, const uint8_t* marker,
                                          size_t length, uint32_t sectorSize, bool firstOnly) {
  for (size_t at = FindPattern(bytes, count, 0, marker, length); at < count;
       at = FindPattern(bytes, count, at + 1, marker, length)) {
    if (MarkerQualifies(bytes, count, at + length, sectorSize)) return at + length;
    if (firstOnly) break;
  }
  return std::nullopt;
}

uint64_t OneSector(const CarveContext& context) { return context.sectorSize; }

// JPEG: the first FF D9 of the first sector when it qualifies; otherwise the
// first qualifying FF D9 of the last chunk that has one, when that is short
// of where the forward scan stopped.
uint64_t JpegEndMarker(CarveContext& context, const uint8_t* bytes, size_t n) {
  static const uint8_t kEnd[2] = {0xFF, 0xD9};
  const uint32_t sectorSize = context.sectorSize;
  if (auto end = QualifyingMarkerEnd(bytes, n, kEnd, 2, sectorSize, true)) return *end;
  std::optional<uint64_t> candidate;
  const uint64_t measured = RunForwardScan(
      context, RuleBudget(SizeRule::JpegEndMarker), false, [&](const ScanChunk& chunk, uint64_t*) {
        if (auto end = QualifyingMarkerEnd(chunk.bytes, chunk.count, kEnd, 2, sectorSize, true))
          candidate = chunk.lengthBefore + *end;
        return false;
      });
  return candidate && *candidate < measured ? *candidate : measured;
}

// GIF and PNG: the first qualifying end marker, in the first sector or in a
// chunk of the forward scan, ends the file at once.
uint64_t EndMarkerRule(CarveContext& context, SizeRule rule, const uint8_t* marker, size_t length,
                       const uint8_t* bytes, size_t n) {
  const uint32_t sectorSize = context.sectorSize;
  if (auto end = QualifyingMarkerEnd(bytes, n, marker, length, sectorSize, false)) return *end;
  return RunForwardScan(
      context, RuleBudget(rule), false, [&](const ScanChunk& chunk, uint64_t* result) {
        auto end = QualifyingMarkerEnd(chunk.bytes, chunk.count, marker, length, sectorSize, false);
        if (end) *result = chunk.lengthBefore + *end;
        return end.has_value();
      });
}

uint64_t BmpLength(const uint8_t* bytes, size_t n, const CarveContext& context) {
  if (!Fits(n, 2, 4)) return OneSector(context);
  return std::min<uint64_t>(Le32(bytes + 2), kMaxBmpBytes);
}

// The RIFF length plus its 8-byte header, in 64 bits (a length near 4 GiB
// must not wrap round to a few bytes).
uint64_t RiffLength(const uint8_t* bytes, size_t n, const CarveContext& context) {
  if (!Fits(n, 4, 4)) return OneSector(context);
  return uint64_t{Le32(bytes + 4)} + 8;
}

uint64_t SwfLength(const uint8_t* bytes, size_t n, const CarveContext& context) {
  if (n < 8 || bytes[0] != 'F') return OneSector(context);
  return std::min<uint64_t>(Le32(bytes + 4), kMaxSwfBytes);
}

// ASF: the file size of the File Properties object, when the object's
// fields (flags 88 bytes after the GUID, 4 bytes) lie inside the sector and
// the file is no broadcast.
uint64_t AsfFileSize(const uint8_t* bytes, size_t n, const CarveContext& context) {
  static const uint8_t kFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                              0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
  constexpr size_t kSearchFrom = 30, kFieldsEnd = 92, kSizeAt = 40, kFlagsAt = 88;
  const size_t at = FindPattern(bytes, n, kSearchFrom, kFileProperties, 16);
  if (at >= n || !Fits(n, at, kFieldsEnd)) return OneSector(context);
  if (Le32(bytes + at + kFlagsAt) & 1) return OneSector(context);  // broadcast
  const uint64_t size =
      uint64_t{Le32(bytes + at + kSizeAt)} | (uint64_t{Le32(bytes + at + kSizeAt + 4)} << 32);
  return std::min(size, kMaxAsfBytes);
}

// Icon: the end of the last image of the directory. A directory longer than
// the sector is read from the source (64 KiB); one that does not fit there
// either gets one sector.
uint64_t IconDirectory(CarveContext& context, const uint8_t* bytes, size_t n) {
  if (!Fits(n, 4, 2)) return OneSector(context);
  const uint32_t count = Le16(bytes + 4);
  const size_t directoryEnd = 16 * static_cast<size_t>(count) + 6;
  if (count == 0) return OneSector(context);
  std::vector<uint8_t> more;
  const uint8_t* directory = bytes;
  if (directoryEnd > n) {
    const uint32_t sectors = static_cast<uint32_t>(kIconReadBytes / context.sectorSize);
    more.resize(static_cast<size_t>(sectors) * context.sectorSize);
    if (directoryEnd > more.size() || sectors == 0 ||
        !ReadContextSectors(context, context.startSector, sectors, more.data())) {
      return OneSector(context);
    }
    directory = more.data();
  }
  const uint8_t* last = directory + directoryEnd - 16;
  return uint64_t{Le32(last + 12)} + Le32(last + 8);
}

// A forward scan that ends at the first occurrence of a fixed pattern:
// length before the chunk + where the pattern starts + `extra` (computed by
// `extra` from the chunk and the pattern's offset).
template <typename Extra>
uint64_t PatternEndsScan(CarveContext& context, SizeRule rule, const uint8_t* pattern,
                         size_t length, Extra extra) {
  return RunForwardScan(
      context, RuleBudget(rule), false, [&](const ScanChunk& chunk, uint64_t* result) {
        const size_t at = FindPattern(chunk.bytes, chunk.count, 0, pattern, length);
        if (at >= chunk.count) return false;
        *result = chunk.lengthBefore + extra(chunk, at);
        return true;
      });
}

uint64_t RealMediaIndex(CarveContext& context) {
  static const uint8_t kEmptyIndex[20] = {'I', 'N', 'D', 'X', 0, 0, 0, 0x14, 0, 0,
                                          0,   0,   0,   2,   0, 0, 0, 0,    0, 0};
  return PatternEndsScan(context, SizeRule::RealMediaIndex, kEmptyIndex, 20,
                         [](const ScanChunk&, size_t at) { return at + 20; });
}

// ISO media: after the text the encoder leaves, plus the non-zero bytes that
// follow it.
uint64_t IsoMediaText(CarveContext& context) {
  static const char kText[] = "freeIsoMedia File Produced";
  static constexpr size_t kLength = sizeof(kText) - 1;
  return PatternEndsScan(context, SizeRule::IsoMediaText, reinterpret_cast<const uint8_t*>(kText),
                         kLength, [](const ScanChunk& chunk, size_t at) {
                           size_t end = at + kLength;
                           while (end < chunk.count && chunk.bytes[end] != 0) ++end;
                           return end;
                         });
}

uint64_t ApeTag(CarveContext& context) {
  static const uint8_t kTag[10] = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X', 0xD0, 0x07};
  return PatternEndsScan(
      context, SizeRule::ApeTag, kTag, 10, [](const ScanChunk& chunk, size_t at) -> size_t {
        const size_t second = FindPattern(chunk.bytes, chunk.count, at + 10, kTag, 10);
        return second < chunk.count ? second + kApeFooterBytes : chunk.count;
      });
}

uint64_t MpegEndCode(CarveContext& context, const uint8_t* bytes, size_t n) {
  static const uint8_t kSequenceStart[4] = {0, 0, 1, 0xB3};
  const bool sequence = HasAt(bytes, n, 0, kSequenceStart, 4);
  const uint8_t code[4] = {0, 0, 1, static_cast<uint8_t>(sequence ? 0xB7 : 0xB9)};
  const uint32_t sectorSize = context.sectorSize;
  return RunForwardScan(context, RuleBudget(SizeRule::MpegEndCode), true,
                        [&](const ScanChunk& chunk, uint64_t* result) {
                          auto end = QualifyingMarkerEnd(chunk.bytes, chunk.count, code, 4,
                                                         sectorSize, false);
                          if (end) *result = chunk.lengthBefore + *end;
                          return end.has_value();
                        });
}

// MP3: the last chunk's first "TAG" plus the tag's 128 bytes, when that is
// short of where the forward scan stopped.
uint64_t Id3v1Tag(CarveContext& context) {
  static const uint8_t kTag[3] = {'T', 'A', 'G'};
  std::optional<uint64_t> candidate;
  const uint64_t measured = RunForwardScan(
      context, RuleBudget(SizeRule::Id3v1Tag), false, [&](const ScanChunk& chunk, uint64_t*) {
        const size_t at = FindPattern(chunk.bytes, chunk.count, 0, kTag, 3);
        if (at < chunk.count) candidate = chunk.lengthBefore + at + kId3v1TagBytes;
        return false;
      });
  return candidate && *candidate < measured ? *candidate : measured;
}

// MIDI: the header and every track chunk, counted from the track lengths,
// once as many "MTrk" chunks as the header announces have been met (the
// first sector's included).
class MidiTrackCounter {
 public:
  explicit MidiTrackCounter(uint32_t tracks) : tracksLeft_(tracks) {}
  // True once every track was met.
  bool Take(const uint8_t* bytes, size_t count) {
    static const uint8_t kTrack[4] = {'M', 'T', 'r', 'k'};
    for (size_t at = FindPattern(bytes, count, 0, kTrack, 4); at < count && at + 8 <= count;
         at = FindPattern(bytes, count, at + 4, kTrack, 4)) {
      expected_ += 8 + uint64_t{Be32(bytes + at + 4)};
      if (--tracksLeft_ == 0) return true;
    }
    return false;
  }
  uint64_t Expected() const { return expected_; }

 private:
  uint32_t tracksLeft_;
  uint64_t expected_ = 14;  // the header chunk
};

uint64_t MidiTracks(CarveContext& context, const uint8_t* bytes, size_t n) {
  if (!Fits(n, 10, 2) || Be16(bytes + 10) == 0) {
    return RunForwardScan(context, RuleBudget(SizeRule::MidiTracks), false, nullptr);
  }
  MidiTrackCounter counter(Be16(bytes + 10));
  if (counter.Take(bytes, n)) return std::min<uint64_t>(counter.Expected(), OneSector(context));
  return RunForwardScan(context, RuleBudget(SizeRule::MidiTracks), false,
                        [&](const ScanChunk& chunk, uint64_t* result) {
                          if (!counter.Take(chunk.bytes, chunk.count)) return false;
                          *result = std::min(counter.Expected(), chunk.lengthBefore + chunk.count);
                          return true;
                        });
}

// Transport stream: up to the first packet start (counted from the file's
// first byte) whose sync byte is missing.
uint64_t PacketGrid(CarveContext& context) {
  std::optional<uint64_t> candidate;
  const uint64_t measured = RunForwardScan(
      context, RuleBudget(SizeRule::PacketGrid), false, [&](const ScanChunk& chunk, uint64_t*) {
        if (candidate) return false;
        const uint64_t first =
            (chunk.lengthBefore + kPacketBytes - 1) / kPacketBytes * kPacketBytes;
        for (uint64_t packet = first; packet < chunk.lengthBefore + chunk.count;
             packet += kPacketBytes) {
          const size_t at = static_cast<size_t>(packet - chunk.lengthBefore);
          if (chunk.count - at < kPacketBytes) break;  // the chunk ends inside it: unchecked
          if (chunk.bytes[at] != kSyncByte) {
            candidate = packet;
            break;
          }
        }
        return false;
      });
  return candidate && *candidate < measured ? *candidate : measured;
}

}  // namespace

uint64_t MeasureBySizeRule(CarveContext& context, SizeRule rule, const uint8_t* bytes, size_t n) {
  static const uint8_t kGifTrailer[2] = {0x00, 0x3B};
  static const uint8_t kPngEnd[8] = {'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  switch (rule) {
    case SizeRule::JpegEndMarker:
      return JpegEndMarker(context, bytes, n);
    case SizeRule::GifTrailer:
      return EndMarkerRule(context, rule, kGifTrailer, 2, bytes, n);
    case SizeRule::PngEndChunk:
      return EndMarkerRule(context, rule, kPngEnd, 8, bytes, n);
    case SizeRule::BmpLength:
      return BmpLength(bytes, n, context);
    case SizeRule::RiffLength:
      return RiffLength(bytes, n, context);
    case SizeRule::SwfLength:
      return SwfLength(bytes, n, context);
    case SizeRule::AsfFileSize:
      return AsfFileSize(bytes, n, context);
    case SizeRule::IconDirectory:
      return IconDirectory(context, bytes, n);
    case SizeRule::RealMediaIndex:
      return RealMediaIndex(context);
    case SizeRule::IsoMediaText:
      return IsoMediaText(context);
    case SizeRule::MpegEndCode:
      return MpegEndCode(context, bytes, n);
    case SizeRule::Id3v1Tag:
      return Id3v1Tag(context);
    case SizeRule::MidiTracks:
      return MidiTracks(context, bytes, n);
    case SizeRule::ApeTag:
      return ApeTag(context);
    case SizeRule::PacketGrid:
      return PacketGrid(context);
    case SizeRule::ForwardScan4GiB:
    case SizeRule::ForwardScan64GiB:
    case SizeRule::ForwardScan64MiB:
    case SizeRule::ForwardScan128MiB:
      return RunForwardScan(context, RuleBudget(rule), false, nullptr);
    case SizeRule::None:
      break;
  }
  return OneSector(context);
}

namespace {

uint64_t RuleWalkLimit(SizeRule rule, uint32_t sectorSize) {
  const uint64_t budget = RuleBudget(rule);
  return sectorSize + (budget != 0 ? budget : 4 * kGiB);
}

}  // namespace

uint64_t WalkLimitForType(const FormatType& type, uint32_t sectorSize) {
  return type.walkLimitBytes != 0 ? type.walkLimitBytes : RuleWalkLimit(type.sizeRule, sectorSize);
}

uint64_t WalkLimitForType(uint32_t type, SizeRule rule, uint32_t sectorSize) {
  const FormatType* entry = FindFormatType(type);
  return entry != nullptr ? WalkLimitForType(*entry, sectorSize) : RuleWalkLimit(rule, sectorSize);
}
