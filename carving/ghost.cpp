// Norton Ghost images. Recognised, never carved.
#include "carving/format_registry.h"
#include "carving/probe_bytes.h"

using namespace probe_bytes;

namespace {

// Only four fixed bytes at offset 0 are tested. The type has SizeRule::None, so a match ends a
// carved file but is never carved itself.
uint32_t ProbeGhost(const uint8_t* b, size_t n, CarveContext&) {
  static constexpr uint8_t kSignature[4] = {0xFE, 0xEF, 0x00, 0x00};
  return Answer(HasAt(b, n, 0, kSignature, 4), kTypeGhost);
}

}  // namespace

extern const FormatDescriptor kGhostFormat = DescribeFormat(
    "Ghost", ProbeGhost, {At0(0xFE, 0xEF)},
    {RecognisedOnly(kTypeGhost, FileKind::Others, {"gho"})});
