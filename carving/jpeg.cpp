// JPEG: the exact end of a JPEG file, found by walking its marker segments
// (an Exif thumbnail inside APP1, with its own SOI and EOI, is skipped with
// the segment) and the entropy-coded data of every scan (byte stuffing,
// restart markers, the several scans of a progressive JPEG) up to the EOI
// that ends the image. A camera file that stores further images after that
// EOI (a multi-picture index in APP2, as for large previews) ends after the
// last of them.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "carving/format_walks.h"
#include "carving/jpeg_markers.h"
#include "carving/window_reader.h"
#include "carving/format_registry.h"
#include "carving/probe_bytes.h"

using namespace probe_bytes;

namespace {

constexpr uint8_t kMarkerPrefix = 0xFF;
constexpr uint8_t kEndOfImage = 0xD9;
constexpr uint8_t kStartOfScan = 0xDA;
constexpr uint8_t kTemporary = 0x01;
constexpr uint8_t kApp2 = 0xE2;

constexpr size_t kScanSpan = 4096;

// The first offset at or after `from` that holds `value`; false when the
// window ends first.
bool FindByte(WindowReader& reader, uint64_t from, uint8_t value, uint64_t* at) {
  for (uint64_t offset = from; offset < reader.Limit();) {
    const size_t span = static_cast<size_t>(std::min<uint64_t>(kScanSpan, reader.Limit() - offset));
    const uint8_t* bytes = reader.Bytes(offset, span);
    if (bytes == nullptr) return false;
    const void* hit = std::memchr(bytes, value, span);
    if (hit != nullptr) {
      *at = offset + static_cast<size_t>(static_cast<const uint8_t*>(hit) - bytes);
      return true;
    }
    offset += span;
  }
  return false;
}

// The offset of the marker that ends the entropy-coded data starting at
// `from`: the first FF that is followed by neither 00 (a stuffed data byte)
// nor a restart marker. A run of FF fill bytes belongs to the marker.
bool FindMarkerAfterScan(WindowReader& reader, uint64_t from, uint64_t* markerAt) {
  uint64_t at = from;
  for (;;) {
    if (!FindByte(reader, at, kMarkerPrefix, &at)) return false;
    uint8_t next = 0;
    if (!reader.Byte(at + 1, &next)) return false;
    if (next == 0x00 || IsRestartMarker(next)) {
      at += 2;
      continue;
    }
    *markerAt = at;
    return true;
  }
}

// The multi-picture index (APP2 "MPF\0"): a TIFF-style header, one IFD
// whose MP Entry tag lists every image (attribute, size, offset from the
// TIFF header; the first image, this one, has offset 0).
class MultiPictureIndex {
 public:
  // Reads the index of the APP2 segment whose data lies in [dataAt, end).
  void Read(WindowReader& reader, uint64_t dataAt, uint64_t end) {
    const uint8_t* id = reader.Bytes(dataAt, 4);
    if (id == nullptr || std::memcmp(id, "MPF", 4) != 0) return;
    tiff_ = dataAt + 4;
    segmentEnd_ = end;
    const uint8_t* order = reader.Bytes(tiff_, 4);
    if (order == nullptr) return;
    if (std::memcmp(order, "II*", 4) == 0) {
      little_ = true;
    } else if (std::memcmp(order, "MM\0*", 4) != 0) {
      return;
    }
    uint32_t ifd = 0;
    uint16_t count = 0;
    if (!Value32(reader, tiff_ + 4, &ifd) || !Value16(reader, tiff_ + ifd, &count)) return;
    for (uint32_t i = 0; i < std::min<uint32_t>(count, kMaxTags); ++i) {
      const uint64_t tag = tiff_ + ifd + 2 + 12 * uint64_t{i};
      uint16_t id16 = 0;
      uint32_t bytes = 0, offset = 0;
      if (!Value16(reader, tag, &id16) || !Value32(reader, tag + 4, &bytes) ||
          !Value32(reader, tag + 8, &offset)) {
        return;
      }
      if (id16 == kMpEntryTag) ReadEntries(reader, offset, bytes / kEntryBytes);
    }
  }

  // The end of the last image after the first, when each of them lies in
  // the window and starts and ends like a JPEG; 0 otherwise.
  uint64_t LastImageEnd(WindowReader& reader) const {
    uint64_t end = 0;
    for (const Image& image : images_) {
      if (image.size < 4 || image.offset > reader.Limit() - tiff_) return 0;
      const uint64_t at = tiff_ + image.offset;
      if (image.size > reader.Limit() - at) return 0;
      uint32_t start = 0, last = 0;
      if (!reader.Be16(at, &start) || !reader.Be16(at + image.size - 2, &last)) return 0;
      if (start != 0xFFD8 || last != 0xFFD9) return 0;
      end = std::max(end, at + image.size);
    }
    return end;
  }

 private:
  static constexpr uint16_t kMpEntryTag = 0xB002;
  static constexpr uint32_t kEntryBytes = 16;
  static constexpr uint32_t kMaxTags = 64;
  static constexpr uint32_t kMaxImages = 64;
  struct Image {
    uint64_t offset;
    uint64_t size;
  };

  // Index fields lie inside the APP2 segment.
  bool Inside(uint64_t at, uint64_t bytes) const {
    return at >= tiff_ && at <= segmentEnd_ && bytes <= segmentEnd_ - at;
  }
  bool Value16(WindowReader& reader, uint64_t at, uint16_t* value) const {
    uint32_t read = 0;
    if (!Inside(at, 2) || !reader.Uint(at, 2, !little_, &read)) return false;
    *value = static_cast<uint16_t>(read);
    return true;
  }
  bool Value32(WindowReader& reader, uint64_t at, uint32_t* value) const {
    uint16_t first = 0, second = 0;
    if (!Value16(reader, at, &first) || !Value16(reader, at + 2, &second)) return false;
    *value = little_ ? (uint32_t{second} << 16) | first : (uint32_t{first} << 16) | second;
    return true;
  }
  void ReadEntries(WindowReader& reader, uint32_t offset, uint32_t count) {
    for (uint32_t i = 0; i < std::min(count, kMaxImages); ++i) {
      const uint64_t entry = tiff_ + offset + uint64_t{i} * kEntryBytes;
      uint32_t size = 0, imageOffset = 0;
      if (!Value32(reader, entry + 4, &size) || !Value32(reader, entry + 8, &imageOffset)) return;
      if (imageOffset != 0) images_.push_back({imageOffset, size});
    }
  }

  uint64_t tiff_ = 0;
  uint64_t segmentEnd_ = 0;
  bool little_ = false;
  std::vector<Image> images_;
};

}  // namespace

uint64_t WalkJpeg(ByteWindow& window) {
  WindowReader reader(window);
  uint32_t start = 0;
  if (!reader.Be16(0, &start) || start != 0xFFD8) return 0;
  bool frameSeen = false, scanSeen = false;
  MultiPictureIndex pictures;
  uint64_t at = 2;
  for (;;) {
    uint8_t code = 0;
    if (!reader.Byte(at, &code) || code != kMarkerPrefix) return 0;
    do {  // fill bytes before the marker code
      ++at;
      if (!reader.Byte(at, &code)) return 0;
    } while (code == kMarkerPrefix);
    ++at;  // now just after the marker code
    if (code == kEndOfImage) {
      if (!scanSeen) return 0;
      return std::max(at, pictures.LastImageEnd(reader));
    }
    if (code == kTemporary || IsRestartMarker(code)) continue;  // no length
    if (!IsSegmentMarker(code)) return 0;                       // not JPEG (or a second SOI)
    uint32_t length = 0;
    if (!reader.Be16(at, &length) || length < 2) return 0;
    const uint64_t segmentEnd = at + length;
    if (IsFrameMarker(code)) frameSeen = true;
    if (code == kApp2) pictures.Read(reader, at + 2, segmentEnd);
    if (code != kStartOfScan) {
      at = segmentEnd;
      continue;
    }
    if (!frameSeen) return 0;
    scanSeen = true;
    if (!FindMarkerAfterScan(reader, segmentEnd, &at)) return 0;
  }
}

namespace {

constexpr uint32_t kNo = kTypeNotRecognized;

// Markers of the segments that may follow the start of image: frame
// headers (C0-CF but C8), tables (DHT C4, DQT DB, DAC CC), the restart
// interval (DD), application segments (E0-EF) and comments (FE).
bool IsJpegTableOrMiscMarker(uint8_t marker) {
  return (marker >= 0xC0 && marker <= 0xCF && marker != 0xC8) || marker == 0xDB ||
         marker == 0xDD || (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
}

// Identifiers that open the application segments cameras and editors write
// first (after the marker and its length), with the byte that ends them.
bool HasKnownApplicationIdentifier(const uint8_t* b, size_t n) {
  static constexpr const char* kIdentifiers[] = {"JFIF",        "JFXX", "Exif",
                                                 "ICC_PROFILE", "MPF",  "Photoshop 3.0"};
  for (const char* identifier : kIdentifiers) {
    const size_t length = std::strlen(identifier) + 1;
    if (HasAt(b, n, 6, identifier, length)) return true;
  }
  return HasText(b, n, 6, "http://ns.adobe.com/");
}

uint32_t ProbeJpeg(const uint8_t* b, size_t n, CarveContext&) {
  static constexpr uint8_t kJfifStart[4] = {0xFF, 0xD8, 0xFF, 0xE0};
  static constexpr uint8_t kExifStart[4] = {0xFF, 0xD8, 0xFF, 0xE1};
  static constexpr uint8_t kStart[3] = {0xFF, 0xD8, 0xFF};
  if (n < 16) return kNo;
  if ((HasAt(b, n, 0, kJfifStart, 4) && HasText(b, n, 6, "JFIF")) ||
      (HasAt(b, n, 0, kExifStart, 4) && HasText(b, n, 6, "Exif")))
    return kTypeJpeg;
  // Any other first segment: an application segment with a known
  // identifier, or a segment whose length leads to the next marker inside
  // the bytes at hand.
  if (!HasAt(b, n, 0, kStart, 3) || !IsJpegTableOrMiscMarker(b[3])) return kNo;
  if (b[3] >= 0xE0 && b[3] <= 0xEF && HasKnownApplicationIdentifier(b, n)) return kTypeJpeg;
  const uint16_t length = Be16(b + 4);
  const size_t next = 4 + static_cast<size_t>(length);
  if (length < 2 || !Fits(n, next, 2) || b[next] != 0xFF) return kNo;
  return Answer(IsJpegTableOrMiscMarker(b[next + 1]) || b[next + 1] == 0xDA, kTypeJpeg);
}

}  // namespace

extern const FormatDescriptor kJpegFormat = DescribeFormat(
    "JPEG", ProbeJpeg, {At0(0xFF, 0xD8)},
    {{kTypeJpeg, FileKind::Photo, {"jpg", "jpeg", "jpe", "jfif"}, SizeRule::JpegEndMarker,
      WalkJpeg}});
