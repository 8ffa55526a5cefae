// gzip members with deflate data. Recognised, never carved.
#include "carving/format_registry.h"
#include "carving/probe_bytes.h"

using namespace probe_bytes;

namespace {

constexpr uint32_t kNo = kTypeNotRecognized;

uint32_t ProbeGzip(const uint8_t* b, size_t n, CarveContext&) {
  static constexpr uint8_t kDeflateMember[3] = {0x1F, 0x8B, 0x08};
  // Fewer than 16 bytes are refused outright; the three bytes are the gzip magic followed by
  // compression method 8, deflate.
  if (n < 16 || !HasAt(b, n, 0, kDeflateMember, 3)) return kNo;
  const uint8_t flags = b[3], extraFlags = b[8], os = b[9];
  // A header passes only with no flags or just the file-name flag (8), extra flags 2 or 4, and an
  // OS code of 0 to 13 or 255, which stands for unknown.
  return Answer((flags == 0 || flags == 8) && (extraFlags == 2 || extraFlags == 4) &&
                    (os <= 13 || os == 0xFF),
                kTypeGzip);
}

}  // namespace

extern const FormatDescriptor kGzipFormat = DescribeFormat(
    "gzip", ProbeGzip, {At0(0x1F, 0x8B)},
    {RecognisedOnly(kTypeGzip, FileKind::Archive, {"gz", "gzip"})});
