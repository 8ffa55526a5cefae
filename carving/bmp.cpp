// Windows bitmaps: "BM" (or OS/2 "BA"), reserved fields 0, and a known
// info-header size with one plane and a valid bit count.
#include "carving/format_registry.h"
#include "carving/probe_bytes.h"

using namespace probe_bytes;

namespace {

constexpr uint32_t kNo = kTypeNotRecognized;

// The BMP info-header sizes that writers use besides 40: the core header
// (12), the V2/V3 headers (52, 56), the OS/2 2.x header (64), V4 (108) and
// V5 (124).
bool IsOtherBmpHeaderSize(uint32_t size) {
  return size == 12 || size == 52 || size == 56 || size == 64 || size == 108 || size == 124;
}

bool IsBmpBitCount(uint16_t bits) {
  return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 ||
         bits == 32;
}

uint32_t ProbeBmp(const uint8_t* b, size_t n, CarveContext&) {
  if (n < 40 || !(HasText(b, n, 0, "BM") || HasText(b, n, 0, "BA"))) return kNo;
  if (Le16(b + 6) != 0 || Le16(b + 8) != 0) return kNo;
  const uint32_t headerSize = Le32(b + 14);
  if (headerSize == 40) return kTypeBmp;
  if (!IsOtherBmpHeaderSize(headerSize)) return kNo;
  // Planes (always 1) and bits per pixel follow the 16-bit sizes of the core
  // header or the 32-bit sizes of the others.
  const size_t planes = headerSize == 12 ? 22 : 26;
  return Answer(Le16(b + planes) == 1 && IsBmpBitCount(Le16(b + planes + 2)), kTypeBmp);
}

}  // namespace

extern const FormatDescriptor kBmpFormat = DescribeFormat(
    "BMP", ProbeBmp, {At0('B', 'M'), At0('B', 'A')},
    {{kTypeBmp, FileKind::Photo, {"bmp", "dib"}, SizeRule::BmpLength, nullptr}});
