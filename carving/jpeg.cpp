// JPEG: the exact end of a JPEG file, found by walking its marker segments
// (an Exif thumbnail inside APP1, with its own SOI and EOI, is skipped with
// the segment) and the entropy-coded data of every scan (byte stuffing,
// restart markers, the several scans of a progressive JPEG) up to the EOI
// that ends the image.
#include <cstdint>

#include "carving/structure_walk.h"
#include "carving/window_reader.h"

namespace {

constexpr uint8_t kMarkerPrefix = 0xFF;
constexpr uint8_t kStartOfImage = 0xD8;
constexpr uint8_t kEndOfImage = 0xD9;
constexpr uint8_t kStartOfScan = 0xDA;
constexpr uint8_t kTemporary = 0x01;

bool IsRestartMarker(uint8_t code) { return code >= 0xD0 && code <= 0xD7; }

// Start-of-frame markers: C0-CF except DHT (C4), JPG (C8) and DAC (CC).
bool IsFrameMarker(uint8_t code) {
  return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

// Codes that may stand between segments and carry a 16-bit length.
bool IsSegmentMarker(uint8_t code) {
  return (code >= 0xC0 && code <= 0xCF) || (code >= 0xDA && code <= 0xDF) || code >= 0xE0;
}

// The offset of the marker that ends the entropy-coded data starting at
// `from`: the first FF that is followed by neither 00 (a stuffed data byte)
// nor a restart marker. A run of FF fill bytes belongs to the marker.
bool FindMarkerAfterScan(WindowReader& reader, uint64_t from, uint64_t* markerAt) {
  uint64_t at = from;
  for (;;) {
    if (!reader.FindByte(at, kMarkerPrefix, &at)) return false;
    uint8_t next = 0;
    if (!reader.ByteAt(at + 1, &next)) return false;
    if (next == 0x00 || IsRestartMarker(next)) {
      at += 2;
      continue;
    }
    *markerAt = at;
    return true;
  }
}

}  // namespace

uint64_t WalkJpeg(ByteWindow& window) {
  WindowReader reader(window);
  uint8_t start[2];
  if (!reader.Read(0, start, 2) || start[0] != kMarkerPrefix || start[1] != kStartOfImage) return 0;
  bool frameSeen = false, scanSeen = false;
  uint64_t at = 2;
  for (;;) {
    uint8_t code = 0;
    if (!reader.ByteAt(at, &code) || code != kMarkerPrefix) return 0;
    do {  // fill bytes before the marker code
      ++at;
      if (!reader.ByteAt(at, &code)) return 0;
    } while (code == kMarkerPrefix);
    ++at;  // now just after the marker code
    if (code == kEndOfImage) return scanSeen ? at : 0;
    if (code == kTemporary || IsRestartMarker(code)) continue;  // no length
    if (!IsSegmentMarker(code)) return 0;  // not JPEG (or a second SOI)
    uint16_t length = 0;
    if (!ReadBe16(reader, at, &length) || length < 2) return 0;
    const uint64_t segmentEnd = at + length;
    if (IsFrameMarker(code)) frameSeen = true;
    if (code != kStartOfScan) {
      at = segmentEnd;
      continue;
    }
    if (!frameSeen) return 0;
    scanSeen = true;
    if (!FindMarkerAfterScan(reader, segmentEnd, &at)) return 0;
  }
}
