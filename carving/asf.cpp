// ASF (WMV, WMA): the header object GUID.
#include "carving/format_registry.h"
#include "carving/probe_bytes.h"

using namespace probe_bytes;

namespace {

uint32_t ProbeAsf(const uint8_t* b, size_t n, CarveContext&) {
  static constexpr uint8_t kHeaderGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                              0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  // Needs 24 bytes, eight past the 16-byte GUID compared at offset 0.
  return Answer(n >= 24 && HasAt(b, n, 0, kHeaderGuid, 16), kTypeAsf);
}

}  // namespace

// With no structure walk given, a carved file's length comes from the AsfFileSize rule; the hint
// bytes repeat the GUID's first two.
extern const FormatDescriptor kAsfFormat = DescribeFormat(
    "ASF", ProbeAsf, {At0(0x30, 0x26)},
    {{kTypeAsf, FileKind::Video, {"wmv", "asf", "wma"}, SizeRule::AsfFileSize, nullptr}});
