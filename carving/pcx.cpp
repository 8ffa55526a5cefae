// ZSoft Paintbrush (PCX): a 128-byte header, run-length coded scan lines
// (planes x bytes per line, height times) and, in version 5 pictures of 8
// bits in one plane, a 256-colour palette after the marker byte 0C.
#include "carving/format_registry.h"
#include "carving/format_walks.h"
#include "carving/probe_bytes.h"
#include "carving/window_reader.h"
#include "storage/zero_bytes.h"

using namespace probe_bytes;

namespace {

constexpr size_t kHeaderBytes = 128;
constexpr uint8_t kManufacturer = 0x0A;
constexpr uint8_t kRunLengthCoding = 1;
constexpr uint8_t kPaletteMarker = 0x0C;
constexpr uint64_t kPaletteBytes = 768;
constexpr size_t kFillerStart = 74;
constexpr uint64_t kMostLinePadding = 3;  // the header's unused tail, written as zeros

struct PcxHeader {
  uint32_t planes = 0;
  uint32_t bitsPerPixel = 0;
  uint32_t bytesPerLine = 0;
  uint32_t height = 0;
  uint32_t version = 0;
};

bool IsPcxVersion(uint8_t version) {
  return version == 0 || version == 2 || version == 3 || version == 4 || version == 5;
}

// The header checks: manufacturer, version, run-length coding, bit depth and
// planes of a known layout, a window whose corners are in order, scan lines
// (long enough for the width), the reserved byte and the filler zero.
bool ParsePcxHeader(const uint8_t* b, size_t n, PcxHeader* out) {
  if (n < kHeaderBytes || b[0] != kManufacturer || !IsPcxVersion(b[1]) ||
      b[2] != kRunLengthCoding)
    return false;
  const uint32_t bits = b[3], planes = b[65];
  const bool layout = (planes == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8)) ||
                      ((planes == 3 || planes == 4) && (bits == 1 || bits == 8));
  if (!layout || b[64] != 0 || !AllZeroBytes(b + kFillerStart, kHeaderBytes - kFillerStart)) return false;
  const uint32_t xMin = Le16(b + 4), yMin = Le16(b + 6), xMax = Le16(b + 8), yMax = Le16(b + 10);
  if (xMax < xMin || yMax < yMin) return false;
  // A scan line holds the width, padded by a few bytes at most (the format
  // asks for an even count; some writers do not pad).
  const uint64_t width = xMax - xMin + 1, bytesPerLine = Le16(b + 66);
  const uint64_t needed = (width * bits + 7) / 8;
  if (bytesPerLine < needed || bytesPerLine > needed + kMostLinePadding) return false;
  out->planes = planes;
  out->bitsPerPixel = bits;
  out->bytesPerLine = static_cast<uint32_t>(bytesPerLine);
  out->height = yMax - yMin + 1;
  out->version = b[1];
  return true;
}

uint32_t ProbePcx(const uint8_t* b, size_t n, CarveContext&) {
  PcxHeader header;
  return ParsePcxHeader(b, n, &header) ? kTypePcx : kTypeNotRecognized;
}

}  // namespace

uint64_t WalkPcx(ByteWindow& window) {
  WindowReader reader(window);
  PcxHeader header;
  const uint8_t* head = reader.Bytes(0, kHeaderBytes);
  if (head == nullptr || !ParsePcxHeader(head, kHeaderBytes, &header)) return 0;
  const uint64_t imageBytes =
      uint64_t{header.planes} * header.bytesPerLine * header.height;
  uint64_t decoded = 0, at = kHeaderBytes;
  while (decoded < imageBytes) {
    uint8_t code = 0;
    if (!reader.Byte(at, &code)) return 0;
    if ((code & 0xC0) == 0xC0) {
      uint8_t value = 0;
      if (!reader.Byte(at + 1, &value)) return 0;
      decoded += code & 0x3F;
      at += 2;
    } else {
      ++decoded;
      ++at;
    }
  }
  // A version 5 picture of 256 colours needs its palette after the data.
  const bool palette256 = header.version == 5 && header.planes == 1 && header.bitsPerPixel == 8;
  if (!palette256) return at;
  uint8_t marker = 0;
  if (!reader.Byte(at, &marker) || marker != kPaletteMarker || kPaletteBytes >= reader.Limit() - at)
    return 0;
  return at + 1 + kPaletteBytes;
}

extern const FormatDescriptor kPcxFormat = DescribeFormat(
    "PCX", ProbePcx,
    {At0(kManufacturer, 0), At0(kManufacturer, 2), At0(kManufacturer, 3), At0(kManufacturer, 4),
     At0(kManufacturer, 5)},
    {{kTypePcx, FileKind::Photo, {"pcx"}, SizeRule::ForwardScan128MiB, WalkPcx}});
