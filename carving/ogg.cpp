// Ogg: a sequence of pages, each "OggS", version 0, a header type, the
// granule position, the stream's serial number, the page number, a CRC-32
// and the segment table that gives the page body's length. A file holds one
// or more logical streams (audio, video), each begun by a page with the
// "first page" flag and ended by one with the "last page" flag.
#include <algorithm>
#include <vector>

#include "carving/format_walks.h"
#include "carving/format_registry.h"
#include "carving/probe_bytes.h"
#include "carving/probes.h"
#include "carving/window_reader.h"

using namespace probe_bytes;

namespace {

constexpr size_t kPageHeaderBytes = 27;
constexpr uint8_t kContinued = 0x01, kFirstPage = 0x02, kLastPage = 0x04;
// Streams a walk follows at once; real files have a handful.
constexpr size_t kMaxOpenStreams = 64;

// The page's CRC: polynomial 04C11DB7, not reflected, initial value 0, over
// the whole page with the CRC field taken as zeros.
uint32_t UpdateOggCrc(uint32_t crc, const uint8_t* bytes, size_t length) {
  static const auto kTable = [] {
    std::vector<uint32_t> table(256);
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 24;
      for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
      table[i] = r;
    }
    return table;
  }();
  for (size_t i = 0; i < length; ++i) crc = (crc << 8) ^ kTable[((crc >> 24) ^ bytes[i]) & 0xFF];
  return crc;
}

uint32_t PageCrc(const uint8_t* page, size_t length) {
  static constexpr uint8_t kZeros[4] = {};
  uint32_t crc = UpdateOggCrc(0, page, 22);
  crc = UpdateOggCrc(crc, kZeros, 4);
  return UpdateOggCrc(crc, page + 26, length - 26);
}

// The page at the start of `b` (n bytes): its whole length when header,
// segment table and body are inside n and its CRC matches; 0 otherwise.
size_t CheckedPageLength(const uint8_t* b, size_t n) {
  if (n < kPageHeaderBytes || !HasText(b, n, 0, "OggS") || b[4] != 0) return 0;
  if ((b[5] & ~0x07) != 0) return 0;
  const size_t segments = b[26];
  if (!Fits(n, kPageHeaderBytes, segments)) return 0;
  size_t length = kPageHeaderBytes + segments;
  for (size_t i = 0; i < segments; ++i) length += b[kPageHeaderBytes + i];
  if (length > n) return 0;
  return PageCrc(b, length) == Le32(b + 22) ? length : 0;
}

// The first page of a file begins a stream, continues nothing and is the
// stream's page 0.
bool IsFirstPageHeader(const uint8_t* b, size_t n) {
  return n >= kPageHeaderBytes && HasText(b, n, 0, "OggS") && b[4] == 0 &&
         (b[5] & (kFirstPage | kContinued)) == kFirstPage && Le32(b + 18) == 0;
}

// The whole page at `at`, or nullptr with *length 0.
const uint8_t* ReadPage(WindowReader& reader, uint64_t at, size_t* length) {
  *length = 0;
  const uint8_t* header = reader.Bytes(at, kPageHeaderBytes);
  if (header == nullptr) return nullptr;
  const size_t tableEnd = kPageHeaderBytes + header[26];
  const uint8_t* table = reader.Bytes(at, tableEnd);
  if (table == nullptr) return nullptr;
  size_t pageLength = tableEnd;
  for (size_t i = kPageHeaderBytes; i < tableEnd; ++i) pageLength += table[i];
  const uint8_t* page = reader.Bytes(at, pageLength);
  if (page == nullptr) return nullptr;
  *length = CheckedPageLength(page, pageLength);
  return *length != 0 ? page : nullptr;
}

}  // namespace

uint32_t ProbeOgg(const uint8_t* b, size_t n, CarveContext&) {
  if (!IsFirstPageHeader(b, n)) return kTypeNotRecognized;
  // The first page is small (a codec's identification header); when it lies
  // inside the bytes at hand its CRC must match.
  const size_t segments = b[26];
  size_t length = kPageHeaderBytes + segments;
  if (!Fits(n, kPageHeaderBytes, segments)) return kTypeNotRecognized;
  for (size_t i = 0; i < segments; ++i) length += b[kPageHeaderBytes + i];
  if (length <= n) return CheckedPageLength(b, n) != 0 ? kTypeOgg : kTypeNotRecognized;
  return segments > 0 ? kTypeOgg : kTypeNotRecognized;
}

uint64_t WalkOgg(ByteWindow& window) {
  // Room for two of the largest pages (header, 255 segment sizes, 255 x 255
  // bytes of body), so the buffer is refilled once per many pages.
  constexpr size_t kLargestPage = kPageHeaderBytes + 255 + 255 * 255;
  WindowReader reader(window, 2 * kLargestPage);
  std::vector<uint32_t> open;  // serial numbers of the streams begun and not ended
  uint64_t at = 0;
  bool first = true;
  for (;;) {
    size_t length = 0;
    const uint8_t* page = ReadPage(reader, at, &length);
    if (page == nullptr) break;
    const uint8_t flags = page[5];
    const uint32_t serial = Le32(page + 14);
    const auto known = std::find(open.begin(), open.end(), serial);
    if (flags & kFirstPage) {
      if (known != open.end() || open.size() == kMaxOpenStreams) break;
      open.push_back(serial);
    } else if (known == open.end()) {
      break;  // a page of a stream this file never began
    }
    first = false;
    at += length;
    if (flags & kLastPage) {
      open.erase(std::find(open.begin(), open.end(), serial));
      // All streams ended: a stream begun after this starts the next file
      // (or the next link of a chain).
      if (open.empty()) return at;
    }
  }
  // Streams left open: the file ends after its last whole page.
  return first ? 0 : at;
}

extern const FormatDescriptor kOggFormat = DescribeFormat(
    "Ogg", ProbeOgg, {At0('O', 'g')},
    {{kTypeOgg, FileKind::Audio, {"ogg"}, SizeRule::ForwardScan4GiB, WalkOgg}});
