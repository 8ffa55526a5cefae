// Outlook Express mail folders. Recognised, never carved.
#include "carving/format_registry.h"
#include "carving/probe_bytes.h"

using namespace probe_bytes;

namespace {

uint32_t ProbeDbx(const uint8_t* b, size_t n, CarveContext&) {
  static constexpr uint8_t kSignature[4] = {0xCF, 0xAD, 0x12, 0xFE};
  // A match needs at least 16 bytes in the buffer and all four signature bytes at offset 0.
  return Answer(n >= 16 && HasAt(b, n, 0, kSignature, 4), kTypeDbx);
}

}  // namespace

// At0 is given the first two of the four signature bytes that ProbeDbx checks.
extern const FormatDescriptor kDbxFormat = DescribeFormat(
    "DBX", ProbeDbx, {At0(0xCF, 0xAD)}, {RecognisedOnly(kTypeDbx, FileKind::Document, {"dbx"})});
