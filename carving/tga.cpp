// Truevision TGA: an 18-byte header without magic, an image identifier, a
// colour map and the image data (plain or run-length coded); a version 2
// file ends with a 26-byte footer that closes with "TRUEVISION-XFILE." and a
// zero byte, after optional extension and developer areas.
#include <algorithm>
#include <cstring>

#include "carving/format_registry.h"
#include "carving/format_walks.h"
#include "carving/probe_bytes.h"
#include "carving/window_reader.h"

using namespace probe_bytes;

namespace {

constexpr size_t kHeaderBytes = 18;
constexpr uint32_t kLargestSide = 32768;
constexpr char kFooterSignature[] = "TRUEVISION-XFILE.";  // and its terminating zero
constexpr size_t kFooterSignatureBytes = sizeof kFooterSignature;  // 18, with the zero
constexpr size_t kFooterBytes = 8 + kFooterSignatureBytes;
// How far after the image data the walk looks for the footer (the extension
// area is 495 bytes; developer areas are small).
constexpr uint64_t kFooterSearchBytes = 65536;

struct TgaHeader {
  uint64_t dataStart = 0;  // after the identifier and the colour map
  uint64_t pixels = 0;
  uint32_t bytesPerPixel = 0;
  bool runLength = false;
};

bool IsColourMapped(uint8_t type) { return type == 1 || type == 9; }
bool IsTrueColour(uint8_t type) { return type == 2 || type == 10; }
bool IsGrey(uint8_t type) { return type == 3 || type == 11; }

bool DepthFitsType(uint8_t type, uint8_t depth) {
  if (IsColourMapped(type)) return depth == 8 || depth == 16;
  if (IsTrueColour(type)) return depth == 15 || depth == 16 || depth == 24 || depth == 32;
  return IsGrey(type) && (depth == 8 || depth == 16);
}

// The header checks: an image type and depth that belong together, a colour
// map exactly when the type uses one (its entry size a known one), sides of
// a sane size, and a descriptor without the interleave bits and with at
// most 8 alpha bits.
bool ParseTgaHeader(const uint8_t* b, size_t n, TgaHeader* out) {
  if (n < kHeaderBytes) return false;
  const uint8_t mapType = b[1], type = b[2], depth = b[16], descriptor = b[17];
  if (!DepthFitsType(type, depth) || (descriptor & 0xC0) != 0 || (descriptor & 0x0F) > 8)
    return false;
  const uint32_t mapLength = Le16(b + 5), mapEntryBits = b[7];
  if (IsColourMapped(type)) {
    if (mapType != 1 || mapLength == 0 ||
        !(mapEntryBits == 15 || mapEntryBits == 16 || mapEntryBits == 24 || mapEntryBits == 32))
      return false;
  } else if (mapType != 0 || Le16(b + 3) != 0 || mapLength != 0 || mapEntryBits != 0) {
    return false;
  }
  const uint32_t width = Le16(b + 12), height = Le16(b + 14);
  if (width == 0 || height == 0 || width > kLargestSide || height > kLargestSide) return false;
  out->dataStart = kHeaderBytes + b[0] + uint64_t{mapLength} * ((mapEntryBits + 7) / 8);
  out->pixels = uint64_t{width} * height;
  out->bytesPerPixel = (depth + 7u) / 8u;
  out->runLength = type >= 9;
  return true;
}

uint32_t ProbeTga(const uint8_t* b, size_t n, CarveContext&) {
  TgaHeader header;
  return ParseTgaHeader(b, n, &header) ? kTypeTga : kTypeNotRecognized;
}

// The end of run-length coded pixels from `at`: each packet's header byte
// counts 1 to 128 pixels, one value repeated (bit 7 set) or that many
// values; 0 when the data is cut.
uint64_t RunLengthDataEnd(WindowReader& reader, uint64_t at, const TgaHeader& header) {
  uint64_t pixels = 0;
  while (pixels < header.pixels) {
    uint8_t packet = 0;
    if (!reader.Byte(at, &packet)) return 0;
    const uint64_t count = (packet & 0x7F) + 1u;
    at += 1 + ((packet & 0x80) ? 1 : count) * header.bytesPerPixel;
    pixels += count;
    if (at > reader.Limit()) return 0;
  }
  return at;
}

// The end of a version 2 footer that follows the image data ending at
// `dataEnd` within the search range; 0 when there is none.
uint64_t FooterEnd(WindowReader& reader, uint64_t dataEnd) {
  const uint64_t limit = reader.Limit();
  const uint64_t last = std::min(limit, dataEnd + kFooterSearchBytes);
  for (uint64_t at = dataEnd; at + kFooterBytes <= last; ++at) {
    const uint8_t* p = reader.Bytes(at + 8, kFooterSignatureBytes);
    if (p == nullptr) return 0;
    if (std::memcmp(p, kFooterSignature, kFooterSignatureBytes) != 0) continue;
    const uint8_t* offsets = reader.Bytes(at, 8);
    if (offsets == nullptr) return 0;
    // The extension and developer areas, when given, lie between the image
    // data and the footer.
    const uint32_t extension = Le32(offsets), developer = Le32(offsets + 4);
    const bool inside = (extension == 0 || (extension >= dataEnd && extension < at)) &&
                        (developer == 0 || (developer >= dataEnd && developer < at));
    return inside ? at + kFooterBytes : 0;
  }
  return 0;
}

}  // namespace

uint64_t WalkTga(ByteWindow& window) {
  WindowReader reader(window);
  TgaHeader header;
  const uint8_t* head = reader.Bytes(0, kHeaderBytes);
  if (head == nullptr || !ParseTgaHeader(head, kHeaderBytes, &header)) return 0;
  uint64_t dataEnd = 0;
  if (header.runLength) {
    dataEnd = RunLengthDataEnd(reader, header.dataStart, header);
  } else {
    const uint64_t bytes = header.pixels * header.bytesPerPixel;
    if (header.dataStart <= reader.Limit() && bytes <= reader.Limit() - header.dataStart)
      dataEnd = header.dataStart + bytes;
  }
  if (dataEnd == 0) return 0;
  const uint64_t footerEnd = FooterEnd(reader, dataEnd);
  return footerEnd != 0 ? footerEnd : dataEnd;
}

extern const FormatDescriptor kTgaFormat = DescribeFormat(
    "TGA", ProbeTga,
    {{1, 0, 2}, {1, 0, 3}, {1, 0, 10}, {1, 0, 11}, {1, 1, 1}, {1, 1, 9}},
    {{kTypeTga, FileKind::Photo, {"tga"}, SizeRule::ForwardScan128MiB, WalkTga}});
