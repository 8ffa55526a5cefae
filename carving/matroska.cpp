// Matroska (MKV, WebM): the exact end of the file: the EBML header plus the
// Segment's recorded size, or, for a Segment of unknown size (a live
// recording), the end of its last top-level element, clusters of unknown
// size included.
#include <cstdint>

#include "carving/format_walks.h"
#include "carving/window_reader.h"
#include "carving/format_registry.h"
#include "carving/probe_bytes.h"

using namespace probe_bytes;

namespace {

constexpr uint32_t kEbmlHeaderId = 0x1A45DFA3;
constexpr uint32_t kSegmentId = 0x18538067;
constexpr uint32_t kClusterId = 0x1F43B675;
constexpr uint64_t kMaxHeaderSize = 4096;  // the EBML header is a few dozen bytes

struct Element {
  uint32_t id = 0;
  uint64_t size = 0;
  bool unknownSize = false;
  uint64_t headerBytes = 0;
};

// A variable-length integer: its length from the leading zero bits of the
// first byte (1 to maxBytes); `keepMarker` keeps that bit (element IDs).
bool ReadVint(WindowReader& reader, uint64_t at, size_t maxBytes, bool keepMarker, uint64_t* value,
              size_t* length, bool* allOnes) {
  uint8_t first = 0;
  if (!reader.Byte(at, &first) || first == 0) return false;
  size_t bytes = 1;
  while ((first & (0x80 >> (bytes - 1))) == 0) ++bytes;
  if (bytes > maxBytes) return false;
  const uint8_t marker = static_cast<uint8_t>(0x80 >> (bytes - 1));
  uint64_t result = keepMarker ? first : (first & (marker - 1));
  bool ones = (first & (marker - 1)) == (marker - 1);
  for (size_t i = 1; i < bytes; ++i) {
    uint8_t b = 0;
    if (!reader.Byte(at + i, &b)) return false;
    result = (result << 8) | b;
    ones = ones && b == 0xFF;
  }
  *value = result;
  *length = bytes;
  *allOnes = ones;
  return true;
}

bool ReadElement(WindowReader& reader, uint64_t at, Element* element) {
  uint64_t id = 0, size = 0;
  size_t idBytes = 0, sizeBytes = 0;
  bool ignored = false, unknown = false;
  if (!ReadVint(reader, at, 4, true, &id, &idBytes, &ignored)) return false;
  if (!ReadVint(reader, at + idBytes, 8, false, &size, &sizeBytes, &unknown)) return false;
  element->id = static_cast<uint32_t>(id);
  element->size = size;
  element->unknownSize = unknown;
  element->headerBytes = idBytes + sizeBytes;
  return true;
}

bool IsSegmentChild(uint32_t id) {
  switch (id) {
    case 0x114D9B74:  // SeekHead
    case 0x1549A966:  // Info
    case 0x1654AE6B:  // Tracks
    case 0x1C53BB6B:  // Cues
    case 0x1043A770:  // Chapters
    case 0x1254C367:  // Tags
    case 0x1941A469:  // Attachments
    case kClusterId:
    case 0xEC:  // Void
    case 0xBF:  // CRC-32
      return true;
    default:
      return false;
  }
}

bool IsClusterChild(uint32_t id) {
  switch (id) {
    case 0xE7:    // Timestamp
    case 0xA3:    // SimpleBlock
    case 0xA0:    // BlockGroup
    case 0xA7:    // Position
    case 0xAB:    // PrevSize
    case 0x5854:  // SilentTracks
    case 0xAF:    // EncryptedBlock
    case 0xEC:    // Void
    case 0xBF:    // CRC-32
      return true;
    default:
      return false;
  }
}

// Moves `at` past an element of known size; false when it leaves the window.
bool SkipElement(WindowReader& reader, const Element& element, uint64_t* at) {
  const uint64_t limit = reader.Limit();
  if (element.headerBytes > limit - *at) return false;
  const uint64_t dataAt = *at + element.headerBytes;
  if (element.size > limit - dataAt) return false;
  *at = dataAt + element.size;
  return true;
}

// The end of a cluster of unknown size: after its last cluster-level child.
bool WalkOpenCluster(WindowReader& reader, uint64_t dataAt, uint64_t* end) {
  uint64_t at = dataAt;
  Element child;
  while (ReadElement(reader, at, &child) && IsClusterChild(child.id)) {
    if (child.unknownSize || !SkipElement(reader, child, &at)) return false;
  }
  *end = at;
  return true;
}

// The end of a Segment of unknown size: after its last top-level element.
uint64_t WalkOpenSegment(WindowReader& reader, uint64_t dataAt) {
  uint64_t at = dataAt;
  Element element;
  while (ReadElement(reader, at, &element) && IsSegmentChild(element.id)) {
    if (!element.unknownSize) {
      if (!SkipElement(reader, element, &at)) return 0;
    } else if (element.id == kClusterId) {
      if (!WalkOpenCluster(reader, at + element.headerBytes, &at)) return 0;
    } else {
      return 0;
    }
  }
  return at > dataAt ? at : 0;
}

}  // namespace

uint64_t WalkMatroska(ByteWindow& window) {
  WindowReader reader(window);
  Element header;
  if (!ReadElement(reader, 0, &header) || header.id != kEbmlHeaderId || header.unknownSize ||
      header.size > kMaxHeaderSize) {
    return 0;
  }
  uint64_t at = 0;
  if (!SkipElement(reader, header, &at)) return 0;
  Element segment;
  if (!ReadElement(reader, at, &segment) || segment.id != kSegmentId) return 0;
  if (segment.unknownSize) return WalkOpenSegment(reader, at + segment.headerBytes);
  return SkipElement(reader, segment, &at) ? at : 0;
}

namespace {

uint32_t ProbeMatroska(const uint8_t* b, size_t n, CarveContext&) {
  static constexpr uint8_t kEbml[4] = {0x1A, 0x45, 0xDF, 0xA3};
  return Answer(n >= 16 && HasAt(b, n, 0, kEbml, 4), kTypeMatroska);
}

}  // namespace

extern const FormatDescriptor kMatroskaFormat = DescribeFormat(
    "Matroska", ProbeMatroska, {At0(0x1A, 0x45)},
    {{kTypeMatroska, FileKind::Video, {"mkv"}, SizeRule::ForwardScan64GiB, WalkMatroska}});
