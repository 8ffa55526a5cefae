// Flash video: a header whose length field says where the tags begin, then
// tags (audio 8, video 9, script data 18; 11-byte header and body), each
// followed by the 32-bit length of the tag it ends.
#include "carving/format_walks.h"
#include "carving/window_reader.h"
#include "carving/format_registry.h"
#include "carving/probe_bytes.h"

using namespace probe_bytes;

namespace {

constexpr uint32_t kTagHeaderBytes = 11;

bool IsTagType(uint8_t type) {
  const uint8_t kind = type & 0x1F;  // bit 5 marks filtered (encrypted) tags
  return (type & 0xC0) == 0 && (kind == 8 || kind == 9 || kind == 18);
}

}  // namespace

uint64_t WalkFlv(ByteWindow& window) {
  WindowReader reader(window);
  uint32_t headerLength = 0, firstBackPointer = 0;
  if (!reader.HasText(0, "FLV\x01") || !reader.Be32(5, &headerLength) || headerLength < 9 ||
      !reader.Be32(headerLength, &firstBackPointer) || firstBackPointer != 0)
    return 0;
  uint64_t at = static_cast<uint64_t>(headerLength) + 4;
  uint64_t tags = 0;
  for (;;) {
    const uint8_t* tag = reader.Bytes(at, kTagHeaderBytes);
    // The stream id (3 bytes at 8) is always 0.
    if (tag == nullptr || !IsTagType(tag[0]) || tag[8] != 0 || tag[9] != 0 || tag[10] != 0) break;
    const uint32_t bodyLength = (static_cast<uint32_t>(tag[1]) << 16) | (tag[2] << 8) | tag[3];
    const uint64_t tagLength = kTagHeaderBytes + static_cast<uint64_t>(bodyLength);
    uint32_t backPointer = 0;
    if (!reader.Be32(at + tagLength, &backPointer) || backPointer != tagLength) break;
    at += tagLength + 4;
    ++tags;
  }
  return tags == 0 ? 0 : at;
}

namespace {

uint32_t ProbeFlv(const uint8_t* b, size_t n, CarveContext&) {
  static constexpr uint8_t kHeaderSize[4] = {0, 0, 0, 9};
  return Answer(n >= 16 && HasText(b, n, 0, "FLV\x01") && HasAt(b, n, 5, kHeaderSize, 4),
                kTypeFlv);
}

}  // namespace

extern const FormatDescriptor kFlvFormat = DescribeFormat(
    "FLV", ProbeFlv, {At0('F', 'L')},
    {{kTypeFlv, FileKind::Video, {"flv"}, SizeRule::ForwardScan4GiB, WalkFlv,
      u"Flash Video (.flv)"}});
