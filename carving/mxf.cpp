// MXF: a sequence of KLV triplets (a 16-byte SMPTE universal label, a BER
// length, the value) that opens with the header partition pack. The file
// ends after the random index pack, or, without one, after the last KLV of
// the footer partition.
#include "carving/format_registry.h"
#include "carving/format_walks.h"
#include "carving/probe_bytes.h"
#include "carving/window_reader.h"

using namespace probe_bytes;

namespace {

constexpr size_t kKeyBytes = 16;
constexpr uint8_t kLabelPrefix[4] = {0x06, 0x0E, 0x2B, 0x34};
// The partition packs and the random index pack share these 13 bytes; byte
// 13 tells which (02 header, 03 body, 04 footer, 11 random index pack).
constexpr uint8_t kPartitionPrefix[13] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01,
                                          0x01, 0x0D, 0x01, 0x02, 0x01, 0x01};
constexpr uint8_t kFooterPartition = 0x04;
constexpr uint8_t kRandomIndexPack = 0x11;

uint32_t ProbeMxf(const uint8_t* b, size_t n, CarveContext&) {
  // A closed and complete header partition pack.
  static constexpr uint8_t kHeaderPartition[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05,
                                                   0x01, 0x01, 0x0D, 0x01, 0x02, 0x01,
                                                   0x01, 0x02, 0x04, 0x00};
  return n >= 16 && HasAt(b, n, 0, kHeaderPartition, 16) ? kTypeMxf : kTypeNotRecognized;
}

// The BER-coded length after the key at `at`: the value's length and the
// bytes the key and the length take.
bool ReadKlvLength(WindowReader& reader, uint64_t at, uint64_t* valueBytes, uint64_t* headBytes) {
  uint8_t first = 0;
  if (!reader.Byte(at + kKeyBytes, &first)) return false;
  if (first < 0x80) {
    *valueBytes = first;
    *headBytes = kKeyBytes + 1;
    return true;
  }
  const size_t count = first & 0x7F;
  if (count == 0 || count > 8) return false;
  const uint8_t* p = reader.Bytes(at + kKeyBytes + 1, count);
  if (p == nullptr) return false;
  uint64_t value = 0;
  for (size_t i = 0; i < count; ++i) value = (value << 8) | p[i];
  *valueBytes = value;
  *headBytes = kKeyBytes + 1 + count;
  return true;
}

}  // namespace

uint64_t WalkMxf(ByteWindow& window) {
  WindowReader reader(window);
  uint64_t at = 0;
  bool footerSeen = false;
  for (;;) {
    const uint8_t* key = reader.Bytes(at, kKeyBytes);
    if (key == nullptr || !HasAt(key, kKeyBytes, 0, kLabelPrefix, 4)) break;
    uint64_t valueBytes = 0, headBytes = 0;
    if (!ReadKlvLength(reader, at, &valueBytes, &headBytes)) break;
    const bool partitionLabel = HasAt(key, kKeyBytes, 0, kPartitionPrefix, 13);
    const uint8_t kind = key[13];
    if (valueBytes > reader.Limit() - at - headBytes) break;  // cut by the window
    if (at == 0 && !(partitionLabel && kind == 0x02)) return 0;
    at += headBytes + valueBytes;
    if (partitionLabel && kind == kRandomIndexPack) return at;
    if (partitionLabel && kind == kFooterPartition) footerSeen = true;
  }
  return footerSeen ? at : 0;
}

extern const FormatDescriptor kMxfFormat = DescribeFormat(
    "MXF", ProbeMxf, {At0(0x06, 0x0E)},
    {{kTypeMxf, FileKind::Video, {"mxf"}, SizeRule::ForwardScan4GiB, WalkMxf}});
